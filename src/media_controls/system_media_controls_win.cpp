// The system media transport controls, reached through the plain WinRT ABI: no projection, no WRL, so MinGW
// compiles this file as well as MSVC does.

#include "system_media_controls.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <eventtoken.h>
#include <memory>
#include <new>
#include <objbase.h>
#include <objidl.h>
#include <optional>
#include <roapi.h>
#include <string_view>
#include <utility>
#include <winstring.h>

namespace media_controls {

namespace {

// These declarations mirror the Windows SDK's ABI headers (windows.media.h, windows.storage.streams.h and
// systemmediatransportcontrolsinterop.h), which mingw-w64 does not ship. Only the vtable order, the
// signatures and the IIDs reach the system, so every slot up to the last one called is declared, used or not,
// in the SDK's order.
namespace abi {

struct TimeSpan
{
    INT64 Duration; // 100-nanosecond ticks
};

enum class MediaPlaybackStatus : INT32 { Closed = 0, Changing = 1, Stopped = 2, Playing = 3, Paused = 4 };
enum class MediaPlaybackType : INT32 { Unknown = 0, Music = 1, Video = 2, Image = 3 };
enum class Button : INT32 {
    Play = 0,
    Pause = 1,
    Stop = 2,
    Record = 3,
    FastForward = 4,
    Rewind = 5,
    Next = 6,
    Previous = 7,
    ChannelUp = 8,
    ChannelDown = 9,
};

struct ISystemMediaTransportControls;

// Windows.Storage.Streams: only passed through, never called.
struct IRandomAccessStream : IInspectable
{
};
struct IRandomAccessStreamReference : IInspectable
{
};

// {ddb0472d-c911-4a1f-86d9-dc3d71a95f5a}
constexpr GUID IID_SystemMediaTransportControlsInterop = {
    0xddb0472d, 0xc911, 0x4a1f, {0x86, 0xd9, 0xdc, 0x3d, 0x71, 0xa9, 0x5f, 0x5a}};
struct ISystemMediaTransportControlsInterop : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE GetForWindow(HWND appWindow, REFIID riid,
                                                   void** mediaTransportControl) = 0;
};

struct ISystemMediaTransportControlsButtonPressedEventArgs : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_Button(Button* value) = 0;
};

struct IPlaybackPositionChangeRequestedEventArgs : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_RequestedPlaybackPosition(TimeSpan* value) = 0;
};

// Windows.Foundation.TypedEventHandler<SystemMediaTransportControls, Args>: a delegate, so IUnknown based.
template <typename Args> struct ITypedEventHandler : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke(ISystemMediaTransportControls* sender, Args* args) = 0;
};

// The delegates' IIDs are the WinRT parameterised IIDs of
// TypedEventHandler<SystemMediaTransportControls, SystemMediaTransportControlsButtonPressedEventArgs> and
// TypedEventHandler<SystemMediaTransportControls, PlaybackPositionChangeRequestedEventArgs>.
// {0557e996-7b23-5bae-aa81-ea0d671143a4}
constexpr GUID IID_ButtonPressedHandler = {
    0x0557e996, 0x7b23, 0x5bae, {0xaa, 0x81, 0xea, 0x0d, 0x67, 0x11, 0x43, 0xa4}};
// {44e34f15-bdc0-50a7-ace4-39e91fb753f1}
constexpr GUID IID_PlaybackPositionChangeRequestedHandler = {
    0x44e34f15, 0xbdc0, 0x50a7, {0xac, 0xe4, 0x39, 0xe9, 0x1f, 0xb7, 0x53, 0xf1}};

// {6bbf0c59-d0a0-4d26-92a0-f978e1d18e7b}
struct IMusicDisplayProperties : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AlbumArtist(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Artist(HSTRING value) = 0;
};

// {00368462-97d3-44b9-b00f-008afcefaf18}
constexpr GUID IID_MusicDisplayProperties2 = {
    0x00368462, 0x97d3, 0x44b9, {0xb0, 0x0f, 0x00, 0x8a, 0xfc, 0xef, 0xaf, 0x18}};
struct IMusicDisplayProperties2 : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_AlbumTitle(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AlbumTitle(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TrackNumber(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TrackNumber(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Genres(IInspectable** value) = 0;
};

// {8abbc53e-fa55-4ecf-ad8e-c984e5dd1550}
struct ISystemMediaTransportControlsDisplayUpdater : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_Type(MediaPlaybackType* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Type(MediaPlaybackType value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AppMediaId(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AppMediaId(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Thumbnail(IRandomAccessStreamReference** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Thumbnail(IRandomAccessStreamReference* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MusicProperties(IMusicDisplayProperties** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VideoProperties(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ImageProperties(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyFromFileAsync(MediaPlaybackType type, IInspectable* source,
                                                        IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearAll() = 0;
    virtual HRESULT STDMETHODCALLTYPE Update() = 0;
};

// {99fa3ff4-1742-42a6-902e-087d41f965ec}
constexpr GUID IID_SystemMediaTransportControls = {
    0x99fa3ff4, 0x1742, 0x42a6, {0x90, 0x2e, 0x08, 0x7d, 0x41, 0xf9, 0x65, 0xec}};
struct ISystemMediaTransportControls : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_PlaybackStatus(MediaPlaybackStatus* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PlaybackStatus(MediaPlaybackStatus value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_DisplayUpdater(ISystemMediaTransportControlsDisplayUpdater** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SoundLevel(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPlayEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPlayEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStopEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStopEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPauseEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPauseEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRecordEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsRecordEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsFastForwardEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsFastForwardEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRewindEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsRewindEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPreviousEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPreviousEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsNextEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsNextEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsChannelUpEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsChannelUpEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsChannelDownEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsChannelDownEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_ButtonPressed(ITypedEventHandler<ISystemMediaTransportControlsButtonPressedEventArgs>* handler,
                      EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ButtonPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PropertyChanged(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PropertyChanged(EventRegistrationToken token) = 0;
};

// {5125316a-c3a2-475b-8507-93534dc88f15}
constexpr GUID IID_SystemMediaTransportControlsTimelineProperties = {
    0x5125316a, 0xc3a2, 0x475b, {0x85, 0x07, 0x93, 0x53, 0x4d, 0xc8, 0x8f, 0x15}};
struct ISystemMediaTransportControlsTimelineProperties : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_StartTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StartTime(TimeSpan value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EndTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EndTime(TimeSpan value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MinSeekTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MinSeekTime(TimeSpan value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxSeekTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MaxSeekTime(TimeSpan value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Position(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Position(TimeSpan value) = 0;
};

// {ea98d2f6-7f3c-4af2-a586-72889808efb1}
constexpr GUID IID_SystemMediaTransportControls2 = {
    0xea98d2f6, 0x7f3c, 0x4af2, {0xa5, 0x86, 0x72, 0x88, 0x98, 0x08, 0xef, 0xb1}};
struct ISystemMediaTransportControls2 : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_AutoRepeatMode(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AutoRepeatMode(INT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShuffleEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ShuffleEnabled(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PlaybackRate(DOUBLE* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PlaybackRate(DOUBLE value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    UpdateTimelineProperties(ISystemMediaTransportControlsTimelineProperties* timelineProperties) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PlaybackPositionChangeRequested(
        ITypedEventHandler<IPlaybackPositionChangeRequestedEventArgs>* handler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_PlaybackPositionChangeRequested(EventRegistrationToken token) = 0;
};

// {857309dc-3fbf-4e7d-986f-ef3b1a07a964}
constexpr GUID IID_RandomAccessStreamReferenceStatics = {
    0x857309dc, 0x3fbf, 0x4e7d, {0x98, 0x6f, 0xef, 0x3b, 0x1a, 0x07, 0xa9, 0x64}};
struct IRandomAccessStreamReferenceStatics : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE CreateFromFile(IInspectable* file,
                                                     IRandomAccessStreamReference** streamReference) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFromUri(IInspectable* uri,
                                                    IRandomAccessStreamReference** streamReference) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFromStream(IRandomAccessStream* stream,
                                                       IRandomAccessStreamReference** streamReference) = 0;
};

// {905a0fe1-bc53-11df-8c49-001e4fc686da}
constexpr GUID IID_RandomAccessStream = {
    0x905a0fe1, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};

} // namespace abi

constexpr double kTicksPerSecond = 10'000'000.0;
// How far the page's position may stray from the flyout's own reckoning before it counts as a seek.
constexpr double kPositionSlackSeconds = 1.0;
// A flyout picture has no use for more; larger covers are left out rather than held in memory.
constexpr LONGLONG kMaxCoverBytes = 6'000'000;

template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }

    static ComPtr adopt(T* pointer)
    {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    T** put()
    {
        reset();
        return &pointer_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset()
    {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }
    template <typename U> HRESULT as(REFIID iid, ComPtr<U>& target) const
    {
        return pointer_->QueryInterface(iid, target.putVoid());
    }

private:
    T* pointer_ = nullptr;
};

class HString
{
public:
    explicit HString(std::wstring_view text)
    {
        if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &value_)))
            value_ = nullptr;
    }
    ~HString()
    {
        if (value_) WindowsDeleteString(value_);
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return value_; }

private:
    HSTRING value_ = nullptr;
};

std::wstring widen(std::string_view text)
{
    if (text.empty() || text.size() > 0x7fffffff) return {};
    const int length = static_cast<int>(text.size());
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

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

abi::TimeSpan toTimeSpan(double seconds)
{
    // A billion seconds is far past any song and keeps the tick count inside 64 bits.
    return {std::llround(std::clamp(seconds, 0.0, 1e9) * kTicksPerSecond)};
}

abi::MediaPlaybackStatus statusFor(const SessionState& state)
{
    if (state.songId == 0) return abi::MediaPlaybackStatus::Closed;
    switch (state.status) {
    case SessionState::Status::Playing:
        return abi::MediaPlaybackStatus::Playing;
    case SessionState::Status::Paused:
        return abi::MediaPlaybackStatus::Paused;
    case SessionState::Status::Stopped:
        break;
    }
    return abi::MediaPlaybackStatus::Stopped;
}

const char* commandFor(abi::Button button)
{
    switch (button) {
    case abi::Button::Play:
        return "play";
    case abi::Button::Pause:
        return "pause";
    case abi::Button::Stop:
        return "stop";
    case abi::Button::Next:
        return "next";
    case abi::Button::Previous:
        return "prev";
    default:
        return nullptr;
    }
}

class ExclusiveLock
{
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};

// Events come in on the system's threads. The lock lets the destructor promise that no command arrives once
// it has returned, so the handler must only queue the command, never wait for the GUI thread. (An SRW lock
// because MinGW's win32 thread model has no std::mutex.)
class CommandSink
{
public:
    explicit CommandSink(CommandHandler handler) : handler_(std::move(handler)) {}
    CommandSink(const CommandSink&) = delete;
    CommandSink& operator=(const CommandSink&) = delete;

    void send(const char* command, double seconds)
    {
        ExclusiveLock hold(lock_);
        if (handler_) handler_(command, seconds);
    }

    void disconnect()
    {
        ExclusiveLock hold(lock_);
        handler_ = nullptr;
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CommandHandler handler_;
};

void forwardButton(CommandSink& sink, abi::ISystemMediaTransportControlsButtonPressedEventArgs& args)
{
    abi::Button button{};
    if (FAILED(args.get_Button(&button))) return;
    if (const char* command = commandFor(button)) sink.send(command, 0.0);
}

void forwardSeek(CommandSink& sink, abi::IPlaybackPositionChangeRequestedEventArgs& args)
{
    abi::TimeSpan position{};
    if (FAILED(args.get_RequestedPlaybackPosition(&position))) return;
    sink.send("seek", std::max(0.0, static_cast<double>(position.Duration) / kTicksPerSecond));
}

// A delegate the system may call from any thread: it says so through IAgileObject and marshals as a plain
// pointer through the free-threaded marshaler, as the SDK's own delegate helpers do.
template <typename Args> class EventHandler final : public abi::ITypedEventHandler<Args>
{
public:
    using Forward = void (*)(CommandSink&, Args&);

    static ComPtr<EventHandler> create(REFIID iid, std::shared_ptr<CommandSink> sink, Forward forward)
    {
        auto handler = ComPtr<EventHandler>::adopt(new EventHandler(iid, std::move(sink), forward));
        // Without the marshaler the handler is still agile, only marshalling asks would be refused.
        CoCreateFreeThreadedMarshaler(static_cast<IUnknown*>(handler.get()), handler->marshaler_.put());
        return handler;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, iid_) || IsEqualIID(iid, __uuidof(IUnknown)) ||
            IsEqualIID(iid, __uuidof(IAgileObject))) {
            *object = static_cast<abi::ITypedEventHandler<Args>*>(this);
            AddRef();
            return S_OK;
        }
        if (IsEqualIID(iid, __uuidof(IMarshal)) && marshaler_) return marshaler_->QueryInterface(iid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke(abi::ISystemMediaTransportControls*, Args* args) override
    {
        if (!args) return E_POINTER;
        // No exception may unwind into the system's thread.
        try {
            forward_(*sink_, *args);
        } catch (...) {
        }
        return S_OK;
    }

private:
    EventHandler(REFIID iid, std::shared_ptr<CommandSink> sink, Forward forward)
        : iid_(iid), sink_(std::move(sink)), forward_(forward)
    {}
    ~EventHandler() = default;

    std::atomic<ULONG> references_{1};
    const IID iid_;
    std::shared_ptr<CommandSink> sink_;
    Forward forward_;
    ComPtr<IUnknown> marshaler_;
};

// The controls live in the caller's apartment. The GUI thread normally is a single-threaded apartment already
// (S_FALSE, still to be balanced); a thread already in the multithreaded one (RPC_E_CHANGED_MODE) works too
// and is left as it is.
class Apartment
{
public:
    Apartment() = default;
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment()
    {
        if (joined_) RoUninitialize();
    }

    HRESULT enter()
    {
        const HRESULT result = RoInitialize(RO_INIT_SINGLETHREADED);
        joined_ = SUCCEEDED(result);
        return result == RPC_E_CHANGED_MODE ? S_OK : result;
    }

private:
    bool joined_ = false;
};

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

class WindowsMediaControls final : public SystemMediaControls
{
public:
    explicit WindowsMediaControls(CommandHandler handler)
        : sink_(std::make_shared<CommandSink>(std::move(handler)))
    {}

    WindowsMediaControls(const WindowsMediaControls&) = delete;
    WindowsMediaControls& operator=(const WindowsMediaControls&) = delete;

    ~WindowsMediaControls() override
    {
        if (buttonsRegistered_) controls_->remove_ButtonPressed(buttonsToken_);
        if (seekRegistered_) controls2_->remove_PlaybackPositionChangeRequested(seekToken_);
        sink_->disconnect();
        if (controls_) controls_->put_IsEnabled(false);
    }

    // Empty when the controls are ready, else the listener's text for what failed.
    std::string start(HWND window)
    {
        if (const HRESULT result = apartment_.enter(); FAILED(result))
            return describe("media controls unavailable", result);

        ComPtr<abi::ISystemMediaTransportControlsInterop> interop;
        HRESULT result =
            RoGetActivationFactory(HString(L"Windows.Media.SystemMediaTransportControls").get(),
                                   abi::IID_SystemMediaTransportControlsInterop, interop.putVoid());
        if (FAILED(result)) return describe("media controls unavailable", result);
        result = interop->GetForWindow(window, abi::IID_SystemMediaTransportControls, controls_.putVoid());
        if (FAILED(result)) return describe("media controls unavailable for the window", result);
        result = controls_->get_DisplayUpdater(display_.put());
        if (FAILED(result)) return describe("media controls cannot show the song", result);

        for (const auto enable : {&abi::ISystemMediaTransportControls::put_IsPlayEnabled,
                                  &abi::ISystemMediaTransportControls::put_IsPauseEnabled,
                                  &abi::ISystemMediaTransportControls::put_IsStopEnabled,
                                  &abi::ISystemMediaTransportControls::put_IsNextEnabled,
                                  &abi::ISystemMediaTransportControls::put_IsPreviousEnabled,
                                  &abi::ISystemMediaTransportControls::put_IsEnabled}) {
            result = (controls_.get()->*enable)(true);
            if (FAILED(result)) return describe("media controls refused the buttons", result);
        }

        const auto buttons = EventHandler<abi::ISystemMediaTransportControlsButtonPressedEventArgs>::create(
            abi::IID_ButtonPressedHandler, sink_, forwardButton);
        result = controls_->add_ButtonPressed(buttons.get(), &buttonsToken_);
        if (FAILED(result)) return describe("media control buttons unavailable", result);
        buttonsRegistered_ = true;

        startTimeline();
        return {};
    }

    void update(const SessionState& state) override
    {
        // Showing is best effort: a failed call leaves the old display, and nothing may reach the caller.
        try {
            showStatus(state);
            showDisplay(state);
            showTimeline(state);
        } catch (...) {
        }
    }

private:
    // The timeline and seeking need ISystemMediaTransportControls2; without it the buttons still work, so a
    // failure here leaves only the seek bar out.
    void startTimeline()
    {
        ComPtr<abi::ISystemMediaTransportControls2> controls2;
        if (FAILED(controls_.as(abi::IID_SystemMediaTransportControls2, controls2))) return;
        ComPtr<IInspectable> instance;
        if (FAILED(RoActivateInstance(
                HString(L"Windows.Media.SystemMediaTransportControlsTimelineProperties").get(),
                instance.put())))
            return;
        ComPtr<abi::ISystemMediaTransportControlsTimelineProperties> timeline;
        if (FAILED(instance.as(abi::IID_SystemMediaTransportControlsTimelineProperties, timeline))) return;

        const auto seek = EventHandler<abi::IPlaybackPositionChangeRequestedEventArgs>::create(
            abi::IID_PlaybackPositionChangeRequestedHandler, sink_, forwardSeek);
        seekRegistered_ = SUCCEEDED(controls2->add_PlaybackPositionChangeRequested(seek.get(), &seekToken_));
        controls2_ = std::move(controls2);
        timeline_ = std::move(timeline);
    }

    void showStatus(const SessionState& state)
    {
        const abi::MediaPlaybackStatus status = statusFor(state);
        if ((!shownStatus_ || *shownStatus_ != status) && SUCCEEDED(controls_->put_PlaybackStatus(status)))
            shownStatus_ = status;
        if (shownCanNext_ != state.canNext && SUCCEEDED(controls_->put_IsNextEnabled(state.canNext)))
            shownCanNext_ = state.canNext;
        if (shownCanPrevious_ != state.canPrevious &&
            SUCCEEDED(controls_->put_IsPreviousEnabled(state.canPrevious)))
            shownCanPrevious_ = state.canPrevious;
    }

    // Only a new song or new texts touch the display: updates come with every position tick, and each
    // Update() redraws the flyout.
    void showDisplay(const SessionState& state)
    {
        if (displayShown_ && shownSong_ == state.songId && shownTitle_ == state.title &&
            shownArtist_ == state.artist && shownAlbum_ == state.album && shownArtPath_ == state.artPath)
            return;

        if (state.songId == 0) {
            display_->ClearAll();
            display_->Update();
            shownArtPath_.clear();
        } else {
            display_->put_Type(abi::MediaPlaybackType::Music);
            ComPtr<abi::IMusicDisplayProperties> music;
            if (SUCCEEDED(display_->get_MusicProperties(music.put()))) {
                music->put_Title(HString(widen(state.title)).get());
                music->put_Artist(HString(widen(state.artist)).get());
                ComPtr<abi::IMusicDisplayProperties2> album;
                if (SUCCEEDED(music.as(abi::IID_MusicDisplayProperties2, album)))
                    album->put_AlbumTitle(HString(widen(state.album)).get());
            }
            if (!displayShown_ || shownArtPath_ != state.artPath) {
                // No cover, or one that cannot be read, clears the previous song's picture.
                const ComPtr<abi::IRandomAccessStreamReference> thumbnail = thumbnailFor(state.artPath);
                display_->put_Thumbnail(thumbnail.get());
                shownArtPath_ = state.artPath;
            }
            display_->Update();
        }
        displayShown_ = true;
        shownSong_ = state.songId;
        shownTitle_ = state.title;
        shownArtist_ = state.artist;
        shownAlbum_ = state.album;
    }

    // The flyout moves the position on by itself while playing, so the timeline goes out again only for a new
    // song, length or status, or when the position strays from where the flyout has it (a seek).
    void showTimeline(const SessionState& state)
    {
        if (!timeline_) return;
        const bool loaded = state.songId != 0;
        const double length = loaded ? std::max(0.0, finiteOrZero(state.lengthSeconds)) : 0.0;
        double position = loaded ? std::max(0.0, finiteOrZero(state.positionSeconds)) : 0.0;
        if (length > 0.0) position = std::min(position, length);
        const abi::MediaPlaybackStatus status = statusFor(state);
        const auto now = std::chrono::steady_clock::now();

        if (timelineShown_ && shownTimelineSong_ == state.songId && shownLength_ == length &&
            shownTimelineStatus_ == status) {
            double expected = shownPosition_;
            if (status == abi::MediaPlaybackStatus::Playing)
                expected += std::chrono::duration<double>(now - shownPositionAt_).count();
            if (std::abs(position - expected) < kPositionSlackSeconds) return;
        }

        timeline_->put_StartTime(toTimeSpan(0.0));
        timeline_->put_EndTime(toTimeSpan(length));
        timeline_->put_MinSeekTime(toTimeSpan(0.0));
        timeline_->put_MaxSeekTime(toTimeSpan(length));
        timeline_->put_Position(toTimeSpan(position));
        if (FAILED(controls2_->UpdateTimelineProperties(timeline_.get()))) return;
        timelineShown_ = true;
        shownTimelineSong_ = state.songId;
        shownLength_ = length;
        shownTimelineStatus_ = status;
        shownPosition_ = position;
        shownPositionAt_ = now;
    }

    // First member, so the apartment is left only after every interface below has been released.
    Apartment apartment_;
    std::shared_ptr<CommandSink> sink_;
    ComPtr<abi::ISystemMediaTransportControls> controls_;
    ComPtr<abi::ISystemMediaTransportControlsDisplayUpdater> display_;
    ComPtr<abi::ISystemMediaTransportControls2> controls2_;
    ComPtr<abi::ISystemMediaTransportControlsTimelineProperties> timeline_;
    EventRegistrationToken buttonsToken_{};
    EventRegistrationToken seekToken_{};
    bool buttonsRegistered_ = false;
    bool seekRegistered_ = false;

    std::optional<abi::MediaPlaybackStatus> shownStatus_;
    bool shownCanNext_ = true; // start() enables both
    bool shownCanPrevious_ = true;

    bool displayShown_ = false;
    std::int64_t shownSong_ = 0;
    std::string shownTitle_;
    std::string shownArtist_;
    std::string shownAlbum_;
    std::string shownArtPath_;

    bool timelineShown_ = false;
    std::int64_t shownTimelineSong_ = 0;
    double shownLength_ = 0.0;
    abi::MediaPlaybackStatus shownTimelineStatus_ = abi::MediaPlaybackStatus::Closed;
    double shownPosition_ = 0.0;
    std::chrono::steady_clock::time_point shownPositionAt_;
};

} // namespace

std::unique_ptr<SystemMediaControls> createSystemMediaControls(std::uintptr_t window, CommandHandler handler,
                                                               std::string* error)
{
    const auto fail = [error](std::string text) -> std::unique_ptr<SystemMediaControls> {
        if (error) *error = std::move(text);
        return nullptr;
    };
    if (window == 0) return fail("media controls need a window");
    try {
        auto controls = std::make_unique<WindowsMediaControls>(std::move(handler));
        if (std::string problem = controls->start(reinterpret_cast<HWND>(window)); !problem.empty())
            return fail(std::move(problem));
        return controls;
    } catch (const std::bad_alloc&) {
        return fail("media controls unavailable: out of memory");
    }
}

} // namespace media_controls
