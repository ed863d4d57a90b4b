/*
 * Builds the per-song lyrics file, the LRC text and the index from JSON records and turns them
 * into bytes. A service row supplies id, title, author, era and duration, the detail record the
 * lyrics themselves; index_entry then reads the finished lyrics file object instead of the row.
 * Missing members get defaults on the way, and line ends are converted last, on the encoded bytes.
 */
#include "lyrics_format.h"

#include <QRegularExpression>
#include <QStringList>

namespace lyrics {

namespace {

// A value turned into text: missing and null give "", texts themselves, anything else its JSON.
QString asText(const Json* value)
{
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return jsonutil::toQString(value->get_ref<const std::string&>());
    return jsonutil::toQString(jsonutil::compact(*value));
}

QString titleOf(const Json& row)
{
    return asText(jsonutil::member(row, "title")).trimmed();
}

QString authorOf(const Json& row)
{
    const QString author = asText(jsonutil::member(row, "author")).trimmed();
    // A missing, null or blank author gets the default, so the result is never empty.
    return author.isEmpty() ? QString::fromLatin1(DEFAULT_AUTHOR) : author;
}

qint64 wholeOf(const Json& object, std::string_view key)
{
    const Json* value = jsonutil::member(object, key);
    // A missing member and a value without a whole number both give 0, which callers can't tell
    // from a real 0.
    return value ? jsonutil::toInt(*value).value_or(0) : 0;
}

Json valueOr(const Json& object, std::string_view key, Json fallback)
{
    const Json* value = jsonutil::member(object, key);
    // The fallback is for a missing member only; a value that is found is copied whatever its
    // type.
    return value ? *value : fallback;
}

} // namespace

QString lyrics_file_name(qint64 songId)
{
    return QString::number(songId) + QLatin1String(".json");
}

QString lrc_file_name(qint64 songId)
{
    return QString::number(songId) + QLatin1String(".lrc");
}

bool isLyricsFileName(const QString& fileName)
{
    // The anchors tie the match to the whole name; a `$` would also accept a line break after
    // ".json".
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]+\\.json\\z"));
    return pattern.match(fileName).hasMatch();
}

Json lyrics_file(const Json& row, const Json& detail, qint64 savedSecs)
{
    Json file = Json::object();
    // A member the record lacks is written as null, so the file has the same keys for every song.
    for (const std::string_view key : KEEP)
        file[std::string(key)] = valueOr(detail, key, nullptr);
    file["id"] = wholeOf(row, "id");
    file["title"] = jsonutil::toStd(titleOf(row));
    file["author"] = jsonutil::toStd(authorOf(row));
    const Json* era = jsonutil::member(row, "era");
    file["era"] = jsonutil::isEmpty(era) ? Json(nullptr) : *era;
    file["dur"] = wholeOf(row, "duration_seconds");
    file["saved"] = savedSecs;
    return file;
}

QString _lrc_text(const Json& row, const Json& detail)
{
    QStringList lines;
    lines << QStringLiteral("[id:%1]").arg(wholeOf(row, "id"));
    lines << QStringLiteral("[ti:%1]").arg(titleOf(row));
    lines << QStringLiteral("[ar:%1]").arg(authorOf(row));
    const Json* era = jsonutil::member(row, "era");
    if (!jsonutil::isEmpty(era)) lines << QStringLiteral("[al:%1]").arg(asText(era).trimmed());
    // A negative duration is a service slip; "[length:-1:55]" would only confuse players.
    const qint64 duration = wholeOf(row, "duration_seconds");
    // 125 seconds give [length:02:05]. Minutes don't carry into hours: 3725 seconds give
    // [length:62:05].
    if (duration > 0)
        lines << QStringLiteral("[length:%1:%2]")
                     .arg(duration / 60, 2, 10, QLatin1Char('0'))
                     .arg(duration % 60, 2, 10, QLatin1Char('0'));
    const qint64 offset = wholeOf(detail, "offsetMs");
    if (offset != 0) lines << QStringLiteral("[offset:%1]").arg(offset);
    lines << QStringLiteral("[re:sonvey player]");
    return lines.join(QLatin1Char('\n')) + QLatin1String("\n\n") +
           asText(jsonutil::member(detail, "lyrics")).trimmed() + QLatin1Char('\n');
}

Json index_entry(const Json& lyricsFile)
{
    // An empty list, or a value that is no list, counts as having no word timings.
    const Json* words = jsonutil::member(lyricsFile, "words");
    return Json{{"t", valueOr(lyricsFile, "title", "")},
                {"a", valueOr(lyricsFile, "author", "")},
                {"e", valueOr(lyricsFile, "era", nullptr)},
                {"d", valueOr(lyricsFile, "dur", 0)},
                {"w", words != nullptr && words->is_array() && !words->empty()}};
}

Json index_object(qint64 syncedSecs, Json songs)
{
    // Counted first, because the next statement moves songs away.
    const auto count = qint64(songs.size());
    return Json{{"synced", syncedSecs}, {"count", count}, {"songs", std::move(songs)}};
}

void removeBanned(Json& index, const BanTest& banned)
{
    // Calling an empty std::function throws, so no test means nothing is banned.
    if (!banned || !index.is_object()) return;
    auto songs = index.find("songs");
    if (songs == index.end() || !songs->is_object()) return;
    for (auto it = songs->begin(); it != songs->end();) {
        const Json record = {{"title", jsonutil::toStd(asText(jsonutil::member(it.value(), "t")))}};
        // erase returns the entry after the removed one; stepping on as well would leave that
        // entry untested.
        it = banned(record) ? songs->erase(it) : std::next(it);
    }
}

QByteArray toTextMode(QByteArray lfText, LineEnd lineEnd)
{
    // The input must hold bare LF breaks: a CRLF already there would get a second carriage return.
    if (lineEnd == LineEnd::CrLf) lfText.replace("\n", "\r\n");
    return lfText;
}

QByteArray lyrics_file_bytes(const Json& lyricsFile)
{
    return jsonutil::toBytes(jsonutil::compact(lyricsFile));
}

QByteArray lrc_file_bytes(const QString& lrcText, LineEnd lineEnd)
{
    return toTextMode(lrcText.toUtf8(), lineEnd);
}

QByteArray index_file_bytes(const Json& index, LineEnd lineEnd)
{
    return toTextMode(jsonutil::toBytes(jsonutil::unindented(index)), lineEnd);
}

} // namespace lyrics
