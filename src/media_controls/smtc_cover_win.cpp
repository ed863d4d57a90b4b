#include "smtc_cover_win.h"

#include <objbase.h>
#include <objidl.h>
#include <roapi.h>

namespace media_controls::win {

namespace {

// A flyout picture has no use for more; larger covers are left out rather than held in memory.
constexpr LONGLONG kMaxCoverBytes = 6'000'000;

using RandomAccessStreamOverStream = HRESULT(WINAPI*)(IStream*, int options, REFIID, void**);

// shcore has no header in mingw-w64; looking the function up also keeps the link line to runtimeobject and
// ole32.
RandomAccessStreamOverStream randomAccessStreamOverStream()
{
    static const RandomAccessStreamOverStream function = [] {
        const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? reinterpret_cast<RandomAccessStreamOverStream>(reinterpret_cast<void*>(
                            GetProcAddress(shcore, "CreateRandomAccessStreamOverStream")))
                      : nullptr;
    }();
    return function;
}

// A copy in memory: the system reads the picture whenever it likes, and the cover file must stay free to be
// replaced or deleted meanwhile.
ComPtr<IStream> readCover(const std::string& path)
{
    const std::wstring widePath = widen(path);
    if (widePath.empty()) return {};
    const HANDLE file =
        CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    ComPtr<IStream> stream;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxCoverBytes) {
        const auto bytes = static_cast<DWORD>(size.QuadPart);
        if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            bool complete = false;
            if (void* data = GlobalLock(memory)) {
                DWORD read = 0;
                complete = ReadFile(file, data, bytes, &read, nullptr) && read == bytes;
                GlobalUnlock(memory);
            }
            if (complete && SUCCEEDED(CreateStreamOnHGlobal(memory, TRUE, stream.put()))) {
                // The stream starts at GlobalSize, which may be rounded up past the file's end.
                ULARGE_INTEGER exact{};
                exact.QuadPart = bytes;
                stream->SetSize(exact);
            } else {
                stream.reset();
                GlobalFree(memory);
            }
        }
    }
    CloseHandle(file);
    return stream;
}

} // namespace

// RandomAccessStreamReference.CreateFromFile would want a StorageFile, which only an async operation yields;
// a stream over the cover's bytes gives the same picture without waiting on one.
ComPtr<abi::IRandomAccessStreamReference> thumbnailFor(const std::string& path)
{
    const RandomAccessStreamOverStream overStream = randomAccessStreamOverStream();
    if (path.empty() || !overStream) return {};
    // The factory first: a system without it (Wine exports the shcore function as a stub that aborts) stops
    // here.
    ComPtr<abi::IRandomAccessStreamReferenceStatics> statics;
    if (FAILED(RoGetActivationFactory(HString(L"Windows.Storage.Streams.RandomAccessStreamReference").get(),
                                      abi::IID_RandomAccessStreamReferenceStatics, statics.putVoid())))
        return {};
    const ComPtr<IStream> cover = readCover(path);
    if (!cover) return {};
    ComPtr<abi::IRandomAccessStream> stream;
    constexpr int kBsosDefault = 0;
    if (FAILED(overStream(cover.get(), kBsosDefault, abi::IID_RandomAccessStream, stream.putVoid())))
        return {};
    ComPtr<abi::IRandomAccessStreamReference> reference;
    if (FAILED(statics->CreateFromStream(stream.get(), reference.put()))) return {};
    return reference;
}

} // namespace media_controls::win
