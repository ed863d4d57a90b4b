#include "audio_fixtures.h"
#include "bridge.h"
#include "bridge_channel.h"
#include "catalog_client.h"
#include "json_checks.h"
#include "library.h"
#include "local_music.h"
#include "paths.h"
#include "test_files.h"
#include "wait.h"
#include "zk_scheme.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <condition_variable>
#include <mutex>

namespace {

QStringList titlesOf(const Json& songs)
{
    QStringList titles;
    for (const Json& song : songs)
        titles << QString::fromStdString(song["title"].get<std::string>());
    return titles;
}

// Holds the first scan that arrives until opened; later scans pass. Arrivals come from scan threads.
class ScanGate
{
public:
    void arrive()
    {
        std::unique_lock<std::mutex> hold(lock);
        if (arrivals++ > 0) return;
        holding = true;
        changed.wait(hold, [this] { return opened; });
        holding = false;
    }

    // Safe to call more than once: a failed test opens it again on its way out.
    void open()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            opened = true;
        }
        changed.notify_all();
    }

    bool isHolding()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return holding;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int arrivals = 0;
    bool holding = false;
    bool opened = false;
};

} // namespace

// The bridge's side of the listener's folders: the slots, the list the page gets, the files served.
class TestLocalBridge : public QObject
{
    Q_OBJECT

    // The two songs, encoded once; each test scans copies of its own in a folder of its own.
    std::unique_ptr<QTemporaryDir> m_songs;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_music;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<catalog::Catalog> m_catalog;
    std::unique_ptr<Library> m_library;
    BridgeChannel m_channel;
    QStringList m_picked; // what the stand-in folder dialog answers, in turn
    std::shared_ptr<ScanGate> m_gate;

    Bridge& bridge() { return *m_channel.bridge; }
    ChannelClient& client() { return *m_channel.client; }
    QString indexFile() const { return QDir(paths::CACHE_DIR()).filePath("local.json"); }

    void startBridge()
    {
        m_channel.close();
        m_library = std::make_unique<Library>(paths::LIBRARY_FILE(), make_default_settings("/music"));
        Bridge::Services services;
        services.window = m_window.get();
        services.catalog = m_catalog.get();
        services.library = m_library.get();
        m_channel.open(services, [this](Bridge& bridge) {
            bridge.setFolderPicker([this](QWidget* parent, const QString& caption, const QString& start) {
                if (parent != m_window.get() || caption != "add a music folder" || !start.endsWith("/Music"))
                    return QString("wrong dialog");
                return m_picked.isEmpty() ? QString() : m_picked.takeFirst();
            });
        });
    }

    Json waitForLocal()
    {
        const QList<QJsonArray> changed = client().waitFor("localChanged");
        return changed.isEmpty() ? Json() : parseText(changed.last().at(0));
    }

    void song(const QString& name, const QString& title)
    {
        const QString path = QDir(m_songs->path()).filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(makeAudio(path, 0.5));
        QVERIFY(writeTags(path, {title, "Zephra", "Own", "", {}}));
    }

private slots:
    void initTestCase()
    {
        m_songs = std::make_unique<QTemporaryDir>();
        song("a.mp3", "Alpha");
        song("sub/b.flac", "Beta");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", m_dir->filePath("appdata").toUtf8());
        QVERIFY(paths::createFolders().isEmpty());
        m_music = m_dir->filePath("M\u00fcsic");
        for (const QString name : {"a.mp3", "sub/b.flac"}) {
            QVERIFY(QDir().mkpath(QFileInfo(QDir(m_music).filePath(name)).path()));
            QVERIFY(QFile::copy(QDir(m_songs->path()).filePath(name), QDir(m_music).filePath(name)));
        }
        m_window = std::make_unique<QWidget>();
        m_catalog = std::make_unique<catalog::Catalog>(
            catalog::CatalogSettings{"http://127.0.0.1:9", "key", "http://127.0.0.1:9", paths::CACHE_DIR()});
        startBridge();
    }

    void cleanup()
    {
        if (m_gate) m_gate->open(); // a held scan would keep the bridge from closing
        m_channel.close();
        m_gate.reset();
        m_library.reset();
        m_catalog.reset();
        m_window.reset();
    }

    void addScanRemove()
    {
        m_picked = {m_music};
        QCOMPARE(client().call("addLocalFolder").toString(), m_music);
        // The setting is announced with non-ASCII as \u escapes, then the scan reports and publishes.
        const QList<QJsonArray> setting = client().take("settingChanged");
        QCOMPARE(setting.size(), 1);
        QCOMPARE(setting.first().at(0).toString(), QStringLiteral("localFolders"));
        QVERIFY2(setting.first().at(1).toString().contains("M\\u00fcsic"),
                 qPrintable(setting.first().at(1).toString()));
        const Json songs = waitForLocal();
        QCOMPARE(titlesOf(songs), (QStringList{"Alpha", "Beta"}));
        QVERIFY(parseText(client().take("localScan").last().at(0)) ==
                Json({{"state", "done"}, {"count", 2}}));
        QVERIFY(parseText(client().call("getLocal")) == songs);

        // Picking a listed folder again rescans without listing it twice; cancelling does nothing.
        m_picked = {m_music};
        QCOMPARE(client().call("addLocalFolder").toString(), m_music);
        QVERIFY(client().take("settingChanged").isEmpty());
        waitForLocal();
        QCOMPARE(client().call("addLocalFolder").toString(), QString());
        QVERIFY(m_library->settings()["localFolders"] == Json::array({m_music.toStdString()}));

        // A restart starts from the index file; no scan runs.
        startBridge();
        QVERIFY(parseText(client().call("getLocal")) == songs);
        QVERIFY(bridge().startupPayload()["local"] == songs);

        client().call("removeLocalFolder", {m_music});
        QCOMPARE(client().take("settingChanged"), (QList<QJsonArray>{{"localFolders", "[]"}}));
        QVERIFY(waitForLocal() == Json::array());
        QCOMPARE(readFile(indexFile()), QByteArray("[]"));

        // Removing a folder that is not listed still stores, announces and rescans.
        client().call("removeLocalFolder", {"/not/listed"});
        QCOMPARE(client().take("settingChanged").size(), 1);
        QVERIFY(waitForLocal() == Json::array());
    }

    // The scan asked for last sets the list, even when an older one ends after it: the older scan is
    // held once it has read its files until the newer one has written and published.
    void lastRequestedScanWins()
    {
        m_gate = std::make_shared<ScanGate>();
        bridge().setBeforeLocalIndex([gate = m_gate] { gate->arrive(); });
        m_picked = {m_music};
        client().call("addLocalFolder");
        WAIT_UNTIL(m_gate->isHolding(), 20000);
        client().call("removeLocalFolder", {m_music});
        const QList<QJsonArray> published = client().waitFor("localChanged");
        QCOMPARE(published.size(), 1);
        QVERIFY(parseText(published.first().at(0)) == Json::array());
        QCOMPARE(readFile(indexFile()), QByteArray("[]"));
        QVERIFY(m_gate->isHolding());

        // Let go, the older scan ends with both songs read, and neither writes nor publishes them.
        m_gate->open();
        WAIT_UNTIL(bridge().tasks().pending() == 0, 20000);
        QVERIFY(client().take("localChanged").isEmpty());
        QVERIFY(parseText(client().call("getLocal")) == Json::array());
        QCOMPARE(readFile(indexFile()), QByteArray("[]"));
        QList<Json> done;
        for (const QJsonArray& status : client().take("localScan"))
            if (parseText(status.at(0))["state"] == "done") done << parseText(status.at(0));
        QCOMPARE(done.size(), 1);
        QVERIFY(done.first() == Json({{"state", "done"}, {"count", 0}}));
    }

    void filesServed_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("mime");
        // "%1" stands for the number of the song's id, known once the row's folder exists.
        QTest::newRow("local song") << "zk://app/__local/%1" << int(SchemeReply::Ok)
                                    << QByteArray("audio/mpeg");
        QTest::newRow("signed with extension")
            << "zk://app/__local/-%1.mp3" << int(SchemeReply::Ok) << QByteArray("audio/mpeg");
        QTest::newRow("cover") << "zk://app/__localart/%1" << int(SchemeReply::Ok)
                               << QByteArray("image/jpeg");
        QTest::newRow("unknown id") << "zk://app/__local/12345" << int(SchemeReply::NotFound) << QByteArray();
        QTest::newRow("huge") << "zk://app/__local/123456789012345678901234" << int(SchemeReply::Failed)
                              << QByteArray();
        QTest::newRow("not digits") << "zk://app/__local/12ab" << int(SchemeReply::Failed) << QByteArray();
        QTest::newRow("download") << "zk://app/__dl/4711.mp3" << int(SchemeReply::Ok)
                                  << QByteArray("audio/mpeg");
        QTest::newRow("download cover is not served")
            << "zk://app/__localart/-4711" << int(SchemeReply::NotFound) << QByteArray();
    }

    void filesServed()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QByteArray, mime);
        const QString songFile = QDir(m_music).filePath("a.mp3");
        if (url.contains("%1")) url = url.arg(-localfiles::local_id(QDir::toNativeSeparators(songFile)));
        QVERIFY(writeTags(songFile, {"Alpha", "Zephra", "Own", "", QByteArray("cover bytes")}));
        m_library->set_download(4711, Json{{"path", songFile.toStdString()}});
        m_picked = {m_music};
        client().call("addLocalFolder");
        waitForLocal();
        ZkSchemeHandler handler(
            QString(), [] { return QByteArray(); }, nullptr,
            [this](qint64 key, bool art) -> std::optional<LocalFile> {
                const auto file = bridge().local_file(key, art);
                if (!file) return std::nullopt;
                return LocalFile{file->path, file->mime};
            });
        const SchemeReply reply = handler.resolve(QUrl(url));
        QCOMPARE(int(reply.status), status);
        QCOMPARE(reply.mime, mime);
        if (mime == "image/jpeg") QCOMPARE(reply.file->readAll(), QByteArray("cover bytes"));

        // A file deleted after the scan is not found.
        QVERIFY(QFile::remove(songFile));
        QCOMPARE(int(handler.resolve(QUrl(url)).status),
                 status == int(SchemeReply::Ok) && mime != "image/jpeg" ? int(SchemeReply::NotFound)
                                                                        : status);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestLocalBridge test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_bridge.moc"
