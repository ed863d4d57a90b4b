/*
 * Drives a Catalog against a ServiceDouble and checks what a refresh yields: rows fetched page by
 * page, banned ones dropped, a sorted snapshot, the served bytes and a cache file. Most failure
 * tests inject a fault into the service and then look at the exception, the snapshot version and
 * the api-down state together, since a failed refresh must leave the old list in place. The
 * service is started once and shared, so init() clears its faults and hands out an empty cache
 * folder before each test. Where a test depends on long spans of time, it replaces the catalog's
 * clock or records the retry pauses.
 */
#include "catalog_client.h"
#include "service_double.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>

using namespace catalog;

namespace {

// Waits are recorded instead of slept, so retry schedules cost no time.
std::shared_ptr<http::Client> recordingClient(QList<qint64>* waits)
{
    // The sleep hook keeps the bare pointer, so the list must outlive the client and any catalog
    // holding it. The tests see to that by declaring the list before the catalog, which is then
    // destroyed first.
    http::Client::Config config;
    config.retry = http::RetryPolicy::standard();
    config.sleep = [waits](std::chrono::milliseconds wait) { waits->append(wait.count()); };
    return std::make_shared<http::Client>(config);
}

} // namespace

// The page arithmetic runs through the whole class: 3808 rows in pages of 1000 make three full
// pages and one of 808, so a complete refresh asks for four list pages. The progress list and the
// page counts expected below follow from the number given to start().
class TestCatalogClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_service.start(3808)); }

    void init()
    {
        // Faults outlive the test that set them because the service is shared; one left behind
        // would fail the next test's first refresh.
        m_service.clearFaults();
        // Replacing the pointer deletes the previous test's folder with its catalog.json, so a
        // test that expects no cache file, or version 0 after a failed load, starts from nothing.
        m_cache = std::make_unique<QTemporaryDir>();
    }

    // The whole road: pages in, records out, bans dropped, newest first, served and cached.
    void refreshBuildsTheCatalog()
    {
        Catalog catalog = makeCatalog();
        QList<QPair<int, int>> progress;
        const int count = catalog.refresh([&](int loaded, int total) { progress.append({loaded, total}); });

        // The expected count comes from the service's own data file, not from the catalog, so both
        // sides are worked out independently.
        const auto rows = jsonutil::parse(readFile(m_service.dataDir() + "/songs.json"));
        QVERIFY(rows && rows->is_array());
        int bannedRows = 0;
        for (Json row : *rows) {
            // The ban is judged without the lyrics: a row whose lyrics alone contain the word
            // stays in the list, and counting it here would make the expected number too small.
            row.erase("lyrics");
            if (QString::fromStdString(jsonutil::compact(row)).contains("qorvel", Qt::CaseInsensitive))
                ++bannedRows;
        }
        // Without at least one banned row in the data, the count below would hold even if nothing
        // were filtered.
        QVERIFY(bannedRows > 0);
        QCOMPARE(count, int(rows->size()) - bannedRows);
        // The callback gets the running number of rows loaded, before bans are taken off, which is
        // why the last entry is 3808 and not `count`.
        QCOMPARE(progress, (QList<QPair<int, int>>{{1000, 3808}, {2000, 3808}, {3000, 3808}, {3808, 3808}}));

        const CatalogSnapshot snapshot = catalog.snapshot();
        QCOMPARE(snapshot.version, 1);
        QCOMPARE(int(snapshot.songs->size()), count);
        for (std::size_t i = 1; i < snapshot.songs->size(); ++i) {
            const Json& before = (*snapshot.songs)[i - 1];
            const Json& after = (*snapshot.songs)[i];
            // A `created` that is null or not a text counts as empty and therefore sorts last. The
            // type is tested first because value() with a text default throws when the member
            // exists with another type.
            const std::string a =
                before.value("created", Json("")).is_string() ? before.value("created", "") : "";
            const std::string b =
                after.value("created", Json("")).is_string() ? after.value("created", "") : "";
            // Newest first means descending text order of `created`; equal stamps are settled by
            // ascending id. That makes the order total, so two refreshes of the same rows give the
            // same bytes.
            QVERIFY2(a > b || (a == b && before["id"].get<qint64>() < after["id"].get<qint64>()),
                     qPrintable(QStringLiteral("order broken at %1").arg(i)));
        }

        // Served bytes: compact, members in order, non-ASCII as it is, and nothing banned.
        const QByteArray served = catalog.servedBytes();
        QVERIFY(served.startsWith("{\"fetched\":"));
        QVERIFY(served.contains(",\"count\":" + QByteArray::number(count) + ",\"songs\":[{\"id\":"));
        const auto parsed = jsonutil::parse(served);
        QVERIFY(parsed);
        // Parsing and writing the text again must reproduce it byte for byte, which fails on stray
        // spaces, a changed member order or numbers written in another form.
        QCOMPARE(QByteArray::fromStdString(jsonutil::compact(*parsed)), served);
        QVERIFY(!served.toLower().contains("qorvel"));
        QVERIFY(!served.contains("\\u"));
        QVERIFY(QString::fromUtf8(served).contains(QRegularExpression("[^\\x00-\\x7f]")));

        // The cache: spaced layout, no count, and it loads back to the very same served bytes.
        const QByteArray cache = readFile(m_cache->filePath("catalog.json"));
        QVERIFY(cache.startsWith("{\"fetched\": "));
        QVERIFY(cache.contains(", \"songs\": [{\"id\": "));
        QVERIFY(!cache.contains("\"count\""));
        // The temporary file must be gone once catalog.json is in place.
        QVERIFY(!QFile::exists(m_cache->filePath("catalog.tmp")));
        Catalog reloaded = makeCatalog();
        // Loading counts as a publication of its own, so the fresh object reaches version 1
        // without a refresh. The fetch time comes from the file, not from the moment of loading;
        // otherwise the served bytes would differ.
        QVERIFY(reloaded.load_cache());
        QCOMPARE(reloaded.servedBytes(), served);
        QCOMPARE(reloaded.snapshot().version, 1);
        QCOMPARE(reloaded.snapshot().fetched_at, snapshot.fetched_at);
    }

    // The waits column is the retry schedule: three entries mean one first try and three repeats,
    // while an empty list means the first answer was final. Only the dropped connection opens the
    // api-down window, because a service that answers with an error status is still reachable.
    void serviceFailuresKeepThePreviousList_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<int>("errorKind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("apiDown");
        QTest::addColumn<QList<qint64>>("waits");
        const int transport = int(http::ErrorKind::Transport);
        const int status = int(http::ErrorKind::Status);
        QTest::newRow("500 persists")
            << R"([{"status":500}])" << status << 500 << false << QList<qint64>{0, 1200, 2400};
        // `skip` lets the first matching request through, so the failure strikes when one page is
        // already loaded. Nothing of that half-fetched list may show up afterwards.
        QTest::newRow("503 on the second list page")
            << R"([{"path":"select=id,title","skip":1,"status":503}])" << status << 503 << false
            << QList<qint64>{0, 1200, 2400};
        QTest::newRow("400, no retry") << R"([{"status":400}])" << status << 400 << false << QList<qint64>{};
        QTest::newRow("401, no retry") << R"([{"status":401}])" << status << 401 << false << QList<qint64>{};
        QTest::newRow("connection dropped")
            << R"([{"drop":true}])" << transport << 0 << true << QList<qint64>{0, 1200, 2400};
    }

    void serviceFailuresKeepThePreviousList()
    {
        QFETCH(QString, rules);
        QFETCH(int, errorKind);
        QFETCH(int, status);
        QFETCH(bool, apiDown);
        QFETCH(QList<qint64>, waits);

        QList<qint64> recorded;
        Catalog catalog = makeCatalog(recordingClient(&recorded));
        // A good refresh comes first, so there is a list, a version and a cache file that the
        // failure could damage.
        const int before = catalog.refresh();
        const QByteArray cacheBefore = readFile(m_cache->filePath("catalog.json"));
        const CatalogSnapshot snapshot = catalog.snapshot();
        // Forgets whatever the good refresh recorded; the comparison below must see the pauses of
        // the failing one alone.
        recorded.clear();

        m_service.setFaults(*jsonutil::parse(rules.toStdString()));
        try {
            catalog.refresh();
            QFAIL("the refresh should have failed");
        } catch (const http::Error& e) {
            QCOMPARE(int(e.kind()), errorKind);
            QCOMPARE(e.status(), status);
        }
        QCOMPARE(recorded, waits);
        QCOMPARE(catalog.api_down(), apiDown);
        QCOMPARE(catalog.songCount(), before);
        // The version is what tells a reader that the list changed, so it must stand still on
        // failure, just like the served bytes and the file on disk.
        QCOMPARE(catalog.snapshot().version, snapshot.version);
        QCOMPARE(catalog.servedBytes(), snapshot.json_bytes);
        QCOMPARE(readFile(m_cache->filePath("catalog.json")), cacheBefore);

        // The next refresh after the fault is gone succeeds again.
        m_service.clearFaults();
        QCOMPARE(catalog.refresh(), before);
        // The step is exactly one: the failed attempt used up no version number.
        QCOMPARE(catalog.snapshot().version, snapshot.version + 1);
    }

    void retriesRecoverFromTransientFaults()
    {
        QList<qint64> recorded;
        Catalog catalog = makeCatalog(recordingClient(&recorded));
        // The fault is spent after three answers, so the fourth try succeeds. The recorded pauses
        // 0, 1200 and 2400 ms are the same as for a permanent failure, but here the last one pays
        // off.
        m_service.setFaults(Json::parse(R"([{"status":503,"times":3}])"));
        QVERIFY(catalog.refresh() > 3000);
        QCOMPARE(recorded, (QList<qint64>{0, 1200, 2400}));
        QVERIFY(!catalog.api_down());
    }

    // Without a usable total the paging goes on until a page comes back short.
    void pagingWithoutATotal_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("no Content-Range") << R"([{"omit_content_range":true}])";
        QTest::newRow("star total") << R"([{"star_total":true}])";
    }

    // A first catalog without faults supplies the expected count. The second one is told a total
    // of -1 on each of its four pages and must end at the fourth, whose 808 rows are fewer than
    // the 1000 asked for.
    void pagingWithoutATotal()
    {
        QFETCH(QString, rule);
        Catalog reference = makeCatalog();
        const int expected = reference.refresh();
        m_service.setFaults(Json::parse(rule.toStdString()));
        Catalog catalog = makeCatalog();
        QList<int> totals;
        QCOMPARE(catalog.refresh([&](int, int total) { totals.append(total); }), expected);
        QCOMPARE(totals, (QList<int>{-1, -1, -1, -1}));
    }

    void stallPastTheReadTimeOutOpensTheApiDownWindow()
    {
        // The client is built with its default settings instead of a retry policy. The fault
        // applies once, so a repeated request would be answered normally; the exception therefore
        // also shows that this client does not repeat it.
        Catalog catalog = makeCatalog(std::make_shared<http::Client>());
        double clock = 1000.0;
        catalog.now = [&clock] { return clock; };
        m_service.setFaults(Json::parse(R"([{"delay":3,"times":1}])"));
        try {
            // The service holds the answer for 3 s, longer than either of the two limits given
            // here, and the result counts as a transport failure because no answer arrived.
            catalog._get("select=id&limit=1", {}, std::chrono::milliseconds(2000),
                         std::chrono::milliseconds(1000));
            QFAIL("the stalled request should have failed");
        } catch (const http::Error& e) {
            QCOMPARE(e.kind(), http::ErrorKind::Transport);
        }
        QVERIFY(catalog.api_down());
        // The window is 60 s long by the catalog's clock: 59.9 s after the failure it is still
        // open, at 60.1 s it is closed. No real time passes between the checks.
        clock += 59.9;
        QVERIFY(catalog.api_down());
        clock += 0.2;
        QVERIFY(!catalog.api_down());
    }

    void secondRefreshReturnsAtOnce()
    {
        // The catalog is declared before the future. Should a check return early, the future's
        // destructor waits for the thread first, so the thread does not lose the catalog it refers
        // to.
        Catalog catalog = makeCatalog();
        // Holds one request of the first refresh for 1.5 s, which leaves time for the second call
        // to arrive while the first is still running.
        m_service.setFaults(Json::parse(R"([{"path":"lyrics=not.is.null","delay":1.5,"times":1}])"));
        m_service.forgetRequests();
        auto running = std::async(std::launch::async, [&catalog] { return catalog.refresh(); });
        // The first refresh is under way once its held request reached the service.
        QTRY_VERIFY(!m_service.requests().empty());
        m_service.forgetRequests();
        // The overlapping call returns 0 instead of waiting or fetching a second time. Version 0
        // right after it shows that the first refresh had not finished, so the two really
        // overlapped.
        QCOMPARE(catalog.refresh(), 0);
        QCOMPARE(catalog.snapshot().version, 0);
        QVERIFY(running.get() > 3000);
        QCOMPARE(catalog.snapshot().version, 1);
    }

    // A closing player ends a stalled refresh at once instead of waiting out the service.
    void shutDownEndsStalledRequests()
    {
        Catalog catalog = makeCatalog();
        // With no `times`, the delay applies to each request. Waiting out even one takes 20 s, so
        // ending below 10 s shows that the stalled request was cut off.
        m_service.setFaults(Json::parse(R"([{"delay":20}])"));
        QElapsedTimer timer;
        timer.start();
        m_service.forgetRequests();
        auto running = std::async(std::launch::async, [&catalog] { return catalog.refresh(); });
        QTRY_VERIFY(!m_service.requests().empty());
        // Called from this thread while the other one is blocked inside refresh(); the failure
        // surfaces there and reaches this thread through get().
        catalog.client().shutDown();
        try {
            running.get();
            QFAIL("the refresh should have been stopped");
        } catch (const http::Error& e) {
            QCOMPARE(e.kind(), http::ErrorKind::Aborted);
        }
        QVERIFY(timer.elapsed() < 10000);
        // An abort is the player's own doing and says nothing about the service, so it must not
        // open the api-down window.
        QVERIFY(!catalog.api_down());
        QCOMPARE(catalog.snapshot().version, 0);
        m_service.clearFaults();
    }

    // A service that sends too much fails the refresh clearly; the list stays, and the next refresh
    // (the service behaving again) fetches anew.
    void refreshBounds_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<int>("pagesWithoutTotal");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("listPages");
        // 64 MiB are 64 * 1024 * 1024 = 67,108,864 bytes, and the body of 70,000,000 lies just
        // above. One list page asked means that an oversized answer is not requested again. The
        // next row leaves out the length, so the limit has to work while the body is being read.
        QTest::newRow("page body past 64 MiB, length announced")
            << R"([{"path":"select=id,title","huge_body":70000000}])" << 1000
            << "answer larger than 67108864 bytes" << 1;
        QTest::newRow("page body past 64 MiB, no length")
            << R"([{"path":"select=id,title","huge_body":70000000,"no_length":true}])" << 1000
            << "answer larger than 67108864 bytes" << 1;
        // The repeated page is always full and no total is given, so neither normal stop applies.
        // The limit of 5 pages is what ends the loop, and the sixth page is not requested.
        QTest::newRow("endless pages without a total")
            << R"([{"path":"select=id,title","repeat_page":true,"omit_content_range":true}])" << 5
            << "catalog service kept paging past 5 pages" << 5;
        // The first page brings 1000 rows and a total of 2000, which allows 3 pages. The limit has
        // to stay with that first total; recomputed from later ones it would keep running ahead of
        // the pages.
        QTest::newRow("a total that grows with every page: ceil(2000 / 1000) + 1 pages")
            << R"([{"path":"select=id,title","repeat_page":true,"total_ahead":1000}])" << 1000
            << "catalog service kept paging past 3 pages" << 3;
    }

    void refreshBounds()
    {
        QFETCH(QString, rules);
        QFETCH(int, pagesWithoutTotal);
        QFETCH(QString, failure);
        CatalogSettings settings = settingsFor(m_service);
        // Lowered for the row without a total, so that the test needs 5 pages instead of 1000.
        settings.limits.pagesWithoutTotal = pagesWithoutTotal;
        Catalog catalog(settings);
        m_service.setFaults(Json::parse(rules.toStdString()));
        m_service.forgetRequests();
        try {
            catalog.refresh();
            QFAIL("the refresh should have failed");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), failure);
        }
        // QTEST compares with the named data column directly, which is why `listPages` is not
        // fetched above.
        QTEST(listPagesAsked(m_service.requests()), "listPages");
        QCOMPARE(catalog.snapshot().version, 0);
        QVERIFY(!catalog.api_down());
        QVERIFY(!QFile::exists(m_cache->filePath("catalog.json")));

        m_service.clearFaults();
        QVERIFY(catalog.refresh() > 3000);
        QCOMPARE(catalog.snapshot().version, 1);
    }

    // Five minutes by the catalog's clock end a refresh between two pages; the next one fetches.
    void refreshPastItsTimeStops()
    {
        Catalog catalog = makeCatalog();
        double clock = 1000.0;
        catalog.now = [&clock] { return clock; };
        m_service.forgetRequests();
        try {
            // The progress callback moves the clock, so each page seems to take 120 s. After the
            // third page 360 s have gone by, more than the 300 allowed, and the fourth page is not
            // requested.
            catalog.refresh([&clock](int, int) { clock += 120.0; });
            QFAIL("the refresh should have run out of time");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("catalog refresh took longer than 300 s"));
        }
        QCOMPARE(listPagesAsked(m_service.requests()), 3); // at 0, 120 and 240 s
        QCOMPARE(catalog.snapshot().version, 0);

        m_service.forgetRequests();
        // At 60 s a page, four pages take 240 s and fit. The clock already stands at 1360 here, so
        // this passes only because the time is counted from the start of each refresh.
        QVERIFY(catalog.refresh([&clock](int, int) { clock += 60.0; }) > 3000);
        QCOMPARE(listPagesAsked(m_service.requests()), 4);
        QCOMPARE(catalog.snapshot().version, 1);
    }

    // Texts past 64 KiB are cut on a character boundary and rows past 10,000 members refused, each
    // with a warning; the rest of the page is kept.
    void rowsOutOfBounds()
    {
        auto rows = jsonutil::parse(readFile(m_service.dataDir() + "/songs.json"));
        QVERIFY(rows && rows->size() > 10);
        // Ten rows fit into one page, so both warnings below name the same page, the one starting
        // at row 0.
        rows->erase(rows->begin() + 10, rows->end());
        Json& longTitle = (*rows)[0];
        longTitle["title"] = "a" + [] {
            std::string text;
            for (int i = 0; i < 40000; ++i)
                text += "\u00e9"; // two bytes each: 65,536 bytes fall inside one
            return text;
        }();
        // 10001 titles exceed the limit of 10,000 by themselves, while 9000 leave room for the
        // row's other members.
        const auto titles = [](int count) {
            Json list = Json::array();
            for (int i = 0; i < count; ++i)
                list.push_back("t");
            return list;
        };
        (*rows)[1]["source_metadata"] = {{"alternateTitles", titles(10001)}};
        (*rows)[2]["source_metadata"] = {{"alternateTitles", titles(9000)}};
        // A service of its own, because the shared one serves the unaltered rows to the other
        // tests.
        ServiceDouble service;
        QVERIFY(service.startWithRows(*rows));

        Catalog catalog(settingsFor(service));
        // Each expected warning must really appear, or the test fails. They are registered before
        // the refresh because they are logged during it.
        QTest::ignoreMessage(QtWarningMsg, "catalog rows from 0: 1 texts cut to 65536 bytes");
        QTest::ignoreMessage(QtWarningMsg, "catalog rows from 0: 1 rows refused, more than 10000 members");
        // Of ten rows one is refused, which leaves nine, less any that the ban drops. Row 1 is
        // left out of the ban count so that it is not subtracted twice.
        QCOMPARE(catalog.refresh(), 9 - bannedAmong(*rows, 1));

        const Json& songs = *catalog.snapshot().songs;
        const auto song = [&songs](const Json& row) -> const Json* {
            for (const Json& record : songs)
                if (record["id"] == row["id"]) return &record;
            return nullptr;
        };
        QVERIFY(!song((*rows)[1]));
        QVERIFY(song((*rows)[2]));
        const Json* cut = song(longTitle);
        QVERIFY(cut);
        const std::string title = (*cut)["title"];
        // The limit of 65,536 bytes holds the `a`, 32,767 whole two-byte characters and half of
        // another. Dropping the half gives 1 + 65,534 = 65,535 bytes, or 32,768 characters once
        // decoded.
        QCOMPARE(title.size(), std::size_t(65535));
        QCOMPARE(QString::fromUtf8(title.data(), qsizetype(title.size())).size(), 1 + 32767);
        QVERIFY(readFile(m_cache->filePath("catalog.json")).size() < 200000);
    }

    // An empty warning means that the file is turned down without a message: it is well formed,
    // but no song is left to show.
    void cacheFilesThatCannotBeUsed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");
        QTest::newRow("truncated") << QByteArray(R"({"fetched": 1.0, "songs": [{"id": 1, "title": "a")")
                                   << "catalog cache unreadable: not valid JSON";
        QTest::newRow("not JSON") << QByteArray("<html>") << "catalog cache unreadable: not valid JSON";
        QTest::newRow("a list") << QByteArray("[]") << "catalog cache unreadable: not a JSON object";
        QTest::newRow("songs not a list") << QByteArray(R"({"fetched": 1.0, "songs": "x"})")
                                          << "catalog cache unreadable: \"songs\" is not a list";
        QTest::newRow("fetched a text") << QByteArray(R"({"fetched": "now", "songs": [{"id": 1}]})")
                                        << "catalog cache unreadable: \"fetched\" is not a number";
        QTest::newRow("all banned") << QByteArray(
                                           R"({"fetched": 1.0, "songs": [{"id": 1, "title": "QORVEL"}]})")
                                    << "";
        QTest::newRow("no songs") << QByteArray(R"({"fetched": 1.0, "songs": []})") << "";
    }

    void cacheFilesThatCannotBeUsed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        QVERIFY(writeFile(m_cache->filePath("catalog.json"), content));
        Catalog catalog = makeCatalog();
        if (!warning.isEmpty()) QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(!catalog.load_cache());
        QCOMPARE(catalog.snapshot().version, 0);
        QVERIFY(catalog.servedBytes().isEmpty());
        // A file that cannot be used is left as it is, neither deleted nor overwritten by the
        // failed load.
        QCOMPARE(readFile(m_cache->filePath("catalog.json")), content);
    }

    void cacheLoadDropsBannedSongs()
    {
        // The banned word sits in mixed case inside a nested list, so the search has to reach
        // below the top-level members. The count of 1 is that of the songs left after the ban.
        QVERIFY(writeFile(
            m_cache->filePath("catalog.json"),
            R"({"fetched": 1734567890.5, "songs": [{"id": 2, "title": "Ok"}, {"id": 3, "alt": ["a qOrVeL b"]}]})"));
        Catalog catalog = makeCatalog();
        QVERIFY(catalog.load_cache());
        QCOMPARE(catalog.servedBytes(),
                 QByteArray(R"({"fetched":1734567890.5,"count":1,"songs":[{"id":2,"title":"Ok"}]})"));
        QCOMPARE(catalog.snapshot().version, 1);
        QVERIFY(!Catalog(CatalogSettings{}).load_cache());
    }

    void pagingStopsAtTheTotal()
    {
        // With exactly 2000 rows the second page is full, so the short-page rule would ask for
        // 2000-2999 as well. The total from the first answer is what saves that request.
        ServiceDouble exact;
        QVERIFY(exact.start(2000));
        Catalog catalog({exact.url(), ServiceDouble::KEY, exact.mediaUrl(), m_cache->path()});
        catalog.refresh();
        QStringList ranges;
        for (const Json& request : exact.requests())
            if (QString::fromStdString(request["path"]).contains("select=id,title"))
                ranges << QString::fromStdString(request["headers"].value("range", ""));
        QCOMPARE(ranges, (QStringList{"0-999", "1000-1999"}));
        const Json first = exact.requests().at(0)["headers"];
        QCOMPARE(QString::fromStdString(first.value("apikey", "")), QString::fromLatin1(ServiceDouble::KEY));
        QCOMPARE(QString::fromStdString(first.value("range-unit", "")), QStringLiteral("items"));
        QCOMPARE(QString::fromStdString(first.value("prefer", "")), QStringLiteral("count=exact"));
        QCOMPARE(QString::fromStdString(first.value("user-agent", "")),
                 QStringLiteral("sonveyplayer/2.1 (desktop)"));
    }

    // "M" stands in for the media base address. Images get an images/ prefix unless the path
    // already begins with images/, playlist-covers/ or liked-songs/; audio paths go below songs/.
    // A full address passes unchanged, whatever the case of its scheme.
    void mediaAddresses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("audio, slashes trimmed") << "audio"
                                                << "/2019/a b.mp3/"
                                                << "M/songs/2019/a b.mp3";
        QTest::newRow("audio, absolute kept") << "audio"
                                              << "HTTPS://x/y.mp3"
                                              << "HTTPS://x/y.mp3";
        QTest::newRow("audio, empty") << "audio"
                                      << ""
                                      << "";
        QTest::newRow("image, prefixed") << "image"
                                         << "covers/x.jpg"
                                         << "M/images/covers/x.jpg";
        QTest::newRow("image, playlist cover") << "image"
                                               << "/playlist-covers/p.png"
                                               << "M/playlist-covers/p.png";
        QTest::newRow("image, liked songs") << "image"
                                            << "liked-songs/l.png"
                                            << "M/liked-songs/l.png";
        QTest::newRow("image, already images") << "image"
                                               << "images/e.jpg"
                                               << "M/images/e.jpg";
        QTest::newRow("image, absolute") << "image"
                                         << "http://h/i.png"
                                         << "http://h/i.png";
        QTest::newRow("image, empty") << "image"
                                      << ""
                                      << "(none)";
    }

    void mediaAddresses()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const Json value = path.toStdString();
        // The two functions report "no address" differently: audio_url() with an empty text,
        // image_url() with an empty optional, which the table writes as "(none)".
        if (kind == "audio")
            QCOMPARE(audio_url("M", value), expected);
        else
            QCOMPARE(image_url("M", value).value_or("(none)"), expected);
        QCOMPARE(image_url("M", nullptr).has_value(), false);
        QCOMPARE(audio_url("M", nullptr), QString());
    }

    // -1 means that the total is unknown and paging has to rely on short pages. "12a" must not be
    // read as 12, since a wrong total would end the paging too early.
    void totals_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("total");
        QTest::newRow("counted") << QByteArray("300-599/3808") << qint64(3808);
        QTest::newRow("star") << QByteArray("300-599/*") << qint64(-1);
        QTest::newRow("missing") << QByteArray() << qint64(-1);
        QTest::newRow("no slash") << QByteArray("300-599") << qint64(-1);
        QTest::newRow("empty page") << QByteArray("*/3808") << qint64(3808);
        QTest::newRow("letters after slash") << QByteArray("0-1/12a") << qint64(-1);
    }

    void totals()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, total);
        QCOMPARE(totalFromContentRange(header), total);
    }

private:
    // The cache folder is this test's own whichever service is passed, so an extra ServiceDouble
    // still writes to m_cache.
    CatalogSettings settingsFor(const ServiceDouble& service) const
    {
        return {service.url(), ServiceDouble::KEY, service.mediaUrl(), m_cache->path()};
    }

    Catalog makeCatalog(std::shared_ptr<http::Client> client = {})
    {
        return Catalog(settingsFor(m_service), std::move(client));
    }

    // Picks out the list requests by their select text, because a refresh also sends another
    // query, such as the lyrics one held up in secondRefreshReturnsAtOnce().
    static int listPagesAsked(const Json& requests)
    {
        int pages = 0;
        for (const Json& request : requests)
            if (QString::fromStdString(request["path"]).contains("select=id,title")) ++pages;
        return pages;
    }

    // Rows among `rows` (but the one at `left`) that the ban test drops.
    static int bannedAmong(const Json& rows, std::size_t left)
    {
        // Rows are normalized before the test because the ban is applied to the finished record,
        // not to the raw row.
        int count = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (i != left && banned(normalize_row(rows[i], {}))) ++count;
        return count;
    }

    ServiceDouble m_service;
    std::unique_ptr<QTemporaryDir> m_cache;
};

// Runs without a GUI but with an application object, whose event loop the QTRY checks turn while
// they wait.
QTEST_GUILESS_MAIN(TestCatalogClient)
#include "tst_catalog_client.moc"
