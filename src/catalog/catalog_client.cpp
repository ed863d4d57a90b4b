/*
 * Downloads the song list page by page, keeps it in memory and on disk, and hands it out as
 * records and as ready-made JSON bytes. A refresh first collects the ids of songs with lyrics,
 * then turns each page of rows into records, sorts them, publishes them and writes the cache file.
 * At a start, load_cache fills the same snapshot from that file, parsing its usual layout on two
 * threads and other layouts in one piece. Requests and serialising happen outside m_lock, which
 * guards the snapshot, the refresh flag and the set of song details being refreshed.
 */
#include "catalog_client.h"
#include "durable_file.h"
#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <future>

namespace catalog {

namespace {

constexpr char USER_AGENT[] = "sonveyplayer/2.1 (desktop)";

double wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

std::string textOf(const Json* value)
{
    // A missing member and one that isn't a text both give an empty string, which the sort below
    // uses to place such songs last.
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool startsWithHttp(const QString& text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString trimSlashes(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // For "//a/b/" begin stops at 2 and end at 5, leaving "a/b". With slashes only, begin reaches
    // end, the second loop doesn't run and the result is empty.
    while (begin < end && text.at(begin) == '/')
        ++begin;
    while (end > begin && text.at(end - 1) == '/')
        --end;
    return text.mid(begin, end - begin);
}

QString pathText(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

Catalog::Catalog(CatalogSettings settings, std::shared_ptr<http::Client> client)
    : now(wallClock), m_settings(std::move(settings)), m_client(std::move(client))
{
    if (!m_client) {
        http::Client::Config config;
        config.retry = http::RetryPolicy::standard();
        config.log = &lcCatalog;
        m_client = std::make_shared<http::Client>(config);
    }
    // An empty array rather than null, because refresh and songCount dereference the list before
    // anything has been published.
    m_snapshot.songs = std::make_shared<const Json>(Json::array());
}

QString Catalog::cacheFile() const
{
    return QDir(m_settings.cacheDir).filePath("catalog.json");
}

http::Response Catalog::_get(const QString& query, const http::Headers& extraHeaders,
                             std::chrono::milliseconds connectTimeout, std::chrono::milliseconds readTimeout)
{
    const QByteArray key = m_settings.supabaseKey.toUtf8();
    http::Request request =
        http::Request::get(m_settings.supabaseUrl + QStringLiteral("/rest/v1/songs?") + query);
    request.withHeader("apikey", key)
        .withHeader("Authorization", "Bearer " + key)
        .withHeader("Accept", "application/json")
        .withHeader("User-Agent", USER_AGENT)
        .withHeaders(extraHeaders)
        .withTimeouts(connectTimeout, readTimeout);
    request.maxBodyBytes = m_settings.limits.answerBytes;
    http::Result result = m_client->perform(request);
    // The window has to be opened before value(), which throws on a failed result. A failure at
    // 1000 s keeps api_down true until 1060 s; a later answer doesn't shorten it.
    if (result.kind == http::ErrorKind::Transport) m_downUntil.store(now() + API_DOWN_SECONDS);
    return std::move(result).value();
}

bool Catalog::api_down() const
{
    return now() < m_downUntil.load();
}

http::Headers pageHeaders(int offset, int size)
{
    // The range is inclusive at both ends: offset 2000 and size 1000 ask for "2000-2999".
    return {{"Range-Unit", "items"},
            {"Range", QByteArray::number(offset) + '-' + QByteArray::number(offset + size - 1)},
            {"Prefer", "count=exact"}};
}

qint64 totalFromContentRange(const QByteArray& contentRange)
{
    const qsizetype slash = contentRange.lastIndexOf('/');
    if (slash < 0) return -1;
    const QByteArray digits = contentRange.mid(slash + 1);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    bool ok = false;
    const qint64 total = digits.toLongLong(&ok);
    return ok ? total : -1;
}

qint64 _total(const http::Response& response)
{
    return totalFromContentRange(response.header("content-range"));
}

Json pageRows(const http::Response& response)
{
    auto rows = jsonutil::parse(response.body);
    if (!rows || !rows->is_array())
        throw std::runtime_error("catalog service answered with something other than a list of rows");
    return std::move(*rows);
}

void Catalog::pageThrough(const QString& query, int pageSize, double deadline, const PageHandler& take)
{
    const CatalogLimits& limits = m_settings.limits;
    int offset = 0;
    int pages = 0;
    qint64 pageLimit = -1; // set by the first total the service announces
    for (;;) {
        // Tested before each request, so one already under way can still end after the deadline.
        if (now() > deadline)
            throw std::runtime_error(QStringLiteral("catalog refresh took longer than %1 s")
                                         .arg(limits.refreshSeconds)
                                         .toStdString());
        const http::Response response = _get(query, pageHeaders(offset, pageSize));
        Json rows = pageRows(response);
        const qint64 total = _total(response);
        // Counted before refused rows are erased: offsets and the end test follow the service's
        // rows, not the kept ones. With 2 of 1000 rows refused, the next page still starts 1000
        // further on and this one isn't mistaken for a short last page.
        const int count = int(rows.size());
        ++pages;

        int refused = 0;
        int textsCut = 0;
        auto& list = rows.get_ref<Json::array_t&>();
        std::erase_if(list, [&](Json& row) {
            const BoundedRow bounded = bound_row(row, limits.row);
            textsCut += bounded.textsCut;
            refused += bounded.refused ? 1 : 0;
            return bounded.refused;
        });
        if (textsCut > 0)
            qCWarning(lcCatalog, "catalog rows from %d: %d texts cut to %zu bytes", offset, textsCut,
                      limits.row.textBytes);
        if (refused > 0)
            qCWarning(lcCatalog, "catalog rows from %d: %d rows refused, more than %zu members", offset,
                      refused, limits.row.members);
        take(rows, total);

        // With a total of 3808, the fourth page has offset 3000 and 808 rows, which reaches the
        // total. Without a total, an empty or short page marks the end. `take` has run by then, so
        // it's called even for an empty result.
        if (count == 0 || (total >= 0 && offset + count >= total) || count < pageSize) return;
        // 3808 rows in pages of 1000 give 4807 / 1000 + 1 = 5, one page to spare. The limit is set
        // once, so a total that grows with each answer can't move it.
        if (pageLimit < 0 && total >= 0) pageLimit = (total + pageSize - 1) / pageSize + 1;
        if (pages >= (pageLimit >= 0 ? pageLimit : limits.pagesWithoutTotal))
            throw std::runtime_error(
                QStringLiteral("catalog service kept paging past %1 pages").arg(pages).toStdString());
        offset += count;
    }
}

LyricIdSet Catalog::fetchLyricIds(double deadline)
{
    LyricIdSet ids;
    pageThrough(QString::fromLatin1(LYRIC_IDS_QUERY), PAGE_SIZE, deadline, [&ids](Json& rows, qint64) {
        for (const Json& row : rows)
            if (const Json* id = jsonutil::member(row, "id"))
                if (auto value = jsonutil::toInt(*id)) ids.insert(*value);
    });
    return ids;
}

LyricIdSet Catalog::fetch_lyric_ids()
{
    // Gets a full time allowance of its own, whereas refresh shares one deadline between the ids
    // and the song pages.
    return fetchLyricIds(now() + m_settings.limits.refreshSeconds);
}

void sortByCreatedDescending(Json& songs)
{
    std::stable_sort(songs.begin(), songs.end(), [](const Json& a, const Json& b) {
        // Texts are compared, not dates, so the order follows time only while the values share one
        // format that starts with the year: "2024-05-01" comes before "2023-12-31". Equal keys
        // keep the id order the query asked for.
        return textOf(jsonutil::member(a, "created")) > textOf(jsonutil::member(b, "created"));
    });
}

int Catalog::refresh(const ProgressCallback& progress)
{
    {
        std::lock_guard lock(m_lock);
        // A second caller neither waits nor fetches: it gets the size of the list held now, which
        // can predate the running refresh.
        if (m_refreshing) return int(m_snapshot.songs->size());
        m_refreshing = true;
    }
    // Clears the flag on return and on exception alike; otherwise one failed refresh would block
    // all later ones. It stands after the early return, so a caller turned away can't clear the
    // running refresh's flag.
    struct ClearFlag
    {
        Catalog* catalog;
        ~ClearFlag()
        {
            std::lock_guard lock(catalog->m_lock);
            catalog->m_refreshing = false;
        }
    } clearFlag{this};

    QElapsedTimer timer;
    timer.start();
    // A refresh that outlasts its time fails like any other: the list stays, the next one starts anew.
    const double deadline = now() + m_settings.limits.refreshSeconds;
    const LyricIdSet lyricIds = fetchLyricIds(deadline);

    // Each page becomes records as it arrives: the service's rows are larger than the records and
    // need not all be held at once.
    auto songs = std::make_shared<Json>(Json::array());
    int loaded = 0;
    const QString query =
        QStringLiteral("select=") + QLatin1String(LIST_SELECT) + QStringLiteral("&order=id.asc");
    pageThrough(query, PAGE_SIZE, deadline, [&](Json& page, qint64 total) {
        for (const Json& row : page) {
            Json record = normalize_row(row, lyricIds);
            if (!banned(record)) songs->push_back(std::move(record));
        }
        // Banned songs count here and refused rows don't, so this number can differ from both the
        // announced total and the songs kept.
        loaded += int(page.size());
        if (progress) progress(loaded, int(total));
    });
    // Sorting has to come before publish: from then on readers share this array without a lock, so
    // it must not change.
    sortByCreatedDescending(*songs);

    const double fetchedAt = now();
    // Published before the file is written, so a slow or failing disk doesn't hold back the new
    // list. The pointer is copied, not moved, because the list is still read below.
    publish(songs, fetchedAt);
    writeCache(*songs, fetchedAt);
    const int count = int(songs->size());
    qCInfo(lcCatalog, "catalog refreshed: %d songs, %d with lyrics, in %.1fs", count, int(lyricIds.size()),
           double(timer.elapsed()) / 1000.0);
    return count;
}

QByteArray Catalog::buildServedBytes(const Json& songs, double fetchedAt) const
{
    // The layout must match the text load_cache puts together by hand, or the served bytes would
    // differ between a start and a refresh.
    std::string text = "{\"fetched\":";
    text += jsonutil::compact(Json(fetchedAt));
    text += ",\"count\":";
    text += std::to_string(songs.size());
    text += ",\"songs\":";
    text += jsonutil::compact(songs);
    text += '}';
    return QByteArray(text.data(), qsizetype(text.size()));
}

void Catalog::publish(std::shared_ptr<const Json> songs, double fetchedAt)
{
    // Serialise before taking the lock: readers never wait for thousands of records to be written.
    QByteArray bytes = buildServedBytes(*songs, fetchedAt);
    publish(std::move(songs), fetchedAt, std::move(bytes));
}

void Catalog::publish(std::shared_ptr<const Json> songs, double fetchedAt, QByteArray bytes)
{
    std::lock_guard lock(m_lock);
    m_snapshot.songs = std::move(songs);
    m_snapshot.fetched_at = fetchedAt;
    m_snapshot.json_bytes = std::move(bytes);
    m_snapshot.version += 1;
}

void Catalog::writeCache(const Json& songs, double fetchedAt) const
{
    // Key order matters: with white space removed, readOwnCache expects "fetched" first and
    // "songs" right after it. Another order still loads, but through the slower general parse.
    std::string text = "{\"fetched\": ";
    text += jsonutil::compact(Json(fetchedAt));
    text += ", \"songs\": ";
    text += jsonutil::spaced(songs);
    text += '}';
    const std::filesystem::path target = cacheFile().toStdU16String();
    const std::filesystem::path temporary =
        QDir(m_settings.cacheDir).filePath("catalog.tmp").toStdU16String();
    const std::string failure = durable_file::replace_synced(target, temporary, text);
    if (!failure.empty()) qCWarning(lcCatalog, "catalog cache write failed: %s", failure.c_str());
}

namespace {

// A cache this program wrote: `{"fetched": <number>, "songs": [...]}`. Its songs are parsed in two
// halves on two threads, and its song text, white space removed, is already the served form, so a
// start costs no serialisation of thousands of records. Nothing when the file has another shape.
struct FastCache
{
    double fetchedAt = 0.0;
    Json songs;            // the records that pass the ban test
    bool allKept = true;   // so `songsText` is the served list as it is
    // Includes both brackets and any banned records, so it may be served only when allKept is
    // true.
    std::string songsText; // compact
};

std::optional<FastCache> readOwnCache(const QByteArray& bytes)
{
    std::vector<std::size_t> songBoundaries;
    int depth = 0;
    const std::string text = jsonutil::withoutWhitespace(
        std::string_view(bytes.constData(), std::size_t(bytes.size())), 2, &songBoundaries, &depth);
    if (depth > jsonutil::MAX_NESTING) return std::nullopt;
    static constexpr std::string_view head = "{\"fetched\":";
    static constexpr std::string_view songsKey = ",\"songs\":[";
    if (!text.starts_with(head) || !text.ends_with("]}")) return std::nullopt;
    const std::size_t keyAt = text.find(songsKey, head.size());
    if (keyAt == std::string::npos) return std::nullopt;
    // The text between the two keys must parse as one number. Another member in between makes this
    // fail, and load_cache falls back to its general parse.
    const auto fetched = jsonutil::parse(std::string_view(text).substr(head.size(), keyAt - head.size()));
    if (!fetched || !fetched->is_number()) return std::nullopt;

    // In {"fetched":12.5,"songs":[{},{}]} the key is found at 15, so open is 24 and close is 30.
    // The middle is 27, exactly where the comma stands, and the halves are 25 to 27 and 28 to 30,
    // ends excluded.
    const std::size_t open = keyAt + songsKey.size() - 1;
    const std::size_t close = text.size() - 2; // the songs' closing bracket
    std::erase_if(songBoundaries, [&](std::size_t at) { return at <= open || at >= close; });
    // The comma nearest the middle splits the list into two halves of whole records.
    const std::size_t middle = (open + close) / 2;
    // With one record or none there is no comma to find, and split stays at close: the first half
    // takes the whole list and the second is empty.
    std::size_t split = close;
    std::size_t distance = std::string::npos;
    for (std::size_t at : songBoundaries) {
        const std::size_t d = at > middle ? at - middle : middle - at;
        if (d < distance) {
            distance = d;
            split = at;
        }
    }
    // Each half is parsed and ban-tested on its own thread; the depth is known to be safe already.
    struct Half
    {
        Json songs = Json::array();
        bool allKept = true;
        // Tells a half that failed to parse from one that is validly empty.
        bool ok = false;
    };
    auto readHalf = [&text](std::size_t from, std::size_t to) {
        Half half;
        std::string array;
        array.reserve(to - from + 2);
        array += '[';
        array.append(text, from, to - from);
        array += ']';
        std::optional<Json> quick = jsonutil::parseQuick(array);
        Json records = quick ? std::move(*quick) : Json::parse(array, nullptr, false);
        if (records.is_discarded() || !records.is_array()) return half;
        half.ok = true;
        for (Json& record : records.get_ref<Json::array_t&>()) {
            if (record.is_object() && !banned(record))
                half.songs.push_back(std::move(record));
            else
                half.allKept = false;
        }
        return half;
    };
    // The lambda reads this function's locals by reference. The future of std::async waits in its
    // destructor, so they outlive the thread even if the first half throws.
    auto secondHalf = std::async(std::launch::async, [&] {
        if (split < close) return readHalf(split + 1, close);
        Half empty;
        empty.ok = true;
        return empty;
    });
    Half first = readHalf(open + 1, split);
    Half second = secondHalf.get();
    if (!first.ok || !second.ok) return std::nullopt;

    FastCache cache{fetched->get<double>(), std::move(first.songs), first.allKept && second.allKept,
                    text.substr(open, close + 1 - open)};
    auto& songs = cache.songs.get_ref<Json::array_t&>();
    auto& rest = second.songs.get_ref<Json::array_t&>();
    songs.insert(songs.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return cache;
}

} // namespace

bool Catalog::load_cache()
{
    QFile file(cacheFile());
    if (!file.exists()) return false;
    auto unreadable = [](const QString& why) {
        qCWarning(lcCatalog, "catalog cache unreadable: %s", qUtf8Printable(why));
        return false;
    };
    if (!file.open(QIODevice::ReadOnly)) return unreadable(file.errorString());
    const QByteArray bytes = file.readAll();

    if (std::optional<FastCache> cache = readOwnCache(bytes)) {
        auto songs = std::make_shared<Json>(std::move(cache->songs));
        // Nothing is published for an empty list; false leaves the snapshot as it was.
        if (songs->empty()) return false;
        const int count = int(songs->size());
        // With nothing dropped, the stored text is reused as served bytes; otherwise the shorter
        // list has to be serialised again.
        if (cache->allKept) {
            std::string served = "{\"fetched\":" + jsonutil::compact(Json(cache->fetchedAt)) +
                                 ",\"count\":" + std::to_string(count) + ",\"songs\":";
            served += cache->songsText;
            served += '}';
            publish(std::move(songs), cache->fetchedAt, QByteArray(served.data(), qsizetype(served.size())));
        } else {
            publish(std::move(songs), cache->fetchedAt);
        }
        qCInfo(lcCatalog, "catalog cache loaded: %d songs (age %.0fs)", count, now() - cache->fetchedAt);
        return true;
    }

    const auto document = jsonutil::parse(bytes);
    if (!document) return unreadable(QStringLiteral("not valid JSON"));
    if (!document->is_object()) return unreadable(QStringLiteral("not a JSON object"));
    const Json* fetched = jsonutil::member(*document, "fetched");
    if (fetched && !fetched->is_null() && !fetched->is_number())
        return unreadable(QStringLiteral("\"fetched\" is not a number"));
    const Json* stored = jsonutil::member(*document, "songs");
    if (stored && !stored->is_null() && !stored->is_array())
        return unreadable(QStringLiteral("\"songs\" is not a list"));

    auto songs = std::make_shared<Json>(Json::array());
    if (stored && stored->is_array())
        for (const Json& record : *stored)
            if (record.is_object() && !banned(record)) songs->push_back(record);
    if (songs->empty()) return false;

    // A missing or null fetch time counts as 0, so the age logged below is then the whole time
    // since the epoch.
    const double fetchedAt = fetched && fetched->is_number() ? fetched->get<double>() : 0.0;
    const int count = int(songs->size());
    publish(std::move(songs), fetchedAt);
    qCInfo(lcCatalog, "catalog cache loaded: %d songs (age %.0fs)", count, now() - fetchedAt);
    return true;
}

CatalogSnapshot Catalog::snapshot() const
{
    std::lock_guard lock(m_lock);
    // Copies two shared handles, so the lock is held briefly and the caller's list stays valid
    // after later publishes.
    return m_snapshot;
}

QByteArray Catalog::servedBytes() const
{
    std::lock_guard lock(m_lock);
    return m_snapshot.json_bytes;
}

int Catalog::songCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_snapshot.songs->size());
}

bool Catalog::beginDetailRefresh(std::int64_t songId)
{
    std::lock_guard lock(m_lock);
    // True for the caller that put the id in, which then owes an endDetailRefresh. A caller that
    // got false must not make that call, or it would release another's claim.
    return m_detailsInRefresh.insert(songId).second;
}

void Catalog::endDetailRefresh(std::int64_t songId)
{
    std::lock_guard lock(m_lock);
    m_detailsInRefresh.erase(songId);
}

QString audio_url(const QString& mediaBase, const Json& path)
{
    const QString text = pathText(path);
    if (text.isEmpty()) return {};
    if (startsWithHttp(text)) return text;
    return mediaBase + QStringLiteral("/songs/") + trimSlashes(text);
}

std::optional<QString> image_url(const QString& mediaBase, const Json& img)
{
    const QString text = pathText(img);
    if (text.isEmpty()) return std::nullopt;
    if (startsWithHttp(text)) return text;
    QString rest = trimSlashes(text);
    // "/covers/a.jpg" becomes "images/covers/a.jpg" under the media host, while
    // "liked-songs/a.jpg" keeps its own folder.
    if (!rest.startsWith(QLatin1String("images/")) && !rest.startsWith(QLatin1String("playlist-covers/")) &&
        !rest.startsWith(QLatin1String("liked-songs/")))
        rest.prepend(QStringLiteral("images/"));
    return mediaBase + '/' + rest;
}

} // namespace catalog
