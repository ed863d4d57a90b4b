#pragma once

// Reads one audio file's tags, length and embedded cover with TagLib, opening the file once.

#include "local_music.h"

#include <QByteArray>
#include <QFile>

#include <filesystem>

namespace localfiles {

struct TagRead
{
    FileTags tags;
    QByteArray cover; // the embedded picture's bytes as stored; empty when none or not asked for
    QString failure;  // why the file could not be read; empty when it could
};

// `file` is the audio file, opened read-only and unbuffered by the caller, who has just looked up its
// `size`; a file that is not open reads as not readable. `path` names it.
TagRead read_tags(QFile& file, qint64 size, const std::filesystem::path& path, bool wantCover);

} // namespace localfiles
