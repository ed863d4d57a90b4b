// No secret in any file of the data folder: the Last.fm shared secret, the session key and the
// authorisation token go through the whole flow (configure, connect, finish, now-playing,
// scrobbles, a failure that queues one, a restart) with the real credential store and the real log
// file, and then every file under the data folder (library.json, logs, cache, the scrobble queue)
// is searched for them.
#include "appdata/json_compare.h"
#include "bridge_under_test.h"
#include "credential_store.h"
#include "json_checks.h"
#include "logging.h"
#include "paths.h"
#include "tst_lastfm_double.h"
#include "url_catcher.h"
#include "wait.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

namespace {

QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& c : data)
        c = char(QRandomGenerator::global()->generate() & 0xFF);
    return QString::fromLatin1(data.toHex());
}

} // namespace

class TestLastfmSecrets : public QObject
{
    Q_OBJECT

private slots:
    void noSecretInTheDataFolder()
    {
        const QString apiKey = randomHex(16);
        const QString secret = randomHex(16);
        QVERIFY(m_double.start({"--key", apiKey + u':' + secret}));
        qputenv("ZK_LASTFM_API_URL", m_double.apiUrl().toUtf8());
        qputenv("ZK_LASTFM_AUTH_URL", m_double.authUrl().toUtf8());
        qputenv("LOCALAPPDATA", m_dir.filePath("appdata").toUtf8());
        QVERIFY(paths::createFolders().isEmpty());
        logging::setup_logging(true, paths::LOG_DIR());
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        // A credential store that really answers: the secrets must be in it, and only there.
        QVERIFY2(KeychainCredentialStore().write("probe", "x").ok, "no Secret Service in this session");

        startPlayer();
        m_client->call("lastfmConfigure", {apiKey, secret, true});
        m_client->call("lastfmConnect");
        QTRY_COMPARE(catcher.opened.size(), 1);
        const QString token = catcher.opened.first().toString().section(QStringLiteral("token="), 1);
        QVERIFY(!token.isEmpty());
        m_client->call("lastfmFinish"); // before approval: an error, logged by the task runner
        WAIT_UNTIL(status().value("error", std::string()).find("(14)") != std::string::npos, 15000);
        QVERIFY(m_double.approve(token));
        m_client->call("lastfmFinish");
        QTRY_VERIFY(status()["connected"] == Json(true));
        const Json sessions = m_double.sessions();
        QCOMPARE(sessions.size(), 1u);
        const QString sessionKey = QString::fromStdString(sessions.begin().key());

        m_client->call("lastfmNowPlaying", {R"({"artist":"Zephra","track":"Glass Hours","duration":200})"});
        m_client->call("lastfmScrobble", {R"({"artist":"Zephra","track":"Glass Hours","duration":200})"});
        QVERIFY(!m_client->waitFor("toast").isEmpty());
        // A failure that keeps a scrobble in the queue, and one the service refuses.
        m_double.setFaults({{{"call", "track.scrobble"}, {"error", 16}, {"times", 1}}});
        m_client->call("lastfmScrobble", {R"({"track":"queued"})"});
        QTRY_VERIFY(status()["queued"] == Json(1));
        m_double.setFaults({{{"call", "track.updateNowPlaying"}, {"error", 9}, {"times", 1}}});
        m_client->call("lastfmNowPlaying", {R"({"track":"refused"})"});
        QTRY_VERIFY(status()["error"].get<std::string>().find("(9)") != std::string::npos);

        // A restart: the keys come back from the store, and the queue goes out.
        stopPlayer();
        startPlayer();
        m_client->call("ready");
        const Json init = parseText(m_client->waitFor("init").first().at(0));
        QCOMPARE_JSON(init["lastfm"]["connected"], Json(true));
        QCOMPARE_JSON(init["lastfm"]["queued"], Json(1));
        m_bridge->flushScrobbles();
        QTRY_VERIFY(status()["queued"] == Json(0));
        stopPlayer();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        logging::shutdownForTests();

        // Where they must be.
        KeychainCredentialStore store;
        QCOMPARE(store.read("lastfmSecret").value, std::optional<QString>(secret));
        QCOMPARE(store.read("lastfmSession").value, std::optional<QString>(sessionKey));
        store.remove("lastfmSecret");
        store.remove("lastfmSession");
        store.remove("probe");

        // Where they must not be.
        QFile log(QDir(paths::LOG_DIR()).filePath("app.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY2(logged.contains("last.fm connected as"), "the log saw the flow");
        QVERIFY(QFileInfo(paths::LIBRARY_FILE()).isFile());
        int files = 0;
        QDirIterator it(paths::DATA_DIR(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QByteArray bytes = file.readAll();
            ++files;
            for (const QString& hidden : {secret, sessionKey, token})
                QVERIFY2(!bytes.contains(hidden.toLatin1()) && !bytes.contains(hidden.toUpper().toLatin1()),
                         qPrintable(QStringLiteral("%1 holds a secret").arg(path)));
        }
        QVERIFY(files >= 2);
        const Json settings = jsonutil::parse([] {
                                  QFile file(paths::LIBRARY_FILE());
                                  file.open(QIODevice::ReadOnly);
                                  return file.readAll();
                              }())
                                  .value_or(Json())["settings"];
        QCOMPARE_JSON(settings["lastfmSecret"], Json(""));
        QCOMPARE_JSON(settings["lastfmSession"], Json(""));
        QCOMPARE_JSON(settings["lastfmApiKey"], Json(apiKey.toStdString()));
    }

private:
    void startPlayer()
    {
        m_it.start({}, [](Library& library) { library.set_setting("discordEnabled", false); });
        m_bridge = m_it.bridge;
        m_client = m_it.client;
    }

    void stopPlayer() { m_it.stop(); }

    Json status()
    {
        const QList<QJsonArray> all = m_client->take("lastfmStatus");
        if (!all.isEmpty()) m_status = parseText(all.last().at(0));
        return m_status;
    }

    QTemporaryDir m_dir;
    LastfmDouble m_double;
    BridgeUnderTest m_it;
    Bridge* m_bridge = nullptr;
    ChannelClient* m_client = nullptr;
    Json m_status = Json::object();
};

QTEST_MAIN(TestLastfmSecrets)
#include "tst_lastfm_secrets.moc"
