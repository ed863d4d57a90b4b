// The install side of the platform layer: the uninstall entry, folders, starting programs, running
// copies and shortcuts.
#include "check.h"
#include "install_platform.h"
#include "platform.h"
#include "process_start.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>

namespace wintest {

namespace {

// The uninstall entry under HKEY_CURRENT_USER.

const std::wstring UNINSTALL_ROOT = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Reads the registry directly, so the numbers are checked apart from the platform functions that
// wrote them. The type filter makes a value that is not a REG_DWORD fail just like a missing one,
// and both give nullopt.
std::optional<DWORD> readNumber(const std::string& key, const std::string& name)
{
    // The size goes in as the room in bytes and comes back as the bytes written, so it has to be
    // set before the call.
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

} // namespace

// Writes an entry, reads it back, rewrites part of it and deletes it, all under a key named after
// this process so that runs side by side don't meet. The delete before the first write clears what
// an earlier run with the same process id may have left.
void uninstallEntry()
{
    using platform::UninstallValue;
    const std::string key = "sonvey-wine-test-" + std::to_string(GetCurrentProcessId());
    // The two escaped bytes are one letter in UTF-8, so the folder reads back equal only if the
    // text survives the way to UTF-16 and back.
    const std::string folder = "C:\\Users\\Zo\xC3\xAB\\sonvey player";
    platform::deleteUninstallEntry(key);

    // Starts as true so that the check after the call proves the function cleared it, not that it
    // was left alone.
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
    // 4000000000 is above 2147483647, the largest signed 32-bit number, so a detour through a
    // signed type would show here.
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
    // The fallback is 1 here because 0 is expected; with 0 as fallback a missing value would pass.
    CHECK_EQ(readNumber(key, "NoModify").value_or(1), 0u);

    // The whole key goes, with anything below it, and deleting it twice is harmless.
    HKEY child = nullptr;
    // A key with subkeys is refused by the plain RegDeleteKeyW, so this child makes the deletion
    // below prove that it takes the whole tree.
    CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, (UNINSTALL_ROOT + widen(key) + L"\\extra").c_str(), 0, nullptr,
                          0, KEY_SET_VALUE, nullptr, &child, nullptr) == ERROR_SUCCESS);
    if (child) RegCloseKey(child);
    platform::deleteUninstallEntry(key);
    CHECK(!keyExists(UNINSTALL_ROOT + widen(key)));
    CHECK(!platform::readUninstallString(key, "InstallLocation"));
    platform::deleteUninstallEntry(key);
    // The shared parent must outlive the deletion, since other programs keep their entries in it.
    CHECK(keyExists(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
}

namespace {

// Folders and names.

bool contains(const std::vector<fs::path>& folders, const fs::path& wanted)
{
    for (const fs::path& folder : folders)
        if (samePath(folder, wanted)) return true;
    return false;
}

} // namespace

// Checks the folder lookups first against environment variables set here and then against the real
// ones. Each block's EnvOverride puts the old values back at its closing brace, so the checks
// between the blocks see the true environment.
void folders()
{
    {
        EnvOverride env;
        env.set(L"SystemDrive", L"D:");
        CHECK_EQ(utf8(platform::defaultInstallTarget()), "D:\\sonveyplayer");
        // The same name is saved a second time, now as "D:". The values go back in reverse order,
        // so the original one is restored last and wins.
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
    // A question mark can't occur in a Windows file name, so an unset variable makes the check
    // fail instead of matching some folder by chance.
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
        // HOMEPATH is still set at this point, so this shows that half of the pair is not used and
        // the result falls back to the drive root.
        env.set(L"HOMEDRIVE", nullptr);
        CHECK_EQ(utf8(platform::userProfileBase()), "C:\\");
    }

    {
        EnvOverride env;
        // The percent sign and the space are legal in a folder name and must come through
        // unchanged, not be taken for the start of a variable.
        env.set(L"TEMP", L"Z:\\tmp\\100% temp");
        CHECK_EQ(utf8(platform::cleanupScriptPath()), "Z:\\tmp\\100% temp\\sonveyplayer-uninstall.cmd");
        env.set(L"TEMP", nullptr);
        CHECK_EQ(utf8(platform::cleanupScriptPath()), "C:\\sonveyplayer-uninstall.cmd");
    }
    CHECK(platform::cleanupShell() == platform::ScriptShell::Cmd);
    CHECK_EQ(platform::executableFileName("sonveyplayer"), "sonveyplayer.exe");
    CHECK_EQ(std::string(platform::platformName()), "win32");
    // The name is fixed, so these checks pass only when the test program is built and run as
    // platform_tests.exe.
    const fs::path self = platform::executablePath();
    CHECK(self.is_absolute() && samePath(self.filename(), L"platform_tests.exe") && fs::exists(self));
}

namespace {

// Starting programs, running copies and ending them.

std::vector<DWORD> processesOf(const fs::path& executable)
{
    // Lists the ids of the other processes whose full image path matches, ignoring case. The list
    // is also empty when no snapshot could be taken, so an empty result alone doesn't prove that
    // nothing runs.
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // The caller runs the same program as some of the copies it counts, so it leaves itself
        // out; endAll relies on this to not end the test run.
        if (entry.th32ProcessID == GetCurrentProcessId()) continue;
        // Limited query rights are enough for the image path. Processes that can't be opened even
        // so are skipped.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t image[MAX_PATH * 4];
        // Counts characters, not bytes: the buffer's room on the way in, the path's length without
        // the terminator on the way out.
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

} // namespace

// Starts a second copy of this program that writes its working directory and then its arguments to
// a file, one per line, and compares them with what was sent.
void startedArguments()
{
    const fs::path self = platform::executablePath();
    const fs::path folder = scratchFolder("args");
    const fs::path out = folder / L"args.txt";
    // These are the cases where Windows command-line quoting goes wrong. Two backslashes before a
    // quote, for example, have to be sent as five backslashes and the quote to arrive as they
    // were, and an empty argument vanishes unless it is sent as a pair of quotes. None may hold a
    // line break, because the file is read back by lines.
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
    // Eight arguments and the folder line make nine; "args" and the output path are not echoed.
    CHECK_EQ(received.size(), given.size() + 1);
    // The second bound keeps a short answer from being read past its end, after the count above
    // has already failed.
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

// Runs one copy under this program's own path and one under another name, then ends them one at a
// time to show that processes are picked by full path.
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
    // Both copies must be up before the checks that follow. The counts are exactly one because
    // processesOf leaves out the calling process.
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
    // A process can stay listed for a moment after it is told to end, so the list is polled
    // instead of being read once.
    CHECK(waitFor([&] { return processesOf(self).empty(); }, 5000));
    // Reaching this line is the check itself: had the call ended its caller, nothing would be
    // printed.
    report(true, "the caller is still running", __FILE__, __LINE__);
    CHECK(!platform::executableInUse(player));

    endAll(self);
    endAll(player);
    std::error_code ignored;
    // Windows refuses to delete a program file while it runs, so the removal is tried again until
    // the ended copy has let go of it.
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
    // A PowerShell that couldn't be started is reported here, apart from one that ran and failed,
    // which shows in the exit code.
    CHECK_EQ(made.startError, "");
    const auto desktop = platform::shortcutFolder(platform::ShortcutFolder::Desktop);
    const bool exists = desktop && fs::exists(*desktop / widen(name));
    note("powershell exit " + std::to_string(made.exitCode) + ", shortcut file " +
         (exists ? "created" : "not created") + ", stderr \"" + made.err.substr(0, 200) + "\"");
    if (!underWine()) CHECK(made.exitCode == 0 && exists);
    // Has to succeed under Wine too, where the shortcut may never have been created, so removing
    // an absent one is no error.
    CHECK_EQ(platform::removeShortcut(platform::ShortcutFolder::Desktop, name), "");
    if (desktop && !underWine()) CHECK(!fs::exists(*desktop / widen(name)));
}

} // namespace wintest
