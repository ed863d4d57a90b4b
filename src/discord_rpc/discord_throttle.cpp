/*
 * Decides whether an update is flushed now, later or by a flush already waiting; the caller must
 * report each flush back through flushed().
 */
#include "discord_throttle.h"

namespace discord_rpc {

Throttle::Decision Throttle::update(double now)
{
    const double since = m_lastFlush ? now - *m_lastFlush : 1e9;
    const double wait = MIN_INTERVAL - since;
    if (wait <= 0) return {Decision::FlushNow, 0};
    if (m_delayed) return {Decision::Covered, 0};
    m_delayed = true;
    // With a flush at 10.0 and an update at 10.5, 0.7 s remain, so the delay is 730 ms.
    return {Decision::FlushLater, int(wait * 1000) + MARGIN_MS};
}

void Throttle::flushed(double now)
{
    m_delayed = false;
    m_lastFlush = now;
}

} // namespace discord_rpc
