// The bridge's Last.fm slots as the page calls them over the web channel, against the API double:
// the authorisation flow, now-playing, scrobbles and their toast, the switch, disconnecting, the
// service's errors, and the queue that keeps scrobbles through an outage and a restart.
#include "appdata/json_compare.h"
#include "appdata/memory_credential_store.h"
#include "bridge_under_test.h"
#include "json_checks.h"
#include "paths.h"
#include "tst_lastfm_double.h"
#include "url_catcher.h"
#include "wait.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

// A file that cannot be opened and text that does not parse both give a null value, so the caller
// cannot tell the two apart.
Json readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return jsonutil::parse(file.readAll()).value_or(Json());
}

// The slots take their details as JSON text in one string argument. The text is UTF-8 and
// fromStdString reads it as UTF-8, so names such as Zéphra arrive unharmed.
QString payload(const Json& json)
{
    return QString::fromStdString(json.dump());
}

// What a test waits for in the status the bridge sends.
using StatusCheck = std::function<bool(const Json&)>;

// The check keeps a copy of `value` but only the pointer `key`, so the key text must outlive the
// check. String literals, as used here, do.
StatusCheck has(const char* key, const Json& value)
{
    return [key, value](const Json& status) { return status[key] == value; };
}

// An empty string means no error. The signature fits StatusCheck, so the function can be handed to
// statusIs as it stands.
bool hasError(const Json& status)
{
    return !status["error"].get<std::string>().empty();
}

// Long enough for a call that fails to connect, retries included.
constexpr int STATUS_WAIT_MS = 15000;

} // namespace

// Drives a real bridge through the channel client and judges it by the statuses and toasts it
// sends, the requests the double recorded and the files on disk. One double serves the whole run,
// while the data folder and credential store are new for each test. A test prepares faults or a
// queue file first, then calls startBridge, makes its calls, and waits with statusIs or idle
// before it counts requests.
class TestLastfmBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_double.start());
        // Read once per process by the build settings: the double keeps its port over restarts.
        qputenv("ZK_LASTFM_API_URL", m_double.apiUrl().toUtf8());
        qputenv("ZK_LASTFM_AUTH_URL", m_double.authUrl().toUtf8());
        // From here on Qt hands http addresses to the catcher's `open` slot instead of a browser.
        // That lets the authorisation test read the page address and take the token from it.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "open");
    }

    // Qt refers to the catcher as the handler, so the registration is removed while the catcher
    // still exists.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    // Runs before each test and before each data row. The double outlives them, so its faults,
    // recorded requests and scrobbles have to be emptied here, or the exact counts in the tests
    // would include earlier calls.
    void init()
    {
        // Back on its port if a test left it stopped.
        if (!m_double.running()) QVERIFY(m_double.start());
        m_double.clearFaults();
        m_double.forgetRequests();
        m_double.clearScrobbles();
        m_catcher.opened.clear();
        // Replacing the pointer deletes the previous test's folder with its contents. The bridge
        // that used it was already stopped in cleanup.
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", m_dir->filePath("appdata").toUtf8());
        QVERIFY(paths::createFolders().isEmpty());
        // New for each test but not for each bridge: a restart inside a test gets the same store
        // back, which is how a saved session can survive it.
        m_store = std::make_shared<MemoryCredentialStore>();
    }

    // Qt Test runs this after a failed check too, so a test that returns early does not leave its
    // bridge running into the next one.
    void cleanup() { stopBridge(); }

    // Walks the steps in the order a user could get them wrong: connect without keys, finish
    // without connect, then keys, connect, finish too early, approve, finish, and a restart.
    void theAuthorisationFlow()
    {
        startBridge();
        QVERIFY(m_client->signalNames().contains("lastfmStatus"));
        m_client->call("lastfmConnect");
        // lastStatus does not wait, so this also requires that a refusal needing no network has
        // been reported by the time the call returns.
        QCOMPARE_JSON(lastStatus()["error"], Json("enter your api key and shared secret first"));
        m_client->call("lastfmFinish");
        QCOMPARE_JSON(lastStatus()["error"], Json("press connect first"));

        // The key goes in with a space on each side. The settings check further down expects the
        // bare key, so the bridge has to trim it before saving.
        m_client->call("lastfmConfigure",
                       {QStringLiteral(" %1 ").arg(LastfmDouble::API_KEY), LastfmDouble::SECRET, true});
        // Comparing the whole object also catches a field that was added or lost, which checks on
        // single fields would miss.
        QCOMPARE_JSON(lastStatus(), Json({{"enabled", true},
                                          {"ready", true},
                                          {"connected", false},
                                          {"user", ""},
                                          {"pending", false},
                                          {"error", ""},
                                          {"queued", 0}}));
        QCOMPARE_JSON(m_library->settings()["lastfmApiKey"], Json(LastfmDouble::API_KEY));

        m_client->call("lastfmConnect");
        WAIT_UNTIL(statusIs(has("pending", true)), STATUS_WAIT_MS);
        QCOMPARE_JSON(m_status["error"], Json(""));
        QCOMPARE(m_catcher.opened.size(), 1);
        const QString url = m_catcher.opened.first().toString();
        QVERIFY2(url.startsWith(m_double.authUrl() +
                                QStringLiteral("?api_key=%1&token=").arg(LastfmDouble::API_KEY)),
                 qPrintable(url));
        // Takes everything after the first "token=": an address ending in "&token=abc" gives
        // "abc". The length check then also shows that nothing follows the token.
        const QString token = url.section(QStringLiteral("token="), 1);
        QCOMPARE(token.size(), 32);

        // Finish before approving: the service's word, and the token stays for another try.
        m_client->call("lastfmFinish");
        WAIT_UNTIL(statusIs(hasError), STATUS_WAIT_MS);
        QCOMPARE_JSON(m_status["error"],
                      Json("unauthorized token - this token has not been authorized (14)"));
        QCOMPARE_JSON(m_status["pending"], Json(true));
        // Approves the very token from the opened page. The next finish can only succeed if the
        // bridge kept that token after the refusal and did not ask for a new one.
        QVERIFY(m_double.approve(token));
        m_client->call("lastfmFinish");
        WAIT_UNTIL(statusIs(has("connected", true)), STATUS_WAIT_MS);
        QCOMPARE_JSON(m_status, Json({{"enabled", true},
                                      {"ready", true},
                                      {"connected", true},
                                      {"user", LastfmDouble::USER},
                                      {"pending", false},
                                      {"error", ""},
                                      {"queued", 0}}));
        // The session key went to the credential store, never to library.json.
        QTRY_COMPARE(m_store->entries.value("lastfmSession").size(), 32);
        QCOMPARE(m_store->entries.value("lastfmSecret"), QString::fromLatin1(LastfmDouble::SECRET));
        // Read from disk rather than from the library object, because the point is what was
        // written. Both secret settings remain in the file as empty strings, while the user name
        // is stored openly.
        const Json onDisk = readJson(paths::LIBRARY_FILE())["settings"];
        QCOMPARE_JSON(onDisk["lastfmSecret"], Json(""));
        QCOMPARE_JSON(onDisk["lastfmSession"], Json(""));
        QCOMPARE_JSON(onDisk["lastfmUser"], Json(LastfmDouble::USER));

        // The start-up payload says the same after a restart.
        stopBridge();
        // Started without `true`, so the test puts no keys or session in. Being connected
        // afterwards can only come from what the first bridge saved.
        startBridge();
        m_client->call("ready");
        const Json init = parseText(m_client->waitFor("init").first().at(0));
        QCOMPARE_JSON(init["lastfm"]["connected"], Json(true));
        QCOMPARE_JSON(init["lastfm"]["user"], Json(LastfmDouble::USER));
    }

    void nowPlayingAndScrobble()
    {
        startBridge(true);
        m_client->call("lastfmNowPlaying",
                       {payload({{"artist", ""}, {"track", "Glass Hours"}, {"album", ""}, {"duration", 0}})});
        QTRY_COMPARE(m_double.nowPlaying().size(), 1u);
        // The blank fields are handled in different ways: an empty artist is replaced by the
        // default one, while an empty album and a zero duration are left out of the request
        // altogether.
        const Json playing = m_double.requests("track.updateNowPlaying").at(0)["params"];
        QCOMPARE_JSON(playing["artist"], Json("Zephra"));
        QVERIFY(!playing.contains("album"));
        QVERIFY(!playing.contains("duration"));

        // Taken before the call because this scrobble carries no timestamp and the bridge has to
        // supply one. The check allows five seconds for the call to go through.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        m_client->call("lastfmScrobble", {payload({{"artist", "Zephra"},
                                                   {"track", "Glass Hours"},
                                                   {"album", "era two"},
                                                   {"duration", 215.7}})});
        // The toast marks an accepted scrobble, so waiting for it makes it sound to read the
        // double's list next.
        const QList<QJsonArray> toasts = m_client->waitFor("toast");
        QCOMPARE(toasts, (QList<QJsonArray>{{"ok", QStringLiteral("scrobbled \u201CGlass Hours\u201D")}}));
        const Json scrobble = m_double.scrobbles().at(0);
        QVERIFY(scrobble["timestamp"].get<qint64>() >= before &&
                scrobble["timestamp"].get<qint64>() <= before + 5);
        // Fractions are cut off, not rounded: 215.7 goes out as 215, not 216. Request parameters
        // are text, hence the quotes.
        QCOMPARE_JSON(scrobble["duration"], Json("215"));
        QCOMPARE_JSON(scrobble["album"], Json("era two"));

        // The page's numbers can arrive as doubles. With `before` at 1000 the value sent is 700.9,
        // and the service must get 700.
        m_client->call("lastfmScrobble", {payload({{"artist", "Zéphra"},
                                                   {"track", "Ünïcode ☃"},
                                                   {"timestamp", double(before - 300) + 0.9}})});
        QCOMPARE(m_client->waitFor("toast").at(0).at(1).toString(),
                 QStringLiteral("scrobbled \u201CÜnïcode ☃\u201D"));
        QCOMPARE_JSON(m_double.scrobbles().at(1)["timestamp"], Json(before - 300));
        QCOMPARE_JSON(m_double.scrobbles().at(1)["artist"], Json("Zéphra"));

        // Text that is not JSON: nothing happens.
        m_client->call("lastfmScrobble", {"not json"});
        m_client->call("lastfmNowPlaying", {"{"});
        WAIT_UNTIL(idle(), STATUS_WAIT_MS);
        // One now-playing call and two scrobbles. Waiting for idle first gives a request wrongly
        // started by the bad text time to be counted.
        QCOMPARE(m_double.requests().size(), 3u);
    }

    void theSwitchAndTheKeys()
    {
        startBridge(true);
        // Same keys, switched off: the session stays, calls are dropped.
        m_client->call("lastfmConfigure", {LastfmDouble::API_KEY, LastfmDouble::SECRET, false});
        Json status = lastStatus();
        QCOMPARE_JSON(status["enabled"], Json(false));
        QCOMPARE_JSON(status["connected"], Json(true));
        m_client->call("lastfmNowPlaying", {payload({{"track", "a"}})});
        m_client->call("lastfmScrobble", {payload({{"track", "a"}})});
        WAIT_UNTIL(idle(), STATUS_WAIT_MS);
        // Zero also covers the start: startBridge(true) puts the session in the settings directly
        // and needs no request to the service.
        QCOMPARE(m_double.requests().size(), 0u);
        m_client->call("lastfmConfigure", {LastfmDouble::API_KEY, LastfmDouble::SECRET, true});
        QCOMPARE_JSON(lastStatus()["connected"], Json(true));
        // Another secret: the session and the user go.
        m_client->call("lastfmConfigure", {LastfmDouble::API_KEY, "another-secret", true});
        status = lastStatus();
        QCOMPARE_JSON(status["connected"], Json(false));
        QCOMPARE_JSON(status["user"], Json(""));
        QCOMPARE_JSON(m_library->settings()["lastfmUser"], Json(""));
        // Polled, because the store may be updated after the status has been sent.
        QTRY_VERIFY(!m_store->entries.contains("lastfmSession"));
    }

    // Disconnecting drops the session and the user but keeps the keys, so `ready` stays true and
    // connecting again needs no typing. Inside this class the name hides QObject::disconnect,
    // which would have to be called with its class name.
    void disconnect()
    {
        startBridge(true);
        m_client->call("lastfmDisconnect");
        const Json status = lastStatus();
        QCOMPARE_JSON(status["connected"], Json(false));
        QCOMPARE_JSON(status["ready"], Json(true));
        QCOMPARE_JSON(status["user"], Json(""));
        QTRY_VERIFY(!m_store->entries.contains("lastfmSession"));
        m_client->call("lastfmScrobble", {payload({{"track", "a"}})});
        WAIT_UNTIL(idle(), STATUS_WAIT_MS);
        QCOMPARE(m_double.requests().size(), 0u);
    }

    // Error 9 will not pass with time, since the same session would be refused again. The play is
    // therefore reported and dropped, unlike the failures in passingFailuresAreQueued.
    void revokedSessionIsNotQueued()
    {
        startBridge(true);
        m_double.revoke();
        m_client->call("lastfmScrobble", {payload({{"track", "a"}})});
        WAIT_UNTIL(statusIs(hasError), STATUS_WAIT_MS);
        QCOMPARE_JSON(m_status["error"], Json("invalid session key - please re-authenticate (9)"));
        QCOMPARE_JSON(m_status["queued"], Json(0));
        QCOMPARE(m_client->take("toast").size(), 0);
    }

    void ignoredScrobbleIsNotQueued()
    {
        startBridge(true);
        // The call itself succeeds here, but the answer marks the scrobble as ignored. The empty
        // message makes the bridge fall back to its own wording, "unknown reason".
        m_double.setFaults({{{"call", "track.scrobble"}, {"ignore", 1}, {"message", ""}}});
        m_client->call("lastfmScrobble", {payload({{"track", "a"}})});
        WAIT_UNTIL(statusIs(hasError), STATUS_WAIT_MS);
        QCOMPARE_JSON(m_status["error"], Json("ignored: unknown reason"));
        QCOMPARE_JSON(m_status["queued"], Json(0));
        QCOMPARE(m_client->take("toast").size(), 0);
    }

    // Each row holds a fault for the double as JSON text and the error the status should show. An
    // empty error means that some error is required but its wording is left open.
    void passingFailuresAreQueued_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("11") << QByteArray(R"({"error":11})")
                            << "service offline - this service is temporarily offline. try again later. (11)";
        QTest::newRow("16") << QByteArray(R"({"error":16})")
                            << "there was a temporary error processing your request. please try again (16)";
        QTest::newRow("29")
            << QByteArray(R"({"error":29})")
            << "rate limit exceeded - your ip has made too many requests in a short period (29)";
        QTest::newRow("html 502") << QByteArray(R"({"status":502,"body":"<html>bad gateway</html>"})")
                                  << "bad response (502)";
        // With the connection cut there is no answer to quote, so the row does not fix the text.
        QTest::newRow("dropped") << QByteArray(R"({"drop":true})") << "";
    }

    // Sent later, with the time the play started, when the next call goes through.
    void passingFailuresAreQueued()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, error);
        startBridge(true);
        // Completes the row's fault: {"error":11} becomes a rule for track.scrobble that applies
        // once. The failed attempt uses it up, so the later resend can succeed without clearing
        // the faults.
        Json rule = Json::parse(fault.toStdString());
        rule["call"] = "track.scrobble";
        rule["times"] = 1;
        m_double.setFaults(Json::array({rule}));
        // Well in the past, so that a resend stamped with its own sending time would be told apart
        // from one that kept the play's time.
        const qint64 started = QDateTime::currentSecsSinceEpoch() - 400;
        m_client->call(
            "lastfmScrobble",
            {payload({{"track", "kept"}, {"album", "era"}, {"timestamp", started}, {"duration", 200}})});
        WAIT_UNTIL(statusIs(has("queued", 1)), STATUS_WAIT_MS);
        if (!error.isEmpty()) QCOMPARE(m_status["error"].get<std::string>(), error.toStdString());
        QVERIFY(hasError(m_status));
        QCOMPARE(m_double.scrobbles().size(), 0u);
        // By the time the status counts the play as queued it must already be on disk, or a crash
        // right after would lose it.
        QVERIFY(readJson(QDir(paths::CACHE_DIR()).filePath("scrobbles.json")).dump().find("kept") !=
                std::string::npos);

        // A different call, for another song, is what sets off the resend. Its success shows that
        // the service answers again.
        m_client->call("lastfmNowPlaying", {payload({{"track", "next song"}})});
        WAIT_UNTIL(statusIs(has("queued", 0)), STATUS_WAIT_MS);
        QCOMPARE(m_double.scrobbles().size(), 1u);
        const Json sent = m_double.scrobbles().at(0);
        QCOMPARE_JSON(sent["track"], Json("kept"));
        QCOMPARE_JSON(sent["timestamp"], Json(started));
        QCOMPARE_JSON(sent["duration"], Json("200"));
        // Even a queue of one goes out in the batch form, with indexed parameter names.
        QCOMPARE_JSON(m_double.requests("track.scrobble").back()["params"]["track[0]"], Json("kept"));
    }

    // Last.fm is down when the song counts as played; the player is restarted before Last.fm is
    // back; the play arrives with its own time all the same.
    void outageAndRestart()
    {
        startBridge(true);
        // Stopping the double makes connecting itself fail, where the faults in the test above
        // still let the client reach it.
        m_double.stop();
        const qint64 started = QDateTime::currentSecsSinceEpoch() - 250;
        m_client->call(
            "lastfmScrobble",
            {payload({{"artist", "Zéphra"}, {"track", "Through the outage"}, {"timestamp", started}})});
        WAIT_UNTIL(statusIs(has("queued", 1)), STATUS_WAIT_MS);
        // rfind with position 0 tests only the start of the text; what follows "cannot connect" is
        // left open.
        QVERIFY2(m_status["error"].get<std::string>().rfind("cannot connect", 0) == 0,
                 m_status.dump().c_str());
        const QString queueFile = QDir(paths::CACHE_DIR()).filePath("scrobbles.json");
        QCOMPARE(readJson(queueFile)["scrobbles"].size(), 1u);

        stopBridge();
        startBridge();
        m_client->call("ready");
        QCOMPARE_JSON(parseText(m_client->waitFor("init").first().at(0))["lastfm"]["queued"], Json(1));
        // The flush at start finds Last.fm still down and keeps the play.
        WAIT_UNTIL(idle(), STATUS_WAIT_MS);
        // A failed flush must leave the play in the queue. Reading the count from the bridge
        // avoids depending on whether another status was sent.
        QCOMPARE(m_bridge->queuedScrobbles(), 1u);
        // Last.fm back, still knowing the session it gave out; the retry timer's next tick sends it.
        QVERIFY(m_double.start());
        QVERIFY(fireScrobbleRetry());
        WAIT_UNTIL(m_bridge->queuedScrobbles() == 0, STATUS_WAIT_MS);
        QCOMPARE(m_double.scrobbles().size(), 1u);
        QCOMPARE_JSON(m_double.scrobbles().at(0)["timestamp"], Json(started));
        QCOMPARE_JSON(m_double.scrobbles().at(0)["artist"], Json("Zéphra"));
        // The file has to shrink along with the queue, otherwise the next start would load the
        // play and send it a second time.
        QCOMPARE(readJson(queueFile)["scrobbles"].size(), 0u);
    }

    // At start, a queue of 60 goes out as a batch of 50 and one of 10, oldest first.
    void batchesAtStart()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        Json list = Json::array();
        // The times rise with the index, from now - 5000 for song 0 to now - 4941 for song 59, so
        // the order of the tracks shows the order of sending. The user must be the connected
        // account, since plays of others are held back.
        for (int i = 0; i < 60; ++i)
            list.push_back({{"user", LastfmDouble::USER},
                            {"artist", "Zephra"},
                            {"track", "song " + std::to_string(i)},
                            {"album", ""},
                            {"timestamp", now - 5000 + i},
                            {"duration", nullptr},
                            {"queuedAt", 0}});
        // Written before startBridge, because the bridge loads its queue when it starts.
        QFile file(QDir(paths::CACHE_DIR()).filePath("scrobbles.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(Json({{"version", 1}, {"scrobbles", list}}).dump()));
        file.close();
        startBridge(true);
        m_client->call("ready");
        WAIT_UNTIL(statusIs(has("queued", 0)), STATUS_WAIT_MS);
        const Json calls = m_double.requests("track.scrobble");
        QCOMPARE(calls.size(), 2u);
        QCOMPARE_JSON(calls[0]["params"]["track[0]"], Json("song 0"));
        QCOMPARE_JSON(calls[0]["params"]["track[49]"], Json("song 49"));
        QVERIFY(!calls[0]["params"].contains("track[50]"));
        // Indexes begin again at 0 in each batch: the first carries songs 0 to 49, so track[9] of
        // the second is song 50 + 9 = 59.
        QCOMPARE_JSON(calls[1]["params"]["track[9]"], Json("song 59"));
        QCOMPARE(m_double.scrobbles().size(), 60u);
    }

    // Queued plays of another account wait for that account; a refused session is not retried.
    void queueBelongsToItsAccount()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QFile file(QDir(paths::CACHE_DIR()).filePath("scrobbles.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The nested braces build a "scrobbles" array holding a single object, whose user is not
        // the one startBridge connects.
        file.write(QByteArray::fromStdString(Json({{"version", 1},
                                                   {"scrobbles",
                                                    {{{"user", "someone_else"},
                                                      {"artist", "Zephra"},
                                                      {"track", "theirs"},
                                                      {"timestamp", now - 100}}}}})
                                                 .dump()));
        file.close();
        startBridge(true);
        m_client->call("ready");
        WAIT_UNTIL(idle(), STATUS_WAIT_MS);
        QCOMPARE(m_double.requests("track.scrobble").size(), 0u);
        // The play is neither sent nor thrown away, and the count includes plays of accounts that
        // are not connected.
        QCOMPARE(m_bridge->queuedScrobbles(), 1u);
    }

    // A queue file cut off half-way must not stop the bridge from starting. It begins with an
    // empty queue, and the damaged file is kept under another name instead of being overwritten.
    void unreadableQueueIsSetAside()
    {
        QFile file(QDir(paths::CACHE_DIR()).filePath("scrobbles.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"scrobbles\": [ half");
        file.close();
        startBridge(true);
        QCOMPARE(m_bridge->queuedScrobbles(), 0u);
        const QStringList aside = QDir(paths::CACHE_DIR()).entryList({"scrobbles.corrupt-*.json"});
        QCOMPARE(aside.size(), 1);
    }

private:
    // A bridge over the test's data folder; `connected` puts keys and a session in the settings.
    void startBridge(bool connected = false)
    {
        const QString session = connected ? m_double.session() : QString();
        m_it.start(m_store, [&](Library& library) {
            library.set_setting("discordEnabled", false);
            // Returning here leaves the Last.fm settings as they were saved. The restart tests
            // depend on it, as anything set below would hide what the bridge restored by itself.
            if (!connected) return;
            library.set_setting("lastfmApiKey", LastfmDouble::API_KEY);
            library.set_setting("lastfmSecret", LastfmDouble::SECRET);
            library.set_setting("lastfmSession", session.toStdString());
            library.set_setting("lastfmUser", LastfmDouble::USER);
        });
        // These pointers are borrowed from `m_it` and taken anew at each start. Use them only
        // between startBridge and stopBridge.
        m_library = m_it.library.get();
        m_bridge = m_it.bridge;
        m_client = m_it.client;
    }

    void stopBridge() { m_it.stop(); }

    // The newest status the bridge sent, or the one seen before when none came since.
    Json lastStatus()
    {
        for (const QJsonArray& args : m_client->take("lastfmStatus"))
            m_unread.push_back(parseText(args.at(0)));
        if (!m_unread.isEmpty()) m_status = m_unread.last();
        // Older statuses are dropped along with the newest, so a later statusIs sees only what is
        // sent after this point. Use statusIs when a passing state matters.
        m_unread.clear();
        return m_status;
    }

    // Reads the statuses sent, in order, up to the first that passes `check`; that one is kept in
    // `m_status`, the later ones for the next look.
    bool statusIs(const StatusCheck& check)
    {
        // WAIT_UNTIL calls this again and again, so new arrivals are added behind those still
        // unread. With "queued 1" and "queued 0" both waiting, a check for 1 stops at the first
        // and leaves the second for the next check.
        for (const QJsonArray& args : m_client->take("lastfmStatus"))
            m_unread.push_back(parseText(args.at(0)));
        while (!m_unread.isEmpty()) {
            // Set before the check, so after a timeout `m_status` holds the last status seen even
            // though it did not pass.
            m_status = m_unread.takeFirst();
            if (check(m_status)) return true;
        }
        return false;
    }

    // Every call the bridge started has finished and reported: what was going to happen has.
    bool idle() { return m_bridge->tasks().pending() == 0; }

    // The scrobble queue's retry tick, without its five minutes; false when no such timer runs.
    bool fireScrobbleRetry()
    {
        // The timer is found by its object name, so renaming it in the bridge makes this return
        // false and the test fail.
        auto* timer = m_bridge->findChild<QTimer*>(QStringLiteral("scrobbleRetry"));
        if (!timer || !timer->isActive() || timer->interval() != Bridge::SCROBBLE_RETRY_MS) return false;
        // QTimer::timeout is a private signal and cannot be emitted from outside the class, but it
        // can be invoked by name. Its connected slots run as on a real tick.
        return QMetaObject::invokeMethod(timer, "timeout");
    }

    LastfmDouble m_double;
    UrlCatcher m_catcher;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<MemoryCredentialStore> m_store;
    // Members are destroyed in reverse order, so the bridge goes before the store, the folder and
    // the double declared above it.
    BridgeUnderTest m_it;
    Library* m_library = nullptr;
    Bridge* m_bridge = nullptr;
    ChannelClient* m_client = nullptr;
    Json m_status;
    // Statuses already taken from the client but not yet looked at, oldest first.
    QList<Json> m_unread;
};

// Supplies main with the application object and runs the private slots as tests. The moc include
// below is needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestLastfmBridge)
#include "tst_lastfm_bridge.moc"
