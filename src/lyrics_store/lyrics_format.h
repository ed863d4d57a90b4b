#pragma once

// The three files of a lyrics directory, as values and bytes: the per-song lyrics file, the per-song
// LRC file and the lyrics index. Pure functions, safe on any thread.

#include "json_util.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <string_view>

namespace lyrics {

// The lyrics members of a detail record, in file order.
inline constexpr std::array<std::string_view, 7> KEEP = {
    "lyrics", "words", "offsetMs", "estimated", "startSec", "lyricsSource", "layoutSource"};

inline constexpr char DEFAULT_AUTHOR[] = "Zephra";
inline constexpr char INDEX_FILE[] = "index.json";

// LRC files and indexes are text that listeners open in their editors, so they carry the platform's
// line ends as a text-mode write would.
enum class LineEnd { Lf, CrLf };
#ifdef Q_OS_WIN
inline constexpr LineEnd TEXT_MODE = LineEnd::CrLf;
#else
inline constexpr LineEnd TEXT_MODE = LineEnd::Lf;
#endif

// Tells whether a song record is banned. Index entries are tested as {"title": <their "t">}.
using BanTest = std::function<bool(const Json& record)>;

// File names of a song. Only positive ids name files: catalog songs have them, and a typed integer
// cannot reach outside the folder.
QString lyrics_file_name(qint64 songId); // "4711.json"
QString lrc_file_name(qint64 songId);    // "4711.lrc"
// A run of ASCII digits and ".json"; index.json and the LRC files don't match.
bool isLyricsFileName(const QString& fileName);

// The lyrics file object of a service row (`id`, `title`, `author`, `era`, `duration_seconds`) and the
// song's detail record, stamped with `savedSecs`.
Json lyrics_file(const Json& row, const Json& detail, qint64 savedSecs);

// The LRC text of a row and its detail record, LF line ends, ending with one line break.
QString _lrc_text(const Json& row, const Json& detail);

// The "songs" entry of a lyrics file object: {"t", "a", "e", "d", "w"}.
Json index_entry(const Json& lyricsFile);
// {"synced", "count", "songs"}, the count being the number of entries.
Json index_object(qint64 syncedSecs, Json songs);

// Drops the "songs" entries whose title is banned; anything else stays as it is.
void removeBanned(Json& index, const BanTest& banned);

// Every "\n" becomes the platform's line end.
QByteArray toTextMode(QByteArray lfText, LineEnd lineEnd);

QByteArray lyrics_file_bytes(const Json& lyricsFile); // compact, one line, no line end
QByteArray lrc_file_bytes(const QString& lrcText, LineEnd lineEnd = TEXT_MODE);
QByteArray index_file_bytes(const Json& index, LineEnd lineEnd = TEXT_MODE);

} // namespace lyrics
