#include "platform.h"

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// A crash writes the stack of the faulting thread, then asks every other thread of the process,
// by a real-time signal, to write its own stack, before the fault takes its normal course.

namespace platform {

namespace {

std::atomic<int> crashFd{-1};
std::atomic<int> dumpedTid{0};
std::atomic<bool> crashing{false};
const int kDumpSignal = SIGRTMIN + 7;
constexpr int kFatalSignals[] = {SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGBUS};

void writeText(int fd, const char* text)
{
    (void)!write(fd, text, std::strlen(text));
}

void writeNumber(int fd, long value)
{
    char digits[24];
    int pos = sizeof(digits);
    bool negative = value < 0;
    unsigned long rest =
        negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--pos] = char('0' + rest % 10);
        rest /= 10;
    } while (rest && pos > 1);
    if (negative) digits[--pos] = '-';
    (void)!write(fd, digits + pos, sizeof(digits) - pos);
}

long currentTid()
{
    return syscall(SYS_gettid);
}

void writeStack(int fd, const char* heading)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    writeText(fd, heading);
    writeText(fd, " (thread ");
    writeNumber(fd, currentTid());
    writeText(fd, "):\n");
    backtrace_symbols_fd(frames, count, fd);
}

void onDumpRequest(int)
{
    const int fd = crashFd.load();
    if (fd >= 0) writeStack(fd, "\nthread stack");
    dumpedTid.store(int(currentTid()));
}

void dumpOtherThreads(int fd)
{
    const long self = currentTid();
    const int pid = getpid();
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid == self) continue;
        dumpedTid.store(0);
        if (syscall(SYS_tgkill, pid, tid, kDumpSignal) != 0) continue;
        // A blocked or stuck thread must not hold up the crash report: wait at most half a second.
        for (int i = 0; i < 500 && dumpedTid.load() != tid; ++i) {
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    closedir(tasks);
    (void)fd;
}

void onFatalSignal(int sig, siginfo_t*, void*)
{
    const int fd = crashFd.load();
    if (fd >= 0 && !crashing.exchange(true)) {
        writeText(fd, "fatal signal ");
        writeNumber(fd, sig);
        writeText(fd, " (");
        writeText(fd, strsignal(sig));
        writeText(fd, ")\n");
        writeStack(fd, "crashing thread stack");
        dumpOtherThreads(fd);
        fsync(fd);
    }
    // SA_RESETHAND restored the default action: re-raise so the process ends as it would have.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

bool armFatalHandler(int fd)
{
    if (fd < 0) return false;
    crashFd.store(fd);
    // backtrace() loads its unwinder on first use; do that now, not inside a signal handler.
    void* warmUp[4];
    backtrace(warmUp, 4);

    static char alternateStack[1 << 16];
    stack_t altStack{};
    altStack.ss_sp = alternateStack;
    altStack.ss_size = sizeof(alternateStack);
    sigaltstack(&altStack, nullptr);

    struct sigaction dump
    {
    };
    dump.sa_handler = onDumpRequest;
    sigemptyset(&dump.sa_mask);
    dump.sa_flags = SA_RESTART;
    if (sigaction(kDumpSignal, &dump, nullptr) != 0) return false;

    struct sigaction fatal
    {
    };
    fatal.sa_sigaction = onFatalSignal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int sig : kFatalSignals)
        if (sigaction(sig, &fatal, nullptr) != 0) return false;
    return true;
}

} // namespace platform
