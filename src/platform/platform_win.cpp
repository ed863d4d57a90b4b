/*
 * Answers the platform interface with Win32 calls. Functions that some Windows versions lack are
 * looked up by name at run time, so the program still loads there. The frameless window takes two
 * steps: applyFrameStyles gives the window the ordinary caption and sizing styles and forces a new
 * frame calculation, and handleNativeMessage answers that calculation so that the client area
 * takes the place of the frame.
 */
#include "frame_insets.h"
#include "platform.h"

#include <windows.h>

#include <shobjidl.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

std::filesystem::path envPath(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    // The first call counts the terminator, so 0 means unset and 1 means set but empty; both give
    // an empty path.
    if (size <= 1) return {};
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
    // The second call does not count the terminator, so this drops it: for "C:\" size is 4 and
    // written is 3.
    value.resize(written);
    return std::filesystem::path(value);
}

std::filesystem::path home()
{
    if (auto dir = envPath(L"USERPROFILE"); !dir.empty()) return dir;
    auto drive = envPath(L"HOMEDRIVE");
    auto path = envPath(L"HOMEPATH");
    // HOMEPATH normally starts with a backslash, and joining such a path to a bare drive keeps the
    // drive: "C:" and "\Users\x" give "C:\Users\x".
    return drive.empty() ? std::filesystem::path(L"C:\\") : drive / path;
}

constexpr int kSmCxFrame = 32;
constexpr int kSmCyFrame = 33;
constexpr int kSmCxPaddedBorder = 92;
constexpr UINT kWmNcCalcSize = 0x83;

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

// Null when the module is not loaded or has no such export, so callers check before calling. The
// module handle is only looked up, not counted, and needs no release.
template <typename Fn> Fn user32Function(const char* name)
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

} // namespace

void nameCurrentThread(const std::string& name)
{
    // SetThreadDescription exists from Windows 10 1607 on; older systems simply keep the name unset.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    const auto setDescription = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!setDescription) return;
    const std::wstring wide(name.begin(), name.end());
    setDescription(GetCurrentThread(), wide.c_str());
}

std::filesystem::path localAppDataBase()
{
    if (auto dir = envPath(L"LOCALAPPDATA"); !dir.empty()) return dir;
    return home();
}

std::filesystem::path userProfileBase()
{
    return home();
}

std::optional<std::int64_t> fileChangeTime(const std::filesystem::path&)
{
    // NTFS keeps a change time, but any program may set it through SetFileInformationByHandle, so it
    // proves nothing that size and time written do not.
    return std::nullopt;
}

const char* platformName()
{
    return "win32";
}

std::filesystem::path executablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return {};
        // A path that does not fit is cut and its length reported as the buffer size, so only a
        // smaller length proves it complete. The buffer grows from 260 to 520, 1040 and so on
        // until it does.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

void addLibraryFolder(const std::filesystem::path& folder)
{
    std::wstring value = folder.wstring();
    if (auto old = envPath(L"PATH"); !old.empty()) value += L";" + old.wstring();
    SetEnvironmentVariableW(L"PATH", value.c_str());
    using AddDllDirectoryFn = void*(WINAPI*)(PCWSTR);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return;
    auto add = reinterpret_cast<AddDllDirectoryFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "AddDllDirectory")));
    // This folder counts only for library searches that include the user-added folders; the PATH
    // entry above serves the standard search.
    if (add) add(folder.wstring().c_str());
}

void setAppUserModelId(const std::wstring& id)
{
    SetCurrentProcessExplicitAppUserModelID(id.c_str());
}

std::string applyFrameStyles(std::uintptr_t window)
{
    HWND hwnd = reinterpret_cast<HWND>(window);
    // Zero is both the failure result and a possible style, and success does not reset the last
    // error. Clearing it first tells the two apart.
    SetLastError(0);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    if (style == 0 && GetLastError() != 0)
        return "GetWindowLongPtr failed: " + std::to_string(GetLastError());
    const LONG_PTR wanted = style | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    SetLastError(0);
    if (SetWindowLongPtrW(hwnd, GWL_STYLE, wanted) == 0 && GetLastError() != 0)
        return "SetWindowLongPtr failed: " + std::to_string(GetLastError());
    // Changed frame styles take effect only once SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE
    // again. The other flags keep size, position and stacking order.
    if (!SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED))
        return "SetWindowPos failed: " + std::to_string(GetLastError());
    return {};
}

bool handleNativeMessage(const char* eventType, void* message, long long* result, std::string* error)
{
    if (eventType == nullptr || std::string(eventType) != "windows_generic_MSG" || message == nullptr)
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    // With wParam 0 the lParam points to a single RECT instead of NCCALCSIZE_PARAMS, so that form
    // is left to the default handling.
    if (msg->message != kWmNcCalcSize || msg->wParam == 0) return false;
    // A maximized window reaches past the screen by its frame thickness, so its client area is
    // inset. Otherwise the proposed rectangle stays as it is and the frame takes no room.
    if (IsZoomed(msg->hwnd)) {
        auto getDpi = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
        auto metricsForDpi = user32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
        if (!getDpi || !metricsForDpi) {
            if (error) *error = "dpi functions unavailable";
            return false;
        }
        const UINT dpi = effectiveDpi(getDpi(msg->hwnd));
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(msg->lParam);
        // On entry this is the proposed window rectangle, on return the client rectangle, hence
        // the change in place.
        RECT& rect = params->rgrc[0];
        const FrameRect inset =
            insetMaximized({rect.left, rect.top, rect.right, rect.bottom},
                           {metricsForDpi(kSmCxFrame, dpi), metricsForDpi(kSmCyFrame, dpi),
                            metricsForDpi(kSmCxPaddedBorder, dpi)});
        rect.left = inset.left;
        rect.top = inset.top;
        rect.right = inset.right;
        rect.bottom = inset.bottom;
    }
    *result = 0;
    return true;
}

} // namespace platform
