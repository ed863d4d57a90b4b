#pragma once

// The player's folders. Each is evaluated when asked, from the environment as it is then, so tests
// can point them anywhere.

#include <QString>

namespace paths {

QString BUNDLE_DIR();   // folder of the executable's read-only resources (_internal when installed)
QString UI_DIR();       // BUNDLE_DIR/ui
QString ASSETS_DIR();   // BUNDLE_DIR/assets
QString DATA_DIR();     // <LOCALAPPDATA>/sonveyplayer
QString OLD_DATA_DIR(); // <LOCALAPPDATA>/ZephraKorrin
QString CACHE_DIR();    // DATA_DIR/cache
QString LOG_DIR();      // DATA_DIR/logs
QString LIBRARY_FILE(); // DATA_DIR/library.json

QString default_music_dir(); // <USERPROFILE>/Music/sonvey player
QString old_music_dir();     // <USERPROFILE>/Music/Zephra Korrin

// Renames the previous product's data directory to ours when only it exists. A failed rename is
// ignored: the data directory is then created empty.
void adoptOldDataDir();

// Creates the data, cache and log directories (and the cache's own sub-folders). Returns an error
// text, empty on success.
QString createFolders();

} // namespace paths
