/*
 * Works out where resources, data and music live, and prepares the data tree on disk. The path
 * functions store nothing: each call asks the platform layer for its base again and joins fixed
 * names to it, so the cache, logs and library file follow the data folder. adoptOldDataDir has to
 * run before createFolders, since it gives up once the data folder exists.
 */
#include "identity.h"
#include "paths.h"
#include "platform.h"

#include <QDir>
#include <QFileInfo>

namespace paths {

namespace {

QString fromPath(const std::filesystem::path& path)
{
    // cleanPath turns native separators into "/" and leaves an empty path empty, which the isEmpty
    // test in BUNDLE_DIR relies on.
    return QDir::cleanPath(QString::fromStdU16String(path.u16string()));
}

QString join(const QString& base, const QString& name)
{
    return QDir(base).filePath(name);
}

} // namespace

QString BUNDLE_DIR()
{
    const QString exe = fromPath(platform::executablePath());
    const QString folder = exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
    // An installed copy keeps its resources in the support folder beside it; a build's run tree
    // keeps them beside the program.
    const QString internal = join(folder, QStringLiteral("_internal"));
    return QFileInfo(internal).isDir() ? internal : folder;
}

QString UI_DIR()
{
    return join(BUNDLE_DIR(), "ui");
}
QString ASSETS_DIR()
{
    return join(BUNDLE_DIR(), "assets");
}
QString DATA_DIR()
{
    return join(fromPath(platform::localAppDataBase()), identity::APP_ID);
}
QString OLD_DATA_DIR()
{
    return join(fromPath(platform::localAppDataBase()), identity::OLD_APP_ID);
}
QString CACHE_DIR()
{
    return join(DATA_DIR(), "cache");
}
QString LOG_DIR()
{
    return join(DATA_DIR(), "logs");
}
QString LIBRARY_FILE()
{
    return join(DATA_DIR(), "library.json");
}

QString default_music_dir()
{
    return join(join(fromPath(platform::userProfileBase()), "Music"), identity::MUSIC_FOLDER_NAME);
}

QString old_music_dir()
{
    return join(join(fromPath(platform::userProfileBase()), "Music"), identity::OLD_MUSIC_FOLDER_NAME);
}

void adoptOldDataDir()
{
    const QString data = DATA_DIR();
    const QString old = OLD_DATA_DIR();
    // Anything already at the new path, even a plain file, blocks the move, so current data is not
    // replaced.
    if (QFileInfo::exists(data) || !QFileInfo(old).isDir()) return;
    QDir().rename(old, data);
}

QString createFolders()
{
    const QString cache = CACHE_DIR();
    // mkpath also creates missing parents and succeeds on a folder that exists, so this can run at
    // each start.
    for (const QString& dir :
         {DATA_DIR(), cache, LOG_DIR(), join(cache, "details"), join(cache, "localart")}) {
        if (!QDir().mkpath(dir))
            return QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(dir));
    }
    return {};
}

} // namespace paths
