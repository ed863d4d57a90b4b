/*
 * Finds the lyric lines that hold every term of a query. build lays out each song and files its
 * words under their folded keys, as a sorted term list whose entries mark ranges in one shared
 * posting list. search parses the query, collects each term's postings, keeps the lines that have
 * them all and ranks those before it picks the hits. Query and lyrics pass through the same
 * folding, without which the keys would not meet.
 */
#include "lyrics_fold.h"
#include "lyrics_search.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>

namespace lyrics {

ParsedQuery parse_query(QStringView query)
{
    // Folding the whole query first also turns typographic quotes into the plain one the loop
    // looks for.
    const QString folded = fold(query);
    ParsedQuery parsed;
    bool inQuote = false;
    bool phraseOpen = false;
    QString current;
    // Ends the word being read and tells whether it became a term; a word of punctuation only
    // leaves none.
    auto flush = [&]() -> bool {
        if (current.isEmpty()) return false;
        const QString key = fold_word(current);
        current.clear();
        if (key.isEmpty()) return false;
        const QueryTerm term{key, false, hasUnspacedScript(key)};
        if (inQuote) {
            // The first word opens the phrase, not the quote itself, so a pair of quotes with
            // nothing inside leaves no empty group.
            if (!phraseOpen) {
                parsed.groups.push_back({{}, true});
                phraseOpen = true;
            }
            parsed.groups.back().terms.push_back(term);
        } else {
            parsed.groups.push_back({{term}, false});
        }
        return true;
    };
    for (QChar c : folded) {
        if (c == u'"') {
            // Must come before inQuote flips, so that a word belongs to the side it was written
            // on: foo"bar baz" gives foo alone and then the phrase bar baz.
            flush();
            inQuote = !inQuote;
            phraseOpen = false;
        } else if (c.isSpace()) {
            flush();
        } else {
            current += c;
        }
    }
    // Still being typed: the query ends inside its last word.
    if (flush()) parsed.groups.back().terms.back().prefix = true;
    return parsed;
}

LyricsIndex LyricsIndex::build(const std::vector<LyricsSource>& sources)
{
    LyricsIndex index;
    QHash<QString, std::vector<Posting>> byKey;
    for (const LyricsSource& source : sources) {
        const LyricsLayout layout = layout_lyrics(source.input);
        bool any = false;
        for (std::size_t li = 0; li < layout.lines.size(); ++li) {
            const LyricLine& line = layout.lines[li];
            // Blank lines aren't stored, yet `li` counts them, so a hit still carries the layout's
            // line number. lineId is the place in m_lines and may differ.
            if (line.words.empty()) continue;
            const auto lineId = std::uint32_t(index.m_lines.size());
            Line stored{source.id, int(li), line.text, {}, std::nullopt};
            stored.starts.reserve(line.words.size());
            for (std::size_t wi = 0; wi < line.words.size(); ++wi) {
                const LyricWord& word = line.words[wi];
                // One entry for each word, so that a word number can be used as the index; NaN
                // marks a word without timing.
                stored.starts.push_back(word.start ? float(audio_time(layout, *word.start))
                                                   : std::numeric_limits<float>::quiet_NaN());
                // A word of punctuation only gets no posting but keeps its number: in "rock -
                // roll" the words stand at 0 and 2 and don't count as neighbours.
                if (!word.key.isEmpty()) byKey[word.key].push_back({lineId, std::uint32_t(wi)});
            }
            if (line.start) stored.lineStart = audio_time(layout, *line.start);
            index.m_lines.push_back(std::move(stored));
            any = true;
        }
        if (any) ++index.m_songs;
    }
    index.m_terms.reserve(std::size_t(byKey.size()));
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        index.m_terms.push_back({it.key(), 0, 0});
    // QHash has no order, and search needs one: it finds exact keys by binary search and prefixes
    // as a run of neighbours.
    std::sort(index.m_terms.begin(), index.m_terms.end(),
              [](const Term& a, const Term& b) { return a.key < b.key; });
    // A key's postings were added by rising line and word, and copying them as one block keeps
    // that order. The range runs from begin up to but not including end.
    for (Term& term : index.m_terms) {
        const std::vector<Posting>& postings = byKey[term.key];
        term.begin = std::uint32_t(index.m_postings.size());
        index.m_postings.insert(index.m_postings.end(), postings.begin(), postings.end());
        term.end = std::uint32_t(index.m_postings.size());
    }
    return index;
}

namespace {

// A posting met by one query term; `partial` when only a longer word starts with the term.
struct Match
{
    std::uint32_t line;
    std::uint32_t word;
    bool partial;
};

bool byPlace(const Match& a, const Match& b)
{
    return a.line < b.line || (a.line == b.line && a.word < b.word);
}

// Needs matches sorted by line. An empty span means the line lacks the term.
std::span<const Match> inLine(const std::vector<Match>& matches, std::uint32_t line)
{
    const auto lo = std::lower_bound(matches.begin(), matches.end(), line,
                                     [](const Match& m, std::uint32_t l) { return m.line < l; });
    auto hi = lo;
    while (hi != matches.end() && hi->line == line)
        ++hi;
    return {lo, hi};
}

const Match* at(std::span<const Match> matches, std::uint32_t word)
{
    for (const Match& m : matches)
        if (m.word == word) return &m;
    return nullptr;
}

struct Candidate
{
    std::uint32_t line;
    bool run; // the whole query as consecutive words in order
    // Terms that met only a longer word; the fewer, the better the rank.
    int partials;
    // First and last matched word, both included. For scattered words they bound the stretch that
    // holds them all.
    std::uint32_t first;
    std::uint32_t last;
};

} // namespace

std::vector<SearchHit> LyricsIndex::search(QStringView query, std::size_t limit) const
{
    const ParsedQuery parsed = parse_query(query);
    if (parsed.empty() || m_lines.empty() || limit == 0) return {};

    // Each term's matches, ordered by line and word.
    struct TermMatches
    {
        std::size_t group;
        std::vector<Match> matches;
    };
    std::vector<TermMatches> terms;
    for (std::size_t g = 0; g < parsed.groups.size(); ++g) {
        for (const QueryTerm& term : parsed.groups[g].terms) {
            std::vector<Match> matches;
            auto take = [&](const Term& t) {
                const bool partial = t.key != term.key;
                for (std::uint32_t p = t.begin; p < t.end; ++p)
                    matches.push_back({m_postings[p].line, m_postings[p].word, partial});
            };
            std::size_t ranges = 0;
            // In a script without spaces the term may sit in the middle of a key, where sorting is
            // no help, so the whole term list is scanned.
            if (term.inside) {
                for (const Term& t : m_terms)
                    if (t.key.contains(term.key)) {
                        take(t);
                        ++ranges;
                    }
            } else {
                auto it = std::lower_bound(m_terms.begin(), m_terms.end(), term.key,
                                           [](const Term& t, const QString& key) { return t.key < key; });
                if (term.prefix) {
                    // Keys with the same beginning lie side by side, so the walk can stop at the
                    // first that differs.
                    for (; it != m_terms.end() && it->key.startsWith(term.key); ++it, ++ranges)
                        take(*it);
                } else if (it != m_terms.end() && it->key == term.key) {
                    take(*it);
                    ranges = 1;
                }
            }
            // Every term is required, so one without matches settles the search.
            if (matches.empty()) return {};
            // A single key's postings are in order already; several appended in turn are not, and
            // inLine's binary search depends on it.
            if (ranges > 1) std::sort(matches.begin(), matches.end(), byPlace);
            terms.push_back({g, std::move(matches)});
        }
    }

    // Candidate lines come from the rarest term; the others are looked up within each line.
    const auto rarest = std::min_element(terms.begin(), terms.end(), [](const TermMatches& a, const TermMatches& b) {
        return a.matches.size() < b.matches.size();
    });
    std::vector<Candidate> candidates;
    std::vector<std::span<const Match>> spans(terms.size());
    std::uint32_t previous = std::numeric_limits<std::uint32_t>::max();
    for (const Match& seed : rarest->matches) {
        // Matches are sorted by line, so comparing with the line before is enough to try a line
        // once when it holds the term several times.
        if (seed.line == previous) continue;
        previous = seed.line;
        bool all = true;
        for (std::size_t t = 0; t < terms.size() && all; ++t) {
            // Filling stops at the first missing term, so later spans may still belong to an
            // earlier line; they are read only once `all` holds.
            spans[t] = inLine(terms[t].matches, seed.line);
            all = !spans[t].empty();
        }
        if (!all) continue;

        Candidate found{seed.line, false, 0, 0, 0};
        // The whole query as one run of words, in order.
        if (terms.size() > 1) {
            // Quotes play no part here: term t must stand t words after the first, across groups.
            // A query of one word skips this, so none of its candidates counts as a run.
            for (const Match& start : spans[0]) {
                int partials = start.partial ? 1 : 0;
                bool run = true;
                for (std::size_t t = 1; t < terms.size() && run; ++t) {
                    const Match* next = at(spans[t], start.word + std::uint32_t(t));
                    run = next != nullptr;
                    if (next && next->partial) ++partials;
                }
                if (run) {
                    found = {seed.line, true, partials, start.word, start.word + std::uint32_t(terms.size() - 1)};
                    break;
                }
            }
        }
        if (!found.run) {
            // Each phrase at its first complete occurrence, each single word at its first.
            std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
            std::uint32_t last = 0;
            int partials = 0;
            bool ok = true;
            // Steps from group to group. A group's terms lie side by side in `terms`, so t + k is
            // its word k.
            for (std::size_t t = 0; t < terms.size() && ok;) {
                const QueryGroup& group = parsed.groups[terms[t].group];
                const std::size_t n = group.terms.size();
                bool placed = false;
                // For a single word n is 1, the inner loop does not run and its first match is
                // taken.
                for (const Match& start : spans[t]) {
                    int groupPartials = start.partial ? 1 : 0;
                    bool run = true;
                    for (std::size_t k = 1; k < n && run; ++k) {
                        const Match* next = at(spans[t + k], start.word + std::uint32_t(k));
                        run = next != nullptr;
                        if (next && next->partial) ++groupPartials;
                    }
                    if (!run) continue;
                    first = std::min(first, start.word);
                    last = std::max(last, start.word + std::uint32_t(n - 1));
                    partials += groupPartials;
                    placed = true;
                    break;
                }
                ok = placed;
                t += n;
            }
            // Reached when a phrase has all its words in the line but not next to each other; the
            // line is dropped.
            if (!ok) continue;
            found = {seed.line, false, partials, first, last};
        }
        candidates.push_back(found);
    }

    // Smaller sorts first, and !c.run is false for a run, so runs lead; then come fewer partial
    // words and the shorter stretch, where words 2 to 4 beat words 2 to 7. Song id and line number
    // settle ties.
    auto rank = [this](const Candidate& c) {
        const Line& line = m_lines[c.line];
        return std::tuple(!c.run, c.partials, c.last - c.first, line.id, line.line);
    };
    std::sort(candidates.begin(), candidates.end(),
              [&rank](const Candidate& a, const Candidate& b) { return rank(a) < rank(b); });

    std::vector<SearchHit> hits;
    QHash<qint64, std::vector<const QString*>> perSong;
    for (const Candidate& c : candidates) {
        if (hits.size() >= limit) break;
        const Line& line = m_lines[c.line];
        // Holds pointers to texts in m_lines, which stay valid because a search doesn't change the
        // index.
        std::vector<const QString*>& shown = perSong[line.id];
        // Lines passed over here don't use up the limit, so other songs can still fill the list.
        if (int(shown.size()) >= MAX_HITS_PER_SONG) continue;
        // A chorus repeated word for word shows once, as its best ranked line.
        if (std::any_of(shown.begin(), shown.end(), [&line](const QString* text) { return *text == line.text; }))
            continue;
        shown.push_back(&line.text);
        // The first matched word that has a timing; a line whose words have none starts nowhere.
        std::optional<double> start;
        for (std::uint32_t w = c.first; w <= c.last && !start; ++w)
            if (!std::isnan(line.starts[w])) start = double(line.starts[w]);
        hits.push_back({line.id, line.line, line.text, start, int(c.first), int(c.last)});
    }
    return hits;
}

Json hits_json(const std::vector<SearchHit>& hits)
{
    Json list = Json::array();
    for (const SearchHit& hit : hits) {
        Json item = Json::object();
        item["id"] = hit.id;
        item["line"] = hit.line;
        item["text"] = jsonutil::toStd(hit.text);
        // Null rather than 0 for a line without timing, since 0 is a real start.
        item["start"] = hit.start ? Json(jsonutil::roundHalfEven(*hit.start, 3)) : Json(nullptr);
        // The last word is included: a match on word 3 alone gives [3, 3].
        item["words"] = Json::array({hit.first, hit.last});
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace lyrics
