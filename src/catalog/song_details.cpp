/*
 * Answers with the full record of one song, taken from its cache file, from the service, or pieced
 * together offline from the song list and the saved lyrics. A cached record is returned at once,
 * however old; an old one also queues a background refresh, which calls detail again with `force`
 * and rewrites the file. Saved lyrics are laid over the record after it has been cached, so the
 * file keeps what the service sent. Catalog provides the clock, the requests, the api-down window
 * and the set that stops two background refreshes of one song.
 */
#include "durable_file.h"
#include "logging.h"
#include "lyrics_format.h"
#include "lyrics_store.h"
#include "platform.h"
#include "song_details.h"
#include "text_clean.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace catalog {

namespace {

using jsonutil::firstNonEmpty;
using jsonutil::isEmpty;
using jsonutil::member;

std::int64_t wholeNumber(const Json* value)
{
    // This test has to come first and hold for a null pointer, which the next line would
    // dereference. Values that don't convert give 0 as well.
    if (isEmpty(value)) return 0;
    return jsonutil::toInt(*value).value_or(0);
}

Json cleanedText(const Json* value)
{
    return value != nullptr ? clean_text(*value) : Json();
}

Json cleanedDate(const Json* value)
{
    return value != nullptr ? clean_date(*value) : Json();
}

Json unlessEmpty(const Json* value)
{
    return isEmpty(value) ? Json(nullptr) : *value;
}

// Line breaks as LF, trimmed; null when nothing is left or the value isn't a text.
Json detailLyrics(const Json* value)
{
    if (value == nullptr || !value->is_string()) return nullptr;
    const std::string& raw = value->get_ref<const std::string&>();
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            text += '\n';
            // Skips the LF of a CR LF pair, which would otherwise count twice: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            text += raw[i];
        }
    }
    const std::string_view kept = trimmed(text);
    return kept.empty() ? Json(nullptr) : Json(std::string(kept));
}

// A finite number, or a text that reads as one ("12.5", " 3e1 "). Flags are not numbers.
std::optional<double> readNumber(const Json* value)
{
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? std::optional(number) : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    std::string_view text = trimmed(value->get_ref<const std::string&>());
    // from_chars accepts neither a leading plus nor leading white space, so both are removed
    // beforehand.
    if (text.starts_with('+')) text.remove_prefix(1);
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end test refuses trailing text such as "12.5s". The finite test is needed because
    // from_chars also reads "inf" and "nan".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::string wordText(const Json* value)
{
    // A word without text stays in the list with an empty one, so its timing isn't lost; a number
    // such as 5 becomes "5".
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return jsonutil::compact(*value);
}

// The lyrics members as the lyrics file has them, a member it lacks as null.
void takeSavedLyrics(Json& record, const Json& saved)
{
    // Keys the file lacks are overwritten too, so the service's timing can't remain beside a saved
    // text it doesn't belong to.
    for (std::string_view key : lyrics::KEEP) {
        const Json* value = member(saved, key);
        record[std::string(key)] = value != nullptr ? *value : Json(nullptr);
    }
    // Set after the cache file is written, so the mark shows where this answer's lyrics came from
    // and isn't stored with the record.
    record["lyricsFrom"] = "saved";
}

std::string answerRowsFailure()
{
    return "catalog service answered with something other than a list of rows";
}

} // namespace

Json detail_words(const Json& sourceMetadata)
{
    const Json* timing = member(sourceMetadata, "lyricsWordTiming");
    // An empty value under the first name is enough to try the older one, unlike in
    // detail_offset_ms, where a null that is present decides.
    if (isEmpty(timing)) timing = member(sourceMetadata, "lyrics_word_timing");
    const Json* items = timing != nullptr ? member(*timing, "words") : nullptr;
    if (items == nullptr || !items->is_array()) return nullptr;

    Json words = Json::array();
    for (const Json& item : *items) {
        const std::optional<double> start = readNumber(member(item, "start"));
        const std::optional<double> end = readNumber(member(item, "end"));
        // An entry without two readable times is left out and the others stay.
        // {"start":"1.234","end":2.5,"text":"hey"} gives [1.23, 2.5, "hey"].
        if (!start || !end) continue;
        words.push_back(Json::array({jsonutil::roundHalfEven(*start, 2), jsonutil::roundHalfEven(*end, 2),
                                     wordText(member(item, "text"))}));
    }
    // Null rather than an empty array, so that "no word timing" has one form whether the list was
    // missing or had no usable entry.
    return words.empty() ? Json(nullptr) : words;
}

std::int64_t detail_offset_ms(const Json& sourceMetadata)
{
    // A null under the newer name is the service saying "no offset": it is not a reason to look
    // at the older name.
    const Json* offset = member(sourceMetadata, "lyricsTimingOffsetMs");
    if (offset == nullptr) offset = member(sourceMetadata, "lyrics_timing_offset_ms");
    // Unlike the word times, an offset written as text isn't read: "120" gives 0.
    if (offset == nullptr || !offset->is_number()) return 0;
    return jsonutil::toInt(*offset).value_or(0);
}

std::optional<Json> parse_detail_cache(const QByteArray& bytes)
{
    std::optional<Json> record = jsonutil::parse(bytes);
    // Valid JSON that isn't an object counts as no cache, so a damaged file leads to a new request
    // instead of an error.
    if (!record || !record->is_object()) return std::nullopt;
    return record;
}

Json normalize_detail(const Json& row)
{
    const auto column = [&row](std::string_view key) { return member(row, key); };
    const Json* metadata = column("source_metadata");
    // Lets `sm` refer to an object in every case, so the lookups below simply find nothing when
    // the metadata is missing or has another type. It is static because `sm` holds only a
    // reference.
    static const Json noMetadata = Json::object();
    const Json& sm = metadata != nullptr && metadata->is_object() ? *metadata : noMetadata;
    const auto meta = [&sm](std::string_view key) { return member(sm, key); };

    Json uploadedBy = cleanedText(column("uploaded_by"));
    // The column wins; the metadata is consulted only when cleaning leaves nothing of it.
    if (uploadedBy.is_null()) uploadedBy = cleanedText(meta("uploadedBy"));
    const std::string* created = column("created_at") != nullptr && column("created_at")->is_string()
                                     ? &column("created_at")->get_ref<const std::string&>()
                                     : nullptr;

    // offline_detail builds a record with many of the same keys, so a key renamed here has to be
    // renamed there as well, and cache files already written keep the old name until they are
    // refreshed.
    Json record = Json::object();
    record["id"] = wholeNumber(column("id"));
    record["lyrics"] = detailLyrics(column("lyrics"));
    record["words"] = detail_words(sm);
    record["offsetMs"] = detail_offset_ms(sm);
    // Becomes a plain flag: whatever non-empty value stands under either name gives true, and the
    // value itself is dropped.
    record["estimated"] =
        !firstNonEmpty({meta("lyricsTimingEstimated"), meta("lyrics_timing_estimated")}).is_null();
    record["startSec"] = firstNonEmpty({meta("lyricsStartTimeSeconds"), meta("firstTimedLyricSeconds")});
    record["lyricsSource"] = firstNonEmpty({meta("lyricsSource"), meta("lyrics_source")});
    record["layoutSource"] = firstNonEmpty({meta("lyricsLayoutSource"), meta("lyrics_layout_source")});
    record["alt"] =
        _first_list({meta("alternateTitles"), meta("alternativeTitles"), meta("alternate_titles"),
                     meta("alternative_titles"), meta("alternateTitle"), meta("alternate_title")});
    record["disp"] =
        firstNonEmpty({meta("displayCategory"), meta("display_category"), meta("subcategoryLabel")});
    record["sub"] = firstNonEmpty({meta("subcategory"), meta("subCategory"), meta("sub_category")});
    record["prod"] = cleanedText(column("producers"));
    record["eng"] = cleanedText(column("engineers"));
    record["loc"] = cleanedText(column("recording_locations"));
    record["rec"] = cleanedDate(column("record_dates"));
    record["rel"] = cleanedDate(column("release_date"));
    record["prev"] = cleanedDate(column("preview_date"));
    record["leaked"] = cleanedDate(column("date_leaked"));
    record["leakType"] = cleanedText(column("leak_type"));
    record["up"] = std::move(uploadedBy);
    record["src"] = unlessEmpty(column("source"));
    record["plays"] = wholeNumber(column("weekly_plays"));
    record["created"] = created != nullptr ? Json(*created) : Json(nullptr);
    record["bitrate"] = firstNonEmpty({meta("bitrate"), meta("audioBitrate")});
    record["instrumental"] =
        firstNonEmpty({meta("instrumentals"), meta("instrumental"), meta("instrumental_names")});
    record["originalName"] = firstNonEmpty({meta("originalSongName"), meta("originalFileName")});
    record["editedBy"] = unlessEmpty(meta("editedBy"));
    return record;
}

SongDetails::SongDetails(Catalog& catalog, QString detailsDir, const LyricsStore& lyrics)
    : m_catalog(catalog), m_detailsDir(std::move(detailsDir)), m_lyrics(lyrics)
{
    // Bounds the background requests running at once; opening many old songs in a row queues the
    // rest.
    m_refreshPool.setMaxThreadCount(REFRESH_THREADS);
    m_refreshPool.setObjectName(QStringLiteral("detail-refresh"));
}

SongDetails::~SongDetails()
{
    // Queued refreshes hold `this`, so they must finish before any member is destroyed.
    waitForRefreshes();
}

QString SongDetails::cacheFile(std::int64_t songId) const
{
    return QDir(m_detailsDir).filePath(QString::number(songId) + QStringLiteral(".json"));
}

std::optional<SongDetails::CachedDetail> SongDetails::readCache(std::int64_t songId) const
{
    QFile file(cacheFile(songId));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    const QDateTime modified = QFileInfo(file).lastModified();
    file.close();
    std::optional<Json> record = parse_detail_cache(bytes);
    if (!record) return std::nullopt;
    // The file's modification time serves as the fetch time, so touching or copying the file
    // changes its age. Both sides are seconds since the epoch: a clock at 5000 and a file changed
    // at 4,000,000 ms give an age of 1000.
    const double age = m_catalog.now() - double(modified.toMSecsSinceEpoch()) / 1000.0;
    return CachedDetail{std::move(*record), age};
}

void SongDetails::writeCache(std::int64_t songId, const Json& record) const
{
    // Each writer has a temporary name of its own and renames it over the file, so two refreshes of
    // one song never mix their bytes and a reader never meets half a file.
    static std::atomic<unsigned> writes{0};
    // For song 42, process 1234 and the first write, the name is "42.json.1234-0.tmp". The process
    // id keeps two running programs apart, the counter two threads.
    const QString temporaryName = QStringLiteral("%1.json.%2-%3.tmp")
                                      .arg(songId)
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(writes.fetch_add(1));
    const std::filesystem::path temporary = QDir(m_detailsDir).filePath(temporaryName).toStdU16String();
    const std::filesystem::path target = cacheFile(songId).toStdU16String();
    const std::string failure = durable_file::replace_synced(target, temporary, jsonutil::spaced(record));
    // The record is answered all the same; the next opening of the song simply asks again.
    if (!failure.empty())
        qCDebug(lcCatalog, "detail cache write for %lld failed: %s", static_cast<long long>(songId),
                failure.c_str());
}

Json SongDetails::fetchRows(std::int64_t songId)
{
    const QString query = QStringLiteral("select=") + QLatin1String(DETAIL_SELECT) +
                          QStringLiteral("&id=eq.") + QString::number(songId) + QStringLiteral("&limit=1");
    const http::Response response = m_catalog._get(query, {}, DETAIL_CONNECT_TIMEOUT, DETAIL_READ_TIMEOUT);
    std::optional<Json> rows = jsonutil::parse(response.body);
    // An empty list passes: it means that the song doesn't exist, which detail reports itself.
    if (!rows || !rows->is_array()) throw std::runtime_error(answerRowsFailure());
    return std::move(*rows);
}

Json SongDetails::detail(std::int64_t songId, bool force)
{
    if (!force) {
        if (std::optional<CachedDetail> cached = readCache(songId)) {
            // The old record is still returned below without waiting. While the service is known
            // to be down no refresh is queued, as it would most likely fail too.
            if (cached->age > DETAIL_TTL && !m_catalog.api_down()) _refresh_detail_later(songId);
            return _with_saved_lyrics(std::move(cached->record), songId);
        }
        // Reached only without a usable cache file. If there is nothing to show offline either,
        // the request is tried in spite of the window.
        if (m_catalog.api_down()) {
            Json offline = offline_detail(songId);
            if (!offline.is_null()) return offline;
        }
    }

    Json rows;
    try {
        rows = fetchRows(songId);
    } catch (const std::exception& failure) {
        // Matters mostly for forced calls, which skipped the cache above: a failed request then
        // still answers with the stored record, whatever its age.
        if (std::optional<CachedDetail> cached = readCache(songId))
            return _with_saved_lyrics(std::move(cached->record), songId);
        Json offline = offline_detail(songId);
        // Passes on the request's own error when there is nothing at all to show.
        if (offline.is_null()) throw;
        qCInfo(lcCatalog, "detail %lld served offline (%s)", static_cast<long long>(songId), failure.what());
        return offline;
    }
    // Outside the try block on purpose of order: an answer without rows is a definite "not found"
    // and must not be covered by a cached or offline record. It also guards front() below.
    if (rows.empty()) throw std::runtime_error("song " + std::to_string(songId) + " not found");

    Json record = normalize_detail(rows.front());
    // Has to come before the saved lyrics are laid over, or they would stay in the cache after the
    // lyrics file changed.
    writeCache(songId, record);
    return _with_saved_lyrics(std::move(record), songId);
}

Json SongDetails::offline_detail(std::int64_t songId) const
{
    const Json saved = m_lyrics.get(songId);
    // Kept in a local because `song` points into its list; a refresh that publishes meanwhile
    // replaces the catalog's list but can't free this one.
    const CatalogSnapshot snapshot = m_catalog.snapshot();
    const Json* song = nullptr;
    for (const Json& record : *snapshot.songs) {
        const Json* id = member(record, "id");
        // toInt gives an optional, and an empty one equals no id, so records with an unreadable id
        // are passed over.
        if (id != nullptr && jsonutil::toInt(*id) == songId) {
            song = &record;
            break;
        }
    }
    // Null tells detail that nothing is known of the song, and it then asks the service or
    // rethrows the failure.
    if (song == nullptr && !saved.is_object()) return nullptr;

    Json record = Json::object();
    record["id"] = songId;
    record["lyrics"] = nullptr;
    record["words"] = nullptr;
    record["offsetMs"] = 0;
    record["estimated"] = false;
    record["startSec"] = nullptr;
    record["lyricsSource"] = nullptr;
    record["layoutSource"] = nullptr;
    record["offline"] = true;
    if (song != nullptr)
        for (const char* key : {"alt", "disp", "sub", "prod", "eng", "loc", "rec", "rel", "prev", "leaked",
                                "leakType", "up", "src", "plays", "created"}) {
            const Json* value = member(*song, key);
            record[key] = value != nullptr ? *value : Json(nullptr);
        }
    // Offline, any lyrics file is better than none, even one whose text is empty.
    if (saved.is_object()) takeSavedLyrics(record, saved);
    return record;
}

Json SongDetails::_with_saved_lyrics(Json record, std::int64_t songId) const
{
    const Json saved = m_lyrics.get(songId);
    // Here a saved file with empty lyrics is ignored, so it can't hide the text the service sent.
    if (saved.is_object() && !isEmpty(member(saved, "lyrics"))) takeSavedLyrics(record, saved);
    return record;
}

void SongDetails::_refresh_detail_later(std::int64_t songId)
{
    // Claims the song, so opening it repeatedly queues one refresh. The claim is given back by
    // LeaveSet in refreshInBackground, once the task has run.
    if (!m_catalog.beginDetailRefresh(songId)) return;
    const QString name = QStringLiteral("detail-%1").arg(songId);
    m_refreshPool.start([this, songId, name] {
        platform::nameCurrentThread(name.toStdString());
        logging::runGuarded(name, [this, songId] { refreshInBackground(songId); });
    });
}

void SongDetails::refreshInBackground(std::int64_t songId)
{
    // Gives the claim back on success and failure alike; a claim left behind would stop background
    // refreshes of this song for the catalog's lifetime.
    struct LeaveSet
    {
        Catalog& catalog;
        std::int64_t songId;
        ~LeaveSet() { catalog.endDetailRefresh(songId); }
    } leaveSet{m_catalog, songId};
    try {
        // With `force` the old file isn't answered first, which would only try to queue another
        // refresh. The returned record is dropped: the rewritten file is the result, and the next
        // opening reads it.
        detail(songId, true);
    } catch (const std::exception& failure) {
        qCDebug(lcCatalog, "background detail refresh %lld failed: %s", static_cast<long long>(songId),
                failure.what());
    }
}

void SongDetails::waitForRefreshes()
{
    m_refreshPool.waitForDone();
}

} // namespace catalog
