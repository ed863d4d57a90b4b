#pragma once

// File names of downloaded songs: the safe pieces a name is made of, the extension taken from the
// audio address, the first free output name, and the ".part" files a download leaves while it runs.
// Pure text rules apart from `output_path`, which looks at the folder.

#include "json_util.h"

#include <QString>
#include <QStringList>

#include <array>

namespace downloads {

// Accepted audio extensions, in the order `ext_of` tries them.
inline constexpr std::array<const char*, 8> AUDIO_EXTS = {".mp3",  ".wav", ".flac", ".m4a",
                                                          ".opus", ".ogg", ".mp4",  ".aac"};
inline constexpr char FALLBACK_EXT[] = ".mp3";
inline constexpr char PART_SUFFIX[] = ".part";
inline constexpr qsizetype MAX_NAME_PIECE = 110;

// A piece of a file name: runs of \ / : * ? " < > | CR LF TAB become one space, spaces and full
// stops go from both ends, runs of white space shrink to one space; "song" when nothing is left;
// at most 110 characters.
QString safe_name(const QString& text);
// The same for a record value; missing, null and non-text values count as empty.
QString safe_name(const Json* value);

// The first entry of AUDIO_EXTS that the lower-cased address, cut at its first "?", ends with;
// FALLBACK_EXT otherwise.
QString ext_of(const QString& url);

// "<artist> - <title>" of a song record, each piece made safe ("Zephra" and "Untitled" stand in for
// an empty author and title).
QString base_name(const Json& song);

// The first of "<base><ext>", "<base> (2)<ext>", "<base> (3)<ext>", ... in `folder` that names
// neither an existing file or folder nor one of `taken` (paths held by running downloads, compared
// without letter case), and whose ".part" name is free too, so a download never writes into
// another program's partial file.
QString output_path(const QString& folder, const QString& base, const QString& ext, const QStringList& taken);

// The temporary file a download writes before it is renamed into place.
QString part_path(const QString& outputPath);

// Whether a file name is one a download leaves behind: "<name><audio ext>.part".
bool isPartName(const QString& fileName);

} // namespace downloads
