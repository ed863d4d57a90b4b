#include "automation.h"
#include "bridge.h"
#include "build_settings.h"
#include "catalog_client.h"
#include "gpu_decision.h"
#include "identity.h"
#include "library.h"
#include "logging.h"
#include "lyrics_store.h"
#include "main_window.h"
#include "native_player.h"
#include "page.h"
#include "paths.h"
#include "platform.h"
#include "song_details.h"
#include "startup_load.h"
#include "window_geometry.h"
#include "zk_scheme.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

constexpr int RELOAD_AFTER_CRASH_MS = 800;
constexpr int CRASHES_BEFORE_GPU_OFF = 3;
constexpr qint64 HTTP_CACHE_BYTES = 268435456;

} // namespace

QString MainWindow::downloadPath(const QString& dir, const QString& suggestedName)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]+"));
    static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
    QString name = suggestedName;
    name.replace(unsafe, QStringLiteral(" "));
    name.replace(dots, QStringLiteral("."));
    name = name.trimmed();
    while (name.startsWith(u'.') || name.startsWith(u' '))
        name.remove(0, 1);
    if (name.isEmpty()) name = QStringLiteral("download");
    const QDir folder(dir);
    const QFileInfo info(name);
    const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() || info.completeBaseName().isEmpty()
                               ? QString()
                               : QStringLiteral(".") + info.suffix();
    QString candidate = folder.filePath(name);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    return candidate;
}

MainWindow::MainWindow(const CommandLine& options, StartupHooks hooks, QWidget* parent)
    : QMainWindow(parent), m_options(options)
{
    setWindowTitle(QString::fromUtf8(identity::APP_NAME));
    setMinimumSize(MIN_W, MIN_H);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowSystemMenuHint);

    m_library = std::make_unique<Library>(paths::LIBRARY_FILE(), DEFAULT_SETTINGS(), hooks.credentials, true);
    m_catalog = std::make_unique<catalog::Catalog>(
        catalog::CatalogSettings{build_settings::catalogUrl(), build_settings::catalogKey(),
                                 build_settings::mediaBase(), paths::CACHE_DIR()});
    // The cache and the secrets load while Chromium starts; the page hears of neither before its
    // `ready` is answered, and that waits for both.
    m_startupLoad = new StartupLoad(*m_library, *m_catalog, std::move(hooks.beforeCacheLoad), this);
    m_lyrics = std::make_unique<LyricsStore>(QDir(paths::ASSETS_DIR()).filePath("lyrics"),
                                             QDir(paths::DATA_DIR()).filePath("lyrics"), catalog::banned);
    m_details = std::make_unique<catalog::SongDetails>(
        *m_catalog, QDir(paths::CACHE_DIR()).filePath("details"), *m_lyrics);

    m_profile = new QWebEngineProfile(QString::fromLatin1(identity::APP_ID), this);
    m_profile->setCachePath(QDir(paths::CACHE_DIR()).filePath("web"));
    m_profile->setPersistentStoragePath(QDir(paths::DATA_DIR()).filePath("webstorage"));
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setHttpCacheMaximumSize(int(HTTP_CACHE_BYTES));

    // Each request takes the catalog's bytes as they are at that moment, without copying them. The
    // bridge answers for files on disk; it exists only from further down, so it is looked up per call.
    m_scheme = new ZkSchemeHandler(
        paths::UI_DIR(), [catalog = m_catalog.get()] { return catalog->servedBytes(); }, this,
        [this](qint64 key, bool art) -> std::optional<LocalFile> {
            if (!m_bridge) return std::nullopt;
            auto file = m_bridge->local_file(key, art);
            if (!file) return std::nullopt;
            return LocalFile{file->path, file->mime};
        },
        [lyrics = m_lyrics.get()] { return lyrics->index_bytes(); });
    m_profile->installUrlSchemeHandler(SCHEME, m_scheme);

    // The page saves files (exported playlists) as downloads; they go to the download folder under
    // a name of the player's choosing, never a path the page picked.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (dir.isEmpty() || !QDir().mkpath(dir)) dir = paths::DATA_DIR();
        const QString target = downloadPath(dir, download->downloadFileName());
        download->setDownloadDirectory(QFileInfo(target).absolutePath());
        download->setDownloadFileName(QFileInfo(target).fileName());
        // The page hands the file over and cannot see where it went: the listener hears it here.
        connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, [this, download, target] {
            const QString shown = QDir::toNativeSeparators(target);
            if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
                qCInfo(lcApp, "download saved %s", qUtf8Printable(target));
                if (m_bridge) emit m_bridge->toast(QStringLiteral("ok"), QStringLiteral("saved to %1").arg(shown));
            } else {
                qCWarning(lcApp, "download failed %s: %s", qUtf8Printable(target),
                          qUtf8Printable(download->interruptReasonString()));
                if (m_bridge)
                    emit m_bridge->toast(QStringLiteral("err"), QStringLiteral("could not save %1").arg(shown));
            }
        });
        download->accept();
    });

    m_view = new QWebEngineView(this);
    m_page = new Page(m_profile, m_view);
    m_rendererCrashes = 0;
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                onRendererTerminated(int(status), code);
            });
    m_view->setPage(m_page);

    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, true);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, true);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);
    // A file or link dropped on the window would replace our page with one that gets the bridge.
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    m_view->setContextMenuPolicy(m_options.devtools ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    setCentralWidget(m_view);

    m_channel = new QWebChannel(m_page);
    m_bridge =
        new Bridge({this, m_catalog.get(), m_details.get(), m_library.get(), m_lyrics.get(), paths::UI_DIR(),
                    softwareRenderingInFlags(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"))},
                   this);
    m_bridge->waitForStartupLoad([load = QPointer<StartupLoad>(m_startupLoad)](std::function<void()> then) {
        if (load) load->whenLoaded(std::move(then));
    });
    m_channel->registerObject(QStringLiteral("bridge"), m_bridge);
    m_page->setWebChannel(m_channel);

    // Chromium starts as soon as it is asked to; the rest of the window is made meanwhile.
    QUrl start(QStringLiteral("zk://app/index.html"));
    if (m_options.selftest) start.setQuery(QStringLiteral("selftest=1"));
    m_page->load(start);
    // The first turn of the event loop comes after the window's first show.
    QTimer::singleShot(0, m_startupLoad, &StartupLoad::loadCache);
    connect(this, &MainWindow::winState, m_bridge, &Bridge::winState);
    connect(this, &MainWindow::mediaKey, m_bridge, &Bridge::mediaKey);
    connect(m_bridge, &Bridge::outputNamesWanted, m_page, &Page::allowOutputNames);
    connect(m_page, &Page::externalLinkRequested, m_bridge,
            [bridge = m_bridge](const QUrl& url) { bridge->openExternal(url.toString(QUrl::FullyEncoded)); });

    restoreGeometryFromSettings();

    m_automation = new Automation(m_options, this, m_view, m_page, this);
    connect(m_page, &QWebEnginePage::loadFinished, this, &MainWindow::onLoadFinished);
    // The engine reports the page's address as its title when the page has none.
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        const bool untitled = title.isEmpty() || title == m_page->url().toString() ||
                              title == m_page->url().toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
        setWindowTitle(untitled ? QString::fromUtf8(identity::APP_NAME) : title);
    });

    addMediaKeyShortcuts();
    if (m_options.devtools) {
        auto* f12 = new QShortcut(QKeySequence(QStringLiteral("F12")), this);
        connect(f12, &QShortcut::activated, this, &MainWindow::openDevTools);
    }
}

// Pages must go before the profile they run on (the developer tools' page is tied to ours), and Qt
// would delete the profile, created first, first.
MainWindow::~MainWindow()
{
    // Requests still in flight end now, so the bridge's tasks and the detail refreshes, which use
    // the catalog and the library, finish before those go.
    delete std::exchange(m_startupLoad, nullptr);
    m_catalog->client().shutDown();
    m_bridge->closeIntegrations();
    delete m_devTools;
    delete m_view;
    delete m_bridge;
    m_details.reset();
}

void MainWindow::addMediaKeyShortcuts()
{
    const std::pair<Qt::Key, const char*> keys[] = {
        {Qt::Key_MediaPlay, "playpause"}, {Qt::Key_MediaTogglePlayPause, "playpause"},
        {Qt::Key_MediaPause, "pause"},    {Qt::Key_MediaStop, "stop"},
        {Qt::Key_MediaNext, "next"},      {Qt::Key_MediaPrevious, "prev"},
    };
    for (const auto& [key, name] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        const QString keyName = QString::fromLatin1(name);
        connect(shortcut, &QShortcut::activated, this, [this, keyName] { emit mediaKey(keyName); });
    }
}

void MainWindow::restoreGeometryFromSettings()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, DEFAULT_W + 80, DEFAULT_H + 80);
    const Json& settings = m_library->settings();
    const Json* stored = jsonutil::member(settings, "windowGeometry");
    setGeometry(restoredGeometry(stored ? *stored : Json(nullptr), area));
    const Json* maximized = jsonutil::member(settings, "windowMaximized");
    if (maximized && maximized->is_boolean() && maximized->get<bool>())
        QTimer::singleShot(0, this, [this] { showMaximized(); });
}

void MainWindow::onLoadFinished(bool ok)
{
    // The cache's log line comes first, as in a start that loaded it before the page.
    if (!m_startupLoad) return;
    m_startupLoad->whenLoaded([self = QPointer<MainWindow>(this), ok] {
        if (!self) return;
        qCInfo(lcApp, "ui loaded ok=%s", ok ? "True" : "False");
        if (self->m_options.devtools) self->openDevTools();
        self->m_automation->scheduleAfterLoad();
    });
}

void MainWindow::onRendererTerminated(int status, int exitCode)
{
    ++m_rendererCrashes;
    const char* statusName =
        QMetaEnum::fromType<QWebEnginePage::RenderProcessTerminationStatus>().valueToKey(status);
    logging::error(lcApp(), "web renderer terminated: status=%s code=%d (#%d) — reloading",
                   statusName ? statusName : "unknown", exitCode, m_rendererCrashes);
    if (m_rendererCrashes >= CRASHES_BEFORE_GPU_OFF && !softwareRenderingRequested(m_options.noGpu)) {
        try {
            m_library->set_setting("gpuOff", true);
            logging::error(lcApp(),
                           "repeated renderer crashes: gpu acceleration turned off for the next start");
        } catch (...) {
            // Best effort: the page still reloads below.
        }
    }
    QTimer::singleShot(RELOAD_AFTER_CRASH_MS, this,
                       [this] { m_view->setUrl(QUrl(QStringLiteral("zk://app/"))); });
}

void MainWindow::openDevTools()
{
    if (!m_devTools) {
        m_devTools = new QWebEngineView();
        m_devTools->setAttribute(Qt::WA_DeleteOnClose, false);
        m_devTools->setWindowTitle(QStringLiteral("DevTools"));
        m_devTools->resize(1100, 700);
        m_page->setDevToolsPage(m_devTools->page());
    }
    m_devTools->show();
    m_devTools->raise();
}

void MainWindow::storeWindowState()
{
    // Compact, the window keeps the place it will go back to: that is the one to open at next time.
    const std::optional<Bridge::WindowPlace> kept = m_bridge ? m_bridge->placeBeforeCompact() : std::nullopt;
    const bool maximized = kept ? kept->maximized : isMaximized();
    m_library->set_setting("windowMaximized", maximized);
    if (!maximized) {
        const QRect g = kept ? kept->geometry : geometry();
        m_library->set_setting("windowGeometry", Json::array({g.x(), g.y(), g.width(), g.height()}));
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    try {
        storeWindowState();
    } catch (const std::exception& e) {
        qCWarning(lcApp, "window state not stored: %s", e.what());
    }
    m_bridge->nativePlayer().stop();
    // Discord closes without waiting for a read in progress; Last.fm calls in flight end.
    m_bridge->closeIntegrations();
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) emit winState(isMaximized());
    QMainWindow::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_frameStylesApplied) return;
    m_frameStylesApplied = true;
    const std::string failure = platform::applyFrameStyles(std::uintptr_t(winId()));
    if (!failure.empty()) logging::error(lcApp(), "window frame styles\n%s", failure.c_str());
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    long long answer = 0;
    std::string failure;
    if (platform::handleNativeMessage(eventType.constData(), message, &answer, &failure)) {
        *result = qintptr(answer);
        return true;
    }
    if (!failure.empty()) logging::error(lcApp(), "nativeEvent\n%s", failure.c_str());
    return QMainWindow::nativeEvent(eventType, message, result);
}
