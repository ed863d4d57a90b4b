/*
 * Recognises a setup archive by walking its entries until one bears the player's executable name,
 * closing the archive on every path once it has opened.
 */
#include "identity.h"
#include "process_start.h"
#include "qt_unzip.h"
#include "setup_archive.h"

#include <cstring>

namespace updater {

bool is_setup_archive(const QString& path)
{
    unzFile archive = qt_unzip::open_archive(path);
    if (!archive) return false;
    // The player's executable as this platform names it: "sonveyplayer.exe" on Windows.
    const std::string executable = platform::executableFileName(identity::APP_ID);
    bool found = false;
    for (int step = unzGoToFirstFile(archive); step == UNZ_OK && !found; step = unzGoToNextFile(archive)) {
        unz_file_info64 info{};
        char name[64] = {};
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        // The length is compared first because minizip leaves a name of 64 bytes or more without a
        // terminating zero, and comparing that as a string would read past the buffer.
        found = info.size_filename == executable.size() && executable == name;
    }
    unzClose(archive);
    return found;
}

} // namespace updater
