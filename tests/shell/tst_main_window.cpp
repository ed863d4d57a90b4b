/*
 * Drives a real MainWindow through its public calls, its page's scripts and its signals, and
 * checks what comes out: the stored library file, the log, the window title and the payload sent
 * to the page. Rules that need no window, such as download names and the navigation and permission
 * verdicts, are checked as tables. The tests share one process, one temporary home and one log,
 * and main() has to set these up before the first window exists. Page scripts and window states
 * answer later through the event loop, so their results are waited for.
 */
#include "bridge.h"
#include "catalog_client.h"
#include "credential_store.h"
#include "json_util.h"
#include "library.h"
#include "logging.h"
#include "main_window.h"
#include "native_player.h"
#include "page.h"
#include "paths.h"
#include "startup_load.h"
#include "url_catcher.h"
#include "wait.h"
#include "zk_scheme.h"

#include <QApplication>
#include <QAudioOutput>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The window system answers slowly while another test starts a player beside this one (a whole
// Chromium), and far slower under sanitizers: the waits are on facts, so a long limit costs nothing
// when they hold. Qt's default of five seconds made the suite fail beside a player start.
constexpr int WINDOW_WAIT_MS = 30000;

// Gives JSON null when the file is absent or does not parse.
Json readLibraryFile()
{
    QFile file(paths::LIBRARY_FILE());
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return jsonutil::parse(file.readAll()).value_or(Json(nullptr));
}

// Replaces the whole document, so a test starts from exactly the settings it names. The file is
// closed on return, and the tests call this before they build the window that is to read it.
void writeLibraryFile(const Json& document)
{
    QFile file(paths::LIBRARY_FILE());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(jsonutil::indented(document)));
}

// Counts occurrences of the text, not lines, and gives 0 when the log cannot be opened. The log is
// set up once for the whole run, so a needle should be text that no other test causes.
int countLogLines(const QString& needle)
{
    QFile file(QDir(paths::LOG_DIR()).filePath("app.log"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return int(QString::fromUtf8(file.readAll()).count(needle));
}

// A credential store that answers reads only when the test says so.
class HeldCredentialStore : public CredentialStore
{
public:
    // A key that is not in the table gives a null string as its value, not nullopt.
    Result read(const QString& key) override { return {true, values.value(key), {}}; }
    Result write(const QString&, const QString&) override { return {true, std::nullopt, {}}; }
    Result remove(const QString&) override { return {true, std::nullopt, {}}; }
    // Keeps the callback instead of calling it, so the caller stays in its waiting state until
    // answerAll().
    void fetch(const QString& key, Done done) override { held.append({key, std::move(done)}); }

    void answerAll()
    {
        // The list is emptied before the first callback runs. A callback that fetches again then
        // adds to the new list without disturbing this loop, and a second answerAll() cannot
        // answer anyone twice. Values are looked up now, not when they were asked for.
        for (auto& [key, done] : std::exchange(held, {}))
            done(read(key));
    }

    QHash<QString, QString> values;
    // Its size is the number of reads still unanswered.
    QList<std::pair<QString, Done>> held;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so settings stored by one
    // window do not reach the next test. It leaves the cache folder alone: a test that writes
    // there has to clean up itself.
    void init() { QFile::remove(paths::LIBRARY_FILE()); }

    // Slashes and backslashes both count as separators. The parts made of dots disappear and the
    // others are joined by a space, so "../../etc/passwd" ends as the single file name "etc
    // passwd". When nothing is left, the name is "download".
    void downloadPathStaysInTheFolder_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Road Trip.m3u8"
                               << "Road Trip.m3u8";
        QTest::newRow("climbing out") << "../../etc/passwd"
                                      << "etc passwd";
        QTest::newRow("backslashes") << "..\\a\\b.m3u8"
                                     << "a b.m3u8";
        QTest::newRow("only dots") << ".."
                                   << "download";
        QTest::newRow("non-ASCII") << "東京.m3u8"
                                   << "東京.m3u8";
    }

    void downloadPathStaysInTheFolder()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, expected);
        // Each row gets a new empty folder, so no number is added to the expected name.
        QTemporaryDir dir;
        QCOMPARE(MainWindow::downloadPath(dir.path(), suggested), QDir(dir.path()).filePath(expected));
    }

    void downloadPathNeverOverwrites()
    {
        // The number goes before the extension and starts at 2: with "mix" and "mix (2)" taken,
        // the next free name is "mix (3)". Opening the files for writing is enough to create them.
        QTemporaryDir dir;
        for (const char* name : {"mix.m3u8", "mix (2).m3u8"}) {
            QFile file(QDir(dir.path()).filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(MainWindow::downloadPath(dir.path(), QStringLiteral("mix.m3u8")),
                 QDir(dir.path()).filePath("mix (3).m3u8"));
    }

    void storedGeometryIsRestoredAndStoredAgain()
    {
        // The four numbers are x, y, width and height.
        writeLibraryFile({{"settings", {{"windowGeometry", {120, 90, 1200, 700}}}}});
        {
            MainWindow window(CommandLine{});
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window, WINDOW_WAIT_MS));
            QCOMPARE(window.geometry(), QRect(120, 90, 1200, 700));
            window.setGeometry(150, 100, 1300, 720);
            window.close();
        }
        // Read only after the inner scope has closed and destroyed the window, so everything it
        // stores is on disk. The maximised flag was not in the starting document, so its false
        // comes from the window.
        QVERIFY(readLibraryFile()["settings"]["windowGeometry"] == Json({150, 100, 1300, 720}));
        QVERIFY(readLibraryFile()["settings"]["windowMaximized"] == Json(false));
    }

    // Closing maximised keeps the normal geometry, so un-maximising after the next start restores it.
    void closingMaximisedKeepsTheNormalGeometry()
    {
        writeLibraryFile({{"settings", {{"windowGeometry", {120, 90, 1200, 700}}}}});
        {
            MainWindow window(CommandLine{});
            QSignalSpy states(&window, &MainWindow::winState);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window, WINDOW_WAIT_MS));
            window.showMaximized();
            QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized(), WINDOW_WAIT_MS);
            // Maximising is answered by the window system, so the signal is waited for before the
            // window closes. The last signal counts, since earlier state changes may have been
            // reported too.
            QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), WINDOW_WAIT_MS);
            QCOMPARE(states.last().first().toBool(), true);
            window.close();
        }
        const Json settings = readLibraryFile()["settings"];
        QVERIFY(settings["windowMaximized"] == Json(true));
        // These are the numbers written at the start, not the size of the maximised window.
        QVERIFY(settings["windowGeometry"] == Json({120, 90, 1200, 700}));

        // Built after the first window is gone, so it starts from the file that one stored.
        MainWindow again(CommandLine{});
        again.show();
        QTRY_VERIFY_WITH_TIMEOUT(again.isMaximized(), WINDOW_WAIT_MS);
    }

    void titleFollowsThePage()
    {
        MainWindow window(CommandLine{});
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("fixture"), 15000);
        window.page()->runJavaScript("document.title = 'Song · Zephra'");
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Song · Zephra"), WINDOW_WAIT_MS);
        // An empty page title brings back the window's own fallback title.
        window.page()->runJavaScript("document.title = ''");
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("sonvey player"), WINDOW_WAIT_MS);
    }

    void mediaKeysAreNamed()
    {
        MainWindow window(CommandLine{});
        QSignalSpy keys(&window, &MainWindow::mediaKey);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, WINDOW_WAIT_MS));
        // A click is a press and a release. Six keys must give exactly six names in this order, so
        // only one event of each pair may signal. Play and the play/pause toggle share a name,
        // while pause keeps its own.
        for (Qt::Key key : {Qt::Key_MediaPlay, Qt::Key_MediaTogglePlayPause, Qt::Key_MediaPause,
                            Qt::Key_MediaStop, Qt::Key_MediaNext, Qt::Key_MediaPrevious})
            QTest::sendKeyEvent(QTest::Click, &window, key, QString(), Qt::NoModifier);
        QStringList names;
        for (const auto& call : keys)
            names << call.first().toString();
        QCOMPARE(names, (QStringList{"playpause", "playpause", "pause", "stop", "next", "prev"}));
    }

    // Scheme, host, frame and the followed flag decide together. Within zk only the host "app"
    // loads. A followed link goes outside for https but stays refused for file, and about:blank
    // loads in a child frame but not as the main document.
    void navigationVerdicts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<int>("verdict");
        const int load = int(NavigationVerdict::Load), outside = int(NavigationVerdict::OpenOutside),
                  refuse = int(NavigationVerdict::Refuse);
        QTest::newRow("our page") << "zk://app/index.html?selftest=1" << true << false << load;
        QTest::newRow("our page, reloaded after a crash") << "zk://app/" << true << false << load;
        QTest::newRow("another zk host") << "zk://other/index.html" << true << false << refuse;
        QTest::newRow("file dropped on the window") << "file:///tmp/evil.html" << true << false << refuse;
        QTest::newRow("data document") << "data:text/html,<b>x</b>" << true << false << refuse;
        QTest::newRow("web page by script") << "https://example.org/" << true << false << refuse;
        QTest::newRow("web link the listener followed") << "https://example.org/a" << true << true << outside;
        QTest::newRow("file link the listener followed") << "file:///etc/passwd" << true << true << refuse;
        QTest::newRow("blank frame inside our page") << "about:blank" << false << false << load;
        QTest::newRow("blank main frame") << "about:blank" << true << false << refuse;
        QTest::newRow("web frame inside our page") << "http://127.0.0.1:9/" << false << false << refuse;
    }

    void navigationVerdicts()
    {
        QFETCH(QString, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, followed);
        QFETCH(int, verdict);
        QCOMPARE(int(navigationVerdict(QUrl(url), mainFrame, followed)), verdict);
    }

    void permissionVerdicts_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("granted");
        const int audio = QWebEnginePage::MediaAudioCapture;
        QTest::newRow("our page, outputs asked") << "zk://app" << audio << true << true;
        QTest::newRow("our page, with a path") << "zk://app/index.html" << audio << true << true;
        QTest::newRow("our page, nobody asked") << "zk://app" << audio << false << false;
        QTest::newRow("camera") << "zk://app" << int(QWebEnginePage::MediaVideoCapture) << true << false;
        QTest::newRow("camera and microphone")
            << "zk://app" << int(QWebEnginePage::MediaAudioVideoCapture) << true << false;
        QTest::newRow("screen") << "zk://app" << int(QWebEnginePage::DesktopAudioVideoCapture) << true
                                << false;
        QTest::newRow("location") << "zk://app" << int(QWebEnginePage::Geolocation) << true << false;
        QTest::newRow("notifications") << "zk://app" << int(QWebEnginePage::Notifications) << true << false;
        QTest::newRow("another zk host") << "zk://other" << audio << true << false;
        QTest::newRow("a web frame") << "https://example.org" << audio << true << false;
        QTest::newRow("a file") << "file:///" << audio << true << false;
    }

    void permissionVerdicts()
    {
        QFETCH(QString, origin);
        QFETCH(int, feature);
        QFETCH(bool, asked);
        QFETCH(bool, granted);
        // The table carries the feature as an int, which is turned back into the enum here.
        QCOMPARE(grantsFeature(QUrl(origin), QWebEnginePage::Feature(feature), asked), granted);
    }

    // Only our own document gets the bridge: a foreign one never replaces it, however it is asked
    // for, and web addresses go to the browser instead of a window of the player's.
    void foreignDocumentsNeverLoad()
    {
        QTemporaryDir dir;
        const QString evil = dir.filePath("evil.html");
        QFile file(evil);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The title tells whether the document ran at all and, if so, whether it could reach the
        // bridge's transport.
        file.write("<script>document.title = (typeof qt === 'object' && qt.webChannelTransport) ? 'evil with "
                   "bridge' : 'evil';</script>");
        file.close();
        UrlCatcher browser;
        // Hands https addresses to the catcher inside this process, so no real browser opens. The
        // handler is taken off again at the end, before the catcher goes out of scope.
        QDesktopServices::setUrlHandler("https", &browser, "open");

        MainWindow window(CommandLine{});
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("fixture"), 15000);
        QVERIFY(!window.page()->settings()->testAttribute(QWebEngineSettings::NavigateOnDropEnabled));
        const QString evilUrl = QUrl::fromLocalFile(evil).toString();
        // Qt takes a plain function pointer as message handler, so the lambda below cannot capture
        // anything, and the list and the previous handler have to be static. A static list
        // outlives the call, hence the clear().
        static QStringList refusals;
        refusals.clear();
        static QtMessageHandler testHandler = nullptr;
        testHandler = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (message.contains(QLatin1String(" refused: "))) refusals << message;
                // Passes each message on, so that Qt Test and the log still get theirs.
                testHandler(type, context, message);
            });
        // Web addresses first, while our document is certainly in place; then the refused ones.
        window.page()->runJavaScript("window.open('https://example.org/new-window')");
        window.page()->runJavaScript(
            "const a = document.createElement('a'); a.href = 'https://example.org/link';"
            "(document.body || document.documentElement).append(a); a.click();");
        QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 2, 10000);
        // The two addresses may arrive in either order, so they are compared as sets.
        QCOMPARE(QSet<QUrl>(browser.opened.begin(), browser.opened.end()),
                 (QSet<QUrl>{QUrl("https://example.org/new-window"), QUrl("https://example.org/link")}));
        window.page()->runJavaScript(QStringLiteral("window.open('%1')").arg(evilUrl));
        window.page()->runJavaScript(QStringLiteral("location.href = '%1'").arg(evilUrl));
        window.page()->load(QUrl::fromLocalFile(evil)); // what a drop on the window asks for
        // Waiting for logged refusals makes sure the attempts have been judged. Without it the
        // checks below could pass before any navigation had begun.
        QTRY_VERIFY_WITH_TIMEOUT(refusals.size() >= 2, 10000);

        QCOMPARE(window.page()->url().scheme(), QStringLiteral("zk"));
        QCOMPARE(window.windowTitle(), QStringLiteral("fixture"));
        bool answered = false;
        // Asks the document that is really in place, not just the address the page object reports.
        // The answer comes later and writes to a local variable, so the wait below also keeps that
        // variable alive for it.
        window.page()->runJavaScript("location.href", [&](const QVariant& href) {
            answered = true;
            QVERIFY(href.toString().startsWith("zk://app/"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, WINDOW_WAIT_MS);
        qInstallMessageHandler(testHandler);
        // Every refusal must name the local file: a web address among them would mean that it was
        // refused as well as opened outside.
        QVERIFY2(refusals.filter("evil.html").size() == refusals.size(), qPrintable(refusals.join('\n')));
        QDesktopServices::unsetUrlHandler("https");
    }

    // The audio stack comes up only when the page first asks the native player for something that
    // needs it; what was asked before (volume) still applies.
    void nativePlayerWaitsForFirstUse()
    {
        MainWindow window(CommandLine{});
        NativePlayer& player = window.bridge()->nativePlayer();
        window.bridge()->nativeVolume(0.25);
        window.bridge()->nativeMuted(true);
        // Pausing or stopping before anything has played must not create the player either.
        window.bridge()->nativePause();
        window.bridge()->nativeStop();
        QVERIFY(window.findChildren<QMediaPlayer*>().isEmpty());
        QVERIFY(!player.mediaPlayer());
        window.bridge()->nativePlay();
        // The search covers the window's whole object tree and must find exactly one player, made
        // by this first play.
        QCOMPARE(window.findChildren<QMediaPlayer*>().size(), 1);
        // The volume was set before the output existed, so it must have been kept and applied on
        // creation.
        QCOMPARE(player.audioOutput()->volume(), 0.25f);
        QVERIFY(player.audioOutput()->isMuted());
    }

    // `ready` that comes before the cache and the secrets are in is answered once both are, with
    // both in the payload, whichever finishes last; the cache's thread starts only with the event
    // loop.
    void initWaitsForTheStartupLoad_data()
    {
        QTest::addColumn<bool>("cacheLast");
        QTest::newRow("secrets last") << false;
        QTest::newRow("cache last") << true;
    }

    void initWaitsForTheStartupLoad()
    {
        QFETCH(bool, cacheLast);
        {
            // The inner scope closes the file, so the cache is completely written before the
            // window is built.
            QFile cache(QDir(paths::CACHE_DIR()).filePath("catalog.json"));
            QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
            cache.write(
                R"({"fetched": 1734567890.5, "songs": [{"id": 7, "title": "a"}, {"id": 3, "title": "b"}]})");
        }
        auto store = std::make_shared<HeldCredentialStore>();
        store->values.insert(QStringLiteral("lastfmSession"), QStringLiteral("session-key"));
        QSemaphore cacheMayLoad;
        // The hook blocks until the semaphore is released, which holds the cache load at a chosen
        // point. It has to run on the loader's thread: on the main thread it would stop the event
        // loop, and the release below would never be reached. Store and semaphore are declared
        // before the window and so outlive it.
        MainWindow window(CommandLine{}, {store, [&cacheMayLoad] { cacheMayLoad.acquire(); }});
        // The parse waits for the event loop: the engine's set-up and the first show go first.
        QVERIFY(!window.startupLoad().cacheLoadStarted());
        QSignalSpy inits(window.bridge(), &Bridge::init);
        window.bridge()->ready();
        QCoreApplication::processEvents();
        // Two secrets have been asked for and neither is answered; the cache load has started and
        // waits in its hook.
        QCOMPARE(store->held.size(), 2);
        QVERIFY(window.startupLoad().cacheLoadStarted());

        if (cacheLast) {
            store->answerAll();
        } else {
            cacheMayLoad.release();
            // Waits until both cached songs are in the catalog, so that from here on only the
            // secrets are outstanding.
            WAIT_UNTIL(window.catalog().snapshot().songs->size() == 2, 10000);
        }
        // Gives an init sent too early the chance to arrive, so the check for none means
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(inits.size(), 0);
        QVERIFY(!window.startupLoad().done());

        if (cacheLast)
            cacheMayLoad.release();
        else
            store->answerAll();
        WAIT_UNTIL(inits.size() == 1, 10000);
        // The signal carries the payload as JSON text in its first argument.
        const Json payload =
            jsonutil::parse(inits.first().first().toString().toUtf8()).value_or(Json(nullptr));
        // The 2 songs come from the cache file and the session key below from the store, so one
        // payload proves that both halves were in before it was sent.
        QCOMPARE(payload["catalog"]["count"].get<int>(), 2);
        QCOMPARE(payload["catalog"]["version"].get<int>(), 1);
        QCOMPARE(payload["settings"]["lastfmSession"].get<std::string>(), std::string("session-key"));
        // init() removes only the library file, so this cache would otherwise reach the windows of
        // later tests.
        QFile::remove(QDir(paths::CACHE_DIR()).filePath("catalog.json"));
    }

    // The third crash asks for software rendering at the next start, once; every crash reloads.
    void rendererCrashesTurnTheGpuOffOnce()
    {
        MainWindow window(CommandLine{});
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("fixture"), 15000);
        for (int i = 1; i <= 4; ++i) {
            // The signal is emitted by hand and no process dies. The library file is read right
            // after it, so the handler has to count and store before it returns.
            emit window.page()->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 11);
            QCOMPARE(window.rendererCrashes(), i);
            const Json stored = readLibraryFile();
            const Json* settings = jsonutil::member(stored, "settings");
            // Expected is false for crashes 1 and 2 and true for 3 and 4. The settings may not be
            // stored yet after the first ones, hence the null check before the lookup.
            QCOMPARE(settings != nullptr && jsonutil::isTruthy(settings->value("gpuOff", Json(false))),
                     i >= 3);
        }
        // Four crashes but one line: the fourth finds the setting already made and must not
        // announce it again.
        QCOMPARE(countLogLines("repeated renderer crashes: gpu acceleration turned off for the next start"),
                 1);
        QCOMPARE(countLogLines(
                     "web renderer terminated: status=CrashedTerminationStatus code=11 (#4) — reloading"),
                 1);
        // The reload goes to the root address and finishes later, so it is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(window.view()->url(), QUrl("zk://app/"), 5000);
    }
};

int main(int argc, char* argv[])
{
    // Declared first and so destroyed last, after the application and everything that writes below
    // it.
    QTemporaryDir home;
    // Both variables have to be set before a path is first worked out, so that library, cache and
    // log land in the temporary home and not in the user's own folders.
    qputenv("LOCALAPPDATA", home.filePath("appdata").toUtf8());
    qputenv("USERPROFILE", home.filePath("home").toUtf8());
    register_scheme();
    QApplication app(argc, argv);
    // The log file lies in one of these folders, so they are made before logging starts.
    paths::createFolders();
    logging::setup_logging(false, paths::LOG_DIR());
    TestMainWindow test;
    const int result = QTest::qExec(&test, argc, argv);
    // The log is closed before the temporary home is removed, and the result is kept until then.
    logging::shutdownForTests();
    return result;
}

#include "tst_main_window.moc"
