/*
 * Turns music files into the song records the page shows and keeps the list in an index file. A
 * path yields an id through local_id, song_record joins it with the file's facts and tags, and
 * sorted_order ranks finished records by reading their members back. index_bytes and load_index
 * convert the list to and from its stored form. The functions share no state; LocalTimes alone
 * carries some between calls, a table of UTC offsets.
 */
#include "local_music.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <zlib.h>

namespace localfiles {

namespace {

// The result includes the dot, as the entries of AUDIO_EXT do: "Song.MP3" gives ".mp3". A dot
// before the last separator belongs to a folder, so "a.b/song" (dot at 1, slash at 3) gives
// nothing. Both separators count on every platform.
QString lowerExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    if (dot < 0 || dot < slash) return {};
    return fileName.mid(dot).toLower();
}

// A tag of blanks counts as missing, so the fallback is used for it too.
QString trimmedOr(const std::optional<QString>& value, const QString& fallback)
{
    const QString text = value ? value->trimmed() : QString();
    return text.isEmpty() ? fallback.trimmed() : text;
}

// Lowered as Unicode text, since lowering the UTF-8 bytes one by one would miss letters outside
// ASCII.
std::string lowerText(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()).toLower().toStdString()
                             : std::string();
}

// Wide names (Windows) always convert; byte names are UTF-8 by convention but need not be.
[[maybe_unused]] std::optional<QString> nativeText(const std::wstring& name)
{
    return QString::fromStdWString(name);
}

// path_text picks the overload by the platform's native string type, so a build calls just one of
// the two.
[[maybe_unused]] std::optional<QString> nativeText(const std::string& bytes)
{
    // Stateless makes a sequence cut off at the end an error at once, instead of being held back
    // for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must be QString, not auto: decode returns a lazy object, and hasError means
    // something only after the conversion has run.
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

bool is_audio_file(const QString& fileName)
{
    const std::string extension = lowerExtension(fileName).toStdString();
    return std::find(AUDIO_EXT.begin(), AUDIO_EXT.end(), extension) != AUDIO_EXT.end();
}

std::optional<QString> path_text(const std::filesystem::path& path)
{
    return nativeText(path.native());
}

std::filesystem::path to_path(const QString& text)
{
    return std::filesystem::path(text.toStdU16String());
}

QByteArray mime_for(const QString& path)
{
    static const std::pair<const char*, const char*> table[] = {
        {".mp3", "audio/mpeg"}, {".wav", "audio/wav"},   {".flac", "audio/flac"},
        {".m4a", "audio/mp4"},  {".opus", "audio/ogg"},  {".ogg", "audio/ogg"},
        {".aac", "audio/aac"},  {".aiff", "audio/aiff"}, {".aif", "audio/aiff"}};
    const QString extension = lowerExtension(path);
    for (const auto& [suffix, mime] : table)
        if (extension == QLatin1String(suffix)) return mime;
    return "application/octet-stream";
}

// The CRC-32 of the lower-cased path, folded into -1999999999 to -1, which fits 32 bits. A CRC of
// 4000000005 leaves 5 and gives -5; 4000000000 leaves 0, which becomes -1 because an id must be
// below zero. Changing any step gives the same file a new id, while stored records and cover names
// go by the old one.
qint64 local_id(const QString& path)
{
    const QByteArray bytes = path.toLower().toUtf8();
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    const qint64 rest = qint64(crc % 2000000000UL);
    return -(rest == 0 ? 1 : rest);
}

// The sign is dropped for the file name: id -42 gives localart/42.jpg.
QString art_path(const QString& cacheDir, qint64 id)
{
    return QDir(cacheDir).filePath(QStringLiteral("%1/%2.jpg").arg(QLatin1String(ART_DIR)).arg(qAbs(id)));
}

std::optional<qint64> track_number(const QString& value)
{
    const QString number = value.section(QLatin1Char('/'), 0, 0);
    // Eighteen digits always fit a qint64, so the conversion below cannot overflow. "/12" has an
    // empty first part and gives nothing.
    if (number.isEmpty() || number.size() > 18) return std::nullopt;
    for (const QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    return number.toLongLong();
}

std::string created_text(const QDateTime& modified)
{
    return modified.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

std::string LocalTimes::text(const QDateTime& modified)
{
    constexpr qint64 QUARTER = 15 * 60;
    const qint64 seconds = modified.toSecsSinceEpoch();
    // Rounds down for times before 1970 too, where plain division rounds towards zero: -1 becomes
    // -900 / 900 = -1, not 0.
    const qint64 quarter = (seconds >= 0 ? seconds : seconds - (QUARTER - 1)) / QUARTER;
    auto found = offsets.find(quarter);
    if (found == offsets.end()) {
        const auto offsetAt = [](qint64 at) {
            return QDateTime::fromSecsSinceEpoch(at, Qt::UTC).toLocalTime().offsetFromUtc();
        };
        // Compares the first and last second of the quarter. If the offsets differ, the empty
        // value is stored, so later times in that quarter go straight to created_text.
        const int first = offsetAt(quarter * QUARTER);
        const int last = offsetAt(quarter * QUARTER + QUARTER - 1);
        found = offsets.emplace(quarter, first == last ? std::optional<int>(first) : std::nullopt).first;
    }
    if (!found->second) return created_text(modified);
    // Shifts the UTC clock by the offset so that its fields read as local time: 23:50 with 3600
    // seconds prints 00:50 of the next day. The format shows no zone, so the text matches
    // created_text.
    return modified.toUTC()
        .addSecs(*found->second)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        .toStdString();
}

Json song_record(qint64 id, const FileFacts& facts, const FileTags& tags)
{
    // Backslashes are turned so that QFileInfo finds the file name in either path style. Only the
    // last suffix is cut: "C:\Music\01. Intro.mp3" gives "01. Intro", the title when the tag is
    // missing or blank.
    const QString stem =
        QFileInfo(QString(facts.path).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName();
    const QString album = tags.album ? tags.album->trimmed() : QString();
    const std::optional<qint64> track = tags.trackNumber ? track_number(*tags.trackNumber) : std::nullopt;
    const int duration = tags.durationSeconds;

    Json record = Json::object();
    // Room for all 33 members up front: growing member by member moved every earlier member again.
    record.get_ref<Json::object_t&>().reserve(33);
    record["id"] = id;
    record["local"] = true;
    record["title"] = trimmedOr(tags.title, stem).toStdString();
    record["author"] = trimmedOr(tags.artist, QStringLiteral("unknown artist")).toStdString();
    record["path"] = facts.path.toStdString();
    record["nativeUrl"] = facts.nativeUrl.toStdString();
    record["img"] = nullptr;
    record["localArt"] = facts.hasArt;
    record["dur"] = duration;
    // Minutes are not split into hours: 245 seconds give "4:05" and 3725 give "62:05". An unknown
    // length of 0 gives null here, while "dur" stays 0.
    record["len"] = duration > 0 ? Json(QStringLiteral("%1:%2")
                                            .arg(duration / 60)
                                            .arg(duration % 60, 2, 10, QLatin1Char('0'))
                                            .toStdString())
                                 : Json(nullptr);
    record["cat"] = "local";
    record["era"] = album.isEmpty() ? Json(nullptr) : Json(album.toStdString());
    record["created"] = facts.created;
    record["plays"] = 0;
    for (const char* key : {"prod", "eng", "loc", "rec", "rel", "prev", "leaked", "leakType", "up"})
        record[key] = nullptr;
    record["src"] = "local";
    record["alt"] = Json::array();
    record["disp"] = nullptr;
    record["sub"] = nullptr;
    record["lyr"] = false;
    record["wt"] = false;
    record["est"] = false;
    record["size"] = facts.size;
    record["track"] = track ? Json(*track) : Json(nullptr);
    record["folder"] = facts.folder.toStdString();
    return record;
}

// The keys are built once up front, as lowering text inside the comparison would repeat it for
// every pair. A record without an album sorts first, and one without a track number ranks as track
// 0, before track 1. A result of {2, 0, 1} means the third record comes first.
std::vector<std::size_t> sorted_order(const std::vector<const Json*>& records)
{
    struct Key
    {
        std::string album;
        qint64 track;
        std::string title;
    };
    std::vector<Key> keys;
    keys.reserve(records.size());
    for (const Json* record : records) {
        const Json* track = jsonutil::member(*record, "track");
        const Json* era = jsonutil::member(*record, "era");
        const Json* title = jsonutil::member(*record, "title");
        keys.push_back({era ? lowerText(*era) : std::string(),
                        track ? jsonutil::toInt(*track).value_or(0) : 0,
                        title ? lowerText(*title) : std::string()});
    }
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
        return std::tie(keys[a].album, keys[a].track, keys[a].title) <
               std::tie(keys[b].album, keys[b].track, keys[b].title);
    });
    return order;
}

Json load_index(const QString& cacheDir)
{
    QFile file(QDir(cacheDir).filePath(QLatin1String(INDEX_FILE)));
    if (!file.open(QIODevice::ReadOnly)) return Json::array();
    const std::optional<Json> parsed = jsonutil::parse(file.readAll());
    if (!parsed || !parsed->is_array()) return Json::array();
    // A hand-edited entry without a usable id could never be served; leave it out.
    Json records = Json::array();
    for (const Json& record : *parsed) {
        // The id must be an integer below zero, as local_id makes them: -7 stays, while 7, 0, -7.5
        // and "-7" are left out. A bad entry costs only itself, not the list.
        const Json* id = jsonutil::member(record, "id");
        const std::optional<std::int64_t> value =
            id && id->is_number_integer() ? jsonutil::toInt(*id) : std::nullopt;
        if (record.is_object() && value && *value < 0) records.push_back(record);
    }
    return records;
}

// Writes the list in the order given, so a caller that wants it sorted applies sorted_order first.
QByteArray index_bytes(const Json& records)
{
    return jsonutil::toBytes(jsonutil::spaced(records));
}

} // namespace localfiles
