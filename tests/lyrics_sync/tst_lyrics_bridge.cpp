/*
 * Drives the bridge through a page channel against a local service double and checks what the page
 * hears of a lyrics sync: reports, toasts and search answers. init builds a new folder, catalog,
 * store, window and bridge for each test, while one service serves them all. A test sends a call
 * such as downloadLyrics or ready, and reportsUntilIdle gathers reports until one says that busy
 * is false. These are then compared with the files in the user folder and the requests the service
 * logged. cleanup closes the page before freeing the objects lent to the bridge.
 */
#include "bridge_channel.h"
#include "catalog_client.h"
#include "json_checks.h"
#include "library.h"
#include "logging.h"
#include "lyrics_files.h"
#include "lyrics_store.h"
#include "lyrics_sync.h"
#include "paths.h"
#include "service_double.h"
#include "song_record.h"
#include "test_files.h"
#include "wait.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

constexpr char SYNC_PATH[] = "era,duration_seconds,lyrics"; // only the sync's query holds this
const QStringList STATUS_KEYS = {"user", "bundled", "synced", "bundledAt", "dir"};

// The status members come first and the extras after them. QStringList comparison minds the order,
// so the lists have to follow the order of the report.
QStringList reportKeys(const QStringList& extra)
{
    return STATUS_KEYS + extra;
}

} // namespace

// Catches what the bridge hands to the desktop instead of opening a file browser.
class FolderCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name "open" given to setUrlHandler, so it must stay a
    // slot that takes a QUrl, and a rename has to be made in both places.
    void open(const QUrl& url) { opened.append(url); }
};

// The bridge's side of the lyrics sync: the button, the quiet weekly run, the reports and toasts.
class TestLyricsBridge : public QObject
{
    Q_OBJECT

    ServiceDouble m_service;
    // Not reset in cleanup but replaced by the next init, so the folder outlasts the objects that
    // use files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<catalog::Catalog> m_catalog;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<LyricsStore> m_lyrics;
    BridgeChannel m_page;
    // This and m_client are borrowed from m_page. startBridge sets them anew for each test, and
    // they must not be used once the page is closed.
    Bridge* m_bridge = nullptr;
    ChannelClient* m_client = nullptr;

    // init does not create this folder, so a test starts as if no sync had ever run.
    QString userDir() const { return m_dir->filePath("user"); }

    // Passes plain pointers to the bridge, so the window, catalog and lyrics store must exist
    // before this call and outlive the open page.
    void startBridge()
    {
        m_library = std::make_unique<Library>(paths::LIBRARY_FILE());
        Bridge::Services services;
        services.window = m_window.get();
        services.catalog = m_catalog.get();
        services.library = m_library.get();
        services.lyrics = m_lyrics.get();
        m_bridge = &m_page.open(services);
        m_client = m_page.client.get();
    }

    // Every lyrics report up to and including the one that ends a sync.
    QList<Json> reportsUntilIdle()
    {
        QList<Json> reports;
        // The condition has a side effect: each poll takes the waiting reports off the client and
        // appends them to the list. It stops at the first report that is not busy, and any later
        // ones in the same batch are dropped.
        const auto ended = [&] {
            for (const QJsonArray& args : m_client->take("lyricsStatus")) {
                reports << parseText(args.at(0));
                if (reports.last()["busy"] == Json(false)) return true;
            }
            return false;
        };
        WAITED_UNTIL(ended(), 60000);
        return reports;
    }

    int syncRequests()
    {
        int count = 0;
        // Adds 1 for a request whose path holds the sync's query and 0 otherwise. The log is
        // emptied in init, so the count covers the current test.
        for (const Json& request : m_service.requests())
            count += request["path"].get<std::string>().find(SYNC_PATH) != std::string::npos;
        return count;
    }

    // Looks the timer up by object name and gives null if the bridge has not made one, so check
    // the result before using it.
    QTimer* quietTimer() { return m_bridge->findChild<QTimer*>("quietLyricsSync"); }

private slots:
    // The service is started once. init resets its faults and request log instead of starting it
    // again.
    void initTestCase() { QVERIFY(m_service.start(2500)); }

    void init()
    {
        m_service.clearFaults();
        m_service.forgetRequests();
        m_dir = std::make_unique<QTemporaryDir>();
        // Has to come before the calls into paths here and in startBridge, so that the folders,
        // the cache and the library file are asked for with this test's own location in place.
        qputenv("LOCALAPPDATA", m_dir->filePath("appdata").toUtf8());
        QVERIFY(paths::createFolders().isEmpty());
        // The player's retries, without their waits.
        http::Client::Config config;
        config.retry = http::RetryPolicy::standard();
        config.sleep = [](std::chrono::milliseconds) {};
        config.log = &lcCatalog;
        m_catalog = std::make_unique<catalog::Catalog>(
            catalog::CatalogSettings{m_service.url(), ServiceDouble::KEY, m_service.mediaUrl(),
                                     paths::CACHE_DIR()},
            std::make_shared<http::Client>(config));
        m_lyrics = std::make_unique<LyricsStore>(m_dir->filePath("installed"), userDir(), catalog::banned);
        m_window = std::make_unique<QWidget>();
        startBridge();
    }

    void cleanup()
    {
        // The page goes first because its bridge holds plain pointers to the objects reset below.
        m_page.close();
        m_library.reset();
        m_lyrics.reset();
        m_catalog.reset();
        m_window.reset();
    }

    void downloadLyricsReportsAndToasts()
    {
        m_client->call("downloadLyrics");
        m_client->call("downloadLyrics"); // dropped while the first runs
        // Read without waiting: the first report is out as soon as the calls return. A single one
        // after two calls shows that the second call started nothing.
        const QList<QJsonArray> first = m_client->take("lyricsStatus");
        QCOMPARE(first.size(), 1);
        const Json start = parseText(first.first().at(0));
        QCOMPARE(keysOf(start), reportKeys({"busy", "n", "t"}));
        QVERIFY(start["busy"] == Json(true) && start["n"] == Json(0) && start["t"] == Json(0));
        QVERIFY(start["synced"].is_null());
        QCOMPARE(QString::fromStdString(start["dir"].get<std::string>()),
                 QDir::toNativeSeparators(userDir()));

        const QList<Json> reports = reportsUntilIdle();
        QVERIFY(reports.size() >= 3);
        const Json done = reports.last();
        QCOMPARE(keysOf(done), reportKeys({"busy"}));

        // One report per page, rows counting up to the announced total.
        const QList<Json> pages = reports.mid(0, reports.size() - 1);
        // The total is known from the first page on; the start report above still had 0.
        const int total = pages.first()["t"].get<int>();
        QVERIFY(total > 1000);
        // Division rounded up to whole pages of 300: a total of 1201 gives 1500 / 300 = 5 pages.
        QCOMPARE(pages.size(), (total + 299) / 300);
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QCOMPARE(keysOf(pages[i]), reportKeys({"busy", "n", "t"}));
            QVERIFY(pages[i]["busy"] == Json(true) && pages[i]["t"] == Json(total));
            // The last page is capped at the total. With 1201 rows the reports say 300, 600, 900,
            // 1200 and 1201.
            QCOMPARE(pages[i]["n"].get<int>(), std::min(int(i + 1) * 300, total));
        }
        // One request per page, so the sync must not ask for an extra page to find the end.
        QCOMPARE(syncRequests(), pages.size());

        // The toast counts the songs of the new index, with a thousands separator.
        const Json index = *lyrics::readObject(QDir(userDir()).filePath("index.json")).object;
        const int count = index["count"].get<int>();
        // Equal times show that the closing report was made after the new index had been written.
        QVERIFY(done["synced"] == index["synced"]);
        QVERIFY(done["user"] == Json(count));
        const QList<QJsonArray> toasts = m_client->waitFor("toast");
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("ok"));
        const QString text = toasts.first().at(1).toString();
        QCOMPARE(text, QStringLiteral("lyrics refreshed for %1 songs").arg(lyrics::withThousands(count)));
        // Spells the format out, since the comparison above uses withThousands on both sides in
        // effect and would not notice a wrong separator. It also needs a count from 1000 to 1999.
        QVERIFY2(QRegularExpression("^lyrics refreshed for 1,\\d{3} songs$").match(text).hasMatch(),
                 qPrintable(text));
    }

    // A failure clears the busy flag and reports its text; only the listener's own request toasts.
    // The search index knows the synced lyrics once the sync is over; each answer names its query.
    void searchFindsSyncedLyrics()
    {
        // Throws away older answers, asks, and returns the hits. No answer, or one that names
        // another query, gives a null Json, so a late reply is not taken for the current one.
        auto answerTo = [this](const QString& query) {
            m_client->take("lyricsFound");
            m_client->call("searchLyrics", {query});
            const QList<QJsonArray> found = m_client->waitFor("lyricsFound", 1);
            if (found.isEmpty() || found.first().at(0).toString() != query) return Json();
            return parseText(found.first().at(1));
        };
        // An empty array is a real answer, unlike the null for no answer. It also leaves
        // "anything" as the latest query, which the check after the sync relies on.
        QCOMPARE(answerTo("anything"), Json::array());

        m_client->call("downloadLyrics");
        reportsUntilIdle();
        // The query asked before the lyrics were there is answered again from the new index.
        const QList<QJsonArray> again = m_client->waitFor("lyricsFound", 1);
        QVERIFY(!again.isEmpty());
        QCOMPARE(again.first().at(0).toString(), QStringLiteral("anything"));
        // A song the sync wrote, and the first two words of its first line.
        QString query;
        qint64 id = 0;
        for (const QString& name : QDir(userDir()).entryList({"*.json"})) {
            // The "*.json" pattern matches index.json as well, and that file has no lyrics of its
            // own.
            if (!lyrics::isLyricsFileName(name)) continue;
            const Json file = *jsonutil::parse(readFile(QDir(userDir()).filePath(name)));
            const QStringList words = QString::fromStdString(file["lyrics"].get<std::string>()).trimmed().split(u'\n').first().split(u' ', Qt::SkipEmptyParts);
            if (words.size() < 2) continue;
            query = words[0] + u' ' + words[1];
            id = file["id"].get<qint64>();
            break;
        }
        QVERIFY(id > 0);
        const auto holds = [&](const Json& hits) {
            return hits.is_array() && std::any_of(hits.begin(), hits.end(), [&](const Json& hit) { return hit["id"] == id && hit["line"] == 0; });
        };
        Json hits;
        // Each poll asks the query again and stores the answer in hits, so the loop below sees the
        // very answer that met the condition.
        WAITED_UNTIL(holds(hits = answerTo(query)), 10000);
        for (const Json& hit : hits) {
            QStringList keys;
            for (const auto& member : hit.items())
                keys << QString::fromStdString(member.key());
            QCOMPARE(keys, (QStringList{"id", "line", "text", "start", "words"}));
        }
    }

    void failedSync_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("status");
        QTest::newRow("button, 503") << false << 503;
        QTest::newRow("quiet, 503") << true << 503;
        QTest::newRow("button, 400") << false << 400;
    }

    void failedSync()
    {
        QFETCH(bool, quiet);
        QFETCH(int, status);
        // Json::array keeps the outer list an array. The inner list of name and value pairs
        // becomes one object, a fault that answers the sync's path with this status.
        m_service.setFaults(Json::array({{{"path", SYNC_PATH}, {"status", status}}}));
        if (quiet) {
            m_client->call("ready");
            QVERIFY(quietTimer());
            // Restarts the timer with no delay, so the quiet path runs at once through its real
            // timeout.
            quietTimer()->start(0);
        } else {
            m_client->call("downloadLyrics");
        }
        const QList<Json> reports = reportsUntilIdle();
        QVERIFY(!reports.isEmpty());
        QVERIFY(reports.first()["busy"] == Json(true));
        const Json failed = reports.last();
        QCOMPARE(keysOf(failed), reportKeys({"busy", "error"}));
        const QString error = QString::fromStdString(failed["error"].get<std::string>());
        QVERIFY2(error.startsWith(QStringLiteral("http %1").arg(status)), qPrintable(error));
        // A toast goes out together with the report that ends the sync, or not at all.
        const QList<QJsonArray> toasts = m_client->take("toast");
        if (quiet)
            QCOMPARE(toasts.size(), 0);
        else
            QCOMPARE(toasts, (QList<QJsonArray>{{"err", "lyrics refresh failed: " + error}}));

        // The flag is down again: the next request starts a sync of its own.
        m_service.clearFaults();
        // A busy flag left set would make the bridge drop this call, and no new reports would
        // come.
        m_client->call("downloadLyrics");
        const QList<Json> again = reportsUntilIdle();
        QVERIFY(!again.isEmpty() && !again.last().contains("error"));
    }

    // The quiet sync waits 20 s after `ready`, once, and only when the last sync is over a week old.
    void quietSyncSchedule_data()
    {
        // Seconds before now. A week is 604800, so eight days (691200) lie beyond it and six days
        // (518400) within it.
        QTest::addColumn<qint64>("syncedAgo"); // -1: no index at all
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("never synced") << qint64(-1) << true;
        QTest::newRow("synced eight days ago") << qint64(8 * 86400) << true;
        QTest::newRow("synced yesterday") << qint64(86400) << false;
        QTest::newRow("synced six days ago") << qint64(6 * 86400) << false;
    }

    void quietSyncSchedule()
    {
        QFETCH(qint64, syncedAgo);
        QFETCH(bool, scheduled);
        if (syncedAgo >= 0) {
            QVERIFY(QDir().mkpath(userDir()));
            const qint64 synced = QDateTime::currentSecsSinceEpoch() - syncedAgo;
            // An index without songs is enough, because the schedule depends on the "synced" time
            // and not on the content.
            QCOMPARE(lyrics::write_index(userDir(), lyrics::index_object(synced, Json::object())), QString());
        }
        m_client->call("ready");
        m_client->call("ready"); // a page reload asks again
        // Counts the timers by name, so a second one created by the repeated call would be found
        // even if the first still worked.
        QCOMPARE(m_bridge->findChildren<QTimer*>("quietLyricsSync").size(), scheduled ? 1 : 0);
        if (!scheduled) return;

        QTimer* timer = quietTimer();
        QVERIFY(timer->isActive() && timer->isSingleShot());
        QCOMPARE(timer->interval(), 20000);
        // Merely scheduling the sync must not report anything to the page.
        QVERIFY(m_client->take("lyricsStatus").isEmpty());
        timer->start(0);
        const QList<Json> reports = reportsUntilIdle();
        QVERIFY(reports.size() > 1);
        QVERIFY(!reports.last().contains("error"));
        QVERIFY(!reports.last()["synced"].is_null());
        // A quiet success stays without a toast, whereas the button's success shows one.
        QVERIFY(m_client->take("toast").isEmpty());
    }

    void openLyricsFolder()
    {
        FolderCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        // The folder must be missing here, so that finding it below proves the bridge created it.
        QVERIFY(!QDir(userDir()).exists());
        m_client->call("openLyricsFolder");
        // Unset before the checks, because a failing one returns early and would leave the handler
        // pointing at a destroyed catcher. The bridge therefore has to open the folder during the
        // call itself.
        QDesktopServices::unsetUrlHandler("file");
        QVERIFY(QDir(userDir()).exists());
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl::fromLocalFile(userDir())}));
    }
};

// The full application object is needed here, since init creates a QWidget.
QTEST_MAIN(TestLyricsBridge)
#include "tst_lyrics_bridge.moc"
