/*
 * Drives the bridge's update cycle as the page does, calling its slots through a channel client
 * and reading the status texts and toasts that come back. A real updater fetches from a local feed
 * double, which each test configures before it asks for a check. The double is shared by all
 * tests, while folders, library, window and page are built anew before each one and taken down
 * after it. Clocks are replaced by fixed or counting ones and long timers are fired by hand, so no
 * test waits out a real schedule.
 */
#include "bridge_channel.h"
#include "catalog_client.h"
#include "feed_double.h"
#include "http_client.h"
#include "library.h"
#include "paths.h"
#include "side_file.h"
#include "updater.h"
#include "wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// A signal arrives as its argument list; the status is JSON text in the first argument. Text that
// does not parse gives a null Json, so a comparison with it fails.
Json statusOf(const QJsonArray& arguments)
{
    return jsonutil::parse(arguments.at(0).toString().toStdString()).value_or(Json());
}

// A status without a state gives an empty string, so the list keeps one entry per status and its
// indexes match those of `signals_`.
QStringList statesOf(const QList<QJsonArray>& signals_)
{
    QStringList states;
    for (const QJsonArray& arguments : signals_)
        states << QString::fromStdString(statusOf(arguments).value("state", ""));
    return states;
}

} // namespace

class TestBridgeUpdate : public QObject
{
    Q_OBJECT

private slots:
    // One feed process serves all the tests. If it does not start, Qt Test runs none of them.
    void initTestCase() { QVERIFY(m_feed.start()); }

    // The order matters: the environment variable must be set before any path is asked for, and
    // the services must exist before the page is opened on them.
    void init()
    {
        // The new folder is made before the old one is deleted, so files left by the previous test
        // cannot be found by this one.
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", m_dir->filePath("appdata").toUtf8());
        QVERIFY(paths::createFolders().isEmpty());
        m_install = m_dir->filePath("install");
        QVERIFY(QDir().mkpath(m_install));
        // An empty file is enough: it stands where `useUpdater` says the running executable is.
        QFile executable(m_install + "/sonveyplayer");
        QVERIFY(executable.open(QIODevice::WriteOnly));
        // Back to the default release, and the requests of the previous test are forgotten.
        m_feed.configure();
        // Nothing answers there; the refresh that ready starts fails at once instead of waiting out
        // the retries.
        http::Client::Config unreachable;
        unreachable.retry = http::RetryPolicy::none();
        m_catalog = std::make_unique<catalog::Catalog>(
            catalog::CatalogSettings{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"),
                                     QStringLiteral("http://127.0.0.1:9"), paths::CACHE_DIR()},
            std::make_shared<http::Client>(unreachable));
        m_library = std::make_unique<Library>(paths::LIBRARY_FILE());
        m_window = std::make_unique<QWidget>();
        m_window->show();
        m_page.open(
            Bridge::Services{m_window.get(), m_catalog.get(), nullptr, m_library.get(), nullptr, QString()},
            [this](Bridge& bridge) {
                // Set first, because `useUpdater` goes through `m_bridge`. Tests that need an
                // installed copy call `useUpdater(true)` before their first check.
                m_bridge = &bridge;
                useUpdater(false);
            });
        m_client = m_page.client.get();
    }

    // The page goes first, since its bridge was given plain pointers to the window, library and
    // catalog. `m_dir` stays until the next `init` replaces it, so the folders outlive everything
    // that writes there.
    void cleanup()
    {
        m_page.close();
        m_window.reset();
        m_library.reset();
        m_catalog.reset();
    }

    // The whole object is compared, so any further member in the startup payload, such as an empty
    // error, fails this test.
    void startsIdleWithTheRunningVersion()
    {
        QVERIFY(m_bridge->startupPayload()["update"] == Json({{"state", "idle"}, {"current", "2.1.1"}}));
    }

    // Both rows meet the same failure; just the quiet one ends as if nothing had happened, with an
    // empty error.
    void failedCheck_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        QTest::newRow("visible") << false << "error"
                                 << "could not reach github, try again later";
        QTest::newRow("quiet") << true << "idle"
                               << "";
    }
    void failedCheck()
    {
        QFETCH(bool, quiet);
        m_feed.configure({{"feed", "500"}});
        if (quiet)
            m_bridge->checkForUpdates(true);
        else
            m_client->call("checkUpdates");
        // Two statuses are expected: checking, then the outcome.
        const QList<QJsonArray> statuses = m_client->waitFor("updateStatus", 2);
        QCOMPARE(statesOf(statuses).first(), QStringLiteral("checking"));
        const Json last = statusOf(statuses.last());
        QTEST(QString::fromStdString(last["state"]), "state");
        QTEST(QString::fromStdString(last["error"]), "error");
        // A failed check carries no time of checking, unlike one that found nothing newer.
        QVERIFY(!last.contains("checked"));
    }

    // Each configuration is JSON text that the test parses without a check, so a new row must be
    // valid JSON.
    void noNewerRelease_data()
    {
        QTest::addColumn<QString>("config");
        QTest::newRow("the running version") << "{\"tag\": \"2.1.1\"}";
        QTest::newRow("feed answers 404") << "{\"feed\": \"404\"}";
        QTest::newRow("release without setup asset") << "{\"feed\": \"no-asset\"}";
    }
    void noNewerRelease()
    {
        QFETCH(QString, config);
        m_feed.configure(*jsonutil::parse(config.toStdString()));
        m_client->call("checkUpdates");
        const Json last = statusOf(m_client->waitFor("updateStatus", 2).last());
        QVERIFY(last["state"] == "none");
        QVERIFY(last["version"] == "");
        // The feed did answer, so the check counts and carries the bridge's fixed wall-clock time.
        QVERIFY(last["checked"] == CHECKED_AT);
    }

    // Ready asks for a quiet check 30 s later, once per ready, and for one every 6 h on one timer.
    void readySchedulesQuietChecks()
    {
        // With the feed failing, a quiet check ends idle and no download gets in the way of the
        // timers.
        m_feed.configure({{"feed", "500"}});
        m_client->call("ready");
        m_client->call("ready"); // the page reloaded
        const QList<QTimer*> firsts = m_bridge->findChildren<QTimer*>("firstUpdateCheck");
        QCOMPARE(firsts.size(), 2);
        for (const QTimer* first : firsts) {
            QVERIFY(first->isActive() && first->isSingleShot());
            QCOMPARE(first->interval(), Bridge::UPDATE_FIRST_CHECK_MS);
        }
        const QList<QTimer*> periodic = m_bridge->findChildren<QTimer*>("updateCheck");
        QCOMPARE(periodic.size(), 1);
        QVERIFY(periodic.first()->isActive() && !periodic.first()->isSingleShot());
        QCOMPARE(periodic.first()->interval(), Bridge::UPDATE_CHECK_MS);
        // Scheduling alone must not check anything yet.
        QVERIFY(m_client->take("updateStatus").isEmpty());

        // Restarted with no delay, the timer fires on the next turn of the event loop instead of
        // after its real interval.
        firsts.first()->start(0);
        QCOMPARE(statesOf(waitForState("idle")), (QStringList{"checking", "idle"}));
        // A first-check timer is gone once it has fired, so one of the two remains. The removal
        // may come later than the status, hence the wait.
        WAIT_UNTIL(m_bridge->findChildren<QTimer*>("firstUpdateCheck").size() == 1, 5000);
        // Emits the timer's signal directly; the timer itself keeps running, which the last line
        // checks.
        QMetaObject::invokeMethod(periodic.first(), "timeout");
        QCOMPARE(statesOf(waitForState("idle")), (QStringList{"checking", "idle"}));
        QVERIFY(periodic.first()->isActive());
    }

    // A newer release downloads on its own, reports progress at most every 0.25 s plus the last
    // report, and ends ready with the toast.
    void newerReleaseDownloadsOnItsOwn()
    {
        m_client->call("checkUpdates");
        const QList<QJsonArray> statuses = waitForState("ready");
        const QStringList states = statesOf(statuses);
        QCOMPARE(states.mid(0, 3), (QStringList{"checking", "available", "downloading"}));
        QCOMPARE(states.last(), QStringLiteral("ready"));
        // Index 1 is the available status, as the order checked above guarantees.
        const Json available = statusOf(statuses[1]);
        QVERIFY(available["version"] == "2.2.0");
        QVERIFY(available["notes"] == "Faster start.\nLyrics follow the song more closely.");
        const qint64 size = available["size"].get<qint64>();
        QVERIFY(size > 3000000);
        const Json ready = statusOf(statuses.last());
        QVERIFY(ready["done"] == size);
        QVERIFY(ready["total"] == size);
        QVERIFY(ready["current"] == "2.1.1");
        const QList<QJsonArray> toasts = m_client->take("toast");
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(
            toasts.first(),
            (QJsonArray{"ok", "sonvey player 2.2.0 is downloaded, it installs next time you open the app"}));
        // A later check finds the file already there and fetches nothing.
        m_feed.configure();
        m_client->call("checkUpdates");
        QCOMPARE(statesOf(waitForState("ready")), (QStringList{"checking", "available", "ready"}));
        QVERIFY(m_feed.requestedPaths().filter("sonveyplayer-setup.exe").isEmpty());
    }

    // 0 at the start, then a report per 1 MiB piece more than 0.25 s after the last one that went,
    // and the last one. The pieces come 130 ms apart on the bridge's clock.
    void progressIsPaced()
    {
        // Each reading adds 130 ms. After the report at one piece, the second piece comes 130 ms
        // later and is held back, the third 260 ms later and goes, being past 250 ms. The rest
        // goes as the last report, whatever the time.
        qint64 steadyMs = 0;
        m_bridge->useUpdateClock({{}, [&steadyMs] { return steadyMs += 130; }});
        m_client->call("checkUpdates");
        const QList<QJsonArray> statuses = waitForState("ready");
        QList<qint64> dones;
        for (const QJsonArray& arguments : statuses) {
            const Json status = statusOf(arguments);
            if (status["state"] == "downloading") dones << status["done"].get<qint64>();
        }
        const qint64 size = statusOf(statuses.last())["total"].get<qint64>();
        constexpr qint64 piece = updater::CHUNK_BYTES;
        // The expected list holds just for a setup of three full pieces and a remainder, so
        // another size fails here with its number.
        QVERIFY2(size > 3 * piece && size < 4 * piece, qPrintable(QString::number(size)));
        QCOMPARE(dones, (QList<qint64>{0, piece, 3 * piece, size}));
    }

    // The updater from `init` is not an installed copy, so the install downloads the setup and
    // then ends in an error naming the file to run by hand.
    void withoutAutoUpdateInstallDownloadsThenInstalls()
    {
        m_library->set_setting("autoUpdate", false);
        m_client->call("checkUpdates");
        const QList<QJsonArray> checked = m_client->waitFor("updateStatus", 2);
        QCOMPARE(statesOf(checked), (QStringList{"checking", "available"}));
        // A download would have begun with the same answer: nothing more came and nothing was asked.
        QVERIFY(m_client->take("updateStatus").isEmpty());
        QVERIFY(m_feed.requestedPaths().filter("sonveyplayer-setup.exe").isEmpty());

        m_client->call("installUpdate");
        const QList<QJsonArray> statuses = waitForState("error");
        QCOMPARE(statesOf(statuses).first(), QStringLiteral("downloading"));
        const QString setup = QDir(paths::DATA_DIR()).filePath("updates/sonveyplayer-setup-2.2.0.exe");
        QCOMPARE(QString::fromStdString(statusOf(statuses.last())["error"]),
                 "not an installed copy, run " + QDir::toNativeSeparators(setup) + " yourself");
        QVERIFY(m_client->take("toast").isEmpty());
    }

    void installWhileDownloadingInstallsWhenDone()
    {
        useUpdater(true);
        m_feed.configure({{"rate", IN_FLIGHT_RATE}});
        m_client->call("checkUpdates");
        waitForState("downloading");
        m_client->call("installUpdate");
        // The direct call skips the channel; had it been accepted, a second checking state would
        // appear in the list below.
        m_bridge->checkForUpdates(true); // busy: dropped
        const QStringList states = statesOf(waitForState("installing"));
        QVERIFY(!states.contains("checking"));
        // The press made during the download is remembered: ready leads straight to installing,
        // and the toast about the next start is left out.
        QCOMPARE(states.mid(states.size() - 2), (QStringList{"ready", "installing"}));
        QVERIFY(m_client->take("toast").isEmpty());
        // The hand-over marks the file tried just before it starts the setup program: a second
        // press while the window waits to close would mark it again.
        const Json tried = updater::read_side_file(sideFile())["tried"];
        // The updater's clock counts up from the epoch before each reading, so even its first
        // reading is greater.
        QVERIFY(tried.is_number() && tried.get<double>() > UPDATER_EPOCH);
        m_client->call("installUpdate");
        QVERIFY(updater::read_side_file(sideFile())["tried"] == tried);
        QVERIFY(m_client->take("updateStatus").isEmpty());

        const QList<QTimer*> closing = m_bridge->findChildren<QTimer*>("updateClose");
        QCOMPARE(closing.size(), 1);
        QVERIFY(closing.first()->isActive() && closing.first()->isSingleShot());
        QCOMPARE(closing.first()->interval(), Bridge::UPDATE_CLOSE_DELAY_MS);
        QVERIFY(m_window->isVisible());
        closing.first()->start(0);
        WAIT_UNTIL(!m_window->isVisible(), 5000);
        // The setup program runs as a process of its own, so its record may come after the window
        // has closed.
        WAIT_UNTIL(runsRecorded() == 1, 10000);
    }

    void failedDownloadSaysWhy_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<QString>("error");
        QTest::newRow("digest mismatch")
            << "wrong-digest"
            << "download failed: the download did not match the published checksum";
        QTest::newRow("not a setup") << "not-zip"
                                     << "download failed: the downloaded file is not a sonvey player setup";
        QTest::newRow("asset answers 404") << "404"
                                           << "download failed: http 404 not found";
    }
    void failedDownloadSaysWhy()
    {
        QFETCH(QString, asset);
        useUpdater(true);
        m_feed.configure({{"asset", asset.toStdString()}, {"rate", IN_FLIGHT_RATE}});
        m_client->call("checkUpdates");
        waitForState("downloading");
        // Pressed while the download runs, so there is a wish to install for the failure to clear.
        m_client->call("installUpdate");
        const QList<QJsonArray> statuses = waitForState("error");
        QTEST(QString::fromStdString(statusOf(statuses.last())["error"]), "error");
        // The failure cleared the wish to install: a later good download only tells.
        m_feed.configure();
        m_client->call("checkUpdates");
        waitForState("ready");
        // The toast shows the wish is gone, since a pending install goes from ready to installing
        // without one.
        QCOMPARE(m_client->waitFor("toast").size(), 1);
        // A hand-over marks the file tried before it starts anything.
        QVERIFY(!updater::read_side_file(sideFile()).contains("tried"));
        QCOMPARE(runsRecorded(), 0);
    }

    void setupThatCannotStartSaysSo()
    {
        useUpdater(true);
        m_feed.configure({{"asset", "not-runnable"}});
        m_client->call("checkUpdates");
        waitForState("ready");
        // Must be registered before the call that logs the warning; the test also fails if the
        // warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^could not start the update: "));
        m_client->call("installUpdate");
        const QList<QJsonArray> statuses = waitForState("error");
        QVERIFY(statusOf(statuses.last())["error"] == "could not start the setup");
        QVERIFY(m_window->isVisible());
    }

    // Closing the player does not wait for a download to finish; its partial file stays.
    void closingDuringADownloadDoesNotWait()
    {
        // A fortieth of `IN_FLIGHT_RATE`, so the download would run far longer than the 3 s
        // allowed for closing.
        m_feed.configure({{"rate", 100000}});
        m_client->call("checkUpdates");
        waitForState("downloading");
        // Waits until the feed has logged the request, so the page closes on a transfer that has
        // begun.
        WAIT_UNTIL(!m_feed.requestedPaths().filter("sonveyplayer-setup.exe").isEmpty(), 5000);
        QElapsedTimer closing;
        closing.start();
        // `cleanup` closes the page once more, so closing twice must work.
        m_page.close();
        QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(QFile::exists(QDir(paths::DATA_DIR()).filePath("updates/sonveyplayer-setup-2.2.0.part")));
    }

    // With no release known yet, the install has to begin with a check.
    void installWithoutReleaseChecks()
    {
        m_client->call("installUpdate");
        QCOMPARE(statesOf(m_client->waitFor("updateStatus")).first(), QStringLiteral("checking"));
    }

private:
    // Replaces the bridge's updater and wall clock; `installed` decides whether a setup may be
    // started or the user is told to run it.
    void useUpdater(bool installed)
    {
        updater::Config config;
        config.feedUrl = m_feed.feedUrl();
        config.updatesDir = QDir(paths::DATA_DIR()).filePath("updates");
        config.packaged = installed;
        config.executablePath = m_install + "/sonveyplayer";
        config.installedExecutable = "sonveyplayer";
        config.downloadReadTimeout = 5s;
        // Every reading a second on, so that a second mark differs from the first.
        config.now = [this] { return UPDATER_EPOCH + ++m_updaterSeconds; };
        m_bridge->useUpdater(std::make_shared<updater::Updater>(config));
        m_bridge->useUpdateClock({[] { return CHECKED_AT; }, {}});
    }

    // Status maps up to and including the first whose state is `state`.
    QList<QJsonArray> waitForState(const QString& state)
    {
        // Kept outside the lambda because the wait calls it many times, and each call takes only
        // what has arrived since. Statuses behind the match in the same batch are not returned.
        QList<QJsonArray> statuses;
        const auto reached = [&] {
            for (const QJsonArray& arguments : m_client->take("updateStatus")) {
                statuses << arguments;
                if (QString::fromStdString(statusOf(arguments).value("state", "")) == state) return true;
            }
            return false;
        };
        // On time-out the test is marked failed but goes on, so the states seen so far are logged
        // and returned.
        if (!WAITED_UNTIL(reached(), 20000))
            qWarning("waited for %s, states seen: %s", qPrintable(state),
                     qPrintable(statesOf(statuses).join(", ")));
        return statuses;
    }

    // Named after the version the feed offers by default; a change of that version must be made
    // here too.
    static QString sideFile()
    {
        return QDir(paths::DATA_DIR()).filePath("updates/sonveyplayer-setup-2.2.0.json");
    }

    // Counts lines that are exactly "run": the text "run\n" splits into "run" and an empty string
    // and gives 1. No file means no run, so 0.
    static int runsRecorded()
    {
        QFile file(QDir(paths::DATA_DIR()).filePath("setup-runs.txt"));
        return file.open(QIODevice::ReadOnly)
                   ? int(QString::fromUtf8(file.readAll()).split('\n').count("run"))
                   : 0;
    }

    // Slow enough that a download is still running when the test acts on it (under a second).
    static constexpr int IN_FLIGHT_RATE = 4000000;
    // The half second is exact in binary, so the value can be compared for equality after its way
    // through JSON text.
    static constexpr double CHECKED_AT = 1765800000.5;
    static constexpr double UPDATER_EPOCH = 1765800100.0;

    FeedDouble m_feed;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
    std::unique_ptr<catalog::Catalog> m_catalog;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<QWidget> m_window;
    // Declared after the services it borrows, so it is destroyed before them.
    BridgeChannel m_page;
    // Borrowed, like `m_client`: both are set anew by `init` and must not be used once the page is
    // closed.
    Bridge* m_bridge = nullptr;
    ChannelClient* m_client = nullptr;
    std::atomic<int> m_updaterSeconds = 0; // read by the updater on the task runner's threads
};

QTEST_MAIN(TestBridgeUpdate)
#include "tst_bridge_update.moc"
