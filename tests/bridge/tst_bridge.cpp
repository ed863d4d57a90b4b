/*
 * Drives a Bridge as a page would, through a channel: methods are called by name, and the signals
 * sent back are collected by the client and compared. The catalog service is a local double
 * started once for all tests, while init() gives each test its own folder, catalog, lyrics,
 * window, library and bridge. The bridge works on plain pointers to these objects, so the page is
 * always closed before they are replaced. Some answers arrive during the call and are taken at
 * once; others come from background tasks and are waited for.
 */
#include "bridge_channel.h"
#include "catalog_client.h"
#include "json_checks.h"
#include "library.h"
#include "lyrics_store.h"
#include "media_session.h"
#include "native_player.h"
#include "paths.h"
#include "scratch_mount.h"
#include "service_double.h"
#include "song_details.h"
#include "song_record.h"
#include "test_files.h"
#include "url_catcher.h"

#include <QApplication>
#include <QAudioOutput>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QMediaPlayer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

class TestBridge : public QObject
{
    Q_OBJECT

private slots:
    // The last catalogProgress in readySendsThePayloadThenRefreshes() expects this same total of
    // 2500.
    void initTestCase() { QVERIFY(m_service.start(2500)); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Set before any path is asked for, so that the cache and the library belong to this
        // test's folder.
        qputenv("LOCALAPPDATA", m_dir->filePath("appdata").toUtf8());
        QVERIFY(paths::createFolders().isEmpty());
        // Built in order of need: the details use the catalog and the lyrics, and the bridge,
        // opened last, uses everything.
        m_catalog = std::make_unique<catalog::Catalog>(catalog::CatalogSettings{
            m_service.url(), ServiceDouble::KEY, m_service.mediaUrl(), paths::CACHE_DIR()});
        m_lyrics = std::make_unique<LyricsStore>(m_dir->filePath("installed"), m_dir->filePath("user"),
                                                 catalog::banned);
        m_details = std::make_unique<catalog::SongDetails>(
            *m_catalog, QDir(paths::CACHE_DIR()).filePath("details"), *m_lyrics);
        m_window = std::make_unique<QWidget>();
        useLibraryAt(paths::LIBRARY_FILE());
    }

    // The page goes first because its bridge points to the window and the details. The details
    // must go too, since the next init() replaces the catalog they refer to before it replaces
    // them.
    void cleanup()
    {
        m_page.close();
        m_window.reset();
        m_details.reset();
    }

    void readySendsThePayloadThenRefreshes()
    {
        m_client->call("ready");
        const QList<QJsonArray> init = m_client->waitFor("init");
        QCOMPARE(init.size(), 1);
        const Json payload = parseText(init.first().at(0));
        // The lists are compared in order, so this fixes the sequence of the keys as well as their
        // names.
        QCOMPARE(keysOf(payload), (QStringList{"app", "settings", "library", "catalog", "maximized",
                                               "discordStatus", "lastfm", "local", "lyrics", "update"}));
        QCOMPARE(keysOf(payload["app"]),
                 (QStringList{"name", "version", "dataDir", "logDir", "frozen", "platform", "mediaBase"}));
        QVERIFY(payload["app"]["name"] == Json("sonvey player"));
        QVERIFY(payload["app"]["version"] == Json("2.1.1"));
        // All zero, because the payload is sent before the refresh has filled the catalog.
        QVERIFY(payload["catalog"] == Json({{"count", 0}, {"version", 0}, {"fetchedAt", 0.0}}));
        QVERIFY(payload["maximized"] == Json(false));
        QVERIFY(payload["discordStatus"] == Json("off"));
        QVERIFY(payload["lastfm"] == Json({{"enabled", true},
                                           {"ready", false},
                                           {"connected", false},
                                           {"user", ""},
                                           {"pending", false},
                                           {"error", ""},
                                           {"queued", 0}}));
        QVERIFY(payload["local"] == Json::array());
        QVERIFY(payload["update"] == Json({{"state", "idle"}, {"current", "2.1.1"}}));
        QVERIFY(payload["settings"]["volume"] == Json(0.8));
        QCOMPARE(keysOf(payload["library"]),
                 (QStringList{"likes", "likedAt", "playlists", "history", "playCounts", "downloads"}));

        // The arguments are the song count, the version and the fetch time. The version goes from
        // 0 to 1 with the first refresh, and the time must have left 0.0.
        const QList<QJsonArray> changed = m_client->waitFor("catalogChanged");
        QCOMPARE(changed.size(), 1);
        const int count = changed.first().at(0).toInt();
        QVERIFY(count > 2400);
        QCOMPARE(changed.first().at(1).toInt(), 1);
        QVERIFY(changed.first().at(2).toDouble() > 1.7e9);
        const QList<QJsonArray> progress = m_client->take("catalogProgress");
        QCOMPARE(progress.size(), 3);
        QCOMPARE(progress.last(), (QJsonArray{2500, 2500}));
    }

    // A refresh asked for while one runs ends at once with the values as they stand.
    void overlappingRefreshes()
    {
        // Holds back one matching request, so the first refresh is still running when the second
        // is asked for.
        m_service.setFaults(Json::parse(R"([{"path":"lyrics=not.is.null","delay":1,"times":1}])"));
        // Starts from an empty list, so that the first entry seen below belongs to this refresh.
        m_service.forgetRequests();
        m_client->call("refreshCatalog");
        // The first refresh is under way once its held request reached the service.
        QTRY_VERIFY(!m_service.requests().empty());
        m_client->call("refreshCatalog");
        const QList<QJsonArray> changed = m_client->waitFor("catalogChanged", 2);
        QCOMPARE(changed.size(), 2);
        // The second call answers first, with the catalog still empty; the first one finishes
        // later as version 1.
        QCOMPARE(changed.at(0), (QJsonArray{0, 0, 0.0}));
        QCOMPARE(changed.at(1).at(1).toInt(), 1);
        // The double is shared by all tests, so a fault left in place would reach the next one.
        m_service.clearFaults();
    }

    void refreshFailureReachesThePage()
    {
        m_service.setFaults(Json::parse(R"([{"status":401}])"));
        m_client->call("refreshCatalog");
        const QList<QJsonArray> errors = m_client->waitFor("catalogError");
        QCOMPARE(errors.size(), 1);
        // The page gets the status code within the message text.
        QVERIFY(errors.first().at(0).toString().contains("401"));
        m_service.clearFaults();
    }

    void librarySlots()
    {
        // Zero and negative ids are ordinary songs here. 7 is liked and unliked again, which
        // leaves [-3, 0].
        m_client->call("setLiked", {7, true});
        m_client->call("setLiked", {-3, true});
        m_client->call("setLiked", {0, true});
        m_client->call("setLiked", {7, false});
        // 500 plays spread over the ids 0 to 4 make 100 each. The page is given only 200 history
        // entries, while the library keeps all 500.
        for (int i = 0; i < 500; ++i)
            m_client->call("recordPlay", {i % 5});
        const Json view = parseText(m_client->call("getLibrary"));
        QVERIFY(view["likes"] == Json({-3, 0}));
        QCOMPARE(view["history"].size(), std::size_t(200));
        QVERIFY(view["playCounts"]["4"] == Json(100));
        QCOMPARE(m_library->document()["history"].size(), std::size_t(500));

        const Json created = parseText(m_client->call("createPlaylist", {"  ", "[3, 3, 5]"}));
        QVERIFY(created["name"] == Json("New Playlist"));
        QVERIFY(created["songs"] == Json({3, 5}));
        const QString id = QString::fromStdString(created["id"].get<std::string>());
        // [3,5] becomes [3,5,7] by adding, then [5] by removing.
        const Json updated =
            parseText(m_client->call("updatePlaylist", {id, R"({"add":[7,7],"remove":[7,3]})"}));
        QVERIFY(updated["songs"] == Json({5}));
        // An unknown playlist gives empty text, and deleting the same playlist a second time gives
        // false.
        QCOMPARE(m_client->call("updatePlaylist", {"nope", "{}"}).toString(), QString());
        QCOMPARE(m_client->call("deletePlaylist", {id}).toBool(), true);
        QCOMPARE(m_client->call("deletePlaylist", {id}).toBool(), false);
    }

    void playlistTextsFromThePage_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("songs");
        QTest::newRow("not JSON") << "[1, 2" << 0;
        QTest::newRow("not a list") << R"({"a": 1})" << 0;
        QTest::newRow("a non-number") << R"([1, "x", 3])" << 0;
        QTest::newRow("digit texts") << R"(["1", 2.9])" << 2;
        // The ids stay empty here because the test builds the long list itself when it sees this
        // count.
        QTest::newRow("100,000 ids") << "" << 100000;
    }

    void playlistTextsFromThePage()
    {
        QFETCH(QString, ids);
        QFETCH(int, songs);
        // Counting from 1 gives distinct ids, so no repeats are dropped and the playlist must hold
        // all 100,000.
        if (songs == 100000) {
            QStringList all;
            for (int i = 1; i <= songs; ++i)
                all << QString::number(i);
            ids = '[' + all.join(',') + ']';
        }
        const Json created = parseText(m_client->call("createPlaylist", {"Mix", ids}));
        QCOMPARE(int(created["songs"].size()), songs);
    }

    void settings()
    {
        // Values arrive as text and are parsed as JSON where possible: 0.5 becomes a number, while
        // the bare word all does not parse and is kept as a text.
        m_client->call("setSetting", {"volume", "0.5"});
        m_client->call("setSetting", {"repeat", "all"});
        m_client->call("setSetting", {"custom", R"({"a": [1]})"});
        const Json settings = parseText(m_client->call("getSettings"));
        QVERIFY(settings["volume"] == Json(0.5));
        QVERIFY(settings["repeat"] == Json("all"));
        QVERIFY(settings["custom"] == Json({{"a", {1}}}));
        // Never set in this test, so it shows that the defaults remain beside the changed values.
        QVERIFY(settings["glass"] == Json("full"));
        // A second library reading the same file proves that the settings were saved and not just
        // held in memory.
        Library reloaded(paths::LIBRARY_FILE(), make_default_settings("/music"));
        QVERIFY(reloaded.settings()["repeat"] == Json("all"));
    }

    void shellActions()
    {
        UrlCatcher catcher;
        // Schemes that must be refused get a handler as well, so one let through by mistake would
        // show up in the catcher and not open a real program.
        for (const char* scheme : {"http", "https", "mailto", "file", "HTTPS"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        for (const char* url : {"https://example.org/a", "mailto:a@b.c", "file:///etc/passwd",
                                "HTTPS://x.org", "javascript:alert(1)", "http://example.org/b"})
            m_client->call("openExternal", {url});
        // Only lower-case http and https pass. HTTPS is refused although a URL parser treats it as
        // the same scheme.
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl("https://example.org/a"), QUrl("http://example.org/b")}));
        // The handlers point to the local catcher, so they must be removed before it goes out of
        // scope.
        for (const char* scheme : {"http", "https", "mailto", "file", "HTTPS"})
            QDesktopServices::unsetUrlHandler(scheme);

        // The middle dot checks that text beyond ASCII reaches the clipboard unchanged.
        m_client->call("copyText", {"Song · Zephra"});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Song · Zephra"));
    }

    // Five at once: each answer arrives as its own signal, once; bad ids answer with an error.
    void detailsForThePage()
    {
        // Called directly and not through the page: the catalog is filled when this returns, so
        // ids can be picked right away.
        m_catalog->refresh();
        QList<int> withLyrics;
        for (const Json& song : *m_catalog->snapshot().songs)
            if (song.value("lyr", false) && song.value("wt", false) && withLyrics.size() < 5)
                withLyrics.append(song["id"].get<int>());
        QCOMPARE(withLyrics.size(), 5);
        for (int id : withLyrics)
            m_client->call("getDetail", {id});
        // Zero, a negative number and the largest 32-bit integer match no song, and each must
        // produce its own error.
        for (int id : {0, -4, 2147483647})
            m_client->call("getDetail", {id});
        const QList<QJsonArray> details = m_client->waitFor("detail", 5);
        const QList<QJsonArray> errors = m_client->waitFor("detailError", 3);
        QList<int> answered;
        for (const QJsonArray& args : details) {
            answered.append(args.at(0).toInt());
            const Json record = parseText(args.at(1));
            QVERIFY(record["words"].is_array() && !record["words"].empty());
        }
        // The answers come in no fixed order, so both lists are sorted before comparing.
        std::sort(answered.begin(), answered.end());
        std::sort(withLyrics.begin(), withLyrics.end());
        QCOMPARE(answered, withLyrics);
        QCOMPARE(errors.size(), 3);
        // Every task has reported: nothing more can come.
        QTRY_COMPARE(m_bridge->tasks().pending(), 0);
        QVERIFY(m_client->take("detail").isEmpty());
    }

    void accents()
    {
        QDir().mkpath(m_dir->filePath("ui/covers"));
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(QColor(255, 0, 0));
        QVERIFY(red.save(m_dir->filePath("ui/covers/red.png")));
        // An existing file that is no image, and below it one outside the ui folder, for the
        // refusals further down.
        QFile(m_dir->filePath("ui/covers/notes.txt")).open(QIODevice::WriteOnly);
        QFile(m_dir->filePath("secret.png")).open(QIODevice::WriteOnly);

        // The accent is a toned-down red, not the pure 255, 0, 0 of the image. The hex text
        // repeats rgb: b2 is 178 and 27 is 39.
        const QString expected = R"({"rgb": [178, 39, 39], "rgb2": [196, 129, 66], "hex": "#b22727"})";
        m_client->call("requestAccent", {"covers/red.png"});
        QCOMPARE(m_client->waitFor("accent"), (QList<QJsonArray>{{"covers/red.png", expected}}));
        // Known now: answered inside the call, before its result.
        m_client->call("requestAccent", {"covers/red.png"});
        QCOMPARE(m_client->take("accent"), (QList<QJsonArray>{{"covers/red.png", expected}}));

        // Two paths climb out of the ui folder, one names a folder, one a text file, one a server
        // that does not answer, and the last is empty.
        for (const char* bad : {"../secret.png", "covers/../../secret.png", "covers", "covers/notes.txt",
                                "http://127.0.0.1:1/cover.png", ""}) {
            // Each of the others must log its failure, and the test fails if an expected message
            // never comes. Empty text logs nothing, so nothing is expected for it.
            if (*bad)
                QTest::ignoreMessage(
                    QtInfoMsg,
                    QRegularExpression(
                        QStringLiteral("^accent failed for %1: ").arg(QRegularExpression::escape(bad))));
            m_client->call("requestAccent", {bad});
        }
        // The unreachable host is tried by the retry policy first; then every task has reported.
        QTRY_COMPARE_WITH_TIMEOUT(m_bridge->tasks().pending(), 0, 20000);
        // Failures are only logged; the page hears nothing about them.
        QVERIFY(m_client->take("accent").isEmpty());
    }

    void librarySaveFailuresReachTheListener_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << true << "no space left on device";
        QTest::newRow("read-only folder") << false << "read-only file system";
    }

    // A save that fails answers the call, keeps the change, tells the listener once for the whole
    // run of failures, and the next change that can be saved carries everything kept.
    void librarySaveFailuresReachTheListener()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        ScratchMount disk(256);
        // Without the right to mount, the test is skipped, not failed.
        if (!disk.mounted()) QSKIP("mounting a tmpfs needs the right to mount");
        const QString file = disk.filePath("library.json");
        // Replaces the library from init() with one on the small disk, where saving can be made to
        // fail.
        useLibraryAt(file);
        // These two hide which kind of failure the row asks for, so the steps below are the same
        // for both.
        const auto block = [&] { return fullDisk ? disk.fill() : disk.setReadOnly(true); };
        const auto unblock = [&] { return fullDisk ? disk.makeRoom() : disk.setReadOnly(false); };
        // A missing or unreadable file gives a null value, which fails the comparisons below
        // instead of crashing.
        const auto onDisk = [&] { return jsonutil::parse(readFile(file)).value_or(Json()); };

        // Saved while the disk still works, so there is an older file to compare with later.
        m_client->call("setLiked", {5, true});
        QVERIFY(block());
        m_client->call("setLiked", {6, true});
        const Json playlist = parseText(m_client->call("createPlaylist", {"Road", "[6]"}));
        m_client->call("recordPlay", {6});
        m_client->call("setSetting", {"volume", "0.3"});
        // Four changes failed to save by now, yet there is exactly one toast.
        QCOMPARE(m_client->take("toast"),
                 (QList<QJsonArray>{{"err", "could not save your library: " + reason}}));
        QVERIFY(playlist["name"] == Json("Road"));
        // Memory already holds both likes, while the file still has the last good state with 5
        // alone.
        const Json view = parseText(m_client->call("getLibrary"));
        QVERIFY(view["likes"] == Json::array({5, 6}));
        QCOMPARE(view["playlists"].size(), std::size_t(1));
        QVERIFY(parseText(m_client->call("getSettings"))["volume"] == Json(0.3));
        QVERIFY(onDisk()["likes"] == Json::array({5}));

        QVERIFY(unblock());
        // This one like is enough to write everything kept back: the like of 6, the playlist, the
        // play and the volume.
        m_client->call("setLiked", {7, true});
        QVERIFY(m_client->take("toast").isEmpty());
        const Json saved = onDisk();
        QVERIFY(saved["likes"] == Json::array({5, 6, 7}));
        QVERIFY(saved["playlists"][0]["songs"] == Json::array({6}));
        QCOMPARE(saved["history"].size(), std::size_t(1));
        QVERIFY(saved["settings"]["volume"] == Json(0.3));

        // A new run of failures is told again.
        QVERIFY(block());
        // The successful save in between ended the first run, so this failure is reported once
        // more.
        m_client->call("setLiked", {8, true});
        QCOMPARE(m_client->take("toast").size(), 1);
        QVERIFY(unblock());
    }

    // library.json keeps settings two levels down and refuses to load past 64 levels: a deeper
    // setting is refused, so it can never make the listener's whole library unreadable.
    void deeplyNestedSettingIsRefused()
    {
        // 63 brackets are one level too many. The warning is required as well as silenced: the
        // test fails if it does not appear.
        QTest::ignoreMessage(QtWarningMsg, "setting deep refused: nested deeper than 62 levels");
        m_client->call("setSetting", {"deep", QString(63, '[') + QString(63, ']')});
        QVERIFY(!parseText(m_client->call("getSettings")).contains("deep"));
        // 62 levels plus the two of the file make exactly 64, so this is the deepest setting that
        // still loads, as the reopened library confirms.
        m_client->call("setSetting", {"shallow", QString(62, '[') + QString(62, ']')});
        QVERIFY(parseText(m_client->call("getSettings"))["shallow"].is_array());
        const Library reopened(paths::LIBRARY_FILE(), make_default_settings("/music"));
        QVERIFY(reopened.settings().at("shallow").is_array());
    }

    // Files on disk play from their path; a download or local song without its file, or no address at
    // all, is told as an error and leaves playback alone.
    void nativeLoadFindsFilesOnDisk()
    {
        // A download without a file, a local song without one, and two addresses that count as
        // empty after trimming.
        for (const char* missing : {"zk://app/__dl/123?v=1", "/__local/7", "", "  "}) {
            m_client->call("nativeLoad", {missing, true});
            const QString expected =
                QString(missing).trimmed().isEmpty() ? "nothing to play" : "file not found on disk";
            QCOMPARE(m_client->take("nativeError"), (QList<QJsonArray>{{expected}}));
            QVERIFY(m_client->take("nativeState").isEmpty());
            QVERIFY(!m_bridge->nativePlayer().active());
        }

        const QString file = m_dir->filePath("song 1.mp3");
        QVERIFY(writeFile(file, "not decoded in this test"));
        // The id matches the 123 in the address below, which is how the file is found; the rest of
        // the address does not matter.
        m_library->set_download(123, Json{{"path", file.toStdString()}, {"size", 24}});
        m_client->call("nativeLoad", {"zk://app/__dl/123?v=1", false});
        QCOMPARE(m_client->take("nativeState").last(), (QJsonArray{"loading"}));
        // Only the source and the loading state are checked, so the file needs no real audio. The
        // space in its name checks the conversion to a URL.
        QCOMPARE(m_bridge->nativePlayer().mediaPlayer()->source(), QUrl::fromLocalFile(file));
        // Volumes above 1 are cut to 1.
        m_client->call("nativeVolume", {1.7});
        QCOMPARE(m_bridge->nativePlayer().audioOutput()->volume(), 1.0f);
        m_client->call("nativeStop");
        QVERIFY(!m_bridge->nativePlayer().active());
    }

    // The system's media controls reach the session bus only once the page reports a song: the
    // stopped player the page reports while it starts leaves the bus alone.
    void mediaControlsWaitForASong()
    {
        // The session is created as a child of the bridge on demand, so searching the children
        // shows whether it exists.
        QVERIFY(!m_bridge->findChild<MediaSession*>());
        m_client->call("mediaSession", {R"({"status": "stopped", "id": 0})"});
        // Text that is not JSON is ignored and creates no session.
        m_client->call("mediaSession", {"not json"});
        QVERIFY(!m_bridge->findChild<MediaSession*>());

        m_client->call("mediaSession",
                       {R"({"status": "paused", "id": 42, "title": "Ember", "length": 180})"});
        const QList<MediaSession*> sessions = m_bridge->findChildren<MediaSession*>();
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.first()->current().songId, 42);
        QCOMPARE(sessions.first()->current().title, std::string("Ember"));

        // Once created, the session stays when playback stops. The same object is updated to song
        // 0, and no second one appears.
        m_client->call("mediaSession", {R"({"status": "stopped", "id": 0})"});
        QCOMPARE(m_bridge->findChildren<MediaSession*>().size(), 1);
        QCOMPARE(sessions.first()->current().songId, 0);
    }

    void resizeEdgeWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("edges");
        QTest::newRow("bottom-right") << "bottom-right" << int(Qt::BottomEdge | Qt::RightEdge);
        // The words are found anywhere in the text, in any order and without a separator, but only
        // in lower case.
        QTest::newRow("topleft") << "topleft" << int(Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("left top") << "left top" << int(Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("capitals name nothing") << "Top" << 0;
        QTest::newRow("no edge word") << "middle" << 0;
    }

    void resizeEdgeWords()
    {
        QFETCH(QString, text);
        QFETCH(int, edges);
        QCOMPARE(int(resizeEdges(text)), edges);
    }

    void compactGeometryStaysOnScreen_data()
    {
        QTest::addColumn<QRect>("from");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("compact");
        const QRect screen(0, 0, 1920, 1040);
        // The right edge is kept: 100 + 1400 - 440 = 1060, with the top unchanged.
        QTest::newRow("the top right corner stays") << QRect(100, 100, 1400, 880) << screen << QRect(1060, 100, 440, 148);
        // The right edge would give 1700 + 1400 - 440 = 2660, so x is pulled back to 1920 - 440 =
        // 1480.
        QTest::newRow("a window partly off the right") << QRect(1700, 50, 1400, 880) << screen << QRect(1480, 50, 440, 148);
        QTest::newRow("a window above the top") << QRect(100, -30, 1400, 880) << screen << QRect(1060, 0, 440, 148);
        // Negative coordinates are normal on a screen to the left: -1500 + 1400 - 440 = -540 lies
        // inside it and stays.
        QTest::newRow("a second screen to the left") << QRect(-1500, 200, 1400, 880) << QRect(-1920, 0, 1920, 1040)
                                                      << QRect(-540, 200, 440, 148);
        // The player cannot fit, so the top left corner of the screen wins and the rest hangs
        // over.
        QTest::newRow("a screen smaller than the player") << QRect(0, 0, 1400, 880) << QRect(0, 0, 300, 100) << QRect(0, 0, 440, 148);
        // With an empty area nothing is pulled back: 5000 + 1400 - 440 = 5960.
        QTest::newRow("no screen known") << QRect(5000, 5000, 1400, 880) << QRect() << QRect(5960, 5000, 440, 148);
    }

    void compactGeometryStaysOnScreen()
    {
        QFETCH(QRect, from);
        QFETCH(QRect, area);
        QFETCH(QRect, compact);
        QCOMPARE(compactGeometry(from, area, QSize(Bridge::COMPACT_W, Bridge::COMPACT_H)), compact);
    }

    void compactModeGoesBackToTheWindowItWas()
    {
        const QRect before(120, 90, 1400, 880);
        // Larger than the compact size, so compact mode has to lift this minimum to shrink the
        // window and put it back afterwards.
        m_window->setMinimumSize(1140, 680);
        m_window->setGeometry(before);
        // Forces the native window to exist; without it windowHandle() would be null.
        m_window->winId();
        // Asks for the handle on each use, since changing window flags can replace the native
        // window.
        const auto onTop = [this] { return m_window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint); };

        // The result is the mode after the call, not whether anything changed.
        QCOMPARE(m_client->call("winCompact", {true}).toBool(), true);
        QCOMPARE(m_window->size(), QSize(Bridge::COMPACT_W, Bridge::COMPACT_H));
        QVERIFY(onTop());
        QCOMPARE(m_bridge->placeBeforeCompact()->geometry, before);
        // Asked twice, the place to go back to stays the full window's.
        QCOMPARE(m_client->call("winCompact", {true}).toBool(), true);
        QCOMPARE(m_bridge->placeBeforeCompact()->geometry, before);

        QCOMPARE(m_client->call("winCompact", {false}).toBool(), false);
        QCOMPARE(m_window->geometry(), before);
        QCOMPARE(m_window->minimumSize(), QSize(1140, 680));
        QVERIFY(!onTop());
        // The remembered place is dropped on return, so leaving compact mode a second time has
        // nothing to restore and moves nothing.
        QVERIFY(!m_bridge->placeBeforeCompact());
        QCOMPARE(m_client->call("winCompact", {false}).toBool(), false);
        QCOMPARE(m_window->geometry(), before);
    }

private:
    // The bridge again, over a library kept in `file`.
    void useLibraryAt(const QString& file)
    {
        // The open bridge points to the library replaced on the next line, so it has to go first.
        m_page.close();
        m_library = std::make_unique<Library>(file, make_default_settings("/music"));
        // The services are borrowed pointers; the test keeps ownership and must outlive the page
        // with them.
        m_bridge = &m_page.open(Bridge::Services{m_window.get(), m_catalog.get(), m_details.get(),
                                                 m_library.get(), m_lyrics.get(), m_dir->filePath("ui")});
        // Like m_bridge, this belongs to m_page and is valid only until the page is closed or
        // opened again.
        m_client = m_page.client.get();
    }

    // Members are destroyed from the bottom up: the page before what its bridge uses, the details
    // before the lyrics and catalog, then the folder, and the service last.
    ServiceDouble m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<catalog::Catalog> m_catalog;
    std::unique_ptr<LyricsStore> m_lyrics;
    std::unique_ptr<catalog::SongDetails> m_details;
    std::unique_ptr<QWidget> m_window;
    BridgeChannel m_page;
    Bridge* m_bridge = nullptr;
    ChannelClient* m_client = nullptr;
};

// The tests use widgets and the clipboard, so a full QApplication is needed.
QTEST_MAIN(TestBridge)
#include "tst_bridge.moc"
