/*
 * Turns a lyrics record into lines of words with times. lyrics_input reads a JSON tree and
 * parse_lyrics_input reads bytes through InputReader; both fill a LyricsInput for layout_lyrics.
 * There time tags in the text are tried first, then word timings, laid on the text's lines or on
 * lines made from the timed words, and last comes plain text. The times in a layout stay lyric
 * times; audio_time takes the offset off.
 */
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

// A raw word that has a start, with its end settled by wordsWithEnds.
struct TimedWord
{
    double start;
    double end;
    QString text;
};

// Gives nothing for a missing, non-numeric or non-finite value, so later code can compare and
// subtract times without meeting NaN.
std::optional<double> finiteNumber(const Json* value)
{
    if (!value || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// The timed words with an end each: a missing end (or one before the start) lasts until the next
// later start. Entries without a numeric start can't be placed and are left out.
std::vector<TimedWord> wordsWithEnds(const std::vector<RawWord>& raw)
{
    // Points into `raw`. With the words that lack a start gone, the search below can read each
    // start unchecked.
    std::vector<const RawWord*> entries;
    entries.reserve(raw.size());
    for (const RawWord& word : raw)
        if (word.start) entries.push_back(&word);
    std::vector<TimedWord> words;
    words.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawWord& e = *entries[i];
        const double start = *e.start;
        if (e.end && *e.end > start) {
            words.push_back({start, *e.end, e.text});
            continue;
        }
        std::optional<double> next;
        // Words may share a start: with starts 10, 10 and 12 and no ends, the first two both last
        // until 12. With starts 10 and 9 the first finds no later one and ends at 11.5.
        for (std::size_t k = i + 1; k < entries.size() && !next; ++k)
            if (*entries[k]->start > start) next = entries[k]->start;
        words.push_back({start, next.value_or(start + LAST_WORD_SECONDS), e.text});
    }
    return words;
}

// Fills a LyricsInput from the parser's events: the top object's members, and the entries of its
// "words" list; everything else is skipped.
class InputReader
{
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    LyricsInput input;
    // A valid document with a list or a bare value at the top leaves this false, and
    // parse_lyrics_input then gives nothing.
    bool topIsObject = false;

    // Null, booleans and binary values are passed on too, since each has to use up its place in a
    // word entry.
    bool null() { return value(std::nullopt, nullptr); }
    bool boolean(bool) { return value(std::nullopt, nullptr); }
    bool number_integer(number_integer_t n) { return value(double(n), nullptr); }
    bool number_unsigned(number_unsigned_t n) { return value(double(n), nullptr); }
    bool number_float(number_float_t n, const string_t&) { return value(std::isfinite(n) ? std::optional(n) : std::nullopt, nullptr); }
    bool string(string_t& text) { return value(std::nullopt, &text); }
    bool binary(binary_t&) { return value(std::nullopt, nullptr); }
    bool start_object(std::size_t)
    {
        if (m_depth == 0) topIsObject = true;
        ++m_depth;
        skipNested();
        return true;
    }
    bool end_object()
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t)
    {
        ++m_depth;
        skipNested();
        // m_key still names the top member this list belongs to, because key ignores the names
        // inside nested objects.
        if (m_depth == 2 && m_key == "words") m_inWords = true;
        // The word is added as its list opens, so an empty entry gives a word with nothing set. An
        // object in the list opens no word, just as lyrics_input skips items that aren't lists.
        if (m_depth == 3 && m_inWords) {
            input.words.push_back({});
            m_element = 0;
            m_wordOpen = true;
        }
        return true;
    }
    bool end_array()
    {
        // Tested before the depth drops, because start_array set the flags after raising it.
        if (m_depth == 2) m_inWords = false;
        if (m_depth == 3) m_wordOpen = false;
        --m_depth;
        return true;
    }
    bool key(string_t& name)
    {
        if (m_depth == 1) m_key = name;
        return true;
    }
    // Stops the parse: sax_parse returns false and the half-filled input is dropped.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // A list or object inside a word entry takes that entry's place without being read.
    void skipNested()
    {
        // Keeps the later elements in place: in [1.5, {"x": 2}, "la"] the object uses up place 1,
        // and "la" is still read as the text at place 2. Anything nested deeper is not counted.
        if (m_depth == 4 && m_wordOpen) ++m_element;
    }

    bool value(std::optional<double> number, const string_t* text)
    {
        // Wrong types end as they do in lyrics_input: a text that is no string stays empty, an
        // offset that is no number becomes 0, and such a startSec stays unset.
        if (m_depth == 1) {
            if (m_key == "lyrics" && text) input.text = QString::fromUtf8(text->data(), qsizetype(text->size()));
            else if (m_key == "offsetMs") input.offsetMs = number.value_or(0.0);
            else if (m_key == "startSec") input.startSec = number;
            else if (m_key == "title" && text) input.title = QString::fromUtf8(text->data(), qsizetype(text->size()));
            else if (m_key == "author" && text) input.author = QString::fromUtf8(text->data(), qsizetype(text->size()));
        } else if (m_depth == 3 && m_wordOpen) {
            RawWord& word = input.words.back();
            if (m_element == 0) word.start = number;
            else if (m_element == 1) word.end = number;
            else if (m_element == 2 && text) word.text = QString::fromUtf8(text->data(), qsizetype(text->size()));
            ++m_element;
        }
        // True for ignored values as well, since false would end the parse.
        return true;
    }

    // Counts open objects and lists alike: 1 in the top object, 2 in the words list, 3 in a word
    // entry, 4 in something nested there.
    int m_depth = 0;
    std::string m_key;
    bool m_inWords = false;
    bool m_wordOpen = false;
    int m_element = 0;
};

// Splits at runs of whitespace and gives each word its folded key, which is empty for punctuation.
// Word times stay unset until alignWords. A blank text gives a line without words, which callers
// keep so that the line numbers stay those of the text.
LyricLine makeLine(const QString& text)
{
    LyricLine line;
    line.text = text;
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size) {
        while (at < size && text[at].isSpace())
            ++at;
        const qsizetype from = at;
        while (at < size && !text[at].isSpace())
            ++at;
        if (at > from) {
            const QString word = text.sliced(from, at - from);
            line.words.push_back({word, fold_word(word), std::nullopt, std::nullopt});
        }
    }
    return line;
}

// Lines of LRC-tagged lyrics, one per time tag, in time order; nothing when too few lines are tagged.
std::optional<std::vector<LyricLine>> lrcLines(const QStringList& rawLines)
{
    // The fraction may follow a point or a colon: [01:02.50] and [01:02:50] both give 62.5
    // seconds.
    static const QRegularExpression timeTag(QStringLiteral("^\\[(\\d{1,3}):(\\d{1,2}(?:[.:]\\d{1,3})?)\\]"));
    static const QRegularExpression metaTag(QStringLiteral("^\\[[a-z]+:[^\\]]*\\]\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    struct Timed
    {
        double at;
        // Position in the text; keeps lines with equal times in the order they were written.
        qsizetype order;
        QString text;
    };
    std::vector<Timed> timed;
    qsizetype tagged = 0;
    qsizetype nonEmpty = 0;
    for (qsizetype order = 0; order < rawLines.size(); ++order) {
        QString rest = rawLines[order].trimmed();
        // Meta lines such as [ar:...] are counted here too and so weigh against the tagged share
        // tested below.
        if (!rest.isEmpty()) ++nonEmpty;
        if (!rest.startsWith(u'[')) continue; // no tag of either kind

        if (metaTag.match(rest).hasMatch() && !timeTag.match(rest).hasMatch()) continue;
        std::vector<double> times;
        // A repeated line may carry several tags: [00:10][01:10]la gives entries at 10 and 70
        // seconds. Each round cuts one tag off the front, so the text is what remains after the
        // last.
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
    // Half is enough: of 10 filled lines, 5 tagged ones pass and 4 don't.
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

// Used when there is no text. The lines are joined to strings and split again by makeLine, so the
// times are lost here and alignWords has to put them back.
std::vector<LyricLine> linesFromWords(const std::vector<TimedWord>& words)
{
    std::vector<LyricLine> lines;
    QStringList current;
    double lastEnd = -INFINITY;
    for (const TimedWord& word : words) {
        // After a word that ends at 5.0, one at 5.5 joins the line and one at 6.0 starts a new
        // one.
        if (!current.isEmpty() && (word.start - lastEnd > PAUSE || std::size_t(current.size()) >= WORDS_PER_LINE)) {
            lines.push_back(makeLine(current.join(u' ')));
            current.clear();
        }
        // The sign keeps a place for a word without text: an empty string would vanish when
        // makeLine splits the line, and its time would land on another word.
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
    // Pointers into `lines`, so no word may be added or moved while they are in use.
    std::vector<Slot> places;
    for (LyricLine& line : lines)
        for (LyricWord& word : line.words)
            places.push_back({&word, word.key});
    std::vector<QString> keys;
    keys.reserve(words.size());
    for (const TimedWord& word : words)
        keys.push_back(fold_word(word.text));

    // The next free place. It only moves forward, so times are laid down in order and a place
    // passed over stays untimed.
    std::size_t j = 0;
    for (std::size_t k = 0; k < words.size() && j < places.size(); ++k) {
        const QString& key = keys[k];
        auto place = [&](std::size_t at) {
            places[at].word->start = words[k].start;
            places[at].word->end = std::max(words[k].end, words[k].start);
            j = at + 1;
        };
        // A timed word without letters or digits has no key to compare and takes the next place as
        // it comes.
        if (key.isEmpty() || places[j].key == key) {
            place(j);
            continue;
        }
        std::optional<std::size_t> found;
        // Looks for words that have no timing: with places a, b, c and a timed b, b is found one
        // ahead, a stays untimed and c is next.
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
        // Looks for a timed word the text lacks: with places b, c and timed words x, b, the b
        // comes up later, so x is dropped and its place left for b.
        for (std::size_t b = k + 1; b <= k + LOOK_AHEAD && b < words.size(); ++b) {
            if (keys[b] == places[j].key) {
                later = true;
                break;
            }
        }
        if (later) continue;
        // Neither side turns up soon on the other, so the two are paired although they differ, as
        // with a word spelt in two ways.
        place(j);
    }
    for (LyricLine& line : lines) {
        for (const LyricWord& word : line.words) {
            if (!word.start || !word.end) continue;
            // Takes the smallest and largest times, because the given timings need not rise along
            // the line.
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

bool LyricsInput::hasLyrics() const
{
    return !text.trimmed().isEmpty() || !words.empty();
}

bool LyricsInput::sameLyrics(const LyricsInput& other) const
{
    return text == other.text && words == other.words && offsetMs == other.offsetMs && startSec == other.startSec;
}

LyricsInput lyrics_input(const Json& record)
{
    LyricsInput input;
    auto textOf = [&record](const char* key) {
        const Json* value = jsonutil::member(record, key);
        return value && value->is_string() ? jsonutil::toQString(value->get<std::string>()) : QString();
    };
    input.text = textOf("lyrics");
    input.title = textOf("title");
    input.author = textOf("author");
    input.offsetMs = finiteNumber(jsonutil::member(record, "offsetMs")).value_or(0.0);
    input.startSec = finiteNumber(jsonutil::member(record, "startSec"));
    const Json* words = jsonutil::member(record, "words");
    if (words && words->is_array()) {
        for (const Json& item : *words) {
            if (!item.is_array()) continue;
            // An entry may be short or hold wrong types. What can't be read stays unset and the
            // word is still kept; wordsWithEnds later leaves out those without a start.
            RawWord word;
            if (item.size() > 0) word.start = finiteNumber(&item[0]);
            if (item.size() > 1) word.end = finiteNumber(&item[1]);
            if (item.size() > 2 && item[2].is_string()) word.text = jsonutil::toQString(item[2].get<std::string>());
            input.words.push_back(std::move(word));
        }
    }
    return input;
}

std::optional<LyricsInput> parse_lyrics_input(std::string_view bytes)
{
    InputReader reader;
    if (!Json::sax_parse(bytes, &reader) || !reader.topIsObject) return std::nullopt;
    return std::move(reader.input);
}

LyricsLayout layout_lyrics(const Json& record)
{
    return layout_lyrics(lyrics_input(record));
}

LyricsLayout layout_lyrics(const LyricsInput& input)
{
    LyricsLayout layout;
    const QString text = input.text.trimmed();
    const std::vector<TimedWord> words = wordsWithEnds(input.words);
    layout.offset = input.offsetMs / 1000.0;
    layout.startSec = input.startSec;
    // Offset and startSec are set by now, so a record without lyrics still hands them on, with the
    // kind left at None.
    if (text.isEmpty() && words.empty()) return layout;

    const QStringList rawLines = text.isEmpty() ? QStringList() : text.split(u'\n');
    // Tags in the text win: when lrcLines accepts them, the word timings are not used.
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
        // Timed words whose texts are nothing but spaces make lines without words; no time finds a
        // place then, and the layout must not claim word timing.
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
    // With an offset of 0.5, lyric time 12.0 gives 11.5, and 0.2 gives 0 rather than -0.3.
    return std::max(0.0, lyricTime - layout.offset);
}

} // namespace lyrics
