/*
 * Accumulates status members into one JSON map and paces progress reports by the time of the last
 * one let through.
 */
#include "update_status.h"
#include "version.h"

namespace updater {

UpdateStatus::UpdateStatus() : m_map({{"state", "idle"}, {"current", version::APP_VERSION().toStdString()}})
{}

QString UpdateStatus::merge(const Json& change)
{
    for (const auto& [key, value] : change.items())
        m_map[key] = value;
    return jsonutil::toQString(jsonutil::spaced(m_map));
}

bool UpdateStatus::progressDue(qint64 done, qint64 total, qint64 nowMs)
{
    // After a report at 1000 ms, one at 1250 is held back and one at 1251 goes, unless done equals
    // total.
    if (m_lastProgressMs && nowMs - *m_lastProgressMs <= PROGRESS_INTERVAL_MS && done != total) return false;
    m_lastProgressMs = nowMs;
    return true;
}

} // namespace updater
