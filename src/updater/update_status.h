#pragma once

// The bridge's update state: the status map the page sees, whose keys accumulate, and the facts
// beside it (the release found, busy, install after download), with the pacing of progress reports.

#include "json_util.h"
#include "release.h"

#include <QString>

#include <optional>

namespace updater {

class UpdateStatus
{
public:
    static constexpr qint64 PROGRESS_INTERVAL_MS = 250;

    UpdateStatus();

    const Json& map() const { return m_map; }
    // Merges the change's members into the map; the whole map as JSON text, non-ASCII as it is.
    QString merge(const Json& change);

    // Whether a progress report at monotonic time `nowMs` goes to the page: the first one, one more
    // than 0.25 s after the last that went, and the one in which done reaches total.
    bool progressDue(qint64 done, qint64 total, qint64 nowMs);
    void restartProgress() { m_lastProgressMs.reset(); }

    std::optional<Release> release; // the newer release of the last successful check
    bool busy = false;
    bool installAfterDownload = false;
    bool handedOver = false; // the setup program was started; the window closes shortly

private:
    Json m_map;
    std::optional<qint64> m_lastProgressMs;
};

} // namespace updater
