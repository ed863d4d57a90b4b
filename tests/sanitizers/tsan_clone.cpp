// Linked into the tests of a ThreadSanitizer build only.
//
// QProcess starts programs with clone(CLONE_VM | CLONE_VFORK), the child sharing the parent's
// memory until it execs. ThreadSanitizer's clone interceptor treats every clone as a fork and does
// its child-side bookkeeping in that shared memory, that is, on the parent's own thread state: with
// clang 14's runtime the parent then stops at an internal check, with GCC 12's it silently stops
// reporting races. Clones that share memory go straight to the C library instead; the others still
// go through the sanitizer.

#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

namespace {

using Clone = int (*)(int (*)(void*), void*, int, void*, ...);

Clone libcClone()
{
    static const Clone function =
        reinterpret_cast<Clone>(dlsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "clone"));
    return function;
}

Clone sanitizerClone()
{
    static const Clone function = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return function;
}

} // namespace

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    const Clone real = (flags & CLONE_VM) ? libcClone() : sanitizerClone();
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
