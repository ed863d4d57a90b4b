// The real player on a fixture page that opens the channel, against the local catalog service: the
// page gets its start-up payload, the catalog's progress and change, and a detail with word timings.
#include "service_double.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the player as a separate process in a temporary folder and judges it by its exit code, the
// JSON report on its standard output and the cache file it leaves behind. The environment points
// the player's data folders into that folder and its catalog and media addresses at the service
// double, which has to be started first because its addresses go into that environment.
class TestBridgePage : public QObject
{
    Q_OBJECT

private slots:
    void pageReceivesCatalogAndDetail()
    {
        ServiceDouble service;
        QVERIFY(service.start(3808));
        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        QVERIFY(QDir().mkpath(bin + "/ui"));
        QVERIFY(QFile::copy(testsupport::runPath("/sonveyplayer"), bin + "/sonveyplayer"));
        // The copy has to be executable for QProcess to start it.
        QFile::setPermissions(bin + "/sonveyplayer", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(testsupport::fixturesPath("/ui-bridge/index.html"), bin + "/ui/index.html"));

        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOCALAPPDATA", dir.filePath("appdata"));
        env.insert("USERPROFILE", dir.filePath("home"));
        env.insert("ZK_CATALOG_URL", service.url());
        env.insert("ZK_CATALOG_KEY", ServiceDouble::KEY);
        env.insert("ZK_MEDIA_BASE", service.mediaUrl());
        player.setProcessEnvironment(env);
        player.start(bin + "/sonveyplayer", {"--selftest", "--no-gpu"});
        // False on a timeout as well as on a failed start, so the output is read only from a
        // player that has ended.
        QVERIFY(player.waitForFinished(90000));
        const QByteArray out = player.readAllStandardOutput();
        QCOMPARE(player.exitCode(), 0);

        const QJsonObject report = QJsonDocument::fromJson(out).object();
        const QJsonObject init = report.value("init").toObject();
        // Arrays compare element by element, so the order of the keys counts as well as their
        // names.
        QCOMPARE(init.value("keys").toArray(),
                 (QJsonArray{"app", "settings", "library", "catalog", "maximized", "discordStatus", "lastfm",
                             "local", "lyrics", "update"}));
        // The data folder is new, so no cached catalog exists yet and the page starts with 0
        // songs; the songs arrive with the change checked below.
        QCOMPARE(init.value("count").toInt(), 0);
        const QJsonObject changed = report.value("changed").toObject();
        QVERIFY(changed.value("count").toInt() > 3700);
        QCOMPARE(changed.value("served").toInt(), changed.value("count").toInt());
        QCOMPARE(changed.value("version").toInt(), 1);
        QCOMPARE(report.value("progress").toArray().last().toArray(), (QJsonArray{3808, 3808}));
        QVERIFY(report.value("detail").toObject().value("words").toInt() > 0);

        // What the refresh fetched is on disk for the next start.
        QVERIFY(QFileInfo(dir.filePath("appdata/sonveyplayer/cache/catalog.json")).size() > 1000000);
    }
};

// The test process shows no window itself, so a core application without a display connection is
// enough.
QTEST_GUILESS_MAIN(TestBridgePage)
#include "tst_bridge_page.moc"
