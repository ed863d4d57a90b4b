#pragma once

// What the player needs from the operating system, behind plain C++ signatures.
// Implemented once for Win32 and once for Linux; core code includes only this header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Folder under which the data directory lives (Windows: LOCALAPPDATA; Linux: LOCALAPPDATA when set,
// else XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path localAppDataBase();

// The user's profile folder (USERPROFILE; on Linux that variable when set and not empty, else HOME).
std::filesystem::path userProfileBase();

// When anything about the file last changed (its contents, name, owner, or times, also when set back
// by hand), in nanoseconds since the Unix epoch: Linux's st_ctime, which no program can set back. None
// where the system keeps no such time (Windows) or the file cannot be examined.
std::optional<std::int64_t> fileChangeTime(const std::filesystem::path& path);

// The platform's name as the page knows it ("win32", "linux").
const char* platformName();

// Absolute path of the running executable, links resolved.
std::filesystem::path executablePath();

// Packaged runs: put the bundled Qt library folder in front of PATH and the DLL search folders.
// Failures are ignored.
void addLibraryFolder(const std::filesystem::path& folder);

// Sets the taskbar identity of the process; failures are ignored.
void setAppUserModelId(const std::wstring& id);

// Names the calling thread for debuggers and the crash log (at most 15 characters show on Linux).
void nameCurrentThread(const std::string& name);

// Arms the fatal-fault handler: on a crash, the stack of every thread is written to the open file
// descriptor `fd` (a C runtime descriptor). Returns false when it could not be armed.
bool armFatalHandler(int fd);

// Frameless window support. `window` is the native window handle. applyFrameStyles returns an error
// text, empty on success. handleNativeMessage answers true with *result set when it handled the message.
std::string applyFrameStyles(std::uintptr_t window);
bool handleNativeMessage(const char* eventType, void* message, long long* result, std::string* error);

} // namespace platform
