/*
 * Turns the page's presence text into the activity JSON that Discord shows, and packs and unpacks
 * the binary frames that carry JSON over the pipe. presence_problem repairs and parses the text
 * and hands back the object, build_activity makes an activity from such an object, and
 * with_lyric_line works on a finished activity, relying on its timestamps to tell that the song
 * runs. No state passes between calls.
 */
#include "discord_activity.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace discord_rpc {

namespace {

const QString MIDDLE_DOT = QString(QChar(0x00B7));

// A text member: absent, null or not a text count as "".
QString textOf(const Json& payload, const char* key)
{
    const Json* value = jsonutil::member(payload, key);
    return value && value->is_string() ? jsonutil::toQString(value->get<std::string>()) : QString();
}

// At most `limit` code points of `text`.
QString firstCharacters(const QString& text, int limit)
{
    int characters = 0;
    qsizetype at = 0;
    while (at < text.size() && characters < limit) {
        // A surrogate pair moves two units but counts as one character: with limit 2, "a😀b" stops
        // at unit 3 and keeps "a😀".
        at += (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) ? 2
                                                                                                          : 1;
        ++characters;
    }
    return text.left(at);
}

// Counts by the same pair rule as firstCharacters, so "😀" is 1 although it has two units, and clip
// pads it. An unpaired surrogate also counts as 1.
int characterCount(const QString& text)
{
    int characters = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) ++at;
        ++characters;
    }
    return characters;
}

// dur and pos: numbers, or texts holding a decimal number; missing, null, false, 0 and "" are 0.
// Nothing when the value cannot be read as a number.
std::optional<double> numberOf(const Json* value)
{
    if (!value || value->is_null()) return 0.0;
    if (value->is_boolean()) return value->get<bool>() ? std::nullopt : std::optional<double>(0.0);
    if (value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    const QString text = jsonutil::toQString(value->get<std::string>()).trimmed();
    if (text.isEmpty()) return 0.0;
    // The pattern decides what a number is, since strtod alone would also take "inf", "nan",
    // hexadecimal and the front part of "3:45". "5.", ".5" and "1e3" pass.
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    const double number = std::strtod(text.toLatin1().constData(), nullptr);
    // A well-formed text can still overflow: "1e999" becomes infinity in strtod and is refused
    // here.
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::string clipped(const QString& text)
{
    return clip(text).toStdString();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a \uXXXX escape starting at `at` (the backslash), or -1.
int escapeAt(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

} // namespace

// The length is judged after trimming, so " A " becomes "A ·". Both padded forms have three
// characters, so the final cut touches only texts that were long to begin with.
QString clip(const QString& text)
{
    QString value = text.trimmed();
    const int characters = characterCount(value);
    if (characters == 1)
        value += u' ' + MIDDLE_DOT;
    else if (characters == 0)
        value = MIDDLE_DOT + u' ' + MIDDLE_DOT;
    return firstCharacters(value, CLIP_LIMIT);
}

Json build_activity(const Json& payload, std::int64_t nowMs)
{
    QString title = textOf(payload, "title").trimmed();
    QString artist = textOf(payload, "artist").trimmed();
    QString album = textOf(payload, "album").trimmed();
    const QString image = firstCharacters(textOf(payload, "image"), IMAGE_LIMIT);
    if (title.isEmpty()) title = QStringLiteral("untitled");
    if (artist.isEmpty()) artist = QStringLiteral("zephra");
    if (album.isEmpty()) album = QStringLiteral("sonvey player");

    std::optional<double> duration = numberOf(jsonutil::member(payload, "dur"));
    std::optional<double> position = numberOf(jsonutil::member(payload, "pos"));
    // One unreadable value voids both: with dur "abc" the song counts as not running, even when
    // playing is true.
    if (!duration || !position) duration = position = 0.0;
    // A negative position would put the start later than now.
    if (*position < 0) position = 0.0;
    const Json* playingValue = jsonutil::member(payload, "playing");
    // Only a JSON true counts; 1 or "true" leaves the song paused.
    const bool playing = playingValue && playingValue->is_boolean() && playingValue->get<bool>();
    const bool running = playing && *duration > 0;

    Json activity = Json::object();
    activity["type"] = 2;
    activity["details"] = clipped(title);
    // The prefix is clipped together with the artist, so its 9 characters leave 119 of the 128 for
    // the name.
    activity["state"] = running ? clipped(artist) : clipped(QStringLiteral("paused · ") + artist);
    Json assets = Json::object();
    assets["large_text"] = clipped(album);
    if (image.startsWith(QLatin1String("http"))) assets["large_image"] = image.toStdString();
    if (!running) assets["small_text"] = "paused";
    activity["assets"] = std::move(assets);
    activity["instance"] = false;
    if (running) {
        // Payload times are in seconds, timestamps in milliseconds. With nowMs 1000000, pos 30 and
        // dur 200, start is 970000 and end 1170000.
        const auto start = std::int64_t(double(nowMs) - *position * 1000.0);
        const auto length = std::int64_t(*duration * 1000.0);
        activity["timestamps"] = {{"start", start}, {"end", start + length}};
    }
    return activity;
}

// build_activity writes timestamps only for a running song, so their presence stands for "running"
// here and the playing member isn't read again.
Json with_lyric_line(Json activity, const Json& payload)
{
    const Json* line = jsonutil::member(payload, "line");
    if (!line || !line->is_string() || !activity.contains("timestamps")) return activity;
    const QString text = jsonutil::toQString(line->get<std::string>()).trimmed();
    if (!text.isEmpty()) activity["state"] = clipped(text);
    return activity;
}

Json build_activity(const Json& payload)
{
    return build_activity(payload, QDateTime::currentMSecsSinceEpoch());
}

// `parsed` may be null and is written only on success. dur, pos and playing aren't checked,
// because build_activity copes with other types there.
std::optional<std::string> presence_problem(std::string_view text, Json* parsed)
{
    const std::string repaired = repair_lone_surrogates(text);
    jsonutil::Parsed checked = jsonutil::parseChecked(repaired);
    if (!checked.value) return checked.error.empty() ? std::string("not valid JSON") : checked.error;
    if (!checked.value->is_object()) return std::string("not a JSON object");
    for (const char* key : {"title", "artist", "album", "image"}) {
        const Json* value = jsonutil::member(*checked.value, key);
        if (value && !value->is_string()) return std::string(key) + " is not a text";

    }
    if (parsed) *parsed = std::move(*checked.value);
    return std::nullopt;
}

// One pass that tracks whether it is inside a string, since escapes matter only there. Malformed
// JSON passes through for the parser to report. Each replacement is as long as the escape it
// replaces, so the output has the length of the input.
std::string repair_lone_surrogates(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (!inString) {
            if (c == '"') inString = true;
            out += c;
            ++at;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            ++at;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++at;
            continue;
        }
        const int unit = escapeAt(text, at);
        if (unit < 0) {
            // Any other escape: copy the backslash and the escaped character together.
            out.append(text.substr(at, std::min<std::size_t>(2, text.size() - at)));
            // May step one past the end when the text stops at a backslash; the loop condition
            // then ends the pass.
            at += 2;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapeAt(text, at + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text.substr(at, 12));
                at += 12;
                continue;
            }
            out += "\\ufffd";
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\ufffd";
        } else {
            out.append(text.substr(at, 6));
        }
        at += 6;
    }
    return out;
}

// The replace handler turns bytes that aren't UTF-8 into U+FFFD; the default handler would make
// dump throw.
std::string encode_frame(std::uint32_t op, const Json& body)
{
    return encode_raw_frame(op, body.dump(-1, ' ', true, Json::error_handler_t::replace));
}

// Shifting out the bytes gives the same order on any host. Opcode 1 with a 300-byte body starts 01
// 00 00 00 2C 01 00 00.
std::string encode_raw_frame(std::uint32_t op, std::string_view body)
{
    const auto length = std::uint32_t(body.size());
    std::string frame;
    frame.reserve(HEADER_BYTES + body.size());
    for (std::uint32_t value : {op, length})
        for (int shift = 0; shift < 32; shift += 8)
            frame += char((value >> shift) & 0xFF);
    frame += body;
    return frame;
}

// Reads each word from its highest byte down, so 2C 01 00 00 gives 300. The cast to an unsigned
// byte matters where char is signed: 0xFF would otherwise spread ones over the upper bits.
std::pair<std::uint32_t, std::uint32_t> decode_header(const char* header)
{
    auto word = [header](int offset) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | std::uint8_t(header[offset + i]);
        return value;
    };
    return {word(0), word(4)};
}

// The result is an object in every case, so callers can look up members without checking for a
// parse failure.
Json decode_body(std::string_view body)
{
    if (body.empty()) return Json::object();
    std::optional<Json> parsed = jsonutil::parse(body);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

} // namespace discord_rpc
