// The system media transport controls, reached through the plain WinRT ABI: no projection, no WRL, so MinGW
// compiles this file as well as MSVC does. The ABI declarations, the COM plumbing, the cover picture and the
// delegates that carry the listener's requests live in the smtc_*_win and winrt_support_win files beside it.

#include "smtc_abi_win.h"
#include "smtc_commands_win.h"
#include "smtc_cover_win.h"
#include "system_media_controls.h"
#include "winrt_support_win.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <roapi.h>
#include <utility>

namespace media_controls {

namespace {

using win::Apartment;
using win::CommandSink;
using win::ComPtr;
using win::describe;
using win::EventHandler;
using win::HString;
using win::widen;

// How far the page's position may stray from the flyout's own reckoning before it counts as a seek.
constexpr double kPositionSlackSeconds = 1.0;

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

abi::TimeSpan toTimeSpan(double seconds)
{
    // A billion seconds is far past any song and keeps the tick count inside 64 bits.
    return {std::llround(std::clamp(seconds, 0.0, 1e9) * abi::kTicksPerSecond)};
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
            abi::IID_ButtonPressedHandler, sink_, win::forwardButton);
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
            abi::IID_PlaybackPositionChangeRequestedHandler, sink_, win::forwardSeek);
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
                const ComPtr<abi::IRandomAccessStreamReference> thumbnail = win::thumbnailFor(state.artPath);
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
