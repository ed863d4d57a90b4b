/*
 * Turns a lyrics record into LRC, TTML or plain text, and recognises the LRC and TTML files it
 * wrote earlier. The three writers start from layout_lyrics and walk its lines; the timed ones
 * pass each time through audio_time before formatting it. The heads written by lrcHead and
 * ttmlMarker are also what is_our_lrc and is_our_ttml look for, so a change to either head makes
 * files already on disk count as foreign. Nothing is kept between calls.
 */
#include "lyrics_export.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lyrics {

namespace {

constexpr char GENERATOR[] = "sonvey player";
// A line-timed line without a following one lasts this long in TTML, when the song's length is unknown.
constexpr double LAST_LINE_SECONDS = 5.0;

// Missing, non-string and blank values all end as the fallback, because the text is trimmed before
// it is tested.
QString textOf(const Json& song, const char* key, const char* fallback = "")
{
    const Json* value = jsonutil::member(song, key);
    const QString text = value && value->is_string() ? jsonutil::toQString(value->get<std::string>()).trimmed() : QString();
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

qint64 idOf(const Json& song)
{
    const Json* id = jsonutil::member(song, "id");
    return id ? jsonutil::toInt(*id).value_or(0) : 0;
}

qint64 durationOf(const Json& song)
{
    const Json* dur = jsonutil::member(song, "dur");
    return dur ? std::max<qint64>(0, jsonutil::toInt(*dur).value_or(0)) : 0;
}

// Pads to at least two digits and cuts nothing: 7 gives "07" and 123 gives "123".
QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString lrcHead(const Json& song)
{
    QStringList head;
    // The id must stay the first line, since is_our_lrc tests the start of the file.
    head << QStringLiteral("[id:%1]").arg(idOf(song));
    head << QStringLiteral("[ti:%1]").arg(textOf(song, "title"));
    head << QStringLiteral("[ar:%1]").arg(textOf(song, "author", "Zephra"));
    if (const QString era = textOf(song, "era"); !era.isEmpty()) head << QStringLiteral("[al:%1]").arg(era);
    if (const qint64 dur = durationOf(song); dur > 0)
        head << QStringLiteral("[length:%1:%2]").arg(twoDigits(dur / 60), twoDigits(dur % 60));
    head << QStringLiteral("[re:%1]").arg(QLatin1String(GENERATOR));
    return head.join(u'\n');
}

QString ttmlMarker(qint64 songId)
{
    return QStringLiteral("<ttm:desc>%1 · song %2</ttm:desc>").arg(QLatin1String(GENERATOR)).arg(songId);
}

} // namespace

QString lrc_time(double seconds)
{
    // Rounding to whole hundredths comes before the split, so a carry reaches the minutes: 59.999
    // becomes 6000 and prints "01:00.00", not "00:60.00". Times that the offset pushes below zero
    // become 0.
    const qint64 centis = std::llround(std::max(0.0, seconds) * 100.0);
    return QStringLiteral("%1:%2.%3").arg(twoDigits(centis / 6000), twoDigits(centis / 100 % 60), twoDigits(centis % 100));
}

QString ttml_time(double seconds)
{
    // For example, 3725.25 seconds is 3725250 ms and prints "01:02:05.250".
    const qint64 ms = std::llround(std::max(0.0, seconds) * 1000.0);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(twoDigits(ms / 3600000), twoDigits(ms / 60000 % 60), twoDigits(ms / 1000 % 60))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString xml_escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands of entities already written are not escaped
    // again.
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

LrcForm best_form(const LyricsLayout& layout)
{
    switch (layout.kind) {
    case LyricsLayout::Kind::Words: return LrcForm::Words;
    case LyricsLayout::Kind::Lines: return LrcForm::Lines;
    default: return LrcForm::Plain;
    }
}

QString timed_lrc_text(const Json& song, const Json& record, LrcForm form)
{
    const LyricsLayout layout = layout_lyrics(record);
    // The smaller of the wanted and the possible form; this relies on LrcForm being declared from
    // least to most timing.
    form = std::min(form, best_form(layout));
    QStringList out;
    out << lrcHead(song) << QString();
    for (const LyricLine& line : layout.lines) {
        // An untimed line inside timed lyrics is written without a tag, so its text is not lost.
        if (form == LrcForm::Plain || !line.start) {
            out << line.text;
            continue;
        }
        QString text = u'[' + lrc_time(audio_time(layout, *line.start)) + u']';
        if (form == LrcForm::Lines) {
            out << text + line.text;
            continue;
        }
        // Each timed word after its start tag; the line closes with the end of its last timed word.
        std::optional<double> lastEnd;
        for (std::size_t i = 0; i < line.words.size(); ++i) {
            const LyricWord& word = line.words[i];
            if (i > 0) text += u' ';
            if (word.start) {
                text += u'<' + lrc_time(audio_time(layout, *word.start)) + u'>';
                // This also clears an earlier end when the last timed word has none, so no closing
                // tag is written from a word before it. Two words at 10.0 and 10.5, the second
                // ending at 11.0, give "[00:10.00]<00:10.00>Hello <00:10.50>world <00:11.00>" when
                // the offset is zero.
                lastEnd = word.end;
            }
            text += word.text;
        }
        if (lastEnd) text += QStringLiteral(" <") + lrc_time(audio_time(layout, *lastEnd)) + u'>';
        out << text;
    }
    return out.join(u'\n') + u'\n';
}

QString ttml_text(const Json& song, const Json& record)
{
    const LyricsLayout layout = layout_lyrics(record);
    const qint64 dur = durationOf(song);
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\" xml:lang=\"\">\n"
        "  <head>\n    <metadata>\n");
    out += QStringLiteral("      <ttm:title>%1</ttm:title>\n").arg(xml_escape(textOf(song, "title")));
    out += QStringLiteral("      ") + ttmlMarker(idOf(song)) + u'\n';
    out += QStringLiteral("    </metadata>\n  </head>\n");
    out += dur > 0 ? QStringLiteral("  <body dur=\"%1\">\n").arg(ttml_time(double(dur))) : QStringLiteral("  <body>\n");
    out += QStringLiteral("    <div>\n");
    const bool timed = layout.kind == LyricsLayout::Kind::Words || layout.kind == LyricsLayout::Kind::Lines;
    for (std::size_t li = 0; li < layout.lines.size(); ++li) {
        const LyricLine& line = layout.lines[li];
        // Lines without words get no paragraph, though they still count in the search for the next
        // start below.
        if (line.words.empty()) continue;
        out += QStringLiteral("      <p");
        if (timed && line.start) {
            std::optional<double> end = line.end;
            // The next start must be strictly later, or lines sharing a start would get no length:
            // with starts 10, 10 and 14, the first two both end at 14.
            if (!end) {
                // A line-timed line lasts until the next timed one.
                for (std::size_t k = li + 1; k < layout.lines.size() && !end; ++k)
                    if (layout.lines[k].start && *layout.lines[k].start > *line.start) end = layout.lines[k].start;
            }
            double endAudio = end ? audio_time(layout, *end) : audio_time(layout, *line.start) + LAST_LINE_SECONDS;
            // The last line runs to the end of the song but keeps at least LAST_LINE_SECONDS: a
            // start at 200 in a 240 second song ends at 240, a start at 238 ends at 243.
            if (!end && dur > 0) endAudio = std::max(endAudio, double(dur));
            out += QStringLiteral(" begin=\"%1\" end=\"%2\"")
                       .arg(ttml_time(audio_time(layout, *line.start)), ttml_time(endAudio));
        }
        out += u'>';
        for (std::size_t i = 0; i < line.words.size(); ++i) {
            const LyricWord& word = line.words[i];
            if (i > 0) out += u' ';
            // A word needs both times to get a span; otherwise its text stands bare within the
            // paragraph, whose own times still cover it.
            if (layout.kind == LyricsLayout::Kind::Words && word.start && word.end)
                out += QStringLiteral("<span begin=\"%1\" end=\"%2\">%3</span>")
                           .arg(ttml_time(audio_time(layout, *word.start)), ttml_time(audio_time(layout, *word.end)),
                                xml_escape(word.text));
            else
                out += xml_escape(word.text);
        }
        out += QStringLiteral("</p>\n");
    }
    out += QStringLiteral("    </div>\n  </body>\n</tt>\n");
    return out;
}

QString plain_lyrics(const Json& record)
{
    const LyricsLayout layout = layout_lyrics(record);
    QStringList lines;
    for (const LyricLine& line : layout.lines)
        lines << line.text;
    // Trimming takes blank lines off both ends of the text; those between verses stay.
    return lines.join(u'\n').trimmed();
}

bool is_our_lrc(const QByteArray& bytes, qint64 songId)
{
    const QByteArray head = QStringLiteral("[id:%1]").arg(songId).toUtf8();
    // Both line ends are accepted. The line break is part of the test, so the id tag must fill the
    // whole first line.
    if (!bytes.startsWith(head + '\n') && !bytes.startsWith(head + "\r\n")) return false;
    const QByteArray marker = QByteArray("[re:") + GENERATOR + ']';
    return bytes.contains('\n' + marker + '\n') || bytes.contains('\n' + marker + "\r\n");
}

bool is_our_ttml(const QByteArray& bytes, qint64 songId)
{
    // The marker includes its closing tag, so song 12 does not match a file written for song 123.
    return bytes.startsWith("<?xml") && bytes.contains(ttmlMarker(songId).toUtf8());
}

} // namespace lyrics
