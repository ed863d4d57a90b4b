#pragma once

#include <QString>

namespace updater {

// Whether the file opens as a ZIP archive (also one attached to the end of an executable, found by
// its end record) with an entry named exactly "sonveyplayer.exe" at its root. Unreadable: false.
bool is_setup_archive(const QString& path);

} // namespace updater
