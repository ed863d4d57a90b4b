/*
 * Answers setup and uninstall questions on Windows from the shell's folders, the current user's
 * registry hive and the process list. Creating and removing shortcuts takes another path: a
 * PowerShell command is put together as text and run by ps(), which collects its output through
 * two temporary files. UTF-8 text is widened before it reaches the system's wide-character
 * functions and narrowed on the way back. Handles are closed within the call that opened them,
 * except that captureFile() passes its handle to ps().
 */
#include "install_platform.h"
#include "ps_quote.h"
#include "utf8_win.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <knownfolders.h>
#include <shlobj.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// The trailing backslash lets subkey() append the key name directly.
constexpr wchar_t UNINSTALL_ROOT[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The time-out message in ps() spells this limit out as 60 seconds, so the two must change
// together.
constexpr DWORD PS_LIMIT_MS = 60000;

std::string utf8Path(const fs::path& path)
{
    return narrow(path.wstring());
}

std::wstring envText(const wchar_t* name)
{
    // The size includes the terminating null: 0 means unset and 1 an empty value, and both give
    // empty text.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size <= 1) return {};
    std::wstring value(size, L'\0');
    // The second call returns the length without the null, so resize cuts it off: for C: the sizes
    // are 3, then 2.
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// The key must not be empty. The path would then name the Uninstall key shared by other programs,
// and deleteUninstallEntry would delete their entries too.
std::wstring subkey(const std::string& key)
{
    return UNINSTALL_ROOT + widen(key);
}

std::string errorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which is why LocalFree follows. Ignoring inserts matters
    // because no arguments are passed for placeholders such as %1 in the message.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length && buffer ? narrow(std::wstring(buffer, length)) : std::string();
    if (buffer) LocalFree(buffer);
    // System messages end in a line break, which would split the caller's one-line error text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

fs::path systemFolder()
{
    wchar_t buffer[MAX_PATH] = {};
    // A result of MAX_PATH or more means the buffer was too small and holds no usable path, so the
    // usual folder is taken as for a failure.
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? fs::path(buffer) : fs::path(L"C:\\Windows\\System32");
}

// A file the child writes its output to; inheritable, deleted when the last handle closes.
HANDLE captureFile()
{
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    // With 0 as its number GetTempFileNameW picks a unique name and creates the file, which
    // CREATE_ALWAYS below then reopens.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"zks", 0, name))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// What the child wrote, decoded from the console's code page.
std::string readCapture(HANDLE file)
{
    std::string bytes;
    // The child wrote through an inherited copy of this handle, and both share one file position.
    // It stands at the end of the output, so reading has to start with a rewind.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    // MultiByteToWideChar treats a length of zero as an error, so empty output ends here.
    if (bytes.empty()) return {};
    const UINT codePage = GetOEMCP();
    // Conversion waits until all bytes are collected; a character of several bytes could otherwise
    // be torn apart between two chunks. This first call just measures the result.
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring wide(size_t(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), wide.data(), size);
    return narrow(wide);
}

// Runs one PowerShell command without a window; output goes through files rather than pipes so a
// chatty child can never block on a full pipe while we wait for it.
ShellResult ps(const std::string& command)
{
    ShellResult result;
    HANDLE out = captureFile();
    HANDLE err = captureFile();
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        // The error is read before CloseHandle, which could replace it.
        result.startError = "cannot capture powershell output: " + errorText(GetLastError());
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
        return result;
    }
    // The full path avoids a search through the current directory and PATH for a program of that
    // name.
    const fs::path program = systemFolder() / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
    std::wstring line =
        L"\"" + program.wstring() + L"\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command \"";
    // Inside one quoted argument a double quote must be escaped for the C runtime's parser; the
    // commands built here use single-quoted literals only, so this is a safety net.
    for (wchar_t c : widen(command)) {
        if (c == L'"') line += L'\\';
        line += c;
    }
    line += L'"';

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    // Inheritance must be TRUE, or the child could not use the two capture handles.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        result.startError = "cannot run powershell: " + errorText(GetLastError());
        CloseHandle(out);
        CloseHandle(err);
        return result;
    }
    CloseHandle(process.hThread);
    // After a time-out the output is not read and exitCode stays 0, so callers have to look at
    // startError before they trust the exit code.
    if (WaitForSingleObject(process.hProcess, PS_LIMIT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess returns before the process is gone; this gives it up to five seconds to
        // end.
        WaitForSingleObject(process.hProcess, 5000);
        result.startError = "powershell did not finish within 60 seconds";
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.exitCode = int(code);
        // Read after the child has ended, when its output is complete.
        result.out = readCapture(out);
        result.err = readCapture(err);
    }
    CloseHandle(process.hProcess);
    CloseHandle(out);
    CloseHandle(err);
    return result;
}

// The kind as .NET names it; a fixed word, so it goes into the command unquoted.
const char* specialFolderName(ShortcutFolder kind)
{
    return kind == ShortcutFolder::Desktop ? "Desktop" : "Programs";
}

// PowerShell itself looks up the folder when the command runs. The outer parentheses make the
// whole expression usable as a single argument.
std::string shortcutPathExpression(ShortcutFolder kind, const std::string& fileName)
{
    return std::string("(Join-Path ([Environment]::GetFolderPath([Environment+SpecialFolder]::") +
           specialFolderName(kind) + ")) " + quotePowerShell(fileName) + ")";
}

fs::path knownFolder(REFKNOWNFOLDERID id)
{
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) folder = path;
    // The buffer has to be freed whether or not the call succeeded; freeing a null pointer does
    // nothing.
    CoTaskMemFree(path);
    return folder;
}

// Ignores case without applying language rules, so C:\App\A.exe equals c:\app\a.exe. It does not
// resolve relative parts; the list it is used on goes through fullPath first.
bool samePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring fullPath(const fs::path& path)
{
    const std::wstring text = path.wstring();
    // Works on the text alone, so the file need not exist. The size counts the terminating null
    // and the second call's result does not, as in envText.
    const DWORD size = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (size == 0) return text;
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(text.c_str(), size, full.data(), nullptr));
    return full;
}

} // namespace

fs::path defaultInstallTarget()
{
    // The variable holds a bare drive such as C:, so the backslash is added below. Without it,
    // C:sonveyplayer would be relative to the current directory of that drive.
    std::wstring drive = envText(L"SystemDrive");
    if (drive.empty()) drive = L"C:";
    return fs::path(drive + L"\\sonveyplayer");
}

std::vector<fs::path> protectedFolders()
{
    std::vector<fs::path> folders;
    for (REFKNOWNFOLDERID id :
         {FOLDERID_Profile, FOLDERID_Desktop, FOLDERID_Documents, FOLDERID_Downloads, FOLDERID_Music,
          FOLDERID_Pictures, FOLDERID_Videos, FOLDERID_RoamingAppData, FOLDERID_LocalAppData,
          FOLDERID_ProgramData, FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_UserProgramFiles,
          FOLDERID_Windows, FOLDERID_System, FOLDERID_Programs, FOLDERID_StartMenu, FOLDERID_Startup,
          FOLDERID_UserProfiles}) {
        fs::path folder = knownFolder(id);
        // A folder this system does not have comes back empty and is left out.
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

bool pathsIgnoreCase()
{
    return true;
}

std::optional<fs::path> shortcutFolder(ShortcutFolder kind)
{
    wchar_t buffer[1024] = {};
    // makeShortcut and removeShortcut do not use this lookup but the names from specialFolderName,
    // so the two mappings must keep meaning the same folders.
    const int id = kind == ShortcutFolder::Desktop ? CSIDL_DESKTOPDIRECTORY : CSIDL_PROGRAMS;
    if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, 0, buffer))) return std::nullopt;
    return fs::path(buffer);
}

std::string shortcutFileName()
{
    return "sonvey player.lnk";
}

// The display name goes unused, since Windows shows a shortcut under its file name.
ShellResult makeShortcut(ShortcutFolder kind, const fs::path& executable, const std::string& fileName,
                         const std::string&, const std::string& description)
{
    const std::string exe = utf8Path(executable);
    // CreateShortcut builds an object in memory, and Save() at the end writes the file. The ",0"
    // picks the first icon in the executable.
    const std::string command =
        "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" +
        shortcutPathExpression(kind, fileName) + "); $s.TargetPath = " + quotePowerShell(exe) +
        "; $s.WorkingDirectory = " + quotePowerShell(utf8Path(executable.parent_path())) +
        "; $s.IconLocation = " + quotePowerShell(exe + ",0") +
        "; $s.Description = " + quotePowerShell(description) + "; $s.Save()";
    return ps(command);
}

std::string removeShortcut(ShortcutFolder kind, const std::string& fileName)
{
    // A missing file stays silent through SilentlyContinue. Just startError is passed on; the exit
    // code and the output are dropped.
    return ps("Remove-Item -LiteralPath " + shortcutPathExpression(kind, fileName) +
              " -Force -ErrorAction SilentlyContinue")
        .startError;
}

std::string writeUninstallValues(const std::string& key, const std::vector<UninstallValue>& values,
                                 bool* accessDenied)
{
    if (accessDenied) *accessDenied = false;
    HKEY handle = nullptr;
    const std::wstring path = subkey(key);
    // Opens the key if it exists and creates it otherwise, so values that are not named stay
    // untouched.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                     &handle, nullptr);
    if (status != ERROR_SUCCESS) {
        if (accessDenied) *accessDenied = status == ERROR_ACCESS_DENIED;
        return "cannot create the uninstall entry: " + errorText(DWORD(status));
    }
    for (const UninstallValue& value : values) {
        const std::wstring name = widen(value.name);
        if (const auto* text = std::get_if<std::string>(&value.value)) {
            // The size is given in bytes and must count the terminating null: "abc" takes (3 + 1)
            // * 2 = 8.
            const std::wstring wide = widen(*text);
            status =
                RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                               DWORD((wide.size() + 1) * sizeof(wchar_t)));
        } else {
            const DWORD number = std::get<std::uint32_t>(value.value);
            status = RegSetValueExW(handle, name.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&number), sizeof number);
        }
        // The first failure ends the loop, and values written before it stay in the registry. The
        // message names the value that failed.
        if (status != ERROR_SUCCESS) {
            RegCloseKey(handle);
            if (accessDenied) *accessDenied = status == ERROR_ACCESS_DENIED;
            return "cannot write " + value.name + ": " + errorText(DWORD(status));
        }
    }
    RegCloseKey(handle);
    return {};
}

std::optional<std::string> readUninstallString(const std::string& key, const std::string& name)
{
    const std::wstring path = subkey(key);
    const std::wstring valueName = widen(name);
    DWORD size = 0;
    // Asks for the size in bytes. The type filter admits text only, so a value stored as a number
    // gives nullopt, like a missing one.
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), valueName.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Eight bytes give 8 / 2 + 1 = 5 characters, one to spare; the final resize cuts the text at
    // its first null.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), valueName.c_str(), RRF_RT_REG_SZ, nullptr, text.data(),
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return narrow(text);
}

void deleteUninstallEntry(const std::string& key)
{
    // RegDeleteKeyW refuses a key that still has subkeys, so the tree is cleared first. Results
    // are ignored, which makes a missing entry harmless.
    RegDeleteTreeW(HKEY_CURRENT_USER, subkey(key).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, subkey(key).c_str());
}

bool executableInUse(const fs::path& executable)
{
    // OPEN_EXISTING creates nothing, and nothing is written through the handle, so the probe
    // leaves the file as it is.
    HANDLE file = CreateFileW(executable.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    // Access denied counts as in use, so a file the user may not write to also answers true. A
    // missing file gives another error and thus false.
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Termination is requested without waiting for it, so a program's files may stay locked for a
// moment after this returns.
void endProcessesOf(const std::vector<fs::path>& executables)
{
    std::vector<std::wstring> wanted;
    for (const fs::path& executable : executables)
        wanted.push_back(fullPath(executable));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) continue;
        HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        // System processes and those of other users often cannot be opened; they are passed over.
        if (!process) continue;
        wchar_t image[32768];
        // Goes in as the buffer's capacity in characters and comes back as the length of the path
        // without its null.
        DWORD length = DWORD(std::size(image));
        if (QueryFullProcessImageNameW(process, 0, image, &length)) {
            const std::wstring running(image, length);
            if (std::any_of(wanted.begin(), wanted.end(),
                            [&](const std::wstring& w) { return samePath(w, running); }))
                TerminateProcess(process, 1);
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

ScriptShell cleanupShell()
{
    return ScriptShell::Cmd;
}

fs::path cleanupScriptPath()
{
    std::wstring folder = envText(L"TEMP");
    if (folder.empty()) folder = L"C:\\";
    return fs::path(folder) / L"sonveyplayer-uninstall.cmd";
}

std::string startCleanupScript(const fs::path& script)
{
    const fs::path cmd = systemFolder() / L"cmd.exe";
    // cmd /c takes the rest of the line as a command; the outer pair of quotes keeps a quoted path
    // with blanks intact.
    std::wstring line = L"\"" + cmd.wstring() + L"\" /d /c \"\"" + script.wstring() + L"\"\"";
    // For C:\My Temp\x.cmd the line ends in /c ""C:\My Temp\x.cmd"": cmd strips the outer pair and
    // the inner one holds the path together. The /d switch skips AutoRun commands.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A running process keeps its current directory from being deleted, so the script starts in
    // its own folder instead of inheriting the caller's.
    const std::wstring folder = script.parent_path().wstring();
    if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &startup,
                        &process))
        return "cannot start the clean-up script: " + errorText(GetLastError());
    // Closing the handles does not end the script; it goes on after the caller has exited.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

} // namespace platform
