#pragma once

// Reading and writing the files of one lyrics directory. No locks: every file is written under a
// temporary name beside it and renamed into place, so a reader sees the old file or the new one.

#include "lyrics_format.h"

#include <QString>

#include <optional>

namespace lyrics {

// A parsed JSON object read from a file, or why there is none.
struct ReadResult
{
    std::optional<Json> object;
    QString error; // only when there is no object
};

// Reads a file as UTF-8 JSON; anything but a JSON object counts as unreadable.
ReadResult readObject(const QString& path);

// The directory's index with banned entries dropped; an empty object when the file is missing,
// unreadable, not JSON or not an object.
Json read_index(const QString& dir, const BanTest& banned);

// Lyrics files directly in the directory; 0 when it is missing or can't be listed.
int count_lyrics_files(const QString& dir);

// Writes the song's lyrics file, then its LRC file, replacing older ones. Returns an error text,
// empty on success; a lyrics file written before the LRC write failed stays.
QString write_song(const QString& dir, qint64 songId, const Json& lyricsFile, const QString& lrcText);
// Deletes the song's lyrics and LRC files where they exist.
void remove_song(const QString& dir, qint64 songId);
// Replaces the directory's index.json whole. Returns an error text, empty on success.
QString write_index(const QString& dir, const Json& index);

} // namespace lyrics
