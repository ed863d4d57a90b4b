#pragma once

// A lyrics record laid out as the page lays it out: lines of whitespace-separated words, with the
// record's flat list of word timings laid onto those words in order. Line and word indexes here
// are the page's, so a search result or an exported file points at what the listener sees. Pure
// functions, safe on any thread.

#include "json_util.h"

#include <QString>

#include <optional>
#include <vector>

namespace lyrics {

struct LyricWord
{
    QString text;
    QString key; // as matching sees it (fold_word)
    // Lyric time in seconds, as the timings state it (the offset not applied).
    std::optional<double> start;
    std::optional<double> end;
};

struct LyricLine
{
    QString text; // trimmed
    std::vector<LyricWord> words;
    // Word-timed lines: the earliest start and latest end of their words; line-timed lyrics (LRC
    // tags in the text): the tag's time.
    std::optional<double> start;
    std::optional<double> end;
};

struct LyricsLayout
{
    // Words: word-timed; Lines: line-timed by LRC tags in the text; Plain: text only; None: no lyrics.
    enum class Kind { None, Words, Lines, Plain };
    Kind kind = Kind::None;
    std::vector<LyricLine> lines;
    // The record's offsetMs in seconds: lyric time minus the offset is audio time.
    double offset = 0.0;
    std::optional<double> startSec;
};

// One entry of a record's "words" as given: a start and an end when they are numbers.
struct RawWord
{
    std::optional<double> start;
    std::optional<double> end;
    QString text;
    bool operator==(const RawWord&) const = default;
};

// What the layout reads of a record, with the song's title and author for the ban test.
struct LyricsInput
{
    QString text;
    std::vector<RawWord> words;
    double offsetMs = 0.0;
    std::optional<double> startSec;
    QString title;
    QString author;

    bool hasLyrics() const;
    // Title and author don't change the lyrics.
    bool sameLyrics(const LyricsInput& other) const;
};

// From a record with "lyrics", "words", "offsetMs" and "startSec" (a detail record or a lyrics file).
LyricsInput lyrics_input(const Json& record);
// The same straight from a file's bytes, without building the whole JSON tree; nothing when the
// bytes are not one JSON object.
std::optional<LyricsInput> parse_lyrics_input(std::string_view bytes);

LyricsLayout layout_lyrics(const LyricsInput& input);
LyricsLayout layout_lyrics(const Json& record);

// Audio time of a lyric time: the offset taken off, never before the song starts.
double audio_time(const LyricsLayout& layout, double lyricTime);

} // namespace lyrics
