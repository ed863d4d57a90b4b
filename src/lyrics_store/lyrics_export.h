#pragma once

// Timed lyrics as other players read them: LRC with line tags and, word-timed, the enhanced word
// tags (`<mm:ss.xx>` before each word), and TTML 1.0 with a <p> per line and a <span> per word. All
// times are audio time: the record's offset is taken off. Pure functions, safe on any thread.

#include "json_util.h"
#include "lyrics_layout.h"

#include <QByteArray>
#include <QString>

namespace lyrics {

// How much timing an LRC file carries; a record that has less gives what it has.
enum class LrcForm { Plain, Lines, Words };

// "mm:ss.xx", rounded to hundredths; minutes keep counting past 99 ("100:00.00").
QString lrc_time(double seconds);
// "hh:mm:ss.mmm", rounded to milliseconds.
QString ttml_time(double seconds);
// The five characters XML gives a meaning to, as entities.
QString xml_escape(const QString& text);

// The richest form the record supports: Words with word timings, Lines with line times, else Plain.
LrcForm best_form(const LyricsLayout& layout);

// `song` is the song record ("id", "title", "author", "era", "dur"); `record` a detail record or
// lyrics file. LF line ends, ending with one line break.
QString timed_lrc_text(const Json& song, const Json& record, LrcForm form);
QString ttml_text(const Json& song, const Json& record);
// The plain lyrics, trimmed, as the listener copies them.
QString plain_lyrics(const Json& record);

// Whether a file's bytes are one of ours for that song: the head this module writes.
bool is_our_lrc(const QByteArray& bytes, qint64 songId);
bool is_our_ttml(const QByteArray& bytes, qint64 songId);

} // namespace lyrics
