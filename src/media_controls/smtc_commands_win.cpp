/*
 * Turns the system's button and seek events into the player's text commands. Each forward function
 * reads one value from the event arguments, drops the event if that read fails, and hands the
 * result to the sink, which calls the handler under its lock.
 */
#include "smtc_commands_win.h"

#include <algorithm>
#include <utility>

namespace media_controls::win {

namespace {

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

} // namespace

CommandSink::CommandSink(CommandHandler handler) : handler_(std::move(handler)) {}

void CommandSink::send(const char* command, double seconds)
{
    // Held across the handler call, so disconnect() waits for a command in progress. SRW locks are
    // not recursive: a handler that calls back into this sink would deadlock.
    ExclusiveLock hold(lock_);
    if (handler_) handler_(command, seconds);
}

void CommandSink::disconnect()
{
    ExclusiveLock hold(lock_);
    handler_ = nullptr;
}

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
    // The cast keeps fractions of a second; a negative position becomes 0.
    sink.send("seek", std::max(0.0, static_cast<double>(position.Duration) / abi::kTicksPerSecond));
}

} // namespace media_controls::win
