// The Windows platform layer, run for real: built with MinGW and started under Wine by CTest.
// Plain C++ without Qt: one line per check, a non-zero exit code when any check failed.
//
//   platform_tests.exe [TEST...]        runs every test, or the named ones
//   platform_tests.exe sleep MS         waits, as a running copy for the process tests
//   platform_tests.exe args FILE ARG... writes its working folder and arguments, one a line, to FILE
//   platform_tests.exe cleanup SCRIPT   starts the clean-up script as the uninstaller does
//   platform_tests.exe crash LOG KIND   arms the fatal-fault handler on LOG, then faults or aborts
#include "check.h"
#include "durable_file.h"
#include "install_platform.h"
#include "platform.h"

#include <windows.h>

#include <io.h>

#include <cstdlib>
#include <fcntl.h>
#include <shellapi.h>
#include <sys/stat.h>

namespace {

using namespace wintest;

struct TestCase
{
    const char* name;
    void (*run)();
};

const TestCase TESTS[] = {
    {"uninstall_entry", uninstallEntry},
    {"folders", folders},
    {"powershell_quoting", powerShellQuoting},
    {"durable_file", durableFile},
    {"discord_pipe", discordPipe},
    {"crash_log", crashLog},
    {"started_arguments", startedArguments},
    {"running_copies", runningCopies},
    {"shortcuts", shortcuts},
};

// A second thread, so the crash log shows another stack than the faulting one.
DWORD WINAPI idleThread(void* started)
{
    SetEvent(static_cast<HANDLE>(started));
    Sleep(INFINITE);
    return 0;
}

__attribute__((noinline)) void writeNowhere(int depth)
{
    static volatile int* nowhere = nullptr;
    if (depth == 0)
        *nowhere = 1;
    else
        writeNowhere(depth - 1);
}

// Sub-commands the tests start this program with.
int subCommand(const std::vector<std::wstring>& args)
{
    if (args[1] == L"sleep" && args.size() == 3) {
        Sleep(DWORD(std::stoul(args[2])));
        return 0;
    }
    if (args[1] == L"args" && args.size() >= 3) {
        std::string lines = utf8(fs::current_path());
        for (size_t i = 3; i < args.size(); ++i)
            lines += "\n" + narrow(args[i]);
        const fs::path out = args[2];
        return durable_file::replace_synced(out, fs::path(out).concat(L".part"), lines + "\n").empty() ? 0
                                                                                                       : 1;
    }
    if (args[1] == L"cleanup" && args.size() == 3) {
        const std::string error = platform::startCleanupScript(args[2]);
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        return error.empty() ? 0 : 1;
    }
    if (args[1] == L"crash" && args.size() == 4) {
        const int fd =
            _wopen(args[2].c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 || !platform::armFatalHandler(fd)) return 1;
        HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        CreateThread(nullptr, 0, idleThread, started, 0, nullptr);
        WaitForSingleObject(started, 5000);
        if (args[3] == L"abort") std::abort();
        writeNowhere(3);
        return 1;
    }
    return -1;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(argv, argv + count);
    LocalFree(argv);

    if (args.size() > 1) {
        const int code = subCommand(args);
        if (code >= 0) return code;
    }
    int ran = 0;
    for (const TestCase& test : TESTS) {
        bool wanted = args.size() == 1;
        for (size_t i = 1; i < args.size(); ++i)
            wanted = wanted || args[i] == widen(test.name);
        if (!wanted) continue;
        currentTest = test.name;
        ++ran;
        test.run();
    }
    std::printf("%d test(s), %d failed check(s)%s\n", ran, failures, underWine() ? " under wine" : "");
    return failures == 0 && ran > 0 ? 0 : 1;
}
