#pragma once

// Scrobbles that failed for a reason that passes (no connection, a time-out, a 5xx, Last.fm's errors
// 11, 16 and 29), kept in a file of the cache folder until Last.fm takes them: written whole to a
// temporary name and renamed over the old file after every change, so a crash or a restart finds
// the queue as it was. Oldest first; each entry keeps the time its play started. GUI thread only.

#include "lastfm.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lastfm {

class ScrobbleQueue
{
public:
    // Beyond this many, the oldest entries give way (Last.fm ignores plays older than 14 days anyway).
    static constexpr std::size_t MAX_ENTRIES = 5000;

    struct Entry
    {
        std::int64_t id = 0;
        QString user; // the account the play belongs to
        Scrobble scrobble;
        double queuedAt = 0;
    };

    // Loads `path` (the usual one: <cache>/scrobbles.json). A file that cannot be read is set aside
    // as scrobbles.corrupt-<seconds>.json, never deleted.
    explicit ScrobbleQueue(QString path);

    static QString default_path();

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const std::vector<Entry>& entries() const { return m_entries; }

    // Each change is saved before it returns; the text says why a save failed, empty when it went.
    QString add(const QString& user, const Scrobble& scrobble);
    QString remove(const std::vector<std::int64_t>& ids);
    // Saves again when the last save failed, so the file holds what is in memory; the text says why
    // it still does not, empty when it does.
    QString sync();

    // The oldest `count` entries of this account.
    std::vector<Entry> oldest(const QString& user, std::size_t count) const;

private:
    void load();
    QString save() const;

    QString m_path;
    std::vector<Entry> m_entries;
    std::int64_t m_nextId = 1;
    mutable bool m_unsaved = false; // the last save failed: the file lags behind the entries
};

} // namespace lastfm
