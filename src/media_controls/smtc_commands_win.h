#pragma once

// The listener's requests from the flyout: the delegates the system calls, and the sink that hands their
// commands to the player.

#include "smtc_abi_win.h"
#include "system_media_controls.h"
#include "winrt_support_win.h"

#include <atomic>
#include <memory>
#include <objbase.h>
#include <objidl.h>

namespace media_controls::win {

// Events come in on the system's threads. The lock lets the destructor promise that no command arrives once
// it has returned, so the handler must only queue the command, never wait for the GUI thread. (An SRW lock
// because MinGW's win32 thread model has no std::mutex.)
class CommandSink
{
public:
    explicit CommandSink(CommandHandler handler);
    CommandSink(const CommandSink&) = delete;
    CommandSink& operator=(const CommandSink&) = delete;

    void send(const char* command, double seconds);
    void disconnect();

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CommandHandler handler_;
};

// Play, pause, stop, next and previous; the flyout's other buttons are not enabled and send nothing.
void forwardButton(CommandSink& sink, abi::ISystemMediaTransportControlsButtonPressedEventArgs& args);
// A drag on the flyout's seek bar, as an absolute position.
void forwardSeek(CommandSink& sink, abi::IPlaybackPositionChangeRequestedEventArgs& args);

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

} // namespace media_controls::win
