// Songs saved into the music folder: the download queue's requests and reports, the library's
// record of the files, and the hand-overs to the file manager.

#include "bridge.h"
#include "catalog_client.h"
#include "downloader.h"
#include "file_manager.h"
#include "folder_paths.h"
#include "library.h"
#include "logging.h"
#include "lyrics_beside.h"
#include "lyrics_store.h"
#include "paths.h"
#include "song_details.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// The setting "downloadDir", or the default music folder when it is empty or missing.
QString downloadFolder(const Library& library)
{
    const Json* setting = jsonutil::member(library.settings(), "downloadDir");
    if (setting && setting->is_string() && !setting->get_ref<const std::string&>().empty())
        return jsonutil::toQString(setting->get<std::string>());
    return paths::default_music_dir();
}

// The whole downloads map as the page receives it.
QString downloadsText(const Library& library)
{
    const Json* downloads = jsonutil::member(library.document(), "downloads");
    return QString::fromStdString(jsonutil::spaced(downloads ? *downloads : Json::object()));
}

bool tagAudio(const Library& library)
{
    const Json* setting = jsonutil::member(library.settings(), "tagAudio");
    return !setting || jsonutil::isTruthy(*setting);
}

// The text of the failure, empty when the folder exists now.
QString createFolder(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(fsPath(folder), error);
    return error ? QString::fromLocal8Bit(error.message().c_str()) : QString();
}

// A page-relative cover inside the ui folder as a file: URL; nothing for anything that resolves
// elsewhere or is no regular file.
std::optional<QString> localCoverUrl(const QString& uiDir, const QString& localCover)
{
    if (localCover.isEmpty() || uiDir.isEmpty()) return std::nullopt;
    const paths::InsideFolder found = paths::resolve_inside(uiDir, localCover);
    if (found.outcome != paths::InsideFolder::Outcome::Inside) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(found.resolved, error)) return std::nullopt;
    return QUrl::fromLocalFile(QString::fromStdU16String(found.resolved.u16string())).toString();
}

// The lyrics members of a detail record or lyrics file, when it has lyrics text.
Json lyricsOf(const Json& record)
{
    const Json* text = jsonutil::member(record, "lyrics");
    return text && text->is_string() && !QString::fromStdString(text->get<std::string>()).trimmed().isEmpty()
               ? record
               : Json();
}

} // namespace

void Bridge::setUpDownloads()
{
    downloads::DownloaderConfig config;
    config.partRecord = downloads::PartRecord::default_path();
    m_downloader = new Downloader(this, config);
    connect(m_downloader, &Downloader::progress, this, &Bridge::downloadProgress);
    connect(m_downloader, &Downloader::done, this, &Bridge::onDownloadDone);
    // A crash leaves the ".part" files of the downloads it cut short; nothing will finish them.
    const int removed = m_downloader->removeStaleParts();
    if (removed > 0) qCInfo(lcDownloader, "removed %d unfinished downloads", removed);
}

void Bridge::download(int songId, const QString& localCover)
{
    const std::optional<Json> song = songById(songId);
    if (!song) {
        emit downloadDone(songId, QString(), false, QStringLiteral("song not in catalog"), 0);
        return;
    }
    const QString folder = downloadFolder(*m_services.library);
    if (const QString failure = createFolder(folder); !failure.isEmpty()) {
        emit downloadDone(songId, QString(), false, QStringLiteral("cannot create folder: ") + failure, 0);
        return;
    }
    const QString mediaBase = m_services.catalog->settings().mediaBase;
    const Json* img = jsonutil::member(*song, "img");
    std::optional<QString> cover = catalog::image_url(mediaBase, img ? *img : Json());
    if (const std::optional<QString> local = localCoverUrl(m_services.uiDir, localCover)) cover = local;
    const Json* path = jsonutil::member(*song, "path");
    const QString audio = catalog::audio_url(mediaBase, path ? *path : Json());
    const bool tag = tagAudio(*m_services.library);
    // What the queue would refuse anyway, without asking for lyrics first. A song whose lyrics
    // are on their way counts as running already, or a second call would start a second job.
    if (audio.isEmpty() || m_downloader->isActive(songId) || m_awaitingLyrics.contains(songId)) return;

    // Lyrics go into the file too: the saved ones, or else, for a song the catalog lists with
    // lyrics, those of its detail record (cached or fetched). Without either the song is saved
    // without lyrics; a failed detail never stops the download.
    const Json saved = m_services.lyrics ? lyricsOf(m_services.lyrics->get(songId)) : Json();
    const Json* hasLyrics = jsonutil::member(*song, "lyr");
    // A song the page has measured is levelled by other players too.
    const std::optional<downloads::ReplayGain> gain = replayGainOf(songId);
    if (!saved.is_null() || !tag || !m_services.details || !hasLyrics || !jsonutil::isTruthy(*hasLyrics)) {
        m_downloader->enqueue(*song, audio, cover, folder, tag, saved, gain);
        return;
    }
    catalog::SongDetails* details = m_services.details;
    m_awaitingLyrics.insert(songId);
    m_tasks.run<Json>(
        [details, songId] { return details->detail(songId); },
        [this, songId, song = *song, audio, cover, folder, tag, gain](const Json& detail, const QString&) {
            // Cancelled while its lyrics were on their way: the cancel has said so already.
            if (!m_awaitingLyrics.remove(songId)) return;
            m_downloader->enqueue(song, audio, cover, folder, tag, lyricsOf(detail), gain);
        });
}

void Bridge::onDownloadDone(int songId, const QString& path, bool ok, const QString& error, int size)
{
    if (ok) {
        const Json song = songById(songId).value_or(Json::object());
        auto valueOf = [&song](const char* key) {
            const Json* value = jsonutil::member(song, key);
            return value ? *value : Json(nullptr);
        };
        Json entry = {{"path", path.toStdString()},
                      {"title", valueOf("title")},
                      {"author", valueOf("author")},
                      {"size", size},
                      {"at", QDateTime::currentMSecsSinceEpoch() / 1000.0}};
        m_services.library->set_download(songId, entry);
        emit downloadsChanged(downloadsText(*m_services.library));
        writeLyricsBeside(songId, path);
    }
    emit downloadDone(songId, path, ok, error, size);
}

void Bridge::cancelDownload(int songId)
{
    if (m_awaitingLyrics.remove(songId)) {
        emit downloadDone(songId, QString(), false, QString::fromLatin1(downloads::CANCELLED), 0);
        return;
    }
    m_downloader->cancel(songId);
}

void Bridge::removeDownload(int songId, bool deleteFile)
{
    const Json* downloads = jsonutil::member(m_services.library->document(), "downloads");
    const Json* entry = downloads ? jsonutil::member(*downloads, std::to_string(songId)) : nullptr;
    const Json* path = entry ? jsonutil::member(*entry, "path") : nullptr;
    if (deleteFile && path && path->is_string()) {
        // A file that is gone already is no failure.
        std::error_code error;
        std::filesystem::remove(fsPath(jsonutil::toQString(path->get<std::string>())), error);
        if (error)
            emit toast(QStringLiteral("error"), QStringLiteral("Could not delete file: ") +
                                                    QString::fromLocal8Bit(error.message().c_str()));
        // The timed lyrics beside it go with it, where they are ours.
        lyrics::remove_beside(jsonutil::toQString(path->get<std::string>()), songId);
    }
    // Forgotten even when the file stayed: the listener asked for the entry to go.
    m_services.library->set_download(songId, std::nullopt);
    emit downloadsChanged(downloadsText(*m_services.library));
}

void Bridge::openDownloads()
{
    const QString folder = downloadFolder(*m_services.library);
    createFolder(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void Bridge::revealFile(const QString& path)
{
    const QFileInfo file(path);
    if (path.isEmpty()) return;
    if (file.exists() && platform::revealInFileManager(fsPath(file.absoluteFilePath())).empty()) return;
    // No file manager took it: the folder alone still helps.
    const QString folder = file.absolutePath();
    if (QFileInfo(folder).isDir()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void Bridge::openPath(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path)) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString Bridge::chooseDownloadFolder()
{
    const Json* setting = jsonutil::member(m_services.library->settings(), "downloadDir");
    const QString current =
        setting && setting->is_string() ? jsonutil::toQString(setting->get<std::string>()) : QString();
    const QString start =
        current.isEmpty() ? QDir(QDir::homePath()).filePath(QStringLiteral("Music")) : current;
    const QString folder = pickFolder(QStringLiteral("Choose download folder"), start);
    if (folder.isEmpty()) return {};
    m_services.library->set_setting("downloadDir", folder.toStdString());
    emit settingChanged(
        QStringLiteral("downloadDir"),
        QString::fromStdString(jsonutil::compact(Json(folder.toStdString()), jsonutil::Ascii::Escape)));
    return folder;
}
