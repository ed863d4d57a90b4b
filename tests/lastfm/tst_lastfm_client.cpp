// The Last.fm client against the API double: signatures, the authorisation flow, now-playing,
// scrobbles one at a time and in batches, the service's errors, answers that are not JSON, stalls,
// a service that is down, and which failures are worth trying again.
#include "appdata/json_compare.h"
#include "lastfm.h"
#include "scrobble_queue.h"
#include "tst_lastfm_double.h"
#include "wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using lastfm::LastFM;
using lastfm::LastFMError;

namespace {

// The failure's text, and whether it passes, of whatever `call` throws; "" when it throws nothing.
template <class Call> std::pair<QString, bool> failureOf(Call call)
{
    try {
        call();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            // Rethrowing the stored pointer gives access to the typed exception while `failure`
            // stays available for `is_transient`. Something thrown that is not a `std::exception`
            // is not caught here and leaves the function.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return {QString::fromUtf8(e.what()), lastfm::is_transient(failure)};
        }
    }
    // Success also gives false as the second value, so a test for a permanent failure has to check
    // the text as well as the flag.
    return {QString(), false};
}

Json paramsOf(const Json& request)
{
    return request.value("params", Json::object());
}

// A local port that refuses connections for as long as this lives: bound, never listening, so no
// other program can take it meanwhile.
class RefusingPort
{
public:
    // The port in `address` stays 0, which makes the kernel choose a free one. `m_fd` is already
    // open here, because member initialisers run before the constructor's body.
    RefusingPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The order matters: `bind` assigns the port, then `getsockname` overwrites `address` with
        // it. If a step fails the chain stops and `m_port` stays 0.
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    // A copy would hold the same descriptor and close it a second time, perhaps after the number
    // had been reused.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return m_port; } // 0 when no port could be bound

private:
    int m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int m_port = 0;
};

} // namespace

// One double serves the whole run, while each test gets a new client from `init`. Sessions and
// stored scrobbles at the double therefore outlast a test, and tests that count scrobbles clear
// them first.
class TestLastfmClient : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots and skips them all if it fails, so no test
    // runs without the double.
    void initTestCase() { QVERIFY(m_double.start()); }

    // Runs before each test function, and before each data row of `serviceErrors`.
    void init()
    {
        // Without this, a rule left by the previous test could answer this test's calls.
        m_double.clearFaults();
        // Moves the start of the request log forward, so that counts such as the 3 in
        // `authorisationFlow` cover the current test alone.
        m_double.forgetRequests();
        m_waits.clear();
        // The 3 s read time-out is the limit that `shutDownEndsCallsInFlight` has to beat. Retry
        // pauses go to the recorder, so they cost no real time.
        m_client = std::make_unique<LastFM>(LastFM::Endpoints{m_double.apiUrl(), m_double.authUrl()},
                                            std::chrono::milliseconds(3000), recordWaits());
        // The spaces around the key are deliberate: `authorisationFlow` finds the bare key in
        // every request, which holds only if `configure` trims it.
        m_client->configure(QStringLiteral(" %1 ").arg(LastfmDouble::API_KEY), LastfmDouble::SECRET);
    }

    void signatures()
    {
        // Sorted by name, names and values run together, the secret last, MD5 in lower-case hex.
        const lastfm::Params params{{"method", "auth.getSession"}, {"api_key", "k"}, {"token", "t"}};
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash("api_keykmethodauth.getSessiontokentsecret", QCryptographicHash::Md5)
                .toHex());
        // Sorted, the pairs are api_key=k, method=auth.getSession and token=t. Joined without
        // separators and followed by the secret, they give the literal hashed above.
        QCOMPARE(lastfm::sign(params, "secret"), expected);
        // Another order, and format and api_sig present, give the same signature.
        const lastfm::Params shuffled{{"token", "t"},
                                      {"format", "json"},
                                      {"api_key", "k"},
                                      {"api_sig", "x"},
                                      {"method", "auth.getSession"}};
        QCOMPARE(lastfm::sign(shuffled, "secret"), expected);
        // UTF-8 bytes of non-ASCII values.
        const QString utf8 = QString::fromLatin1(
            QCryptographicHash::hash(QStringLiteral("artistZéphras").toUtf8(), QCryptographicHash::Md5)
                .toHex());
        // The last "s" of the hashed text is the secret, not part of the name: "artist" + "Zéphra"
        // + "s".
        QCOMPARE(lastfm::sign({{"artist", QStringLiteral("Zéphra")}}, "s"), utf8);
    }

    void readiness()
    {
        // A separate client is needed because `init` has already configured `m_client`, and this
        // test starts from one without keys.
        LastFM client({m_double.apiUrl(), m_double.authUrl()});
        QVERIFY(!client.ready());
        client.configure("key", "");
        QVERIFY(!client.ready());
        // The third argument is the session key. Left empty, it makes the client ready but not
        // connected, even though a user name is given.
        client.configure("key", " secret ", "", "bob");
        QVERIFY(client.ready());
        QVERIFY(!client.connected());
        client.set_session(" sk ", "bob");
        QVERIFY(client.connected());
        QCOMPARE(client.session_key(), QStringLiteral("sk"));
        // The stored secret came from " secret " and the argument is "secret ", yet they match, so
        // outer spaces make no difference in the comparison.
        QVERIFY(client.same_keys(" key", "secret "));
        QVERIFY(!client.same_keys("key", "other"));
    }

    void authorisationFlow()
    {
        const QString token = m_client->get_token();
        QCOMPARE(token.size(), 32);
        // The address is built locally from the key and the token. It makes no request, as the
        // count of 3 further down confirms.
        QCOMPARE(m_client->auth_url(token),
                 m_double.authUrl() +
                     QStringLiteral("?api_key=%1&token=%2").arg(LastfmDouble::API_KEY, token));
        // Before the listener approved: the service's error, and the token still works later.
        const auto [early, earlyPasses] = failureOf([&] { m_client->get_session(token); });
        QCOMPARE(early, QStringLiteral("Unauthorized Token - This token has not been authorized (14)"));
        // Not worth an automatic retry: the answer changes only once the listener approves the
        // token.
        QVERIFY(!earlyPasses);
        QVERIFY(m_double.approve(token));
        // Besides returning the key and the name, `get_session` stores them in the client, so it
        // is connected below without a call to `set_session`.
        const auto [key, name] = m_client->get_session(token);
        QCOMPARE(key.size(), 32);
        QCOMPARE(name, QString::fromLatin1(LastfmDouble::USER));
        QVERIFY(m_client->connected());
        QCOMPARE(m_client->user(), name);
        // Every call carries the agent, is signed, and asks for JSON.
        const Json requests = m_double.requests();
        // The three are the token request, the refused session request and the successful one. The
        // log is read before the two failing calls at the end, which would raise the count.
        QCOMPARE(requests.size(), 3u);
        for (const Json& request : requests) {
            QCOMPARE_JSON(request["user_agent"], Json("sonveyplayer/2.1 (desktop)"));
            QCOMPARE_JSON(request["http_method"], Json("GET"));
            QCOMPARE_JSON(paramsOf(request)["format"], Json("json"));
            QCOMPARE_JSON(paramsOf(request)["api_key"], Json(LastfmDouble::API_KEY));
        }
        // A token is good for one session only.
        QCOMPARE(failureOf([&] { m_client->get_session(token); }).first,
                 QStringLiteral("This token has expired (15)"));
        QCOMPARE(failureOf([&] { m_client->get_session("nonsense"); }).first,
                 QStringLiteral("Invalid authentication token supplied (4)"));
    }

    void wrongSecretOrKey()
    {
        m_client->configure(LastfmDouble::API_KEY, "not-the-secret");
        const auto [message, passes] = failureOf([&] { m_client->get_token(); });
        QCOMPARE(message, QStringLiteral("Invalid method signature supplied (13)"));
        QVERIFY(!passes);
        // The secret is right again here, so the unknown key is the one thing left for the service
        // to refuse.
        m_client->configure("0000", LastfmDouble::SECRET);
        QCOMPARE(failureOf([&] { m_client->get_token(); }).first,
                 QStringLiteral("Invalid API key - You must be granted a valid key by last.fm (10)"));
    }

    void nowPlayingParameters()
    {
        // `session` gets a key through the double's control route, which spares this test the
        // token and approval steps.
        m_client->set_session(m_double.session(), LastfmDouble::USER);
        // The three calls cover the optional fields: an empty album and a duration of 0.0 are left
        // out, 215.7 is cut to "215" rather than rounded to 216, and an absent duration is left
        // out too.
        m_client->now_playing("Zephra", "Glass Hours", "", 0.0);
        m_client->now_playing("Zephra", "Glass Hours", "era two", 215.7);
        m_client->now_playing("Zephra", "Glass Hours", "era two", std::nullopt);
        const Json calls = m_double.requests("track.updateNowPlaying");
        QCOMPARE(calls.size(), 3u);
        QCOMPARE_JSON(calls[0]["http_method"], Json("POST"));
        QVERIFY(QString::fromStdString(calls[0].value("content_type", ""))
                    .startsWith("application/x-www-form-urlencoded"));
        QVERIFY(!paramsOf(calls[0]).contains("album"));
        QVERIFY(!paramsOf(calls[0]).contains("duration"));
        QCOMPARE_JSON(paramsOf(calls[1])["album"], Json("era two"));
        QCOMPARE_JSON(paramsOf(calls[1])["duration"], Json("215"));
        QVERIFY(!paramsOf(calls[2]).contains("duration"));
        QCOMPARE_JSON(m_double.nowPlaying().back()["track"], Json("Glass Hours"));
    }

    void scrobbleWithNonAsciiTexts()
    {
        m_client->set_session(m_double.session(), LastfmDouble::USER);
        // Scrobbles stored by earlier tests would break the count of 1 below.
        m_double.clearScrobbles();
        // 200 s ago is recent enough to be accepted; the double ignores plays older than 14 days,
        // as `ignoredScrobbles` shows.
        const qint64 started = QDateTime::currentSecsSinceEpoch() - 200;
        // The start carries an extra 0.9 s and must still arrive as `started`, so the fraction is
        // dropped. Rounding would give `started` + 1.
        m_client->scrobble(QStringLiteral("Zéphra & Ørsted"), QStringLiteral("Ünïcode ☃ 🎵 “quoted”"),
                           QStringLiteral("時代"), double(started) + 0.9, 215.7);
        const Json scrobbles = m_double.scrobbles();
        QCOMPARE(scrobbles.size(), 1u);
        QCOMPARE_JSON(scrobbles[0]["artist"], Json("Zéphra & Ørsted"));
        QCOMPARE_JSON(scrobbles[0]["track"], Json("Ünïcode ☃ 🎵 “quoted”"));
        QCOMPARE_JSON(scrobbles[0]["album"], Json("時代"));
        QCOMPARE_JSON(scrobbles[0]["timestamp"], Json(started));
        QCOMPARE_JSON(scrobbles[0]["duration"], Json("215"));
    }

    void ignoredScrobbles()
    {
        m_client->set_session(m_double.session(), LastfmDouble::USER);
        // Without a reason.
        m_double.setFaults({{{"call", "track.scrobble"}, {"ignore", 1}, {"message", ""}, {"times", 1}}});
        // An ignored scrobble comes back as an answer, not as a service error, yet the single call
        // throws for it. `scrobble_batch` counts it in its result instead.
        auto [message, passes] = failureOf([&] {
            m_client->scrobble("Zephra", "a", "", double(QDateTime::currentSecsSinceEpoch()), std::nullopt);
        });
        QCOMPARE(message, QStringLiteral("ignored: unknown reason"));
        QVERIFY(!passes);
        // With the service's reason: a play older than 14 days.
        std::tie(message, passes) =
            failureOf([&] { m_client->scrobble("Zephra", "a", "", 1000.0, std::nullopt); });
        // The rule above was good for one call, so this answer is the double's own verdict on a
        // timestamp of 1000, in January 1970.
        QCOMPARE(message, QStringLiteral("ignored: Timestamp was too old"));
        // Sending the same play again would meet the same refusal, so it must not be classed as
        // passing.
        QVERIFY(!passes);
    }

    void serviceErrors_data()
    {
        // The column names and types must match the `QFETCH` lines in `serviceErrors`, which look
        // them up by name.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("passes");
        QTest::newRow("offline")
            << 11 << "Service Offline - This service is temporarily offline. Try again later. (11)" << true;
        QTest::newRow("temporary")
            << 16 << "There was a temporary error processing your request. Please try again (16)" << true;
        QTest::newRow("rate limit")
            << 29 << "Rate Limit Exceeded - Your IP has made too many requests in a short period (29)"
            << true;
        QTest::newRow("authentication") << 4 << "Invalid authentication token supplied (4)" << false;
        QTest::newRow("parameters") << 6
                                    << "Invalid parameters - Your request is missing a required parameter (6)"
                                    << false;
        QTest::newRow("suspended")
            << 26
            << "Suspended API key - Access for your account has been suspended, please contact Last.fm (26)"
            << false;
    }

    void serviceErrors()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, passes);
        m_client->set_session(m_double.session(), LastfmDouble::USER);
        // With no `times`, the rule stays in force, so a repeated call would get the same error.
        m_double.setFaults({{{"call", "track.scrobble"}, {"error", code}}});
        // 1.7e9 is in November 2023, too old to be accepted, but the fault answers in place of the
        // age check, so the service error is what comes back.
        const auto failure = failureOf([&] { m_client->scrobble("Zephra", "a", "", 1.7e9, std::nullopt); });
        QCOMPARE(failure.first, message);
        QCOMPARE(failure.second, passes);
    }

    void revokedSession()
    {
        m_client->set_session(m_double.session(), LastfmDouble::USER);
        // The client still holds its key and still counts as connected; it learns of the
        // revocation only from the answer to its next call.
        m_double.revoke();
        const auto [message, passes] =
            failureOf([&] { m_client->now_playing("Zephra", "a", "", std::nullopt); });
        QCOMPARE(message, QStringLiteral("Invalid session key - Please re-authenticate (9)"));
        QVERIFY(!passes);
    }

    void errorWithoutMessage()
    {
        m_double.setFaults(
            {{{"call", "auth.getToken"}, {"status", 400}, {"body", Json({{"error", 9}, {"message", ""}})}}});
        // With an empty message, the word "error" stands in for the service's text, and the code
        // follows as usual.
        QCOMPARE(failureOf([&] { m_client->get_token(); }).first, QStringLiteral("error (9)"));
    }

    void answersThatAreNotJson()
    {
        m_double.setFaults(
            {{{"call", "auth.getToken"}, {"status", 503}, {"body", "<html>503 Service Unavailable</html>"}}});
        auto [message, passes] = failureOf([&] { m_client->get_token(); });
        QCOMPARE(message, QStringLiteral("bad response (503)"));
        // In both halves the body is unreadable as JSON, so the HTTP status decides: 503 passes,
        // 200 does not.
        QVERIFY(passes);
        m_double.setFaults({{{"call", "auth.getToken"}, {"status", 200}, {"body", "<lfm status=\"ok\"/>"}}});
        std::tie(message, passes) = failureOf([&] { m_client->get_token(); });
        QCOMPARE(message, QStringLiteral("bad response (200)"));
        QVERIFY(!passes);
    }

    void missingFields()
    {
        m_double.setFaults({{{"call", "auth.getToken"}, {"status", 200}, {"body", Json::object()}}});
        QCOMPARE(failureOf([&] { m_client->get_token(); }).first, QStringLiteral("missing token"));
        // The session has a key but no name. Both are required, and the failure names the one that
        // is absent.
        m_double.setFaults(
            {{{"call", "auth.getSession"}, {"status", 200}, {"body", Json({{"session", {{"key", "k"}}}})}}});
        QCOMPARE(failureOf([&] { m_client->get_session("t"); }).first, QStringLiteral("missing name"));
    }

    // The read time-out, not the answer that comes 5 s later, ends the call.
    void stalledAnswer()
    {
        LastFM client({m_double.apiUrl(), m_double.authUrl()}, std::chrono::milliseconds(400), recordWaits());
        client.configure(LastfmDouble::API_KEY, LastfmDouble::SECRET, m_double.session(), LastfmDouble::USER);
        // The rule covers one call. A second try would be answered at once, with a refusal of the
        // old timestamp, so "timed out" below also shows that the scrobble was not sent again.
        m_double.setFaults({{{"call", "track.scrobble"}, {"delay", 5}, {"times", 1}}});
        QElapsedTimer clock;
        clock.start();
        const auto [message, passes] =
            failureOf([&] { client.scrobble("Zephra", "a", "", 1.7e9, std::nullopt); });
        QVERIFY2(message.contains("timed out"), qPrintable(message));
        QVERIFY(passes);
        QVERIFY(clock.elapsed() < 5000);
    }

    void droppedConnection()
    {
        m_client->set_session(m_double.session(), LastfmDouble::USER);
        m_double.setFaults({{{"call", "track.scrobble"}, {"drop", true}, {"times", 1}}});
        const auto [message, passes] =
            failureOf([&] { m_client->scrobble("Zephra", "a", "", 1.7e9, std::nullopt); });
        QVERIFY(!message.isEmpty());
        // A resent scrobble would have reached the double after the rule was used up and been
        // ignored as too old, which does not pass. A passing failure therefore means there was no
        // second try.
        QVERIFY(passes);
    }

    // Tried three times, with the back-off between, then given up as a failure that passes.
    void serviceDown()
    {
        const RefusingPort down;
        QVERIFY(down.port() != 0);
        LastFM client({QStringLiteral("http://127.0.0.1:%1/2.0/").arg(down.port()), m_double.authUrl()},
                      std::chrono::milliseconds(2000), recordWaits());
        client.configure("k", "s", "sk", "u");
        const auto [message, passes] =
            failureOf([&] { client.now_playing("Zephra", "a", "", std::nullopt); });
        QVERIFY2(message.startsWith("cannot connect"), qPrintable(message));
        QVERIFY(passes);
        // Three tries have two gaps: the first retry comes at once, the second after 1 s. The
        // exact list also fixes the number of tries, since a fourth would add a wait.
        QCOMPARE(waits(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(0),
                                                                  std::chrono::milliseconds(1000)}));
    }

    void batchInArrayNotation()
    {
        m_client->set_session(m_double.session(), LastfmDouble::USER);
        m_double.clearScrobbles();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        std::vector<lastfm::Scrobble> batch;
        // The entries differ on purpose: 0 has an album, 1 has none, and 2 has an album and a
        // duration. Their times are `now` - 1000, - 999 and - 998.
        for (int i = 0; i < 3; ++i)
            batch.push_back({QStringLiteral("Zephra"), QStringLiteral("song %1").arg(i),
                             i == 1 ? QString() : "era", now - 1000 + i,
                             i == 2 ? std::optional<std::int64_t>(180) : std::nullopt});
        // One entry too old to be accepted shows that a refusal inside a batch is reported without
        // failing the rest.
        batch.push_back({QStringLiteral("Zephra"), QStringLiteral("ancient"), QString(), 1000, std::nullopt});
        const lastfm::BatchResult result = m_client->scrobble_batch(batch);
        QCOMPARE(result.accepted, 3);
        QCOMPARE(result.ignored, 1);
        // Reasons line up with the batch by index, and an accepted entry has an empty one.
        QCOMPARE(result.ignoredWhy, (std::vector<QString>{"", "", "", "Timestamp was too old"}));
        const Json call = m_double.requests("track.scrobble").back();
        const Json params = paramsOf(call);
        QCOMPARE_JSON(params["artist[0]"], Json("Zephra"));
        QCOMPARE_JSON(params["track[2]"], Json("song 2"));
        QCOMPARE_JSON(params["timestamp[1]"], Json(std::to_string(now - 999)));
        QVERIFY(!params.contains("album[1]"));
        QCOMPARE_JSON(params["duration[2]"], Json("180"));
        QVERIFY(!params.contains("artist"));
        const Json stored = m_double.scrobbles();
        QCOMPARE(stored.size(), 3u);
        QCOMPARE_JSON(stored[2]["timestamp"], Json(now - 998));
        // More than 50 is refused before anything is sent.
        std::vector<lastfm::Scrobble> tooMany(51, batch[0]);
        // The 51 entries are copies of one the service accepted above, so the size is the one
        // reason to refuse them.
        QVERIFY(!failureOf([&] { m_client->scrobble_batch(tooMany); }).first.isEmpty());
    }

    // A flush of 1000 queued plays, killed again and again part-way (each batch answered 40 ms late,
    // so kills land in every stage of it): after every kill, of what the queue file still holds,
    // Last.fm has at most the one batch that was in flight; at the end each play arrived, and none
    // more than once per kill.
    void killedFlushResendsAtMostOneBatch()
    {
        constexpr int PLAYS = 1000;
        QTemporaryDir dir;
        const QString queueFile = dir.filePath("scrobbles.json");
        const QString session = m_double.session();
        {
            // The inner scope destroys this queue before the child processes start working on the
            // same file.
            lastfm::ScrobbleQueue queue(queueFile);
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            // Each play's track is its index, so a repeat or a loss can be traced to one play. All
            // times lie within the last 1000 s, well inside the 14 days.
            for (int i = 0; i < PLAYS; ++i)
                QVERIFY(queue.add(LastfmDouble::USER, {"Zephra", QString::number(i), {}, now - PLAYS + i, {}})
                            .isEmpty());
        }
        m_double.clearScrobbles();
        m_double.setFaults(Json::array({{{"call", "track.scrobble"}, {"delay", 0.04}}}));
        const QString flusher = QCoreApplication::applicationDirPath() + "/scrobble_flusher";
        const QStringList arguments = {
            queueFile, m_double.apiUrl(), LastfmDouble::API_KEY, LastfmDouble::SECRET,
            session,   LastfmDouble::USER};
        // A multiset keeps repeats, so a play that arrived twice counts twice in the duplicate
        // check at the end.
        const auto tracks = [](const Json& list, const char* key) {
            std::multiset<std::string> found;
            for (const Json& item : list)
                found.insert(item.value(key, ""));
            return found;
        };
        // Read from disk each time, because the child processes change the file. One that cannot
        // be opened or parsed counts as empty; the check for 1000 distinct plays would then reveal
        // any that were lost.
        const auto queued = [&] {
            QFile file(queueFile);
            const Json document = file.open(QIODevice::ReadOnly)
                                      ? jsonutil::parse(file.readAll()).value_or(Json::object())
                                      : Json::object();
            return tracks(document.value("scrobbles", Json::array()), "track");
        };

        int kills = 0;
        // The first 40 runs are killed and the last 20 may finish, so the queue can drain even if
        // the kills allowed little progress. The loop stops early once it is empty.
        for (int run = 0; run < 60 && !queued().empty(); ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(flusher, arguments);
            // The flusher's first output marks the moment from which the random delay counts, so
            // start-up time does not use it up.
            QVERIFY2(child.waitForReadyRead(10'000), "the flusher did not start");
            const bool kill = run < 40;
            if (kill) {
                QThread::usleep(QRandomGenerator::global()->bounded(150'000));
                child.kill();
            }
            QVERIFY(child.waitForFinished(30'000));
            // A child may finish before the kill reaches it. Such a run is not counted as a kill
            // and must have exited with 0, like one left alone.
            if (kill && child.exitStatus() == QProcess::CrashExit)
                ++kills;
            else
                QCOMPARE(child.exitCode(), 0);

            const std::multiset<std::string> received = tracks(m_double.scrobbles(), "track");
            int sentButKept = 0;
            // Counts the queued plays that the double already has. A flusher that saved its queue
            // only at the end could leave hundreds of these after a kill.
            for (const std::string& track : queued())
                sentButKept += received.count(track) > 0;
            QVERIFY2(sentButKept <= int(lastfm::MAX_BATCH),
                     qPrintable(
                         QStringLiteral("run %1: %2 plays sent are still queued").arg(run).arg(sentButKept)));
        }
        QVERIFY(queued().empty());
        // Each batch takes 40 ms or more and a kill comes within 150 ms, so most runs end by a kill.
        QVERIFY2(kills >= 3, qPrintable(QStringLiteral("only %1 kills landed during the flush").arg(kills)));
        const std::multiset<std::string> received = tracks(m_double.scrobbles(), "track");
        std::set<std::string> distinct(received.begin(), received.end());
        // A set drops repeats, so 1000 distinct tracks mean that every queued play arrived.
        QCOMPARE(int(distinct.size()), PLAYS);
        // As each play arrived at least once, whatever exceeds 1000 is a repeat: 1003 received
        // would mean 3 duplicates.
        const int duplicates = int(received.size()) - PLAYS;
        QVERIFY2(duplicates <= kills * int(lastfm::MAX_BATCH),
                 qPrintable(QStringLiteral("%1 duplicates after %2 kills").arg(duplicates).arg(kills)));
        qInfo("%d kills, %d duplicate scrobbles", kills, duplicates);
        m_double.clearFaults();
    }

    // The call waits on an answer 10 s away; shutting down ends it before its 3 s read time-out.
    void shutDownEndsCallsInFlight()
    {
        m_client->set_session(m_double.session(), LastfmDouble::USER);
        m_double.setFaults({{{"call", "track.scrobble"}, {"delay", 10}, {"times", 1}}});
        LastFM* client = m_client.get();
        std::pair<QString, bool> failure;
        std::atomic<bool> done = false;
        // `failure` is a plain object written by this thread, so the test reads it only after
        // `join`. The atomic `done` is what may be polled meanwhile.
        std::thread call([&] {
            failure = failureOf([&] { client->scrobble("Zephra", "a", "", 1.7e9, std::nullopt); });
            done = true;
        });
        // Shutting down before the request has reached the double would not test a call in flight.
        const bool arrived = WAITED_UNTIL(m_double.requests("track.scrobble").size() == 1, 5000);
        client->shut_down();
        // 2.5 s is below the client's 3 s read time-out, so a call that ends in this window was
        // not ended by that time-out.
        const bool ended = WAITED_UNTIL(done, 2500);
        // The join comes before any return or `QCOMPARE`, which returns on failure: destroying a
        // thread that is still joinable terminates the program.
        call.join();
        if (!arrived || !ended) return;
        QCOMPARE(failure.first, QStringLiteral("stopped: the player is closing"));
        QVERIFY(failure.second);
    }

private:
    // The client's back-off between retries, recorded instead of slept.
    http::Client::Sleep recordWaits()
    {
        return [this](std::chrono::milliseconds wait) {
            // A client may call this from another thread, as the one in
            // `shutDownEndsCallsInFlight` could.
            const std::lock_guard lock(m_waitsLock);
            m_waits.push_back(wait);
        };
    }
    std::vector<std::chrono::milliseconds> waits()
    {
        const std::lock_guard lock(m_waitsLock);
        // Returns a copy made under the lock, so the caller can compare it without holding the
        // lock.
        return m_waits;
    }

    // Members are destroyed in reverse order, so the double, declared first, stops after the
    // client that talks to it has gone.
    LastfmDouble m_double;
    std::mutex m_waitsLock;
    std::vector<std::chrono::milliseconds> m_waits;
    // Declared last so that it is destroyed first: its sleep callback uses the lock and the list
    // above.
    std::unique_ptr<LastFM> m_client;
};

// Creates a `QCoreApplication` without a GUI, which is enough for the child processes and for
// `applicationDirPath`.
QTEST_GUILESS_MAIN(TestLastfmClient)
#include "tst_lastfm_client.moc"
