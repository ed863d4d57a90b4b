#pragma once

// Reads one audio file's tags, length and embedded cover with TagLib, opening the file once.

#include "local_music.h"

#include <QByteArray>

#include <filesystem>

namespace localfiles {

struct TagRead
{
    FileTags tags;
    QByteArray cover; // the embedded picture's bytes as stored; empty when none or not asked for
    QString failure;  // why the file could not be read; empty when it could
};

TagRead read_tags(const std::filesystem::path& file, bool wantCover);

} // namespace localfiles
