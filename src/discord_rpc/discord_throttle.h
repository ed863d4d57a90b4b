#pragma once

// The presence throttle: at most one throttled flush per MIN_INTERVAL. The first update after a
// quiet spell goes at once; the rest of a burst wait for one flush at the end of the window, which
// sends whatever is pending by then. Pure: the caller passes the time and owns the timer.

#include <optional>

namespace discord_rpc {

class Throttle
{
public:
    static constexpr double MIN_INTERVAL = 1.2; // seconds between two throttled flushes
    static constexpr int MARGIN_MS = 30;        // a delayed flush lands just past the window

    struct Decision
    {
        enum Action {
            FlushNow,   // flush, then call flushed()
            FlushLater, // flush delayMs from now, then call flushed()
            Covered,    // a delayed flush is waiting already and will take this update along
        } action = FlushNow;
        int delayMs = 0;
    };

    // An update arrived at `now` (seconds).
    Decision update(double now);
    // A throttled flush went out at `now`, at once or when its timer ran out.
    void flushed(double now);

private:
    std::optional<double> m_lastFlush;
    bool m_delayed = false;
};

} // namespace discord_rpc
