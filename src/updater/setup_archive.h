#pragma once

#include <QString>

namespace updater {

// Whether the file opens as a ZIP archive (also one attached to the end of an executable, found by
// its end record) with the player's executable at its root: an entry named exactly
// "sonveyplayer.exe" (on Linux "sonveyplayer"). Unreadable: false.
bool is_setup_archive(const QString& path);

} // namespace updater
