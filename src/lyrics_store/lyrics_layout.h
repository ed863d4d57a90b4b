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

// A record with "lyrics", "words", "offsetMs" and "startSec" (a detail record or a lyrics file).
LyricsLayout layout_lyrics(const Json& record);

// Audio time of a lyric time: the offset taken off, never before the song starts.
double audio_time(const LyricsLayout& layout, double lyricTime);

} // namespace lyrics
