#pragma once

// The harness of the Windows platform tests: one printed line per check, failures counted, and the
// small Win32 helpers the tests share. Plain C++ and Win32, no Qt.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace wintest {

inline int failures = 0;
inline const char* currentTest = "";

inline void report(bool ok, const std::string& what, const char* file, int line)
{
    if (ok)
        std::printf("ok   %s: %s\n", currentTest, what.c_str());
    else
        std::printf("FAIL %s: %s (%s:%d)\n", currentTest, what.c_str(), file, line);
    std::fflush(stdout);
    if (!ok) ++failures;
}

// Wine differs from Windows in places; such outcomes are printed, never counted as passes.
inline void note(const std::string& text)
{
    std::printf("note %s: %s\n", currentTest, text.c_str());
    std::fflush(stdout);
}

template <typename A, typename B>
void reportEqual(const A& actual, const B& expected, const char* what, const char* file, int line)
{
    const bool ok = actual == expected;
    std::ostringstream text;
    text << what;
    if (!ok) text << " (got \"" << actual << "\", want \"" << expected << "\")";
    report(ok, text.str(), file, line);
}

#define CHECK(expr) wintest::report(bool(expr), #expr, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected)                                                                           \
    wintest::reportEqual((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)

// UTF-8 and UTF-16 through the standard library, apart from the conversions under test.
inline std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::wstring widen(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end())).wstring();
}

inline std::string narrow(const std::wstring& text)
{
    return utf8(fs::path(text));
}

inline bool samePath(const fs::path& a, const fs::path& b)
{
    const std::wstring x = a.wstring(), y = b.wstring();
    return CompareStringOrdinal(x.c_str(), int(x.size()), y.c_str(), int(y.size()), TRUE) == CSTR_EQUAL;
}

inline bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

inline std::optional<std::wstring> envValue(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Sets or clears environment variables for one test and puts the old values back after it.
class EnvOverride
{
public:
    ~EnvOverride()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
    void set(const wchar_t* name, const wchar_t* value)
    {
        m_saved.emplace_back(name, envValue(name));
        SetEnvironmentVariableW(name, value);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> m_saved;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder of this run's own under the Windows temporary folder.
inline fs::path scratchFolder(const std::string& name)
{
    const fs::path folder =
        fs::temp_directory_path() / ("sonvey-" + name + "-" + std::to_string(GetCurrentProcessId()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder;
}

inline bool waitFor(const std::function<bool()>& condition, DWORD limitMs)
{
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    while (!condition()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(50);
    }
    return true;
}

// The tests, one function each, in the files named.
void uninstallEntry();    // install_checks.cpp
void folders();           // install_checks.cpp
void startedArguments();  // install_checks.cpp
void runningCopies();     // install_checks.cpp
void shortcuts();         // install_checks.cpp
void powerShellQuoting(); // io_checks.cpp
void durableFile();       // io_checks.cpp
void discordPipe();       // io_checks.cpp
void crashLog();          // io_checks.cpp

} // namespace wintest
