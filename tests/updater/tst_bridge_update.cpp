#include "bridge.h"
#include "catalog_client.h"
#include "channel_client.h"
#include "feed_double.h"
#include "library.h"
#include "paths.h"
#include "updater.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

Json statusOf(const QJsonArray& arguments)
{
    return jsonutil::parse(arguments.at(0).toString().toStdString()).value_or(Json());
}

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
    void initTestCase() { QVERIFY(m_feed.start()); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", m_dir->filePath("appdata").toUtf8());
        QVERIFY(paths::createFolders().isEmpty());
        m_install = m_dir->filePath("install");
        QVERIFY(QDir().mkpath(m_install));
        QFile executable(m_install + "/sonveyplayer");
        QVERIFY(executable.open(QIODevice::WriteOnly));
        m_feed.configure({{"rate", 4000000}});
        m_catalog = std::make_unique<catalog::Catalog>(
            catalog::CatalogSettings{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"),
                                     QStringLiteral("http://127.0.0.1:9"), paths::CACHE_DIR()});
        m_library = std::make_unique<Library>(paths::LIBRARY_FILE());
        m_window = std::make_unique<QWidget>();
        m_window->show();
        m_bridge = std::make_unique<Bridge>(
            Bridge::Services{m_window.get(), m_catalog.get(), nullptr, m_library.get(), nullptr, QString()});
        useUpdater(false);
        m_channel = std::make_unique<QWebChannel>();
        m_channel->registerObject(QStringLiteral("bridge"), m_bridge.get());
        m_client = std::make_unique<ChannelClient>(*m_channel, QStringLiteral("bridge"));
    }

    void cleanup()
    {
        m_client.reset();
        m_channel.reset();
        m_bridge.reset();
        m_window.reset();
        m_library.reset();
        m_catalog.reset();
    }

    void startsIdleWithTheRunningVersion()
    {
        QVERIFY(m_bridge->startupPayload()["update"] == Json({{"state", "idle"}, {"current", "2.1.1"}}));
    }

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
        const QList<QJsonArray> statuses = m_client->waitFor("updateStatus", 2);
        QCOMPARE(statesOf(statuses).first(), QStringLiteral("checking"));
        const Json last = statusOf(statuses.last());
        QTEST(QString::fromStdString(last["state"]), "state");
        QTEST(QString::fromStdString(last["error"]), "error");
        QVERIFY(!last.contains("checked"));
    }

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
        QVERIFY(last["checked"].get<double>() > 1.7e9);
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

    void progressIsPaced()
    {
        m_feed.configure({{"rate", 1500000}});
        m_client->call("checkUpdates");
        QList<QJsonArray> statuses = waitForState("ready");
        QList<qint64> dones;
        for (const QJsonArray& arguments : statuses) {
            const Json status = statusOf(arguments);
            if (status["state"] == "downloading") dones << status["done"].get<qint64>();
        }
        // 0 at the start, then one report per 1 MiB piece that came after 0.25 s, and the last one.
        QVERIFY2(dones.size() >= 3, qPrintable(QString::number(dones.size())));
        QCOMPARE(dones.first(), 0);
        QVERIFY(std::is_sorted(dones.begin(), dones.end()));
    }

    void withoutAutoUpdateInstallDownloadsThenInstalls()
    {
        m_library->set_setting("autoUpdate", false);
        m_client->call("checkUpdates");
        const QList<QJsonArray> checked = m_client->waitFor("updateStatus", 2);
        QCOMPARE(statesOf(checked), (QStringList{"checking", "available"}));
        QTest::qWait(200);
        QVERIFY(m_client->take("updateStatus").isEmpty());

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
        m_feed.configure({{"rate", 1500000}});
        m_client->call("checkUpdates");
        waitForState("downloading");
        m_client->call("installUpdate");
        m_bridge->checkForUpdates(true); // busy: dropped
        const QStringList states = statesOf(waitForState("installing"));
        QVERIFY(!states.contains("checking"));
        QCOMPARE(states.mid(states.size() - 2), (QStringList{"ready", "installing"}));
        QVERIFY(m_client->take("toast").isEmpty());
        // A second press while the window waits to close starts nothing more.
        m_client->call("installUpdate");
        QVERIFY(waitForRuns(1));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 5000);
        QTest::qWait(500);
        QCOMPARE(runsRecorded(), 1);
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
        m_feed.configure({{"asset", asset.toStdString()}});
        m_client->call("checkUpdates");
        waitForState("downloading");
        m_client->call("installUpdate");
        const QList<QJsonArray> statuses = waitForState("error");
        QTEST(QString::fromStdString(statusOf(statuses.last())["error"]), "error");
        // The failure cleared the wish to install: a later good download only tells.
        m_feed.configure();
        m_client->call("checkUpdates");
        waitForState("ready");
        QCOMPARE(m_client->waitFor("toast").size(), 1);
        QVERIFY(!waitForRuns(1, 300ms));
    }

    void setupThatCannotStartSaysSo()
    {
        useUpdater(true);
        m_feed.configure({{"asset", "not-runnable"}});
        m_client->call("checkUpdates");
        waitForState("ready");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^could not start the update: "));
        m_client->call("installUpdate");
        const QList<QJsonArray> statuses = waitForState("error");
        QVERIFY(statusOf(statuses.last())["error"] == "could not start the setup");
        QVERIFY(m_window->isVisible());
    }

    // Closing the player does not wait for a download to finish; its partial file stays.
    void closingDuringADownloadDoesNotWait()
    {
        m_feed.configure({{"rate", 100000}});
        m_client->call("checkUpdates");
        waitForState("downloading");
        QTest::qWait(300);
        QElapsedTimer closing;
        closing.start();
        m_client.reset();
        m_channel.reset();
        m_bridge.reset();
        QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(QFile::exists(QDir(paths::DATA_DIR()).filePath("updates/sonveyplayer-setup-2.2.0.part")));
    }

    void installWithoutReleaseChecks()
    {
        m_client->call("installUpdate");
        QCOMPARE(statesOf(m_client->waitFor("updateStatus")).first(), QStringLiteral("checking"));
    }

private:
    void useUpdater(bool installed)
    {
        updater::Config config;
        config.feedUrl = m_feed.feedUrl();
        config.updatesDir = QDir(paths::DATA_DIR()).filePath("updates");
        config.packaged = installed;
        config.executablePath = m_install + "/sonveyplayer";
        config.installedExecutable = "sonveyplayer";
        config.downloadReadTimeout = 5s;
        m_bridge->useUpdater(std::make_shared<updater::Updater>(config));
    }

    // Status maps up to and including the first whose state is `state`.
    QList<QJsonArray> waitForState(const QString& state)
    {
        QList<QJsonArray> statuses;
        QDeadlineTimer deadline(20s);
        while (!deadline.hasExpired()) {
            for (const QJsonArray& arguments : m_client->take("updateStatus")) {
                statuses << arguments;
                if (QString::fromStdString(statusOf(arguments).value("state", "")) == state) return statuses;
            }
            QTest::qWait(10);
        }
        qWarning("states seen: %s", qPrintable(statesOf(statuses).join(", ")));
        return statuses;
    }

    static int runsRecorded()
    {
        QFile file(QDir(paths::DATA_DIR()).filePath("setup-runs.txt"));
        return file.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(file.readAll()).split('\n').count("run"))
                                              : 0;
    }

    bool waitForRuns(int runs, std::chrono::milliseconds within = 10s)
    {
        QDeadlineTimer deadline(within);
        do {
            if (runsRecorded() >= runs) return true;
            QTest::qWait(50);
        } while (!deadline.hasExpired());
        return false;
    }

    FeedDouble m_feed;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
    std::unique_ptr<catalog::Catalog> m_catalog;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Bridge> m_bridge;
    std::unique_ptr<QWebChannel> m_channel;
    std::unique_ptr<ChannelClient> m_client;
};

QTEST_MAIN(TestBridgeUpdate)
#include "tst_bridge_update.moc"
