/*
 * Answers setup and uninstall questions on Linux with plain files, environment variables and
 * /proc, without a helper program for shortcuts or entries. The folder lookups try the XDG
 * variables or user-dirs.dirs first and fall back to defaults under the profile folder; shortcuts
 * and the list of protected folders share them. The launcher and the uninstall entry are each
 * written to a temporary file and renamed into place, the entry after merging what readIni finds
 * on disk. Finding and ending running copies both compare resolved paths with the exe links in
 * /proc.
 */
#include "install_platform.h"
#include "platform.h"
#include "process_start.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// An unset and an empty variable both give an empty path. That is not absolute, so callers need a
// single is_absolute() test to move on to their next choice.
fs::path envPath(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

fs::path dataHome()
{
    // A relative value counts as missing, because it would tie the result to the current
    // directory.
    if (auto dir = envPath("XDG_DATA_HOME"); dir.is_absolute()) return dir;
    return userProfileBase() / ".local" / "share";
}

fs::path configHome()
{
    if (auto dir = envPath("XDG_CONFIG_HOME"); dir.is_absolute()) return dir;
    return userProfileBase() / ".config";
}

// One of the XDG user folders ("DESKTOP", "MUSIC", ...) as user-dirs.dirs names it, else the default.
fs::path userDir(const std::string& which, const char* fallback)
{
    // If the file cannot be opened, the first getline fails and the fallback below is used.
    std::ifstream dirs(configHome() / "user-dirs.dirs");
    const std::string prefix = "XDG_" + which + "_DIR=\"";
    for (std::string line; std::getline(dirs, line);) {
        // For "DESKTOP" the line XDG_DESKTOP_DIR="$HOME/Desk" passes and yields $HOME/Desk. The
        // size test makes sure the closing quote is not the one that ends the prefix; without it
        // the length given to substr could wrap below zero.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // From $HOME/Desk the substr leaves /Desk, and relative_path() drops the leading slash.
        // Joining an absolute path would discard the profile folder.
        if (value.rfind("$HOME", 0) == 0)
            return userProfileBase() / fs::path(value.substr(5)).relative_path();
        // A value that is neither under $HOME nor absolute is ignored, and the search goes on with
        // the next line.
        if (!value.empty() && value.front() == '/') return fs::path(value);
    }
    return userProfileBase() / fallback;
}

// The key becomes part of the file name unchanged, so it must be a plain name without slashes.
fs::path uninstallFile(const std::string& key)
{
    return localAppDataBase() / "uninstall" / (key + ".ini");
}

// INI values are one line each: backslash, line feed and carriage return travel escaped.
std::string escapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Reverses escapeValue: backslash and n become a line feed, backslash and r a carriage return, and
// another escaped character stands for itself, which covers the doubled backslash.
std::string unescapeValue(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept. The test also keeps the
        // ++i below inside the text.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Name and value lines in file order; the section header is written back as it is.
std::vector<std::pair<std::string, std::string>> readIni(const fs::path& file)
{
    std::vector<std::pair<std::string, std::string>> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // The first equals sign splits the line, so a value like a=b survives a round trip, but a
        // name must not contain one.
        const auto equals = line.find('=');
        // What is skipped here is not kept for writing: writeUninstallValues rebuilds the file
        // from the returned pairs and a fixed header.
        if (line.empty() || line.front() == '[' || equals == std::string::npos) continue;
        values.emplace_back(line.substr(0, equals), unescapeValue(line.substr(equals + 1)));
    }
    return values;
}

// Desktop entry strings escape backslashes and control characters; Exec quotes its argument and
// escapes the characters the desktop entry format reserves, and a percent sign is a field code
// unless doubled.
std::string desktopString(const std::string& text)
{
    return escapeValue(text);
}

// Two layers of escaping, in this order: quoting for Exec, then string escaping over the whole
// result. A $ becomes \$ in the loop and \\$ at the end; a reader undoes the layers in reverse, so
// swapping them would change the path.
std::string desktopExec(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return desktopString(quoted);
}

// The executable a process runs, as /proc shows it; a replaced file carries " (deleted)".
fs::path processExecutable(const fs::path& processDir)
{
    std::error_code ec;
    // The link cannot be read for kernel threads, for many processes of other users or for one
    // that has just ended; the empty path then means "unknown".
    std::string link = fs::read_symlink(processDir / "exe", ec).string();
    if (ec) return {};
    constexpr std::string_view deleted = " (deleted)";
    if (link.size() > deleted.size() &&
        link.compare(link.size() - deleted.size(), deleted.size(), deleted) == 0)
        link.resize(link.size() - deleted.size());
    return fs::path(link);
}

// Processes are the entries of /proc with purely numeric names. One may end between the listing
// and the visit, so a visitor has to cope with a folder that is gone.
template <typename Visit> void forEachProcess(Visit visit)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        visit(pid_t(std::strtol(name.c_str(), nullptr, 10)), entry.path());
    }
}

// The exe links in /proc hold resolved paths, so a path that runs through a symbolic link has to
// be resolved before it is compared with them.
fs::path canonicalOrSame(const fs::path& path)
{
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

} // namespace

fs::path defaultInstallTarget()
{
    return userProfileBase() / ".local" / "opt" / "sonveyplayer";
}

std::vector<fs::path> protectedFolders()
{
    const fs::path home = userProfileBase();
    // Usual places and configured ones are both listed, as the XDG settings may point elsewhere.
    // Where they agree a folder appears twice, so callers must not expect unique entries.
    std::vector<fs::path> folders = {home,
                                     home / ".local",
                                     home / ".local" / "share",
                                     home / ".local" / "bin",
                                     home / ".config",
                                     home / ".cache",
                                     dataHome(),
                                     configHome(),
                                     localAppDataBase(),
                                     userDir("DESKTOP", "Desktop"),
                                     userDir("DOCUMENTS", "Documents"),
                                     userDir("DOWNLOAD", "Downloads"),
                                     userDir("MUSIC", "Music"),
                                     userDir("PICTURES", "Pictures"),
                                     userDir("VIDEOS", "Videos")};
    for (const char* system :
         {"/bin", "/boot", "/dev",     "/etc",     "/home",      "/lib",       "/lib64", "/media",
          "/mnt", "/opt",  "/proc",    "/root",    "/run",       "/sbin",      "/srv",   "/sys",
          "/tmp", "/usr",  "/usr/bin", "/usr/lib", "/usr/local", "/usr/share", "/var"})
        folders.emplace_back(system);
    return folders;
}

bool pathsIgnoreCase()
{
    return false;
}

std::optional<fs::path> shortcutFolder(ShortcutFolder kind)
{
    // The folder is named without checking that it exists; makeShortcut creates it when needed.
    return kind == ShortcutFolder::Desktop ? userDir("DESKTOP", "Desktop") : dataHome() / "applications";
}

std::string shortcutFileName()
{
    return "sonveyplayer.desktop";
}

// Failures up to and including the rename leave an existing launcher as it was. They are reported
// as exitCode 1 with a text in err; startError stays empty because no helper program is involved.
ShellResult makeShortcut(ShortcutFolder kind, const fs::path& executable, const std::string& fileName,
                         const std::string& displayName, const std::string& description)
{
    ShellResult result;
    const auto folder = shortcutFolder(kind);
    std::error_code ec;
    if (folder) fs::create_directories(*folder, ec);
    if (!folder || ec) {
        result.exitCode = 1;
        result.err = "no folder for the shortcut" + (ec ? ": " + ec.message() : std::string());
        return result;
    }
    const fs::path icon = executable.parent_path() / "_internal" / "assets" / "icon.png";
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << desktopString(displayName) << "\n"
          << "Comment=" << desktopString(description) << "\n"
          << "Exec=" << desktopExec(executable.string()) << "\n"
          << "Path=" << desktopString(executable.parent_path().string()) << "\n"
          << "Icon=" << desktopString(icon.string()) << "\n"
          << "Terminal=false\n"
          << "Categories=AudioVideo;Audio;Player;\n";

    // Written beside and renamed over, so a desktop never shows a half-written launcher; executable,
    // because desktops only trust launchers that are.
    const fs::path target = *folder / fileName;
    // Staying in the same folder keeps the rename within one file system. The leading dot and the
    // .tmp ending keep desktops from listing it as a launcher.
    const fs::path temporary = *folder / ("." + fileName + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << entry.str();
        // Closing by hand flushes the buffer, so a full disk shows in the stream state before the
        // rename. The destructor would hide that error.
        out.close();
        if (!out) {
            result.exitCode = 1;
            result.err = "cannot write " + temporary.string() + ": " + std::strerror(errno);
            fs::remove(temporary, ec);
            return result;
        }
    }
    fs::permissions(temporary,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    fs::rename(temporary, target, ec);
    if (ec) {
        result.exitCode = 1;
        result.err = "cannot write " + target.string() + ": " + ec.message();
        // The message is built before this call, because remove overwrites ec.
        fs::remove(temporary, ec);
    }
    return result;
}

// The result is empty even when the file could not be deleted, since nothing has to be started
// here that could fail to run.
std::string removeShortcut(ShortcutFolder kind, const std::string& fileName)
{
    if (const auto folder = shortcutFolder(kind)) {
        std::error_code ec;
        fs::remove(*folder / fileName, ec);
    }
    return {};
}

// Reads the stored pairs, merges the new ones and rewrites the whole file. Types are not stored:
// the number 42 becomes the text "42", and readUninstallString returns it as such.
std::string writeUninstallValues(const std::string& key, const std::vector<UninstallValue>& values,
                                 bool* accessDenied)
{
    if (accessDenied) *accessDenied = false;
    const fs::path file = uninstallFile(key);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        if (accessDenied) *accessDenied = ec == std::errc::permission_denied;
        return "cannot create " + file.parent_path().string() + ": " + ec.message();
    }
    auto merged = readIni(file);
    for (const UninstallValue& value : values) {
        const std::string text = std::holds_alternative<std::string>(value.value)
                                     ? std::get<std::string>(value.value)
                                     : std::to_string(std::get<std::uint32_t>(value.value));
        // A known name keeps its place in the file and a new one goes to the end. If `values`
        // names something twice, the later value wins.
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const auto& kv) { return kv.first == value.name; });
        if (it == merged.end())
            merged.emplace_back(value.name, text);
        else
            it->second = text;
    }
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "[Uninstall]\n";
        for (const auto& [name, text] : merged)
            out << name << '=' << escapeValue(text) << '\n';
        out.close();
        if (!out) {
            // Copied at once, because the remove below may change errno before the message is
            // built.
            const int error = errno;
            if (accessDenied) *accessDenied = error == EACCES || error == EPERM;
            fs::remove(temporary, ec);
            return "cannot write " + temporary.string() + ": " + std::strerror(error);
        }
    }
    // Until this step the old entry stays complete on disk, so readers see either the old values
    // or the new ones.
    fs::rename(temporary, file, ec);
    if (ec) {
        if (accessDenied) *accessDenied = ec == std::errc::permission_denied;
        fs::remove(temporary, ec);
        return "cannot write " + file.string() + ": " + ec.message();
    }
    return {};
}

// A missing file and a missing name both give nullopt, while a value stored empty gives an empty
// string.
std::optional<std::string> readUninstallString(const std::string& key, const std::string& name)
{
    for (const auto& [valueName, text] : readIni(uninstallFile(key)))
        if (valueName == name) return text;
    return std::nullopt;
}

void deleteUninstallEntry(const std::string& key)
{
    std::error_code ec;
    fs::remove(uninstallFile(key), ec);
}

bool executableInUse(const fs::path& executable)
{
    // Without O_CREAT and O_TRUNC this probe neither creates nor changes the file.
    const int fd = ::open(executable.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // ETXTBSY and ENOENT settle the question. A successful open and other errors, such as missing
    // write permission, go on to the /proc scan.
    if (fd >= 0)
        ::close(fd);
    else if (errno == ETXTBSY)
        return true;
    else if (errno == ENOENT)
        return false;
    // Kernels that no longer refuse writes to a running program still show it in /proc.
    const fs::path wanted = canonicalOrSame(executable);
    // The scan cannot be stopped early; once a match is found, the || merely saves reading further
    // links.
    bool running = false;
    forEachProcess(
        [&](pid_t, const fs::path& dir) { running = running || processExecutable(dir) == wanted; });
    return running;
}

// SIGKILL cannot be caught, so the programs get no chance to save anything. The function does not
// wait, and a process may still exist for a moment after it returns.
void endProcessesOf(const std::vector<fs::path>& executables)
{
    std::vector<fs::path> wanted;
    for (const fs::path& executable : executables)
        wanted.push_back(canonicalOrSame(executable));
    const pid_t self = ::getpid();
    forEachProcess([&](pid_t pid, const fs::path& dir) {
        if (pid == self) return;
        const fs::path running = processExecutable(dir);
        // The empty test keeps processes with unreadable links from being matched by an empty
        // entry in the list.
        if (!running.empty() && std::find(wanted.begin(), wanted.end(), running) != wanted.end())
            ::kill(pid, SIGKILL);
    });
}

ScriptShell cleanupShell()
{
    return ScriptShell::Sh;
}

fs::path cleanupScriptPath()
{
    // The user's own runtime folder first: a shared /tmp lets others plant a file of that name.
    fs::path folder = envPath("XDG_RUNTIME_DIR");
    // An unset or relative folder falls through to the next choice. With /run/user/1000 set, the
    // script is /run/user/1000/sonveyplayer-uninstall.sh.
    if (!folder.is_absolute()) folder = envPath("TMPDIR");
    if (!folder.is_absolute()) folder = "/tmp";
    return folder / "sonveyplayer-uninstall.sh";
}

std::string startCleanupScript(const fs::path& script)
{
    // The script is handed to the shell as an argument, so it needs no execute permission.
    return startDetached("/bin/sh", {script.string()}, script.parent_path());
}

} // namespace platform
