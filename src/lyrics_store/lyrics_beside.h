#pragma once

// The timed lyrics files that lie beside a downloaded song: "<base>.lrc" and "<base>.ttml" with the
// audio file's base name. Files of that name that this player did not write are never touched.

#include "json_util.h"

#include <QString>

namespace lyrics {

// The file beside `audioPath` with the same base name and `extension` (".lrc", ".ttml").
QString beside_path(const QString& audioPath, const char* extension);

struct BesideResult
{
    bool written = false;
    QString problem; // why nothing was written; empty when written or when there are no lyrics
};

// Writes both files for the song (record: "id", "title", "author", "era", "dur") from its lyrics,
// replacing earlier ones of ours. When either name holds a file that is not ours, or there are no
// lyrics, nothing is written.
BesideResult write_beside(const QString& audioPath, const Json& song, const Json& lyricsRecord);
// Deletes the two files where they are ours.
void remove_beside(const QString& audioPath, qint64 songId);

// Writes `bytes` whole under `path` (a temporary name renamed into place). An error text, empty on success.
QString write_whole_file(const QString& path, const QByteArray& bytes);

} // namespace lyrics
