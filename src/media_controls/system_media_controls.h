#pragma once

// The operating system's own media controls (MPRIS on Linux, the system media transport controls on
// Windows): they show what plays and send the listener's play, pause, next, previous and seek
// requests back. Plain C++ so the Windows implementation needs no Qt; the player's Qt side converts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace media_controls {

// What the page's player shows, whichever engine plays. Texts are UTF-8.
struct SessionState
{
    enum class Status { Stopped, Playing, Paused };
    Status status = Status::Stopped;
    std::int64_t songId = 0; // 0: nothing loaded
    std::string title;
    std::string artist;
    std::string album;
    double lengthSeconds = 0.0; // 0 while unknown
    double positionSeconds = 0.0;
    std::string artPath; // a cover image file on disk, empty when there is none
    bool canNext = false;
    bool canPrevious = false;
};

// A request from the system's controls: "play", "pause", "playpause", "stop", "next", "prev", or
// "seek" with an absolute position in seconds (`seconds` is 0 for the others). It may arrive on any
// thread; the Qt side moves it to the GUI thread.
using CommandHandler = std::function<void(const std::string& command, double seconds)>;

class SystemMediaControls
{
public:
    virtual ~SystemMediaControls() = default;
    // Shows the state; called on the GUI thread whenever the page's player changes.
    virtual void update(const SessionState& state) = 0;
};

// The platform's controls for the main window (`window` is its native handle), or nothing when the
// platform offers none right now (no session bus, an older system). Failures are described in
// `*error` when given.
std::unique_ptr<SystemMediaControls> createSystemMediaControls(std::uintptr_t window, CommandHandler handler,
                                                               std::string* error = nullptr);

} // namespace media_controls
