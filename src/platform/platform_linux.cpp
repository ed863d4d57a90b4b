/*
 * Answers the platform interface on Linux from environment variables, /proc and POSIX calls. The
 * folder lookups share one helper that turns unset and empty variables alike into an empty path,
 * so a lookup can fall through to its next candidate. The window and taskbar functions have
 * nothing to do here.
 */
#include "platform.h"

#include <cstdlib>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>

namespace platform {

namespace {

std::filesystem::path envPath(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path home()
{
    auto dir = envPath("HOME");
    return dir.empty() ? std::filesystem::path("/") : dir;
}

} // namespace

std::filesystem::path localAppDataBase()
{
    if (auto dir = envPath("LOCALAPPDATA"); !dir.empty()) return dir;
    // A relative value is skipped, so the data folder cannot depend on the working directory.
    if (auto dir = envPath("XDG_DATA_HOME"); !dir.empty() && dir.is_absolute()) return dir;
    return home() / ".local" / "share";
}

std::filesystem::path userProfileBase()
{
    if (auto dir = envPath("USERPROFILE"); !dir.empty()) return dir;
    return home();
}

std::optional<std::int64_t> fileChangeTime(const std::filesystem::path& path)
{
    struct stat facts = {};
    if (stat(path.c_str(), &facts) != 0) return std::nullopt;
    // The seconds are widened before multiplying: 2 s and 5 ns give 2,000,000,005.
    return std::int64_t(facts.st_ctim.tv_sec) * 1'000'000'000 + facts.st_ctim.tv_nsec;
}

const char* platformName()
{
    return "linux";
}

std::filesystem::path executablePath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

void addLibraryFolder(const std::filesystem::path& folder)
{
    // Shared objects are found through the executable's RUNPATH; PATH is extended for child programs.
    const char* old = std::getenv("PATH");
    std::string value = folder.string();
    // No separator is added to an empty PATH, since an empty entry would mean the current
    // directory.
    if (old && *old) {
        value += ':';
        value += old;
    }
    setenv("PATH", value.c_str(), 1);
}

void setAppUserModelId(const std::wstring&) {}

void nameCurrentThread(const std::string& name)
{
    // A longer name would be rejected whole, not shortened, so it is cut to 15 bytes first.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string applyFrameStyles(std::uintptr_t)
{
    return {};
}

bool handleNativeMessage(const char*, void*, long long*, std::string*)
{
    return false;
}

} // namespace platform
