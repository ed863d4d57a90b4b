// library.json as a listener's editor or a half-finished write may leave it: loaded over the defaults,
// then changed by each operation the page can ask for, each of which saves the document whole.
// In the input, "$HOME" stands for the listener's home, so a seed can name the old music folder.

#include "fuzz_support.h"
#include "library.h"
#include "memory_credential_store.h"
#include "paths.h"

#include <QFile>

namespace {

QString home;
QString dataDir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::startQt(argc, argv);
    const QDir root(fuzz::scratch().path());
    home = root.filePath(QStringLiteral("home"));
    dataDir = root.filePath(QStringLiteral("data"));
    fuzz::require(root.mkpath(home) && root.mkpath(dataDir));
    qputenv("USERPROFILE", home.toUtf8());
    qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("appdata")).toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDir(dataDir).removeRecursively();
    QDir().mkpath(dataDir);
    // The folder the previous product downloaded into, present so that its move to the new one runs.
    QDir(paths::default_music_dir()).removeRecursively();
    QDir().mkpath(paths::old_music_dir());

    const QString path = QDir(dataDir).filePath(QStringLiteral("library.json"));
    {
        QFile file(path);
        fuzz::require(file.open(QIODevice::WriteOnly));
        file.write(fuzz::bytes(data, size).replace("$HOME", home.toUtf8()));
    }

    auto credentials = std::make_shared<MemoryCredentialStore>();
    Library library(path, make_default_settings(paths::default_music_dir()), credentials);
    fuzz::require(library.document().is_object() && library.settings().is_object());

    library.set_liked(7, true);
    library.record_play(7);
    std::string playlistId;
    for (const Json& playlist : library.document().value("playlists", Json::array()))
        if (playlist.is_object() && playlist.value("id", Json()).is_string()) {
            playlistId = playlist["id"].get<std::string>();
            break;
        }
    library.update_playlist(playlistId, PlaylistChanges{QStringLiteral(" Road "), std::nullopt, {7, 8}, {1}});
    const Json created = library.create_playlist(QStringLiteral("Night"), {3, 3, 4});
    library.delete_playlist(created["id"].get<std::string>());
    library.set_download(7, Json{{"path", "/nowhere/7.mp3"}, {"at", 1734567890.5}});
    library.prune_downloads();
    library.set_liked(7, false);
    library.set_setting("volume", 0.5);
    return 0;
}
