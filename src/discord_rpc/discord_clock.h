#pragma once

// The client's time: a clock that never goes back, one-off calls later and a repeating timer, all
// calling back on the client's thread. The client takes them from outside, so tests step through
// the 1.2 s throttle and the 20 s refresh instead of sleeping through them.

#include <functional>
#include <memory>

class QObject;

namespace discord_rpc {

// A repeating timer: `due` runs every interval from the last start until stopped.
class Timer
{
public:
    virtual ~Timer() = default;
    // (Re)starts it: the next run is `ms` milliseconds from now.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    // Seconds since some fixed moment; never goes back.
    virtual double now() const = 0;
    // Runs `due` once on `context`'s thread `ms` milliseconds from now, unless `context` is gone by
    // then. It cannot be called off, as QTimer::singleShot.
    virtual void singleShot(int ms, QObject* context, std::function<void()> due) = 0;
    // A stopped repeating timer whose `due` runs on `context`'s thread; never once the timer is gone.
    virtual std::unique_ptr<Timer> repeating(QObject* context, std::function<void()> due) = 0;
};

// std::chrono::steady_clock and QTimer.
std::shared_ptr<Clock> steadyClock();

} // namespace discord_rpc
