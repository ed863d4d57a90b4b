#pragma once

// Song details: what the song page shows beyond the song record (lyrics, word timings, the timing
// offset, credits, dates and a few facts only `source_metadata` holds). A cached detail is answered
// from disk at once, also when stale, and renewed in the background; without the service the answer
// is built from the catalog list and the saved lyrics. Saved lyrics always win over fetched ones.

#include "catalog_client.h"
#include "json_util.h"

#include <QString>
#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LyricsStore;

namespace catalog {

// A details cache file older than this many seconds is stale.
inline constexpr double DETAIL_TTL = 86400.0;

inline constexpr char DETAIL_SELECT[] =
    "id,title,author,lyrics,source_metadata,weekly_plays,producers,engineers,recording_locations,"
    "record_dates,release_date,preview_date,date_leaked,leak_type,uploaded_by,source,created_at,era,"
    "source_category";

// The song page waits for this request, so it gives up far sooner than the paged list reads.
inline constexpr std::chrono::milliseconds DETAIL_CONNECT_TIMEOUT{4000};
inline constexpr std::chrono::milliseconds DETAIL_READ_TIMEOUT{10000};

// The detail record of one service row: 27 members in the page's order. Members of the wrong type
// count as empty, as in the song record.
Json normalize_detail(const Json& row);

// [[start, end, text], ...] from `lyricsWordTiming` (or `lyrics_word_timing`) of `source_metadata`;
// null when no usable entry is there.
Json detail_words(const Json& sourceMetadata);

// `lyricsTimingOffsetMs`, present even as null, else `lyrics_timing_offset_ms`; numbers cut toward
// zero, anything else 0.
std::int64_t detail_offset_ms(const Json& sourceMetadata);

// The record a details cache file holds; nothing when the bytes are anything but one whole JSON
// object (a file cut short, a stray list), which counts as no file at all.
std::optional<Json> parse_detail_cache(const QByteArray& bytes);

class SongDetails
{
public:
    // Stale songs are renewed on this many threads at most, however many the listener opens.
    static constexpr int REFRESH_THREADS = 2;

    // `detailsDir` is the cache's details folder, made at start-up. Both objects must outlive this one.
    SongDetails(Catalog& catalog, QString detailsDir, const LyricsStore& lyrics);
    // Waits for the background refreshes still running: they use the catalog, which the owner is
    // about to take away. Each ends within the detail request's own time-outs.
    ~SongDetails();

    SongDetails(const SongDetails&) = delete;
    SongDetails& operator=(const SongDetails&) = delete;

    // The song's detail record, saved lyrics merged. Throws std::runtime_error with the text for the
    // page when it can't be had: the request's failure, or "song <id> not found".
    Json detail(std::int64_t songId, bool force = false);

    // The record built without the service from the catalog list and the lyrics file; null when
    // neither knows the song.
    Json offline_detail(std::int64_t songId) const;

    // The record with its lyrics members taken from the song's lyrics file and "lyricsFrom": "saved",
    // when there is a file with lyrics; otherwise unchanged.
    Json _with_saved_lyrics(Json record, std::int64_t songId) const;

    // Queues a background task "detail-<id>" that fetches the song again and rewrites its cache file,
    // unless one is queued or runs for that id already.
    void _refresh_detail_later(std::int64_t songId);

    // Blocks until every background refresh started so far has ended.
    void waitForRefreshes();

    QString cacheFile(std::int64_t songId) const;
    const QString& detailsDir() const { return m_detailsDir; }

private:
    struct CachedDetail
    {
        Json record;
        double age = 0.0; // seconds since the file was written
    };

    std::optional<CachedDetail> readCache(std::int64_t songId) const;
    void writeCache(std::int64_t songId, const Json& record) const;
    Json fetchRows(std::int64_t songId);
    void refreshInBackground(std::int64_t songId);

    Catalog& m_catalog;
    const QString m_detailsDir;
    const LyricsStore& m_lyrics;
    QThreadPool m_refreshPool;
};

} // namespace catalog
