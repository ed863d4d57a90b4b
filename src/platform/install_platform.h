#pragma once

// What the setup program and the uninstaller need from the operating system: folders, shortcuts,
// the per-user uninstall entry, running copies and the clean-up after an uninstall. Plain C++
// signatures (UTF-8 text); one implementation per platform. The installer module keeps the rules.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Where a fresh install goes unless the user picks another folder: Windows %SystemDrive%\sonveyplayer
// (C: when unset); Linux ~/.local/opt/sonveyplayer under the user's profile folder.
std::filesystem::path defaultInstallTarget();

// Folders an install must never take over: the user's profile, its well-known folders and the
// system's own. A drive's or the file system's root is judged by the caller.
std::vector<std::filesystem::path> protectedFolders();

// Whether two paths on this platform's file systems name the same file when equal but for case.
bool pathsIgnoreCase();

enum class ShortcutFolder { Desktop, Programs };

// The folder that holds shortcuts of the kind (Windows: the shell's desktop and Start menu
// "Programs" folders; Linux: the XDG desktop folder and the applications folder of the data home).
std::optional<std::filesystem::path> shortcutFolder(ShortcutFolder kind);

// File name of the player's shortcut: "sonvey player.lnk" on Windows, "sonveyplayer.desktop" on Linux.
std::string shortcutFileName();

// The outcome of a helper program (PowerShell) or of the equivalent direct work. `startError` is set
// when nothing could run at all (missing program, time limit); otherwise `exitCode` and the output.
struct ShellResult
{
    std::string startError;
    int exitCode = 0;
    std::string out;
    std::string err;
};

// Creates or replaces the shortcut `fileName` in the folder of the kind, pointing at `executable`
// with its folder as working directory and its first icon.
ShellResult makeShortcut(ShortcutFolder kind, const std::filesystem::path& executable,
                         const std::string& fileName, const std::string& displayName,
                         const std::string& description);

// Deletes the shortcut; a missing file is no failure. Only a failure to run at all is returned.
std::string removeShortcut(ShortcutFolder kind, const std::string& fileName);

// One value of the uninstall entry: text (REG_SZ) or a 32-bit number (REG_DWORD).
struct UninstallValue
{
    std::string name;
    std::variant<std::string, std::uint32_t> value;
};

// The per-user uninstall entry `key` ("sonveyplayer"): Windows the key of that name under the
// per-user Uninstall key (HKCU); Linux one INI file per key under the data home. Writing keeps
// values not named. Returns an error text, empty on success; *accessDenied tells a refusal apart.
std::string writeUninstallValues(const std::string& key, const std::vector<UninstallValue>& values,
                                 bool* accessDenied);
std::optional<std::string> readUninstallString(const std::string& key, const std::string& name);
void deleteUninstallEntry(const std::string& key);

// Whether the executable is running: Windows refuses opening it for appending (sharing violation or
// access denied); Linux refuses with ETXTBSY or a process maps it. Missing file or other failure: false.
bool executableInUse(const std::filesystem::path& executable);

// Ends every process, but the caller, whose executable is one of `executables`. Errors are ignored.
void endProcessesOf(const std::vector<std::filesystem::path>& executables);

// The clean-up script after an uninstall: its folder (Windows TEMP, else C:\; Linux TMPDIR, else
// /tmp), its file name, its language, and starting it detached with output to the null device.
enum class ScriptShell { Cmd, Sh };
ScriptShell cleanupShell();
std::filesystem::path cleanupScriptPath();
std::string startCleanupScript(const std::filesystem::path& script);

} // namespace platform
