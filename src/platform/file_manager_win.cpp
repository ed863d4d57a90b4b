#include "file_manager.h"
#include "process_start.h"

#include <windows.h>

namespace platform {

std::string revealInFileManager(const std::filesystem::path& file)
{
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    const std::filesystem::path explorer = length > 0 && length < MAX_PATH
                                               ? std::filesystem::path(windows) / L"explorer.exe"
                                               : std::filesystem::path(L"C:\\Windows\\explorer.exe");
    const std::u8string utf8 = file.u8string();
    // Two arguments, as explorer reads them: "/select," and the path (quoted when it has spaces).
    return startDetached(explorer, {"/select,", std::string(utf8.begin(), utf8.end())}, file.parent_path());
}

} // namespace platform
