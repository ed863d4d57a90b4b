#pragma once

// The one object the page sees. Its signals carry native news to the page and its slots are the
// page's only way to ask for native work. Each slot validates its arguments, calls one service and
// turns the outcome into a signal or a result; slow work goes through the task runner.

#include "json_util.h"
#include "task_runner.h"
#include "update_status.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DiscordRPC;
class Downloader;
class Library;
class LoudnessCache;
class LyricsStore;
class MediaSession;
class NativePlayer;
class QWidget;
namespace catalog {
class Catalog;
class SongDetails;
} // namespace catalog
namespace updater {
class Updater;
} // namespace updater
namespace lyrics {
class LyricsFinder;
} // namespace lyrics
namespace downloads {
struct ReplayGain;
} // namespace downloads
namespace lastfm {
class LastFM;
class ScrobbleQueue;
} // namespace lastfm

// A file the scheme serves from disk for a song, with its content type.
struct BridgeLocalFile
{
    QString path;
    QByteArray mime;
};

class Bridge : public QObject
{
    Q_OBJECT
    // The engine renders in software: the page keeps its look still without probing the renderer.
    Q_PROPERTY(bool softwareRendering READ softwareRendering CONSTANT)

public:
    struct Services
    {
        QWidget* window = nullptr;
        catalog::Catalog* catalog = nullptr;
        catalog::SongDetails* details = nullptr;
        Library* library = nullptr;
        LyricsStore* lyrics = nullptr;
        QString uiDir;
        bool softwareRendering = false;
    };

    static constexpr int CATALOG_REFRESH_MS = 900000;
    static constexpr int LIBRARY_VIEW_HISTORY = 200;
    static constexpr int UPDATE_FIRST_CHECK_MS = 30000;
    static constexpr int UPDATE_CHECK_MS = 21600000;
    static constexpr int UPDATE_CLOSE_DELAY_MS = 300;
    // How often scrobbles that wait for Last.fm are offered again.
    static constexpr int SCROBBLE_RETRY_MS = 300000;
    // The quiet lyrics sync runs this long after `ready` when the last one is older than a week.
    static constexpr int LYRICS_QUIET_DELAY_MS = 20000;
    static constexpr qint64 LYRICS_STALE_SECS = 604800;
    // The compact player's window: cover, title, controls and the current lyric line.
    static constexpr int COMPACT_W = 440;
    static constexpr int COMPACT_H = 148;

    explicit Bridge(Services services, QObject* parent = nullptr);
    ~Bridge() override;

    // For the other native parts: the task runner, the scheme's file provider, song lookup.
    TaskRunner& tasks() { return m_tasks; }
    // `whenLoaded` runs its argument once what the start loads on the side (the catalog cache, the
    // secret settings) is in; `ready` is answered only then. Unset: everything is in already.
    using StartupGate = std::function<void(std::function<void()>)>;
    void waitForStartupLoad(StartupGate whenLoaded);
    NativePlayer& nativePlayer() { return *m_native; }
    bool softwareRendering() const { return m_services.softwareRendering; }
    std::optional<BridgeLocalFile> local_file(qint64 key, bool art) const;
    std::optional<Json> songById(qint64 id) const;

    // The page's view of the library: everything but the settings, history cut to its last 200.
    Json libraryView() const;
    Json startupPayload() const;
    // A release check (bridge_update.cpp); a quiet one, as the timers run, keeps its failure to itself.
    void checkForUpdates(bool quiet);
    // Another updater than the running player's, for tests.
    void useUpdater(std::shared_ptr<updater::Updater> updater) { m_updater = std::move(updater); }
    // The update checks' clocks: seconds since the epoch for the time a check is recorded, and a
    // steady count of milliseconds for the pace of progress reports. Empty members: the system's.
    // Their timers are children named "firstUpdateCheck", "updateCheck" and "updateClose", which
    // tests fire instead of waiting for them.
    struct UpdateClock
    {
        std::function<double()> now;
        std::function<qint64()> steadyMs;
    };
    void useUpdateClock(UpdateClock clock) { m_updateClock = std::move(clock); }

    // Stands in for the folder dialogs (`addLocalFolder`, `chooseDownloadFolder`): (parent, caption, start
    // folder) -> the chosen folder or "". Tests replace it; the default asks the platform's picker.
    using FolderPicker = std::function<QString(QWidget*, const QString&, const QString&)>;
    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }
    // Given to every local scan from now on as its `beforeIndex`: tests hold a scan there.
    void setBeforeLocalIndex(std::function<void()> hook) { m_beforeLocalIndex = std::move(hook); }
    // Stands in for the save dialog of `saveLyricsAs`: (parent, caption, suggested path, filter) ->
    // the chosen path or "".
    using SavePicker = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    void setSavePicker(SavePicker picker);

    // Discord and Last.fm (bridge_discord.cpp, bridge_lastfm.cpp). The window's close calls
    // `closeIntegrations`: Discord closes without waiting on any read, Last.fm calls in flight end.
    void closeIntegrations();
    // Where the window stood before it became compact; a close while compact stores this place.
    struct WindowPlace
    {
        QRect geometry;
        bool maximized = false;
    };
    std::optional<WindowPlace> placeBeforeCompact() const { return m_beforeCompact; }
    QString discordState() const;
    // Sends the oldest scrobbles that wait for Last.fm, 50 at a time; also every 5 minutes, at
    // start and after every call that went through.
    void flushScrobbles();
    std::size_t queuedScrobbles() const;

signals:
    void init(const QString& payload);
    void updateStatus(const QString& status);
    void catalogChanged(int count, int version, double fetchedAt);
    void catalogError(const QString& message);
    void catalogProgress(int loaded, int total);
    void detail(int songId, const QString& detail);
    void detailError(int songId, const QString& message);
    void winState(bool maximized);
    void mediaKey(const QString& name);
    void toast(const QString& kind, const QString& text);
    void accent(const QString& ref, const QString& accent);
    void nativePosition(int position, int duration);
    void nativeState(const QString& state);
    void nativeError(const QString& message);
    // The system's media controls asked for a position, in seconds from the start of the song.
    void mediaSeek(double seconds);
    void settingChanged(const QString& key, const QString& value);
    void localChanged(const QString& songs);
    // How the folder scan is going (JSON text): {"state": "scanning", "files": n}, then
    // {"state": "done", "count": n} or {"state": "failed", "error": text}.
    void localScan(const QString& status);
    void discordStatus(const QString& state);
    void lastfmStatus(const QString& state);
    void lyricsStatus(const QString& status);
    // The lines that match a lyrics search, best first (JSON list, see lyrics::hits_json), with the
    // query they answer: answers to a query typed on may arrive after it.
    void lyricsFound(const QString& query, const QString& json);
    void downloadProgress(int songId, int done, int total);
    void downloadDone(int songId, const QString& path, bool ok, const QString& error, int size);
    void downloadsChanged(const QString& downloads);
    // The listener asked to choose an audio output: the window lets the page learn the outputs' names.
    void outputNamesWanted();

public slots:
    void ready();
    void checkUpdates();
    void installUpdate();
    void refreshCatalog();
    void getDetail(int songId);

    void setLiked(int songId, bool liked);
    void recordPlay(int songId);
    QString createPlaylist(const QString& name, const QString& ids);
    QString updatePlaylist(const QString& playlistId, const QString& changes);
    bool deletePlaylist(const QString& playlistId);
    QString getLibrary();
    void setSetting(const QString& key, const QString& value);
    QString getSettings();

    void requestAccent(const QString& ref);

    // The loudness the page measured, kept in the cache folder (JSON text, see LoudnessCache).
    QString getLoudness();
    void saveLoudness(const QString& json);
    // Called when the listener opens the choice of output, just before the page asks Chromium
    // for the outputs' names (which needs a one-off sound-capture permission).
    void askOutputNames();

    void downloadLyrics();
    void openLyricsFolder();
    void searchLyrics(const QString& query);
    // Writes the song's lyrics where the listener chooses: form "words", "lines" or "plain" (.lrc)
    // or "ttml"; the outcome arrives as a toast.
    void saveLyricsAs(int songId, const QString& form);

    void download(int songId, const QString& localCover = QString());
    void removeDownload(int songId, bool deleteFile);
    // Stops a download that waits or runs; it ends with `downloadDone` and the error "cancelled".
    void cancelDownload(int songId);
    void openDownloads();
    void revealFile(const QString& path);
    void openPath(const QString& path);
    QString chooseDownloadFolder();

    QString getLocal();
    void rescanLocal();
    QString addLocalFolder();
    void removeLocalFolder(const QString& folder);

    void presence(const QString& payload);
    void configureDiscord(const QString& clientId, bool enabled);
    void lastfmConfigure(const QString& apiKey, const QString& secret, bool enabled);
    void lastfmConnect();
    void lastfmFinish();
    void lastfmDisconnect();
    void lastfmNowPlaying(const QString& payload);
    void lastfmScrobble(const QString& payload);

    void nativeLoad(const QString& url, bool autoplay);
    void nativePlay();
    void nativePause();
    void nativeStop();
    void nativeSeek(int ms);
    void nativeVolume(double volume);
    void nativeMuted(bool muted);
    // What the page's player shows, for the system's media controls (JSON text, see MediaSession).
    void mediaSession(const QString& session);

    void winMinimize();
    void winToggleMax();
    void winClose();
    void winDrag();
    void winResize(const QString& edges);
    // The window as a small player that stays on top of others, and back to the place and size it
    // had; answers whether the window is compact now.
    bool winCompact(bool on);
    void openExternal(const QString& url);
    void copyText(const QString& text);
    void openLogs();

    void log(const QString& level, const QString& message);

private:
    // The start-up payload and the work that follows it (`ready`).
    void answerReady();
    // A failed library save keeps the change in memory; the listener hears of it once per run of
    // failures, not once per click.
    void onLibrarySaved(const QString& failure);
    Json lastfmState() const;
    Json updateState() const;
    void setUpUpdates();
    void stopUpdates();
    void scheduleUpdateChecks();
    void downloadUpdate();
    void mergeUpdate(const Json& change);
    double updateNow() const;
    qint64 updateSteadyMs() const;

    void setLocalFolders(const Json& folders);
    // The folder dialog, or what stands in for it; "" when cancelled.
    QString pickFolder(const QString& caption, const QString& start);
    void replaceLocal(Json songs);

    // Lyrics sync (bridge_lyrics.cpp): one at a time; a quiet one tells the page only by status.
    void syncLyrics(bool quiet);
    void scheduleQuietLyricsSync();
    // Lyrics search (bridge_lyrics_search.cpp): the index is built and renewed on the task runner.
    void setUpLyricsSearch();
    void rebuildLyricsSearch();
    void lyricsDetailArrived(int songId, const Json& detail);
    // Timed lyrics beside downloads (bridge_lyrics_files.cpp).
    bool lyricsBesideDownloads() const;
    void writeLyricsBeside(int songId, const QString& audioPath);
    // Downloads (bridge_downloads.cpp).
    void setUpDownloads();
    void onDownloadDone(int songId, const QString& path, bool ok, const QString& error, int size);

    // The loudness cache, read at the first need (bridge_sound.cpp).
    LoudnessCache& loudness();
    std::optional<downloads::ReplayGain> replayGainOf(int songId);

    void setUpDiscord();
    void configureDiscordFromSettings();
    void setUpLastfm();
    void configureLastfmFromSettings();
    QString settingText(const char* key) const;
    bool lastfmEnabled() const;
    void emitLastfmStatus();
    void lastfmFailed(const QString& failure);

    Services m_services;
    StartupGate m_whenLoaded;
    TaskRunner m_tasks;
    QPointer<QTimer> m_catalogTimer;
    QPointer<QTimer> m_updateTimer;
    std::shared_ptr<updater::Updater> m_updater;
    updater::UpdateStatus m_update;
    UpdateClock m_updateClock;
    NativePlayer* m_native = nullptr;
    std::shared_ptr<LoudnessCache> m_loudness; // read at the page's first ask
    MediaSession* m_mediaSession = nullptr;    // made with the first session that has a song
    QHash<QString, QString> m_accentCache;
    QHash<QString, QString> m_mediaArt; // cover address -> file in the cache
    QSet<QString> m_mediaArtPending;
    bool m_librarySaveFailing = false;
    Json m_local; // the local song records in index order
    QHash<qint64, Json> m_localById;
    // The newest scan asked for; a scan that is no longer the newest neither writes nor publishes.
    std::shared_ptr<std::atomic<quint64>> m_localWanted = std::make_shared<std::atomic<quint64>>(0);
    FolderPicker m_folderPicker;
    SavePicker m_savePicker;
    std::function<void()> m_beforeLocalIndex;
    bool m_lyricsBusy = false;
    QPointer<QTimer> m_lyricsTimer;
    std::shared_ptr<lyrics::LyricsFinder> m_lyricsFinder;
    bool m_lyricsSearchBuilt = false;
    // The page's latest lyrics query, answered again when the index is rebuilt under it.
    QString m_lastLyricsQuery;
    Downloader* m_downloader = nullptr;
    QSet<int> m_awaitingLyrics; // songs whose download waits for its detail's lyrics
    DiscordRPC* m_discord = nullptr;
    // Shared with the tasks that use them, which may outlive a bridge being torn down.
    std::shared_ptr<lastfm::LastFM> m_lastfm;
    std::shared_ptr<lastfm::ScrobbleQueue> m_scrobbles;
    QString m_lastfmToken; // got by lastfmConnect, not exchanged yet
    QString m_lastfmError; // the last error shown, lower case
    bool m_scrobbleFlushing = false;
    QString m_scrobblesRefusedSession;
    std::optional<WindowPlace> m_beforeCompact;
    QSize m_minimumBeforeCompact;
};

// The song whose file a `nativeLoad` address names: "/__dl/<n>" a download (n), "/__local/<n>" a
// local song (-n), with or without "zk://app" before it; whatever follows the digits is ignored.
// Nothing for any other address; 0 when the digits name no representable id.
std::optional<qint64> native_song_key(const QString& url);

// Where the compact window goes: its top right corner where the window's was, moved inside the
// screen area when it would stand out of it (an empty area moves nothing).
QRect compactGeometry(const QRect& from, const QRect& screenArea, const QSize& size);

// The Qt edges named in a `winResize` text ("top", "bottom", "left", "right", exact lower case).
Qt::Edges resizeEdges(const QString& text);
