#pragma once

// The listener's own music: stable negative ids, the records the page lists beside catalog songs,
// their sort order and the index file they are kept in between runs.

#include "json_util.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace localfiles {

inline constexpr std::array<std::string_view, 9> AUDIO_EXT = {".aac", ".aif", ".aiff", ".flac", ".m4a",
                                                              ".mp3", ".ogg", ".opus", ".wav"};
inline constexpr char INDEX_FILE[] = "local.json";
inline constexpr char ART_DIR[] = "localart";
// Beside the index: each file's change time when its record was made, so that a rescan notices a
// retag that keeps the size and puts the old time written back.
inline constexpr char STAMPS_FILE[] = "localstamps.json";

// True when the file name's extension, in lower case, is one of AUDIO_EXT.
bool is_audio_file(const QString& fileName);
// A path's text, or nothing when its bytes are not UTF-8 (possible only where names are bytes).
std::optional<QString> path_text(const std::filesystem::path& path);
std::filesystem::path to_path(const QString& text);

// The content type the page gets for a file, by its extension.
QByteArray mime_for(const QString& path);
// A negative id from the file's full path in the platform's form; the same for any letter case.
qint64 local_id(const QString& path);
// The cover file of a local id (either sign) inside `cacheDir`.
QString art_path(const QString& cacheDir, qint64 id);

// What the tag reader found in one file; absent members are simply missing tags.
struct FileTags
{
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> trackNumber;
    int durationSeconds = 0;
};

// The facts about one file that its record is built from.
struct FileFacts
{
    QString path;      // full path in the platform's form
    QString nativeUrl; // file URL of the resolved absolute path, percent-encoded
    QString folder;    // the configured folder it was found in
    qint64 size = 0;
    std::string created; // the time written, as `created_text` gives it
    bool hasArt = false;
};

// "3/12" gives 3; anything but digits before the first "/" gives nothing.
std::optional<qint64> track_number(const QString& value);
// A file's time written as the records show it: local time, year-month-day "T" hour:minute:second.
std::string created_text(const QDateTime& modified);

// `created_text` for many files at once. Every conversion to local time makes the C library look at
// the zone file again, so the offset from UTC is kept per quarter hour of UTC time: zone changes are
// months apart, and a quarter whose two ends disagree is converted exactly. Not shared by threads.
class LocalTimes
{
public:
    std::string text(const QDateTime& modified);

private:
    std::unordered_map<qint64, std::optional<int>> offsets;
};
// The local song record: 33 members in a fixed order.
Json song_record(qint64 id, const FileFacts& facts, const FileTags& tags);
// The index order as positions into `records`: album, then track number, then title; equal records
// keep their order. Positions, so a caller can carry more beside each record.
std::vector<std::size_t> sorted_order(const std::vector<const Json*>& records);

// The stored list, or an empty one when the file is missing, damaged or not a list of records.
Json load_index(const QString& cacheDir);
// The index file's exact bytes for a list.
QByteArray index_bytes(const Json& records);

} // namespace localfiles
