/*
 * Starts the bridge, gives the page its first state and answers its basic requests for the
 * catalog, song details, files and logging. The constructor wires the services up, then ready
 * waits for the start-up gate, if one is set, and answerReady sends the whole state before it
 * starts the recurring work. Slow requests go to the task runner, whose second callback turns the
 * outcome into a success or an error signal. The services are plain pointers that the bridge uses
 * but does not delete.
 */
#include "bridge.h"
#include "catalog_client.h"
#include "identity.h"
#include "library.h"
#include "local_music.h"
#include "logging.h"
#include "lyrics_store.h"
#include "native_player.h"
#include "paths.h"
#include "platform.h"
#include "release_flavour.h"
#include "song_details.h"
#include "version.h"

#include <QFileInfo>
#include <QWidget>

Bridge::Bridge(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    // The report captures this bridge, so the destructor has to take it back: the library is not
    // owned here and may save again later.
    m_services.library->set_save_report([this](const QString& failure) { onLibrarySaved(failure); });

    // The player is a child of the bridge, which deletes it. Its signals are chained straight to
    // the bridge's own, with no slot in between.
    m_native = new NativePlayer(this);
    connect(m_native, &NativePlayer::position, this, &Bridge::nativePosition);
    connect(m_native, &NativePlayer::state, this, &Bridge::nativeState);
    connect(m_native, &NativePlayer::error, this, &Bridge::nativeError);

    setUpDiscord();
    setUpLastfm();

    setUpUpdates();
    setUpDownloads();
    setUpLyricsSearch();

    // Entries whose files were deleted behind the player's back would only serve errors.
    m_services.library->prune_downloads();
    replaceLocal(localfiles::load_index(paths::CACHE_DIR()));
}

Bridge::~Bridge()
{
    stopUpdates();
    m_services.library->set_save_report({});
}

Json Bridge::libraryView() const
{
    const Json& document = m_services.library->document();
    Json view = Json::object();
    // The keys are listed by name, so a new library field stays hidden from the page until it is
    // added here. A missing one is sent as null.
    for (const char* key : {"likes", "likedAt", "playlists", "history", "playCounts", "downloads"}) {
        const Json* value = jsonutil::member(document, key);
        view[key] = value ? *value : Json(nullptr);
    }
    Json& history = view["history"];
    // Drops entries from the front: of 250, the first 50 go and the last 200 stay. The size test
    // keeps end() - 200 inside the array, and a null history is left alone.
    if (history.is_array() && history.size() > std::size_t(LIBRARY_VIEW_HISTORY))
        history.erase(history.begin(), history.end() - LIBRARY_VIEW_HISTORY);
    return view;
}

Json Bridge::startupPayload() const
{
    // One snapshot supplies the count, version and time, so the three agree even if a refresh
    // finishes meanwhile.
    const catalog::CatalogSnapshot snapshot = m_services.catalog->snapshot();
    Json payload = Json::object();
    payload["app"] = {{"name", identity::APP_NAME},
                      {"version", version::APP_VERSION().toStdString()},
                      {"dataDir", paths::DATA_DIR().toStdString()},
                      {"logDir", paths::LOG_DIR().toStdString()},
                      {"frozen", paths::PACKAGED()},
                      {"platform", platform::platformName()},
                      // The page forms the audio and cover addresses itself; the host is a setting.
                      {"mediaBase", m_services.catalog->settings().mediaBase.toStdString()}};
    payload["settings"] = m_services.library->settings();
    payload["library"] = libraryView();
    payload["catalog"] = {
        {"count", snapshot.songs->size()}, {"version", snapshot.version}, {"fetchedAt", snapshot.fetched_at}};
    payload["maximized"] = m_services.window && m_services.window->isMaximized();
    payload["discordStatus"] = discordState().toStdString();
    payload["lastfm"] = lastfmState();
    payload["local"] = m_local;
    payload["lyrics"] = m_services.lyrics ? m_services.lyrics->status() : Json::object();
    payload["update"] = updateState();
    return payload;
}

void Bridge::ready()
{
    if (!m_whenLoaded) {
        answerReady();
        return;
    }
    // The gate may call back after the bridge is gone; the QPointer is null by then and the call
    // does nothing.
    m_whenLoaded([self = QPointer<Bridge>(this)] {
        if (self) self->answerReady();
    });
}

void Bridge::answerReady()
{
    // The payload goes out first, so the page has its starting state before the work below can
    // send news about it.
    emit init(QString::fromStdString(jsonutil::spaced(startupPayload())));
    configureDiscordFromSettings();
    flushScrobbles();
    refreshCatalog();
    scheduleUpdateChecks();
    scheduleQuietLyricsSync();
    if (!m_lyricsSearchBuilt) rebuildLyricsSearch();
    // A second ready (the page reloaded) keeps the timer it already has.
    if (!m_catalogTimer) {
        m_catalogTimer = new QTimer(this);
        // 900000 ms, a refresh every 15 minutes.
        m_catalogTimer->setInterval(CATALOG_REFRESH_MS);
        connect(m_catalogTimer, &QTimer::timeout, this, &Bridge::refreshCatalog);
        m_catalogTimer->start();
    }
}

void Bridge::refreshCatalog()
{
    catalog::Catalog* catalog = m_services.catalog;
    m_tasks.run(
        [this, catalog]() -> std::any {
            return catalog->refresh([this](int loaded, int total) { emit catalogProgress(loaded, total); });
        },
        [this, catalog](const std::any&, const QString& error) {
            // A failure sends the error alone. On success the task's own result is ignored and the
            // catalog is asked for its current snapshot.
            if (!error.isEmpty()) {
                emit catalogError(error);
                return;
            }
            const catalog::CatalogSnapshot snapshot = catalog->snapshot();
            emit catalogChanged(int(snapshot.songs->size()), snapshot.version, snapshot.fetched_at);
        });
}

void Bridge::getDetail(int songId)
{
    // The pointer is copied so that the work itself does not reach into the bridge; only the
    // callback does.
    catalog::SongDetails* details = m_services.details;
    m_tasks.run<Json>([details, songId] { return details->detail(songId); },
                      [this, songId](const Json& record, const QString& error) {
                          if (!error.isEmpty())
                              emit detailError(songId, error);
                          else {
                              emit detail(songId, QString::fromStdString(jsonutil::spaced(record)));
                              // Lyrics handling takes the record just fetched, after the page has
                              // been sent it.
                              lyricsDetailArrived(songId, record);
                          }
                      });
}

std::optional<Json> Bridge::songById(qint64 id) const
{
    const catalog::CatalogSnapshot snapshot = m_services.catalog->snapshot();
    // A linear search, so the cost grows with the catalog and the first match wins. The song is
    // returned as a copy that outlives the snapshot.
    for (const Json& song : *snapshot.songs) {
        const Json* songId = jsonutil::member(song, "id");
        if (songId && jsonutil::toInt(*songId) == id) return song;
    }
    return std::nullopt;
}

std::optional<BridgeLocalFile> Bridge::local_file(qint64 key, bool art) const
{
    // The sign picks the source: 7 looks up "7" among the library's downloads, -3 looks among the
    // local songs. Downloads offer no cover here, so asking for art with a positive key gives
    // nothing.
    if (key > 0) {
        if (art) return std::nullopt;
        const Json* downloads = jsonutil::member(m_services.library->document(), "downloads");
        const Json* entry = downloads ? jsonutil::member(*downloads, std::to_string(key)) : nullptr;
        const Json* path = entry ? jsonutil::member(*entry, "path") : nullptr;
        if (!path || !path->is_string()) return std::nullopt;
        const QString file = QString::fromStdString(path->get<std::string>());
        // Looked up on disk at each call, because the file may have been deleted since downloads
        // were pruned at the start.
        if (!QFileInfo(file).isFile()) return std::nullopt;
        return BridgeLocalFile{file, localfiles::mime_for(file)};
    }
    const auto record = m_localById.constFind(key);
    if (record == m_localById.cend()) return std::nullopt;
    if (art) {
        const QString cover = localfiles::art_path(paths::CACHE_DIR(), key);
        if (!QFileInfo(cover).isFile()) return std::nullopt;
        return BridgeLocalFile{cover, "image/jpeg"};
    }
    const Json* path = jsonutil::member(*record, "path");
    if (!path || !path->is_string()) return std::nullopt;
    const QString file = QString::fromStdString(path->get<std::string>());
    if (!QFileInfo(file).isFile()) return std::nullopt;
    return BridgeLocalFile{file, localfiles::mime_for(file)};
}

void Bridge::log(const QString& level, const QString& message)
{
    // The bytes need a name: constData() points into them while the line is logged. The page's
    // text is passed as an argument to "%s", so percent signs in it are not read as formats. An
    // unknown level is logged as info.
    const QByteArray text = message.toUtf8();
    if (level == QLatin1String("debug"))
        qCDebug(lcBridge, "[ui] %s", text.constData());
    else if (level == QLatin1String("warning"))
        qCWarning(lcBridge, "[ui] %s", text.constData());
    else if (level == QLatin1String("error"))
        logging::error(lcBridge(), "[ui] %s", text.constData());
    else
        qCInfo(lcBridge, "[ui] %s", text.constData());
}
