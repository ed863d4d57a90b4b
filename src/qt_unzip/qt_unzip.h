#pragma once

// Opening a ZIP archive for minizip's reader through QFile: minizip's own file functions take narrow
// paths, QFile every file name the platform allows. An archive attached to the end of an executable
// opens as well (minizip finds it by its end record).

#include <QString>

#include <minizip/unzip.h>

namespace qt_unzip {

// The archive at `path`, or null when it cannot be opened or read as one. Close with unzClose.
unzFile open_archive(const QString& path);

} // namespace qt_unzip
