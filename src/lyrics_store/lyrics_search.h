#pragma once

// Full-text search over lyrics lines. A query is a few words that must all occur in one line, in
// any order (letter case, accents and punctuation folded); the last word matches as a prefix while
// the listener is still typing it, and words in double quotes must follow each other in that order.
// The index is immutable once built, so any number of threads may search it at once.

#include "json_util.h"
#include "lyrics_layout.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace lyrics {

inline constexpr std::size_t MAX_HITS = 50;
// A song's chorus would otherwise fill the list; the same line text counts once per song.
inline constexpr int MAX_HITS_PER_SONG = 3;

struct SearchHit
{
    qint64 id = 0;
    int line = 0; // 0-based index into the song's lines as the page lays them out
    QString text;
    std::optional<double> start; // audio seconds of the first matched word; none without timings
    int first = 0;               // first and last matched word of the line, inclusive
    int last = 0;

    bool operator==(const SearchHit&) const = default;
};

// One song's lyrics as the index takes them.
struct LyricsSource
{
    qint64 id = 0;
    LyricsInput input;
};

struct QueryTerm
{
    QString key; // folded, letters and digits only
    bool prefix = false;
    // Written without spaces (Han, kana, Hangul): found anywhere inside a lyric word.
    bool inside = false;
};

// Terms in query order; a phrase's terms must be consecutive in the line.
struct QueryGroup
{
    std::vector<QueryTerm> terms;
    bool phrase = false;
};

struct ParsedQuery
{
    std::vector<QueryGroup> groups;
    bool empty() const { return groups.empty(); }
};

// A quote that is never closed runs to the end of the query. The last word is a prefix unless
// white space or a closing quote follows it.
ParsedQuery parse_query(QStringView query);

class LyricsIndex
{
public:
    LyricsIndex() = default;
    static LyricsIndex build(const std::vector<LyricsSource>& sources);

    // The matching lines, best first: the whole query as one run of words before scattered words,
    // whole words before prefixes, the tighter span first, then by song id and line.
    std::vector<SearchHit> search(QStringView query, std::size_t limit = MAX_HITS) const;

    std::size_t songCount() const { return m_songs; }
    std::size_t lineCount() const { return m_lines.size(); }

private:
    struct Line
    {
        qint64 id;
        int line;
        QString text;
        std::vector<float> starts; // per word, audio seconds; NaN where the word has no timing
        std::optional<double> lineStart;
    };
    struct Posting
    {
        std::uint32_t line;
        std::uint32_t word;
        auto operator<=>(const Posting&) const = default;
    };
    struct Term
    {
        QString key;
        std::uint32_t begin; // into m_postings
        std::uint32_t end;
    };

    std::vector<Line> m_lines;
    std::vector<Term> m_terms; // sorted by key
    std::vector<Posting> m_postings;
    std::size_t m_songs = 0;
};

// The hits as the page receives them: [{"id", "line", "text", "start", "words": [first, last]}].
Json hits_json(const std::vector<SearchHit>& hits);

} // namespace lyrics
