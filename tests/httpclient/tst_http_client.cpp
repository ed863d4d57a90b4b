/*
 * Runs http::Client against a real local service, a Python process that serves a generated catalog
 * and a media host. A test usually posts fault rules with setFaults(), sends requests through a
 * client of its own and then checks both the result and requestLog(), the service's record of what
 * arrived. The separate control client sets the rules and reads that record. init() clears the
 * rules and notes the last log entry before every test and data row, so tests do not see each
 * other's requests. Waits between retries are mostly recorded by WaitLog instead of slept.
 */
#include "http_client.h"
#include "test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Given to the service at its start and sent by serviceHeaders(), so the two must stay the same.
const QByteArray KEY = "test-anon-key.for-the-http-client.tests";
const QByteArray AGENT = "sonveyplayer/2.1 (desktop)";
// Deliberately checked against chunk sizes it is no multiple of: 300000 = 4 * 65536 + 37856, so
// the last chunk is a short one.
constexpr qsizetype CLIP_SIZE = 300'000;

// The headers of a catalog request. Tests add them to each request, as the client is not expected
// to keep any.
http::Headers serviceHeaders()
{
    return {{"apikey", KEY},
            {"Authorization", "Bearer " + KEY},
            {"Accept", "application/json"},
            {"User-Agent", AGENT}};
}

// The same bytes on every call, so the clip written to disk in initTestCase() can be rebuilt for
// comparison. The pattern repeats every 251 bytes, and 65536 % 251 = 25, so a lost or repeated 64
// KiB chunk shifts it and shows up.
QByteArray clipBytes()
{
    QByteArray bytes(CLIP_SIZE, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) % 251);
    return bytes;
}

// Records the waits between retries instead of sleeping them.
struct WaitLog
{
    // Guards the list while clients sleep; tests read it without the lock, after perform() has
    // returned.
    std::mutex mutex;
    QList<int> waitsMs;
    // The function returned keeps a pointer to this object, so the log must outlive the client.
    // The tests declare it before the client for that reason.
    http::Client::Sleep sleeper()
    {
        return [this](std::chrono::milliseconds wait) {
            std::lock_guard lock(mutex);
            waitsMs.append(static_cast<int>(wait.count()));
        };
    }
};

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

    QTemporaryDir data;
    // Started once for all tests and stopped in cleanupTestCase(); its output names the two
    // addresses.
    QProcess service;
    QString base;  // the catalog service
    QString media; // the media host
    // Kept apart from the clients under test, so that its connection and its calls do not mix with
    // what they are checked for.
    http::Client control;
    int since = 0; // the request log's last entry before the running test

    // The query goes in as written, unescaped; encoding it is the client's job.
    QString songs(const QString& query) const { return base + "/rest/v1/songs?" + query; }

    // The posted list replaces the former rules, and "[]" clears them. A rule without "times"
    // stays in force until then. fetch() throws on failure, so a rule that was not accepted cannot
    // go unnoticed.
    void setFaults(const QByteArray& rules)
    {
        control.fetch(http::Request::postJson(base + "/__faults", rules));
    }

    // The catalog and media requests the running test made, oldest first.
    QJsonArray requestLog(const QString& host = "rest")
    {
        // Asks only for entries after the number init() noted, and leaves out those of the other
        // host. Every call asks the service again, so entries picked earlier come back too.
        const http::Response answer =
            control.fetch(http::Request::get(base + "/__requests?since=" + QString::number(since)));
        QJsonArray picked;
        for (const QJsonValue& entry : QJsonDocument::fromJson(answer.body).array()) {
            if (entry["host"].toString() == host) picked.append(entry);
        }
        return picked;
    }

    // Changes the retry policy and leaves the rest of the configuration at its defaults.
    static http::Client::Config withPolicy(http::RetryPolicy policy)
    {
        http::Client::Config config;
        config.retry = std::move(policy);
        return config;
    }

    // A client that retries by the given policy but only notes its waits, so a row with 0, 1200
    // and 2400 ms does not take 3.6 seconds. The client refers to waits for as long as it lives.
    http::Client clientRecording(WaitLog& waits, http::RetryPolicy policy = http::RetryPolicy::standard())
    {
        http::Client::Config config = withPolicy(std::move(policy));
        config.sleep = waits.sleeper();
        return http::Client(config);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        const QString tools = testsupport::sourcePath("/tools");
        // The catalog is generated without media, so the one clip the media tests need is written
        // by hand below. The count of 60 songs is relied on by later tests.
        QCOMPARE(QProcess::execute("python3", {tools + "/demo_catalog.py", "--out", data.path(), "--songs",
                                               "60", "--no-media"}),
                 0);
        QVERIFY(QDir(data.path()).mkpath("media/songs"));
        QFile clip(data.filePath("media/songs/clip.mp3"));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.write(clipBytes());
        clip.close();

        // Keeps standard error out of the lines parsed below and available for the failure
        // message.
        service.setProcessChannelMode(QProcess::SeparateChannels);
        // Port 0 lets the system pick a free one, so runs side by side do not collide; the port is
        // then read from the output.
        service.start("python3",
                      {tools + "/catalog_service.py", "--data", data.path(), "--port", "0", "--key", KEY});
        QVERIFY(service.waitForStarted());
        QStringList lines;
        // The two lines may arrive together or apart, so the loop takes all complete lines there
        // are and waits only when none is left. A service that dies or stays silent for 10 seconds
        // ends the test with its error output.
        while (lines.size() < 2) {
            if (!service.canReadLine())
                QVERIFY2(service.waitForReadyRead(10000), service.readAllStandardError());
            while (service.canReadLine())
                lines.append(QString::fromUtf8(service.readLine()).trimmed());
        }
        QVERIFY(lines[0].startsWith("listening on http://127.0.0.1:"));
        QVERIFY(lines[1].startsWith("media on http://127.0.0.1:"));
        base = lines[0].section(' ', 2);
        media = lines[1].section(' ', 2);
    }

    void cleanupTestCase()
    {
        // Asks the process to end and kills it only if it has not done so within 5 seconds.
        service.terminate();
        if (!service.waitForFinished(5000)) service.kill();
    }

    // Qt runs this before every test function and every data row. The rules go first, because one
    // left over could otherwise hit the requests that follow.
    void init()
    {
        setFaults("[]");
        const QJsonArray all =
            QJsonDocument::fromJson(control.fetch(http::Request::get(base + "/__requests")).body).array();
        // An empty log gives 0, which makes requestLog() return everything from the start.
        since = all.isEmpty() ? 0 : all.last()["seq"].toInt();
    }

    // encodeUrl() takes a whole URL, so it must escape only what may not stand in one and leave
    // separators and existing escapes alone.
    void encodeUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain query unchanged")
            << "http://h/rest/v1/songs?select=id,title&id=eq.5&order=id.asc"
            << QByteArray("http://h/rest/v1/songs?select=id,title&id=eq.5&order=id.asc");
        // The ">" of the JSON arrow becomes %3E while the "-" stays, as it is allowed in a URL.
        QTest::newRow("json path arrow")
            << "http://h/s?select=alt:source_metadata->alternateTitles"
            << QByteArray("http://h/s?select=alt:source_metadata-%3EalternateTitles");
        QTest::newRow("spaces and quotes")
            << "http://h/songs/2019/a b \"c\".mp3" << QByteArray("http://h/songs/2019/a%20b%20%22c%22.mp3");
        // Each character becomes its UTF-8 bytes: "é" is two, C3 A9, and "☂" is three, E2 98 82.
        QTest::newRow("non-ascii as utf-8")
            << "http://h/songs/Café ☂.mp3" << QByteArray("http://h/songs/Caf%C3%A9%20%E2%98%82.mp3");
        // Escapes are not tidied either: %41 stays, though it means a plain "A".
        QTest::newRow("escapes kept") << "http://h/a%20b?q=%2F%41" << QByteArray("http://h/a%20b?q=%2F%41");
        // A "%" counts as an escape only with two hex digits after it. "%&r" and "%zz" have none
        // and "%4" ends after one, so each of these gets its "%" written as %25.
        QTest::newRow("stray percent")
            << "http://h/?q=100%&r=%zz&s=%4" << QByteArray("http://h/?q=100%25&r=%25zz&s=%254");
        QTest::newRow("reserved kept") << "http://u@h:8/p;x=1?a=(b),c*d+e!$'[]~#frag"
                                       << QByteArray("http://u@h:8/p;x=1?a=(b),c*d+e!$'[]~#frag");
        QTest::newRow("unsafe marks")
            << "http://h/?a=<b>|{c}^`\\" << QByteArray("http://h/?a=%3Cb%3E%7C%7Bc%7D%5E%60%5C");
        // A raw line break would end the request line early, so it must be escaped as well.
        QTest::newRow("control characters")
            << QString("http://h/a\tb\nc") << QByteArray("http://h/a%09b%0Ac");
    }

    void encodeUrl()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, encoded);
        QCOMPARE(http::encodeUrl(url), encoded);
    }

    // A form value is stricter than a URL: all but letters, digits and "-", "_", ".", "~" is
    // escaped, and a space becomes a plus.
    void formEncode_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("space as plus") << "Love Song" << QByteArray("v=Love+Song");
        // Left as they are, "&" and "=" would start a new field, and "+" would be read as a space,
        // so a real plus must become %2B.
        QTest::newRow("separators escaped") << "a&b=c+d%e" << QByteArray("v=a%26b%3Dc%2Bd%25e");
        QTest::newRow("utf-8") << "Zéphra ★" << QByteArray("v=Z%C3%A9phra+%E2%98%85");
        QTest::newRow("unreserved kept") << "a-b_c.d~e" << QByteArray("v=a-b_c.d~e");
        QTest::newRow("slashes and colons") << "http://x/y?z" << QByteArray("v=http%3A%2F%2Fx%2Fy%3Fz");
        QTest::newRow("empty") << "" << QByteArray("v=");
    }

    void formEncode()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(http::formEncode({{"v", value}}), encoded);
        // Fields are joined with "&" in the order given, not sorted.
        QCOMPARE(http::formEncode({{"method", "track.scrobble"}, {"v", value}}),
                 "method=track.scrobble&" + encoded);
    }

    void getSendsTheCallersHeadersAndReadsTheAnswer()
    {
        http::Client client;
        const http::Response answer = client.fetch(
            http::Request::get(songs("select=id,alt:source_metadata->alternateTitles&order=id.asc"))
                .withHeaders(serviceHeaders())
                .withHeader("Range-Unit", "items")
                .withHeader("Range", "0-9")
                .withHeader("Prefer", "count=exact"));
        // The range asks for rows 0 to 9 out of 60, a part of the whole, hence 206 and not 200.
        QCOMPARE(answer.status, 206);
        QCOMPARE(answer.header("Content-Range"), "0-9/60");
        // Header names are found whatever their case.
        QCOMPARE(answer.header("content-range"), "0-9/60");
        // A header that was not sent is null, which can be told from one that was sent empty.
        QVERIFY(answer.header("X-Not-There").isNull());
        const QJsonArray rows = QJsonDocument::fromJson(answer.body).array();
        QCOMPARE(rows.size(), 10);
        // The service understood the "alt" alias, so the arrow in the query survived the encoding.
        QVERIFY(rows[0].toObject().contains("alt"));

        const QJsonArray log = requestLog();
        QCOMPARE(log.size(), 1);
        const QJsonObject sent = log[0]["headers"].toObject();
        QCOMPARE(sent["apikey"].toString(), QString(KEY));
        QCOMPARE(sent["authorization"].toString(), QString("Bearer " + KEY));
        QCOMPARE(sent["accept"].toString(), "application/json");
        QCOMPARE(sent["user-agent"].toString(), QString(AGENT));
        QCOMPARE(sent["range"].toString(), "0-9");
        QVERIFY(log[0]["path"].toString().contains("source_metadata-%3EalternateTitles"));

        // The same client to another host: nothing of the service's headers goes along.
        const http::Response cover = client.fetch(
            http::Request::get(media + "/songs/clip.mp3").withHeader("User-Agent", "Mozilla/5.0"));
        QCOMPARE(cover.body.size(), CLIP_SIZE);
        const QJsonArray mediaLog = requestLog("media");
        const QJsonObject coverHeaders = mediaLog[0]["headers"].toObject();
        QCOMPARE(coverHeaders["user-agent"].toString(), "Mozilla/5.0");
        // A client that carried headers over from its previous request would hand the catalog's
        // key to the media host.
        QVERIFY(!coverHeaders.contains("apikey"));
        QVERIFY(!coverHeaders.contains("authorization"));
    }

    // Each row gives the faults and what must come of them: the kind of failure, the status (0
    // when no answer came), the waits asked for and the number of requests that reached the
    // service.
    void retries_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("readTimeoutMs");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("waits");
        QTest::addColumn<int>("sent");

        const int ok = int(http::ErrorKind::None);
        const int transport = int(http::ErrorKind::Transport);
        const int status = int(http::ErrorKind::Status);
        // The first retry follows at once and two more after growing waits, so a GET is sent at
        // most four times.
        const QList<int> all = {0, 1200, 2400};
        // The rule uses itself up: three requests get a 503, the fourth gets the rows.
        QTest::newRow("three 503s, then the answer")
            << QByteArray("GET") << QByteArray(R"([{"status":503,"times":3}])") << 30000 << ok << 200 << all
            << 4;
        // One 503 more than the retries can take. The last answer is what the caller sees, so this
        // is a status failure and not a transport one.
        QTest::newRow("503 outlasts the retries")
            << QByteArray("GET") << QByteArray(R"([{"status":503,"times":4}])") << 30000 << status << 503
            << all << 4;
        QTest::newRow("500, 502, 504, then the answer")
            << QByteArray("GET")
            << QByteArray(R"([{"status":500,"times":1},{"status":502,"times":1},{"status":504,"times":1}])")
            << 30000 << ok << 200 << all << 4;
        // The rule has no "times", so a wrong retry would meet it again and show in both the waits
        // and the count.
        QTest::newRow("400 is final") << QByteArray("GET") << QByteArray(R"([{"status":400}])") << 30000
                                      << status << 400 << QList<int>{} << 1;
        QTest::newRow("401 is final") << QByteArray("GET") << QByteArray(R"([{"status":401}])") << 30000
                                      << status << 401 << QList<int>{} << 1;
        QTest::newRow("501 is final") << QByteArray("GET") << QByteArray(R"([{"status":501}])") << 30000
                                      << status << 501 << QList<int>{} << 1;
        QTest::newRow("one dropped connection")
            << QByteArray("GET") << QByteArray(R"([{"drop":true,"times":1}])") << 30000 << ok << 200
            << QList<int>{0} << 2;
        QTest::newRow("always dropped")
            << QByteArray("GET") << QByteArray(R"([{"drop":true}])") << 30000 << transport << 0 << all << 4;
        QTest::newRow("always reset") << QByteArray("GET") << QByteArray(R"([{"drop":"reset"}])") << 30000
                                      << transport << 0 << all << 4;
        // The body stalls for 3 seconds against a read time-out of 1 second, so the first attempt
        // fails as a dropped connection would and is repeated.
        QTest::newRow("stall past the read time-out, then the answer")
            << QByteArray("GET") << QByteArray(R"([{"stall_body":3,"times":1}])") << 1000 << ok << 200
            << QList<int>{0} << 2;
        // A POST may already have had its effect when the failure shows, and sending it again
        // could do the work twice.
        QTest::newRow("POST is not sent again after a 503")
            << QByteArray("POST") << QByteArray(R"([{"status":503}])") << 30000 << status << 503
            << QList<int>{} << 1;
        QTest::newRow("POST is not sent again after a drop")
            << QByteArray("POST") << QByteArray(R"([{"drop":true}])") << 30000 << transport << 0
            << QList<int>{} << 1;
    }

    void retries()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, faults);
        QFETCH(int, readTimeoutMs);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QList<int>, waits);
        QFETCH(int, sent);

        setFaults(faults);
        WaitLog waitLog;
        // The client is made after the log it writes to and destroyed before it.
        http::Client client = clientRecording(waitLog);
        http::Request request = method == "GET" ? http::Request::get(songs("select=id,title&id=eq.34"))
                                                : http::Request::postJson(songs(""), R"({"id":1})");
        request.withHeaders(serviceHeaders()).withTimeouts(5s, std::chrono::milliseconds(readTimeoutMs));
        const http::Result result = client.perform(request);

        QCOMPARE(int(result.kind), kind);
        QCOMPARE(result.status(), status);
        QCOMPARE(waitLog.waitsMs, waits);
        // Counted by the service, so the check does not rest on the client's own account of its
        // attempts.
        QCOMPARE(requestLog().size(), sent);
        // Row 34 was asked for, so after a retry the body must be the real answer and nothing left
        // over from a failed one.
        if (kind == int(http::ErrorKind::None)) QVERIFY(result.response.body.contains("\"id\":34"));
        if (kind == int(http::ErrorKind::Status)) QVERIFY(!result.response.body.isEmpty()); // the error text
        // A message is there exactly when the request failed.
        QCOMPARE(result.message.isEmpty(), result.ok());
    }

    // fetch() throws where perform() returns a result. The error must still tell an answer with a
    // bad status from no answer at all.
    void throwingFormTellsTransportFromStatus()
    {
        WaitLog waitLog;
        http::Client client = clientRecording(waitLog);
        // Without "times" the rule outlasts all retries, so the error is thrown only after the
        // last of them.
        setFaults(R"([{"status":503}])");
        try {
            client.fetch(http::Request::get(songs("select=id")).withHeaders(serviceHeaders()));
            QFAIL("a persisting 503 must fail");
        } catch (const http::Error& error) {
            QCOMPARE(error.kind(), http::ErrorKind::Status);
            QCOMPARE(error.status(), 503);
            QCOMPARE(QString(error.what()), "http 503 service unavailable");
        }
        setFaults(R"([{"drop":true}])");
        try {
            client.fetch(http::Request::get(songs("select=id")).withHeaders(serviceHeaders()));
            QFAIL("a dropped connection must fail");
        } catch (const http::Error& error) {
            QCOMPARE(error.kind(), http::ErrorKind::Transport);
            // No answer came, so there is no status to report.
            QCOMPARE(error.status(), 0);
        }
    }

    // A server can fall silent after its headers or before sending anything; both must end in the
    // same time-out.
    void readTimeoutEndsAStalledAnswer_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::newRow("headers, then nothing") << QByteArray(R"([{"stall_body":3}])");
        QTest::newRow("nothing at all") << QByteArray(R"([{"delay":3}])");
    }

    void readTimeoutEndsAStalledAnswer()
    {
        QFETCH(QByteArray, faults);
        setFaults(faults);
        // Without retries, as each one would run into the 3 seconds of silence again and take
        // another second.
        http::Client client(withPolicy(http::RetryPolicy::none()));
        const http::Result result = client.perform(
            http::Request::get(songs("select=id")).withHeaders(serviceHeaders()).withTimeouts(5s, 1s));
        QCOMPARE(result.kind, http::ErrorKind::Transport);
        QCOMPARE(result.message, "read timed out: no data for 1 s");
    }

    void refusedConnectionIsATransportFailureAfterTheRetries()
    {
        // Listening for a moment yields a port that was free; once closed, nothing answers there
        // and the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();

        WaitLog waitLog;
        http::Client client = clientRecording(waitLog);
        const http::Result result = client.perform(
            http::Request::get(QString("http://127.0.0.1:%1/rest/v1/songs?select=id").arg(port)));
        QCOMPARE(result.kind, http::ErrorKind::Transport);
        QVERIFY2(result.message.startsWith("cannot connect: "), qPrintable(result.message));
        // A refused connection is retried like a dropped one, with the same three waits.
        QCOMPARE(waitLog.waitsMs, (QList<int>{0, 1200, 2400}));
    }

    // The only test of the waits with the real sleep. Two 503s mean a wait of 0 and one of 1200
    // ms, so the request takes at least 1200 ms. There is no upper bound, which a slow machine
    // might pass.
    void retryReallyWaits()
    {
        setFaults(R"([{"status":503,"times":2}])");
        http::Client client(withPolicy(http::RetryPolicy::standard()));
        QElapsedTimer clock;
        clock.start();
        const http::Result result =
            client.perform(http::Request::get(songs("select=id")).withHeaders(serviceHeaders()));
        QVERIFY(result.ok());
        QVERIFY2(clock.elapsed() >= 1200, qPrintable(QString::number(clock.elapsed())));
    }

    // These must be refused before anything is sent. The null URL of the first row stands for an
    // ordinary catalog address.
    void refusesWhatWouldChangeTheRequest_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("headerValue");
        // Sent as it is, the line break would end the header and turn the rest into a second one.
        QTest::newRow("line break in a header") << QString() << QByteArray("Zephra\r\nX-Injected: 1");
        QTest::newRow("file URL") << "file:///etc/passwd" << QByteArray("ok");
        QTest::newRow("other protocol") << "ftp://127.0.0.1/x" << QByteArray("ok");
    }

    void refusesWhatWouldChangeTheRequest()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, headerValue);
        http::Client client;
        const http::Result result = client.perform(
            http::Request::get(url.isEmpty() ? songs("select=id") : url).withHeader("X-Artist", headerValue));
        QCOMPARE(result.kind, http::ErrorKind::Invalid);
        // The header row uses a valid catalog address, so a request let through would appear in
        // this log.
        QVERIFY(requestLog().isEmpty());
    }

    // With 0 the chunks have whatever size they arrive in; otherwise the client must gather or
    // split the data to the size asked for.
    void streamsTheBody_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("as it arrives") << 0;
        QTest::newRow("64 KiB chunks") << 65536;
        QTest::newRow("chunks larger than libcurl's buffer") << 131072;
    }

    void streamsTheBody()
    {
        QFETCH(int, chunkSize);
        http::Client client;
        QByteArray received;
        QList<qsizetype> sizes;
        int heads = 0;
        QByteArray length;
        const http::Result result = client.perform(http::Request::get(media + "/songs/clip.mp3")
                                                       .streamTo(
                                                           [&](QByteArrayView chunk) {
                                                               // The view is copied at once, so nothing depends on
                                                               // the buffer behind it after the handler returns.
                                                               received.append(chunk);
                                                               sizes.append(chunk.size());
                                                               return true;
                                                           },
                                                           chunkSize,
                                                           [&](const http::Response& head) {
                                                               ++heads;
                                                               length = head.header("content-length");
                                                               // Called before the first chunk, which the empty
                                                               // list proves. Returning false would end the
                                                               // transfer.
                                                               return head.status == 200 && sizes.isEmpty();
                                                           }));
        QVERIFY2(result.ok(), qPrintable(result.message));
        // A streamed body is not kept as well, so a large file does not pile up in memory.
        QVERIFY(result.response.body.isEmpty());
        QCOMPARE(heads, 1);
        QCOMPARE(length, QByteArray::number(CLIP_SIZE));
        QVERIFY(received == clipBytes());
        QVERIFY(!sizes.contains(0));
        if (chunkSize > 0) {
            // All chunks but the last must be full; the last holds the rest.
            for (qsizetype i = 0; i + 1 < sizes.size(); ++i)
                QCOMPARE(sizes[i], chunkSize);
            // Division rounded up: (300000 + 65535) / 65536 = 5 chunks, and with 131072 it is 3.
            QCOMPARE(sizes.size(), (CLIP_SIZE + chunkSize - 1) / chunkSize);
        }
    }

    void streamGetsOnlyTheFinalAnswer()
    {
        // The rule names the media host, as the clip does not come from the catalog.
        setFaults(R"([{"host":"media","status":503,"times":1}])");
        WaitLog waitLog;
        http::Client client = clientRecording(waitLog);
        QByteArray received;
        const http::Result result =
            client.perform(http::Request::get(media + "/songs/clip.mp3").streamTo([&](QByteArrayView chunk) {
                received.append(chunk);
                return true;
            }));
        QVERIFY(result.ok());
        QCOMPARE(waitLog.waitsMs, QList<int>{0});
        // Had the 503's body been streamed too, its text would stand in front of the clip.
        QVERIFY(received == clipBytes());

        // An error answer is never streamed: it stays in the body for the caller's message.
        received.clear();
        const http::Result missing =
            client.perform(http::Request::get(media + "/songs/none.mp3").streamTo([&](QByteArrayView chunk) {
                received.append(chunk);
                return true;
            }));
        // A 404 is not retried, and its body is kept in the response although the request asked
        // for streaming.
        QCOMPARE(missing.kind, http::ErrorKind::Status);
        QCOMPARE(missing.status(), 404);
        QVERIFY(missing.response.body.contains("not_found"));
        QVERIFY(received.isEmpty());
    }

    void streamHandlerCanStop()
    {
        WaitLog waitLog;
        http::Client client = clientRecording(waitLog);
        int chunks = 0;
        const http::Result stopped =
            client.perform(http::Request::get(media + "/songs/clip.mp3").streamTo([&](QByteArrayView) {
                ++chunks;
                return false;
            }));
        // Stopping is an outcome of its own, neither a transport nor a status failure, and the
        // handler is not called again after it has said no.
        QCOMPARE(stopped.kind, http::ErrorKind::Aborted);
        QCOMPARE(chunks, 1);

        chunks = 0;
        const http::Result refusedHead =
            client.perform(http::Request::get(media + "/songs/clip.mp3")
                               .streamTo(
                                   [&](QByteArrayView) {
                                       ++chunks;
                                       return true;
                                   },
                                   0, [](const http::Response&) { return false; }));
        // Refusing the head ends the request before any chunk is handed over.
        QCOMPARE(refusedHead.kind, http::ErrorKind::Aborted);
        QCOMPARE(chunks, 0);

        // A handler's own failure (a full disk, say) reaches the caller as it was thrown.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            client.perform(http::Request::get(media + "/songs/clip.mp3").streamTo([](QByteArrayView) -> bool {
                throw std::runtime_error("disk full");
            })));

        QVERIFY(waitLog.waitsMs.isEmpty());
        // Three calls made three requests: neither a stop nor an exception counts as a failure
        // worth repeating.
        QCOMPARE(requestLog("media").size(), 3);
    }

    // An answer past the request's limit fails as soon as it passes, and the rest stays unread:
    // the service stops sending once the socket's buffers are full, far short of its gigabyte.
    void bodyLimit_data()
    {
        // The rows cover both ways to notice the excess: from the announced length before any body
        // is read, and by counting when no length is given.
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<bool>("refused");
        constexpr qsizetype MiB = 1024 * 1024;
        QTest::newRow("length announced past the limit")
            << QByteArray(R"([{"huge_body":1000000000}])") << MiB << true;
        QTest::newRow("no length, body runs past the limit")
            << QByteArray(R"([{"huge_body":1000000000,"no_length":true}])") << MiB << true;
        // 1048576 is 1024 * 1024, so the limit itself is still allowed; only more than that is
        // refused.
        QTest::newRow("body of exactly the limit")
            << QByteArray(R"([{"huge_body":1048576}])") << MiB << false;
        // Ten bytes against a limit of five. The limit goes before the status here: a 500 alone
        // would be retried, an answer too large is not.
        QTest::newRow("error answer past the limit")
            << QByteArray(R"([{"status":500,"body":"0123456789"}])") << qsizetype(5) << true;
    }

    void bodyLimit()
    {
        QFETCH(QByteArray, rules);
        QFETCH(qsizetype, limit);
        QFETCH(bool, refused);
        setFaults(rules);
        WaitLog waits;
        http::Client client = clientRecording(waits);
        http::Request request = http::Request::get(songs("select=id"));
        request.withHeaders(serviceHeaders());
        request.maxBodyBytes = limit;
        const http::Result result = client.perform(request);
        if (!refused) {
            QVERIFY2(result.ok(), qPrintable(result.message));
            QCOMPARE(result.response.body.size(), limit);
            // The accepted body ends the test; the checks below are for refused ones.
            return;
        }
        QCOMPARE(result.kind, http::ErrorKind::Aborted);
        QCOMPARE(result.message, QStringLiteral("answer larger than %1 bytes").arg(limit));
        // What had been read is dropped, so no caller takes a cut-off body for a whole one.
        QVERIFY(result.response.body.isEmpty());
        QVERIFY(waits.waitsMs.isEmpty()); // not asked again
        const QJsonArray log = requestLog();
        QCOMPARE(log.size(), 1);
        // The service notes how many bytes it got rid of. 64 MiB leaves ample room for socket
        // buffers and is still far below the 1000000000 bytes on offer.
        QVERIFY2(log[0]["sent"].toDouble() < 64.0 * 1024 * 1024,
                 qPrintable(QString::number(log[0]["sent"].toDouble())));
    }

    void redirects_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::newRow("followed") << true;
        QTest::newRow("not followed") << false;
    }

    void redirects()
    {
        QFETCH(bool, follow);
        // The Location is a bare path, so the client has to resolve it against the media host's
        // address.
        setFaults(
            R"([{"host":"media","path":"/songs/moved.mp3","status":302,"headers":{"Location":"/songs/clip.mp3"}}])");
        http::Client client;
        const http::Result result =
            client.perform(http::Request::get(media + "/songs/moved.mp3").followingRedirects(follow));
        // A redirect that is not followed is an ordinary result, not a failure.
        QVERIFY(result.ok());
        if (follow) {
            QCOMPARE(result.status(), 200);
            QVERIFY(result.response.body == clipBytes());
            // The response gives the address the body came from, not the one asked for.
            QCOMPARE(result.response.url, (media + "/songs/clip.mp3").toUtf8());
            // The Location header belonged to the 302. The headers of an answer passed on the way
            // must not mix with those of the last.
            QCOMPARE(result.response.header("location"), QByteArray());
        } else {
            QCOMPARE(result.status(), 302);
            QCOMPARE(result.response.header("location"), "/songs/clip.mp3");
        }
    }

    void postsJsonAndForms()
    {
        http::Client client;
        // No request has this path, so the rule harms nothing; it only has to be found again when
        // the rules are read back, which proves the JSON body arrived.
        const QByteArray rules = R"([{"path":"never-asked","status":418}])";
        QVERIFY(client.perform(http::Request::postJson(base + "/__faults", rules)).ok());
        QVERIFY(control.fetch(http::Request::get(base + "/__faults")).body.contains("never-asked"));
        setFaults("[]");

        // The last value holds a space and an "&", so the body is right only if it was encoded.
        const http::FormFields fields = {
            {"method", "track.scrobble"}, {"artist", "Zephra"}, {"track", "a b&c"}};
        const http::Result result =
            client.perform(http::Request::postForm(songs(""), fields).withHeaders(serviceHeaders()));
        QCOMPARE(result.kind, http::ErrorKind::Status); // the service takes no writes
        const QJsonArray log = requestLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0]["method"].toString(), "POST");
        const QJsonObject sent = log[0]["headers"].toObject();
        QCOMPARE(sent["content-type"].toString(), "application/x-www-form-urlencoded");
        // method=track.scrobble&artist=Zephra&track=a+b%26c is 49 bytes, and the length sent must
        // be that of the encoded text.
        QCOMPARE(sent["content-length"].toString().toInt(), http::formEncode(fields).size());
        // An Expect header would have the client wait for an interim answer before it sends the
        // body.
        QVERIFY(!sent.contains("expect"));
    }

    // The service numbers its connections. Five requests of one client must share a number, while
    // each new client opens a connection of its own.
    void keepsConnectionsAlive()
    {
        http::Client client;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(
                client.perform(http::Request::get(songs("select=id&limit=1")).withHeaders(serviceHeaders()))
                    .ok());
        }
        for (int i = 0; i < 2; ++i) {
            http::Client fresh;
            QVERIFY(
                fresh.perform(http::Request::get(songs("select=id&limit=1")).withHeaders(serviceHeaders()))
                    .ok());
        }
        QSet<int> connections;
        for (const QJsonValue& entry : requestLog())
            connections.insert(entry["conn"].toInt());
        // Seven requests: the first five over one connection, the last two over one each.
        QCOMPARE(connections.size(), 3); // one for the kept client, one for each fresh one
    }

    // One client used by eight threads at once. Each must get the answer to its own request, and
    // connections must be reused rather than opened for each request.
    void sharedByEightThreads()
    {
        const QJsonArray rows =
            QJsonDocument::fromJson(
                control
                    .fetch(http::Request::get(songs("select=id&order=id.asc")).withHeaders(serviceHeaders()))
                    .body)
                .array();
        // The ids are shared out by position in this list, so it must be complete.
        QCOMPARE(rows.size(), 60);

        http::Client client(withPolicy(http::RetryPolicy::standard()));
        constexpr int threads = 8;
        constexpr int perThread = 15;
        std::atomic<int> right = 0;
        // Guards the list of failures, which the workers fill; the main thread reads it without
        // the lock after joining them.
        std::mutex failuresMutex;
        QStringList failures;
        std::vector<std::thread> workers;
        for (int w = 0; w < threads; ++w) {
            // The worker's number is copied because the loop changes it while the thread runs; the
            // rest is used by reference and outlives the threads, which are joined below.
            workers.emplace_back([&, w] {
                for (int i = 0; i < perThread; ++i) {
                    // 8 * 15 = 120 requests over 60 rows, so every id is asked for twice: worker 4
                    // begins at 60 % 60 = 0, where worker 0 began.
                    const int id = rows[(w * perThread + i) % rows.size()]["id"].toInt();
                    const http::Result result =
                        client.perform(http::Request::get(songs(QString("select=id,title&id=eq.%1").arg(id)))
                                           .withHeaders(serviceHeaders()));
                    const QJsonArray answer = QJsonDocument::fromJson(result.response.body).array();
                    // Checking the id, not just success, finds an answer that went to the wrong
                    // thread.
                    if (result.ok() && answer.size() == 1 && answer[0]["id"].toInt() == id) {
                        ++right;
                    } else {
                        std::lock_guard lock(failuresMutex);
                        failures.append(QString("%1: %2").arg(id).arg(result.message));
                    }
                }
            });
        }
        // All threads must have ended before the results are read; destroying a thread not yet
        // joined would end the program.
        for (std::thread& worker : workers)
            worker.join();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(right.load(), threads * perThread);

        QSet<int> connections;
        const QJsonArray log = requestLog();
        for (const QJsonValue& entry : log)
            connections.insert(entry["conn"].toInt());
        // The 120 requests and the control client's one for the list of ids. A hidden retry would
        // raise the count.
        QCOMPARE(log.size(), threads * perThread + 1);
        // At most one connection for each thread and one for the control client, so nine.
        QVERIFY2(connections.size() <= threads + 1, qPrintable(QString::number(connections.size())));
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
