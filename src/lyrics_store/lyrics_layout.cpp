#include "lyrics_fold.h"
#include "lyrics_layout.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lyrics {

namespace {

// How far alignment looks for a word one side lacks.
constexpr int LOOK_AHEAD = 4;
// Without a text, a pause this long between timed words starts a new line, as do 8 words.
constexpr double PAUSE = 0.9;
constexpr std::size_t WORDS_PER_LINE = 8;
// How long the very last word lasts when it has no end of its own.
constexpr double LAST_WORD_SECONDS = 1.5;

struct TimedWord
{
    double start;
    double end;
    QString text;
};

std::optional<double> finiteNumber(const Json* value)
{
    if (!value || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// The timed words with an end each: a missing end (or one before the start) lasts until the next
// later start. Entries without a numeric start can't be placed and are left out.
std::vector<TimedWord> wordsWithEnds(const Json* raw)
{
    struct Entry
    {
        double start;
        std::optional<double> end;
        QString text;
    };
    std::vector<Entry> entries;
    if (raw && raw->is_array()) {
        for (const Json& item : *raw) {
            if (!item.is_array() || item.empty()) continue;
            const std::optional<double> start = finiteNumber(&item[0]);
            if (!start) continue;
            const std::optional<double> end = item.size() > 1 ? finiteNumber(&item[1]) : std::nullopt;
            const QString text = item.size() > 2 && item[2].is_string()
                                     ? jsonutil::toQString(item[2].get<std::string>())
                                     : QString();
            entries.push_back({*start, end, text});
        }
    }
    std::vector<TimedWord> words;
    words.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.end && *e.end > e.start) {
            words.push_back({e.start, *e.end, e.text});
            continue;
        }
        std::optional<double> next;
        for (std::size_t k = i + 1; k < entries.size() && !next; ++k)
            if (entries[k].start > e.start) next = entries[k].start;
        words.push_back({e.start, next.value_or(e.start + LAST_WORD_SECONDS), e.text});
    }
    return words;
}

LyricLine makeLine(const QString& text)
{
    LyricLine line;
    line.text = text;
    static const QRegularExpression nonSpace(QStringLiteral("\\S+"));
    for (auto it = nonSpace.globalMatch(text); it.hasNext();)
        line.words.push_back({it.next().captured(), std::nullopt, std::nullopt});
    return line;
}

// Lines of LRC-tagged lyrics, one per time tag, in time order; nothing when too few lines are tagged.
std::optional<std::vector<LyricLine>> lrcLines(const QStringList& rawLines)
{
    static const QRegularExpression timeTag(QStringLiteral("^\\[(\\d{1,3}):(\\d{1,2}(?:[.:]\\d{1,3})?)\\]"));
    static const QRegularExpression metaTag(QStringLiteral("^\\[[a-z]+:[^\\]]*\\]\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    struct Timed
    {
        double at;
        qsizetype order;
        QString text;
    };
    std::vector<Timed> timed;
    qsizetype tagged = 0;
    qsizetype nonEmpty = 0;
    for (qsizetype order = 0; order < rawLines.size(); ++order) {
        QString rest = rawLines[order].trimmed();
        if (!rest.isEmpty()) ++nonEmpty;
        if (metaTag.match(rest).hasMatch() && !timeTag.match(rest).hasMatch()) continue;
        std::vector<double> times;
        for (QRegularExpressionMatch m = timeTag.match(rest); m.hasMatch(); m = timeTag.match(rest)) {
            QString seconds = m.captured(2);
            seconds.replace(u':', u'.');
            times.push_back(m.captured(1).toDouble() * 60.0 + seconds.toDouble());
            rest = rest.mid(m.capturedLength(0));
        }
        if (!times.empty()) ++tagged;
        for (double at : times)
            timed.push_back({at, order, rest.trimmed()});
    }
    if (tagged == 0 || double(tagged) < double(nonEmpty) / 2.0) return std::nullopt;
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
        return a.at < b.at || (a.at == b.at && a.order < b.order);
    });
    std::vector<LyricLine> lines;
    for (const Timed& t : timed) {
        LyricLine line = makeLine(t.text);
        line.start = t.at;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<LyricLine> linesFromWords(const std::vector<TimedWord>& words)
{
    std::vector<LyricLine> lines;
    QStringList current;
    double lastEnd = -INFINITY;
    for (const TimedWord& word : words) {
        if (!current.isEmpty() && (word.start - lastEnd > PAUSE || std::size_t(current.size()) >= WORDS_PER_LINE)) {
            lines.push_back(makeLine(current.join(u' ')));
            current.clear();
        }
        current << (word.text.isEmpty() ? QStringLiteral("…") : word.text);
        lastEnd = word.end;
    }
    if (!current.isEmpty()) lines.push_back(makeLine(current.join(u' ')));
    return lines;
}

// Lays the timed words onto the lines' words in order, skipping a word that one side lacks when
// it turns up within a few words on the other.
void alignWords(std::vector<LyricLine>& lines, const std::vector<TimedWord>& words)
{
    struct Slot
    {
        LyricWord* word;
        QString key;
    };
    std::vector<Slot> places;
    for (LyricLine& line : lines)
        for (LyricWord& word : line.words)
            places.push_back({&word, fold_word(word.text)});
    std::vector<QString> keys;
    keys.reserve(words.size());
    for (const TimedWord& word : words)
        keys.push_back(fold_word(word.text));

    std::size_t j = 0;
    for (std::size_t k = 0; k < words.size() && j < places.size(); ++k) {
        const QString& key = keys[k];
        auto place = [&](std::size_t at) {
            places[at].word->start = words[k].start;
            places[at].word->end = std::max(words[k].end, words[k].start);
            j = at + 1;
        };
        if (key.isEmpty() || places[j].key == key) {
            place(j);
            continue;
        }
        std::optional<std::size_t> found;
        for (std::size_t a = j + 1; a <= j + LOOK_AHEAD && a < places.size(); ++a) {
            if (places[a].key == key) {
                found = a;
                break;
            }
        }
        if (found) {
            place(*found);
            continue;
        }
        bool later = false;
        for (std::size_t b = k + 1; b <= k + LOOK_AHEAD && b < words.size(); ++b) {
            if (keys[b] == places[j].key) {
                later = true;
                break;
            }
        }
        if (later) continue;
        place(j);
    }
    for (LyricLine& line : lines) {
        for (const LyricWord& word : line.words) {
            if (!word.start || !word.end) continue;
            line.start = line.start ? std::min(*line.start, *word.start) : *word.start;
            line.end = line.end ? std::max(*line.end, *word.end) : *word.end;
        }
    }
}

bool anyTimedWord(const std::vector<LyricLine>& lines)
{
    for (const LyricLine& line : lines)
        for (const LyricWord& word : line.words)
            if (word.start) return true;
    return false;
}

} // namespace

LyricsLayout layout_lyrics(const Json& record)
{
    LyricsLayout layout;
    const Json* lyricsText = jsonutil::member(record, "lyrics");
    QString text = lyricsText && lyricsText->is_string() ? jsonutil::toQString(lyricsText->get<std::string>()) : QString();
    text = text.trimmed();
    const std::vector<TimedWord> words = wordsWithEnds(jsonutil::member(record, "words"));
    layout.offset = finiteNumber(jsonutil::member(record, "offsetMs")).value_or(0.0) / 1000.0;
    layout.startSec = finiteNumber(jsonutil::member(record, "startSec"));
    if (text.isEmpty() && words.empty()) return layout;

    const QStringList rawLines = text.isEmpty() ? QStringList() : text.split(u'\n');
    if (auto tagged = rawLines.isEmpty() ? std::nullopt : lrcLines(rawLines)) {
        layout.kind = LyricsLayout::Kind::Lines;
        layout.lines = std::move(*tagged);
    } else if (!words.empty()) {
        layout.kind = LyricsLayout::Kind::Words;
        if (rawLines.isEmpty())
            layout.lines = linesFromWords(words);
        else
            for (const QString& raw : rawLines)
                layout.lines.push_back(makeLine(raw.trimmed()));
        alignWords(layout.lines, words);
        if (!anyTimedWord(layout.lines)) layout.kind = LyricsLayout::Kind::Plain;
    } else {
        layout.kind = LyricsLayout::Kind::Plain;
        for (const QString& raw : rawLines)
            layout.lines.push_back(makeLine(raw.trimmed()));
    }
    return layout;
}

double audio_time(const LyricsLayout& layout, double lyricTime)
{
    return std::max(0.0, lyricTime - layout.offset);
}

} // namespace lyrics
