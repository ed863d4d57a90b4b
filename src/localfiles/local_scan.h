#pragma once

// The walk over the listener's folders that builds the local index.

#include "json_util.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace localfiles {

struct ScanOptions
{
    QString cacheDir;
    // Asked just before the index file is written: a scan that a newer one has replaced must not
    // overwrite the newer scan's index.
    std::function<bool()> stillWanted;
    // Files examined so far; called from the scanning thread, a few times a second at most.
    std::function<void(int files)> progress;
    // The records of the last scan: a file unchanged since (same path, size and time written, and
    // where the system keeps one the same change time) keeps its record without its tags being
    // read, which makes a rescan of a large library quick.
    Json previous = Json::array();
    // Called from the scanning thread once every file is read, just before `stillWanted` is asked:
    // the seam where a test holds an older scan while a newer one runs to its end.
    std::function<void()> beforeIndex = {};
    // A file's change time (nanoseconds, none where the system keeps none); empty means the
    // platform's. Tests stand in for a system without one.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> changeTime = {};
};

// Walks the folders, reads every audio file's tags and cover, writes the cover files and the index
// file, and returns the sorted list of local song records. Folders and files that cannot be read
// are skipped.
Json scan(const QStringList& folders, const ScanOptions& options);

} // namespace localfiles
