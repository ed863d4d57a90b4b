// The Windows platform layer, run for real: built with MinGW and started under Wine by CTest.
// Plain C++ without Qt: one line per check, a non-zero exit code when any check failed.
//
//   platform_tests.exe [TEST...]        runs every test, or the named ones
//   platform_tests.exe sleep MS         waits, as a running copy for the process tests
//   platform_tests.exe args FILE ARG... writes the arguments it got, one a line, to FILE
//   platform_tests.exe cleanup SCRIPT   starts the clean-up script as the uninstaller does
#include "discord_ipc.h"
#include "durable_file.h"
#include "install_platform.h"
#include "platform.h"
#include "process_start.h"
#include "ps_quote.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <shellapi.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int failures = 0;
const char* currentTest = "";

void report(bool ok, const std::string& what, const char* file, int line)
{
    if (ok)
        std::printf("ok   %s: %s\n", currentTest, what.c_str());
    else
        std::printf("FAIL %s: %s (%s:%d)\n", currentTest, what.c_str(), file, line);
    std::fflush(stdout);
    if (!ok) ++failures;
}

// Wine differs from Windows in places; such outcomes are printed, never counted as passes.
void note(const std::string& text)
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

#define CHECK(expr) report(bool(expr), #expr, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected)                                                                           \
    reportEqual((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)

// UTF-8 and UTF-16 through the standard library, apart from the conversions under test.
std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::wstring widen(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end())).wstring();
}

std::string narrow(const std::wstring& text)
{
    return utf8(fs::path(text));
}

bool samePath(const fs::path& a, const fs::path& b)
{
    const std::wstring x = a.wstring(), y = b.wstring();
    return CompareStringOrdinal(x.c_str(), int(x.size()), y.c_str(), int(y.size()), TRUE) == CSTR_EQUAL;
}

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::optional<std::wstring> envValue(const wchar_t* name)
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

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder of this run's own under the Windows temporary folder.
fs::path scratchFolder(const std::string& name)
{
    const fs::path folder =
        fs::temp_directory_path() / ("sonvey-" + name + "-" + std::to_string(GetCurrentProcessId()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder;
}

bool waitFor(const std::function<bool()>& condition, DWORD limitMs)
{
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    while (!condition()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(50);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The uninstall entry under HKEY_CURRENT_USER.

const std::wstring UNINSTALL_ROOT = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::optional<DWORD> readNumber(const std::string& key, const std::string& name)
{
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, (UNINSTALL_ROOT + widen(key)).c_str(), widen(name).c_str(),
                     RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool keyExists(const std::wstring& path)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

void uninstallEntry()
{
    using platform::UninstallValue;
    const std::string key = "sonvey-wine-test-" + std::to_string(GetCurrentProcessId());
    const std::string folder = "C:\\Users\\Zo\xC3\xAB\\sonvey player";
    platform::deleteUninstallEntry(key);

    bool denied = true;
    CHECK_EQ(platform::writeUninstallValues(key,
                                            {{"DisplayName", std::string("sonvey player")},
                                             {"InstallLocation", folder},
                                             {"Comments", std::string()},
                                             {"EstimatedSize", std::uint32_t(4000000000u)},
                                             {"NoModify", std::uint32_t(1)}},
                                            &denied),
             "");
    CHECK(!denied);
    CHECK_EQ(platform::readUninstallString(key, "DisplayName").value_or("<none>"), "sonvey player");
    CHECK_EQ(platform::readUninstallString(key, "InstallLocation").value_or("<none>"), folder);
    CHECK_EQ(platform::readUninstallString(key, "Comments").value_or("<none>"), "");
    CHECK_EQ(readNumber(key, "EstimatedSize").value_or(0), 4000000000u);
    CHECK_EQ(readNumber(key, "NoModify").value_or(0), 1u);
    // A number is not text, and a value never written is no text either.
    CHECK(!platform::readUninstallString(key, "EstimatedSize"));
    CHECK(!platform::readUninstallString(key, "Publisher"));
    CHECK(!platform::readUninstallString(key + "-missing", "DisplayName"));

    // A rewrite changes what it names and keeps the rest.
    CHECK_EQ(platform::writeUninstallValues(
                 key, {{"DisplayName", std::string("renamed")}, {"NoModify", std::uint32_t(0)}}, nullptr),
             "");
    CHECK_EQ(platform::readUninstallString(key, "DisplayName").value_or("<none>"), "renamed");
    CHECK_EQ(platform::readUninstallString(key, "InstallLocation").value_or("<none>"), folder);
    CHECK_EQ(readNumber(key, "EstimatedSize").value_or(0), 4000000000u);
    CHECK_EQ(readNumber(key, "NoModify").value_or(1), 0u);

    // The whole key goes, with anything below it, and deleting it twice is harmless.
    HKEY child = nullptr;
    CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, (UNINSTALL_ROOT + widen(key) + L"\\extra").c_str(), 0, nullptr,
                          0, KEY_SET_VALUE, nullptr, &child, nullptr) == ERROR_SUCCESS);
    if (child) RegCloseKey(child);
    platform::deleteUninstallEntry(key);
    CHECK(!keyExists(UNINSTALL_ROOT + widen(key)));
    CHECK(!platform::readUninstallString(key, "InstallLocation"));
    platform::deleteUninstallEntry(key);
    CHECK(keyExists(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
}

// ---------------------------------------------------------------------------------------------
// Folders and names.

bool contains(const std::vector<fs::path>& folders, const fs::path& wanted)
{
    for (const fs::path& folder : folders)
        if (samePath(folder, wanted)) return true;
    return false;
}

void folders()
{
    {
        EnvOverride env;
        env.set(L"SystemDrive", L"D:");
        CHECK_EQ(utf8(platform::defaultInstallTarget()), "D:\\sonveyplayer");
        env.set(L"SystemDrive", nullptr);
        CHECK_EQ(utf8(platform::defaultInstallTarget()), "C:\\sonveyplayer");
    }
    const std::wstring systemDrive = envValue(L"SystemDrive").value_or(L"C:");
    CHECK_EQ(utf8(platform::defaultInstallTarget()), narrow(systemDrive) + "\\sonveyplayer");

    const auto desktop = platform::shortcutFolder(platform::ShortcutFolder::Desktop);
    const auto programs = platform::shortcutFolder(platform::ShortcutFolder::Programs);
    CHECK(desktop && desktop->is_absolute() && fs::is_directory(*desktop));
    CHECK(programs && programs->is_absolute() && fs::is_directory(*programs));
    if (desktop) note("desktop folder " + utf8(*desktop));
    if (programs) note("programs folder " + utf8(*programs));
    CHECK(programs && samePath(programs->filename(), L"Programs") &&
          samePath(programs->parent_path().filename(), L"Start Menu"));
    CHECK_EQ(platform::shortcutFileName(), "sonvey player.lnk");

    const std::vector<fs::path> guarded = platform::protectedFolders();
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    CHECK(contains(guarded, envValue(L"USERPROFILE").value_or(L"?")));
    CHECK(contains(guarded, envValue(L"LOCALAPPDATA").value_or(L"?")));
    CHECK(contains(guarded, envValue(L"APPDATA").value_or(L"?")));
    CHECK(contains(guarded, windows));
    CHECK(desktop && contains(guarded, *desktop));
    CHECK(programs && contains(guarded, *programs));
    CHECK(!contains(guarded, platform::defaultInstallTarget()));
    bool allAbsolute = true;
    for (const fs::path& folder : guarded)
        allAbsolute = allAbsolute && folder.is_absolute();
    CHECK(allAbsolute);
    note(std::to_string(guarded.size()) + " protected folders");
    CHECK(platform::pathsIgnoreCase());

    {
        EnvOverride env;
        env.set(L"USERPROFILE", L"C:\\users\\tester");
        env.set(L"LOCALAPPDATA", L"Z:\\tmp\\sonvey data");
        CHECK_EQ(utf8(platform::localAppDataBase()), "Z:\\tmp\\sonvey data");
        CHECK_EQ(utf8(platform::userProfileBase()), "C:\\users\\tester");
        // Without LOCALAPPDATA the data goes under the profile, and without that under the home.
        env.set(L"LOCALAPPDATA", nullptr);
        CHECK_EQ(utf8(platform::localAppDataBase()), "C:\\users\\tester");
        env.set(L"USERPROFILE", nullptr);
        env.set(L"HOMEDRIVE", L"D:");
        env.set(L"HOMEPATH", L"\\home\\tester");
        CHECK_EQ(utf8(platform::localAppDataBase()), "D:\\home\\tester");
        env.set(L"HOMEDRIVE", nullptr);
        CHECK_EQ(utf8(platform::userProfileBase()), "C:\\");
    }

    {
        EnvOverride env;
        env.set(L"TEMP", L"Z:\\tmp\\100% temp");
        CHECK_EQ(utf8(platform::cleanupScriptPath()), "Z:\\tmp\\100% temp\\sonveyplayer-uninstall.cmd");
        env.set(L"TEMP", nullptr);
        CHECK_EQ(utf8(platform::cleanupScriptPath()), "C:\\sonveyplayer-uninstall.cmd");
    }
    CHECK(platform::cleanupShell() == platform::ScriptShell::Cmd);
    CHECK_EQ(platform::executableFileName("sonveyplayer"), "sonveyplayer.exe");
    CHECK_EQ(std::string(platform::platformName()), "win32");
    const fs::path self = platform::executablePath();
    CHECK(self.is_absolute() && samePath(self.filename(), L"platform_tests.exe") && fs::exists(self));
}

// ---------------------------------------------------------------------------------------------
// PowerShell literals: every character PowerShell ends a single-quoted string at is doubled.

void powerShellQuoting()
{
    struct Row
    {
        const char* name;
        std::string text;
        std::string quoted;
    };
    // U+2018..U+201B in UTF-8; kept apart from the next literal so no hex escape runs on.
    const std::string lsq = "\xE2\x80\x98", rsq = "\xE2\x80\x99", low = "\xE2\x80\x9A", rev = "\xE2\x80\x9B";
    const Row rows[] = {
        {"plain path", "C:\\sonveyplayer\\sonveyplayer.exe", "'C:\\sonveyplayer\\sonveyplayer.exe'"},
        {"empty", "", "''"},
        {"apostrophe", "C:\\Users\\O'Brien", "'C:\\Users\\O''Brien'"},
        {"left single quote", "a" + lsq + "b", "'a" + lsq + lsq + "b'"},
        {"right single quote", "Zephra" + rsq + "s", "'Zephra" + rsq + rsq + "s'"},
        {"low single quote", low + "x", "'" + low + low + "x'"},
        {"reversed single quote", "x" + rev, "'x" + rev + rev + "'"},
        {"all five in a row", "'" + lsq + rsq + low + rev,
         "'''" + lsq + lsq + rsq + rsq + low + low + rev + rev + "'"},
        {"double quotes and dashes stay single",
         "\xE2\x80\x9C"
         "a\xE2\x80\x9D \xE2\x80\x94 \"b\"",
         "'\xE2\x80\x9C"
         "a\xE2\x80\x9D \xE2\x80\x94 \"b\"'"},
        {"cut sequence at the end", "a\xE2\x80", "'a\xE2\x80'"},
        {"no expansion inside", "$env:TEMP `n $(x)", "'$env:TEMP `n $(x)'"},
    };
    for (const Row& row : rows) {
        const std::string quoted = platform::quotePowerShell(row.text);
        report(quoted == row.quoted,
               std::string(row.name) + (quoted == row.quoted ? "" : " (got " + quoted + ")"), __FILE__,
               __LINE__);
    }
}

// ---------------------------------------------------------------------------------------------
// Durable writes and replacements.

void durableFile()
{
    const fs::path folder = scratchFolder("durable");
    const fs::path file = folder / L"library.json";
    const std::string binary("a\r\nb\n\0c\x1a", 8);

    CHECK_EQ(durable_file::write_synced(file, "a longer first content"), "");
    CHECK_EQ(durable_file::write_synced(file, binary), "");
    CHECK(readFile(file) == binary);
    CHECK_EQ(durable_file::write_synced(file, ""), "");
    CHECK(fs::exists(file) && fs::file_size(file) == 0);

    const std::string error = durable_file::write_synced(folder / L"missing" / L"x.json", "x");
    CHECK(!error.empty());
    CHECK(!fs::exists(folder / L"missing"));

    const fs::path temporary = folder / L"library.json.tmp";
    CHECK_EQ(durable_file::write_synced(file, "old"), "");
    CHECK_EQ(durable_file::replace_synced(file, temporary, "new"), "");
    CHECK_EQ(readFile(file), "new");
    CHECK(!fs::exists(temporary));

    // A reader that does not share deletion keeps the target in place; the temporary file goes.
    HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(reader != INVALID_HANDLE_VALUE);
    const std::string blocked = durable_file::replace_synced(file, temporary, "newer");
    CloseHandle(reader);
    CHECK(!blocked.empty());
    if (!blocked.empty()) note("replace over an open target: " + blocked);
    CHECK_EQ(readFile(file), "new");
    CHECK(!fs::exists(temporary));

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// ---------------------------------------------------------------------------------------------
// The Discord pipe against a named-pipe server of the test's own.

std::string frame(std::uint32_t op, const std::string& json)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(i)] = char((op >> (8 * i)) & 0xff);
        bytes[size_t(4 + i)] = char((json.size() >> (8 * i)) & 0xff);
    }
    return bytes + json;
}

std::uint32_t le32(const char* bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// One client at a time: reads one frame, answers with `reply`, then holds or closes the connection.
struct PipeServer
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE release = nullptr;
    HANDLE thread = nullptr;
    std::string reply;
    std::string received;

    PipeServer(int index, std::string answer) : reply(std::move(answer))
    {
        const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(index);
        pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            thread = CreateThread(nullptr, 0, &PipeServer::serve, this, 0, nullptr);
    }
    ~PipeServer()
    {
        SetEvent(release);
        if (thread) {
            WaitForSingleObject(thread, 5000);
            CloseHandle(thread);
        }
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
        CloseHandle(release);
    }
    bool listening() const { return thread != nullptr; }
    // Ends the connection from the server's side.
    void hangUp()
    {
        SetEvent(release);
        WaitForSingleObject(thread, 5000);
    }

    bool readExactly(char* out, DWORD size)
    {
        DWORD done = 0;
        while (done < size) {
            DWORD got = 0;
            if (!ReadFile(pipe, out + done, size - done, &got, nullptr) || got == 0) return false;
            done += got;
        }
        return true;
    }

    static DWORD WINAPI serve(void* self)
    {
        auto* server = static_cast<PipeServer*>(self);
        if (!ConnectNamedPipe(server->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
        char header[8];
        if (server->readExactly(header, 8)) {
            std::string body(le32(header + 4), '\0');
            if (server->readExactly(body.data(), DWORD(body.size())))
                server->received = std::string(header, 8) + body;
            DWORD written = 0;
            WriteFile(server->pipe, server->reply.data(), DWORD(server->reply.size()), &written, nullptr);
        }
        WaitForSingleObject(server->release, 10000);
        FlushFileBuffers(server->pipe);
        DisconnectNamedPipe(server->pipe);
        return 0;
    }
};

DWORD WINAPI interruptLater(void* pipe)
{
    Sleep(200);
    static_cast<platform::DiscordPipe*>(pipe)->interrupt();
    return 0;
}

void discordPipe()
{
    using Read = platform::DiscordPipe::Read;
    constexpr int INDEX = 7;
    CHECK_EQ(platform::discordPipeName(INDEX), "\\\\?\\pipe\\discord-ipc-7");

    std::string error;
    CHECK(!platform::openDiscordPipe(INDEX - 1, &error));
    CHECK(!error.empty());
    note("no client listening: " + error);

    const std::string hello = frame(0, R"({"v":1,"client_id":"1234567890"})");
    const std::string ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";
    {
        PipeServer server(INDEX, frame(1, ready));
        CHECK(server.listening());
        error.clear();
        auto pipe = platform::openDiscordPipe(INDEX, &error);
        CHECK(pipe != nullptr);
        if (!pipe) {
            note("connect failed: " + error);
            return;
        }
        CHECK_EQ(pipe->write(hello), "");
        char header[8];
        CHECK(pipe->read(header, 8, 3000, &error) == Read::Ok);
        CHECK_EQ(le32(header), 1u);
        std::string body(le32(header + 4), '\0');
        CHECK_EQ(body.size(), ready.size());
        CHECK(pipe->read(body.data(), body.size(), 3000, &error) == Read::Ok);
        CHECK_EQ(body, ready);
        CHECK(server.received == hello);

        // Nothing more comes: the read gives up at its time limit, not before and not much later.
        ULONGLONG start = GetTickCount64();
        CHECK(pipe->read(header, 8, 300, &error) == Read::TimedOut);
        ULONGLONG took = GetTickCount64() - start;
        CHECK(took >= 250 && took < 3000);

        // Another thread cuts a long wait short, and the pipe stays closed for writes after it.
        HANDLE stopper = CreateThread(nullptr, 0, interruptLater, pipe.get(), 0, nullptr);
        start = GetTickCount64();
        CHECK(pipe->read(header, 8, 10000, &error) == Read::End);
        took = GetTickCount64() - start;
        CHECK(took < 5000);
        WaitForSingleObject(stopper, 5000);
        CloseHandle(stopper);
        CHECK(!pipe->write(hello).empty());
    }
    {
        // The client hanging up on its side reads as the end of the connection.
        PipeServer server(INDEX, frame(1, ready));
        auto pipe = platform::openDiscordPipe(INDEX, &error);
        CHECK(pipe != nullptr);
        if (!pipe) return;
        CHECK_EQ(pipe->write(hello), "");
        std::string answer(8 + ready.size(), '\0');
        CHECK(pipe->read(answer.data(), answer.size(), 3000, &error) == Read::Ok);
        server.hangUp();
        char more[8];
        CHECK(pipe->read(more, 8, 3000, &error) == Read::End);
    }
}

// ---------------------------------------------------------------------------------------------
// Starting programs, running copies and ending them.

std::vector<DWORD> processesOf(const fs::path& executable)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t image[MAX_PATH * 4];
        DWORD length = MAX_PATH * 4;
        if (QueryFullProcessImageNameW(process, 0, image, &length) &&
            samePath(std::wstring(image, length), executable))
            found.push_back(entry.th32ProcessID);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// A safety net so a failed test leaves no sleeping copy behind.
void endAll(const fs::path& executable)
{
    for (DWORD id : processesOf(executable)) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (!process) continue;
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

void startedArguments()
{
    const fs::path self = platform::executablePath();
    const fs::path folder = scratchFolder("args");
    const fs::path out = folder / L"args.txt";
    const std::vector<std::string> given = {
        "plain",          "with space", "quote\"inside", "trailing\\",
        "back\\\\\"tick", "",           "tab\there",     "zo\xC3\xAB \xE2\x80\x94 ok"};
    std::vector<std::string> arguments = {"args", utf8(out)};
    arguments.insert(arguments.end(), given.begin(), given.end());
    CHECK_EQ(platform::startDetached(self, arguments, folder), "");
    CHECK(waitFor([&] { return fs::exists(out); }, 15000));
    std::istringstream lines(readFile(out));
    std::vector<std::string> received;
    for (std::string line; std::getline(lines, line);)
        received.push_back(line);
    CHECK_EQ(received.size(), given.size() + 1);
    for (size_t i = 0; i < given.size() && i + 1 < received.size(); ++i)
        reportEqual(received[i + 1], given[i], ("argument " + std::to_string(i) + " arrives whole").c_str(),
                    __FILE__, __LINE__);
    // The first line is the working directory the copy was started in.
    CHECK(!received.empty() && samePath(widen(received[0]), folder));

    CHECK(!platform::startDetached(folder / L"missing.exe", {}, folder).empty());
    // The copy has ended before the next test counts running copies.
    CHECK(waitFor([&] { return processesOf(self).empty(); }, 5000));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void runningCopies()
{
    const fs::path self = platform::executablePath();
    const fs::path folder = scratchFolder("copies");
    // The same program under the player's name, to tell copies apart by path.
    const fs::path player = folder / L"sonveyplayer.exe";
    fs::copy_file(self, player);

    CHECK(!platform::executableInUse(player));
    CHECK(!platform::executableInUse(folder / L"missing.exe"));
    CHECK_EQ(platform::startDetached(self, {"sleep", "30000"}, folder), "");
    CHECK_EQ(platform::startDetached(player, {"sleep", "30000"}, folder), "");
    CHECK(waitFor([&] { return processesOf(self).size() == 1 && processesOf(player).size() == 1; }, 15000));

    const bool inUse = platform::executableInUse(player);
    if (underWine())
        note(std::string("executableInUse on a running copy: ") + (inUse ? "true" : "false") +
             " (Windows refuses opening a running .exe for appending; not counted under Wine)");
    else
        CHECK(inUse);

    // The upper-case spelling still names the same file; the other program is left alone.
    fs::path shouted = folder / L"SONVEYPLAYER.EXE";
    platform::endProcessesOf({shouted});
    CHECK(waitFor([&] { return processesOf(player).empty(); }, 5000));
    CHECK_EQ(processesOf(self).size(), 1u);

    // The caller runs the same program as the copy it ends, and survives.
    platform::endProcessesOf({self, folder / L"missing.exe"});
    CHECK(waitFor([&] { return processesOf(self).empty(); }, 5000));
    report(true, "the caller is still running", __FILE__, __LINE__);
    CHECK(!platform::executableInUse(player));

    endAll(self);
    endAll(player);
    std::error_code ignored;
    waitFor([&] { return fs::remove(player, ignored); }, 5000);
    fs::remove_all(folder, ignored);
}

// Shortcuts go through PowerShell; Wine ships only a stub of it, so what it did is noted.
void shortcuts()
{
    const fs::path self = platform::executablePath();
    const std::string name = "sonvey-wine-test-" + std::to_string(GetCurrentProcessId()) + ".lnk";
    const platform::ShellResult made = platform::makeShortcut(platform::ShortcutFolder::Desktop, self, name,
                                                              "sonvey player", "the korrin, on your desktop");
    CHECK_EQ(made.startError, "");
    const auto desktop = platform::shortcutFolder(platform::ShortcutFolder::Desktop);
    const bool exists = desktop && fs::exists(*desktop / widen(name));
    note("powershell exit " + std::to_string(made.exitCode) + ", shortcut file " +
         (exists ? "created" : "not created") + ", stderr \"" + made.err.substr(0, 200) + "\"");
    if (!underWine()) CHECK(made.exitCode == 0 && exists);
    CHECK_EQ(platform::removeShortcut(platform::ShortcutFolder::Desktop, name), "");
    if (desktop && !underWine()) CHECK(!fs::exists(*desktop / widen(name)));
}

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
    {"started_arguments", startedArguments},
    {"running_copies", runningCopies},
    {"shortcuts", shortcuts},
};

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
