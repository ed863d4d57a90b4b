/*
 * Writes a crash report to a file handle chosen in advance. armFatalHandler() stores the handle
 * and installs two entry points, one for unhandled exceptions and one for SIGABRT. Both claim the
 * shared crashing flag, write a heading and pass a register context to dumpThreads(), which walks
 * the crashing thread first and then the others it can open and suspend.
 */
#include "platform.h"

#include <windows.h>

#include <io.h>
#include <tlhelp32.h>

#include <csignal>
#include <string>

// A crash writes the faulting thread's context and then walks the stack of every thread of the
// process (each suspended while it is read) into the crash log.

namespace platform {

namespace {

HANDLE crashFile = INVALID_HANDLE_VALUE;
volatile LONG crashing = 0;

void writeText(const std::string& text)
{
    DWORD written = 0;
    WriteFile(crashFile, text.data(), DWORD(text.size()), &written, nullptr);
}

std::string hex(DWORD64 value)
{
    char buffer[32];
    // The value is printed as two 32-bit halves, so 0x7FF612345678 becomes "0x00007FF612345678".
    wsprintfA(buffer, "0x%08lX%08lX", DWORD(value >> 32), DWORD(value & 0xffffffffu));
    return buffer;
}

std::string moduleOf(DWORD64 address)
{
    HMODULE module = nullptr;
    // The address itself selects the module, and the reference count is left unchanged, so there
    // is nothing to free afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &module))
        return "?";
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
    std::string path(name, length);
    const auto slash = path.find_last_of("\\/");
    // The offset from the module's base does not depend on where it was loaded: base
    // 0x7FF600000000 and address 0x7FF600001234 give "+0x0000000000001234".
    return (slash == std::string::npos ? path : path.substr(slash + 1)) + "+" +
           hex(address - reinterpret_cast<DWORD64>(module));
}

// Takes the context by value because unwinding overwrites it frame by frame. The walk ends at a
// zero Rip or after 64 frames, which also bounds a damaged stack that loops.
void walk(CONTEXT context)
{
#if defined(_M_X64) || defined(__x86_64__)
    for (int depth = 0; depth < 64 && context.Rip != 0; ++depth) {
        writeText("  " + hex(context.Rip) + " " + moduleOf(context.Rip) + "\r\n");
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function) {
            // On x64 a function without unwind data is a leaf that has not moved Rsp, so the
            // return address lies right at Rsp. Taking it and adding 8 does what its ret would do.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                         &establisher, nullptr);
    }
#else
    writeText("  (stack walk not available on this architecture)\r\n");
    (void)context;
#endif
}

void dumpThreads(const CONTEXT* faulting)
{
    const DWORD self = GetCurrentThreadId();
    writeText("crashing thread " + std::to_string(self) + ":\r\n");
    // Uses the context saved at the fault; the thread's current registers would show this handler
    // instead.
    if (faulting) walk(*faulting);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize is set.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot covers the threads of the whole system, hence the process check. Suspending
        // the current thread would halt the dump itself.
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == self) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        if (SuspendThread(thread) != DWORD(-1)) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_FULL;
            writeText("\r\nthread " + std::to_string(entry.th32ThreadID) + ":\r\n");
            if (GetThreadContext(thread, &context)) walk(context);
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info)
{
    // The exchange returns the old value, so just the first crash reports. A second one, in
    // another thread or raised by the dump, finds 1 and goes straight on.
    if (InterlockedExchange(&crashing, 1) == 0 && crashFile != INVALID_HANDLE_VALUE) {
        writeText("fatal exception " + hex(info->ExceptionRecord->ExceptionCode) + "\r\n");
        dumpThreads(info->ContextRecord);
        FlushFileBuffers(crashFile);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int)
{
    if (InterlockedExchange(&crashing, 1) == 0 && crashFile != INVALID_HANDLE_VALUE) {
        writeText("abort\r\n");
        CONTEXT context{};
        // A signal handler gets no exception record, so the walk starts from this function's own
        // context and leads back through the abort call.
        RtlCaptureContext(&context);
        dumpThreads(&context);
        FlushFileBuffers(crashFile);
    }
}

} // namespace

bool armFatalHandler(int fd)
{
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1) return false;
    // The handle still belongs to fd, so the caller must keep fd open for as long as a crash
    // should be logged. It is stored before the handlers that use it are installed.
    crashFile = reinterpret_cast<HANDLE>(handle);
    SetUnhandledExceptionFilter(onUnhandledException);
    std::signal(SIGABRT, onAbort);
    return true;
}

} // namespace platform
