#pragma once

// The catalog client: the one place that talks to the catalog service. It keeps the song list in
// memory, a copy on disk so the player starts with a full catalog before any answer, and the served
// catalog bytes the page reads. Songs, fetch time, served bytes and version form one snapshot that
// is replaced whole under the lock and never changed in place.

#include "http_client.h"
#include "row_bounds.h"
#include "song_record.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace catalog {

// What the service may send before the client stops reading: a misbehaving or hostile service must
// not take the player's memory or time, however large, wide or endless its answers are.
struct CatalogLimits
{
    qsizetype answerBytes = 64 * 1024 * 1024; // one answer's body (a page of 1000 rows is about 0.6 MB)
    int pagesWithoutTotal = 1000;             // with a total, ceil(total / page size) + 1 pages at most
    RowBounds row;
    double refreshSeconds = 300.0; // a whole refresh, by the catalog's clock
};

struct CatalogSettings
{
    QString supabaseUrl; // SUPABASE_URL: scheme and host, no trailing slash
    QString supabaseKey; // SUPABASE_KEY
    QString mediaBase;   // MEDIA_BASE
    QString cacheDir;    // holds catalog.json
    CatalogLimits limits = {};
};

struct CatalogSnapshot
{
    std::shared_ptr<const Json> songs; // an array of song records, never null
    double fetched_at = 0.0;
    QByteArray json_bytes; // implicitly shared: handing it out copies no bytes
    int version = 0;
};

// Rows loaded so far and the announced total (-1 when the service gave none).
using ProgressCallback = std::function<void(int loaded, int total)>;

class Catalog
{
public:
    static constexpr int PAGE_SIZE = 1000;
    static constexpr double API_DOWN_SECONDS = 60.0;
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{30000};
    static constexpr char LIST_SELECT[] =
        "id,title,author,song_path,image_path,duration_seconds,length,source_category,era,created_at,"
        "weekly_plays,producers,engineers,recording_locations,record_dates,release_date,preview_date,"
        "date_leaked,leak_type,uploaded_by,source,alt:source_metadata->alternateTitles,"
        "alt2:source_metadata->alternativeTitles,disp:source_metadata->displayCategory,"
        "subc:source_metadata->subcategory,subc2:source_metadata->subCategory,"
        "wtv:source_metadata->lyricsWordTiming->version,est:source_metadata->lyricsTimingEstimated";
    static constexpr char LYRIC_IDS_QUERY[] = "select=id&lyrics=not.is.null&lyrics=neq.&order=id.asc";

    explicit Catalog(CatalogSettings settings, std::shared_ptr<http::Client> client = {});

    bool load_cache();
    int refresh(const ProgressCallback& progress = {});
    LyricIdSet fetch_lyric_ids();

    // GET of `/rest/v1/songs?<query>` with the service headers. Returns answers below 400; throws
    // http::Error otherwise, and opens the api-down window when no answer came at all.
    http::Response _get(const QString& query, const http::Headers& extraHeaders = {},
                        std::chrono::milliseconds connectTimeout = DEFAULT_TIMEOUT,
                        std::chrono::milliseconds readTimeout = DEFAULT_TIMEOUT);

    bool api_down() const;
    CatalogSnapshot snapshot() const;
    QByteArray servedBytes() const;
    int songCount() const;

    const CatalogSettings& settings() const { return m_settings; }
    // The shared connection pool; other parts send their own requests through it.
    http::Client& client() { return *m_client; }

    // Songs whose details are being refreshed in the background, one refresh per song at a time.
    bool beginDetailRefresh(std::int64_t songId);
    void endDetailRefresh(std::int64_t songId);

    // Seconds since the Unix epoch; replaceable so tests can move the clock.
    std::function<double()> now;

private:
    using PageHandler = std::function<void(Json& rows, qint64 total)>;
    // Pages through the query from row 0 until the service's rows end, handing each page's rows
    // (bounded, refused rows left out) and its total to `take`. Throws when the service keeps
    // paging past what its total allows, or when the catalog's clock passes `deadline`.
    void pageThrough(const QString& query, int pageSize, double deadline, const PageHandler& take);
    LyricIdSet fetchLyricIds(double deadline);

    void publish(std::shared_ptr<const Json> songs, double fetchedAt);
    void publish(std::shared_ptr<const Json> songs, double fetchedAt, QByteArray servedBytes);
    QByteArray buildServedBytes(const Json& songs, double fetchedAt) const;
    void writeCache(const Json& songs, double fetchedAt) const;
    QString cacheFile() const;

    CatalogSettings m_settings;
    std::shared_ptr<http::Client> m_client;

    mutable std::recursive_mutex m_lock;
    CatalogSnapshot m_snapshot;
    bool m_refreshing = false;
    std::set<std::int64_t> m_detailsInRefresh;
    std::atomic<double> m_downUntil{0.0};
};

// Paging headers for rows [offset, offset + size - 1], with an exact count asked for.
http::Headers pageHeaders(int offset, int size);

// Total row count of a paged answer's Content-Range ("300-599/3808" gives 3808), -1 when unknown.
qint64 _total(const http::Response& response);
qint64 totalFromContentRange(const QByteArray& contentRange);

// One page's body as a JSON array of rows; throws when it is anything else (the service misbehaving).
Json pageRows(const http::Response& response);

// Media host addresses of a song's audio and cover; "" / nothing when the record has none.
QString audio_url(const QString& mediaBase, const Json& path);
std::optional<QString> image_url(const QString& mediaBase, const Json& img);

// The list ordered by `created`, newest first, songs without one last; equal keys keep their order.
void sortByCreatedDescending(Json& songs);

} // namespace catalog
