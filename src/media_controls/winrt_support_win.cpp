/*
 * Ties HSTRINGs and the thread's Windows Runtime initialisation to object lifetimes, and turns
 * UTF-8 and HRESULTs into usable text.
 */
#include "winrt_support_win.h"

#include <cstdio>
#include <roapi.h>
#include <winstring.h>

namespace media_controls::win {

HString::HString(std::wstring_view text)
{
    if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &value_))) value_ = nullptr;
}

HString::~HString()
{
    if (value_) WindowsDeleteString(value_);
}

std::wstring widen(std::string_view text)
{
    if (text.empty() || text.size() > 0x7fffffff) return {};
    const int length = static_cast<int>(text.size());
    // The first call only measures. The length is passed explicitly, so the input need not be
    // null-terminated and the count includes no terminator.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
    return wide;
}

std::string describe(const char* what, HRESULT result)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s: 0x%08lx", what, static_cast<unsigned long>(result));
    return text;
}

Apartment::~Apartment()
{
    if (joined_) RoUninitialize();
}

HRESULT Apartment::enter()
{
    const HRESULT result = RoInitialize(RO_INIT_SINGLETHREADED);
    // S_OK and S_FALSE both need a matching RoUninitialize on this same thread. RPC_E_CHANGED_MODE
    // initialised nothing, so joined_ stays false although the caller gets S_OK.
    joined_ = SUCCEEDED(result);
    return result == RPC_E_CHANGED_MODE ? S_OK : result;
}

} // namespace media_controls::win
