/*
 * Checks how SongDetails answers for one song from four sources: the cache file, the service, the
 * song list and saved lyrics. The first tests feed normalize_detail() with raw rows; the rest call
 * detail() and then look at the answer, the requests the service received and the cache file. One
 * refresh in initTestCase() writes the catalog that each test's own Catalog loads, and init()
 * builds Catalog, LyricsStore and SongDetails in that order, since the last depends on the others.
 * File ages are simulated by setting the catalog's clock relative to a file's modification time.
 */
#include "catalog_client.h"
#include "lyrics_store.h"
#include "service_double.h"
#include "song_details.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <future>
#include <map>
#include <mutex>

using namespace catalog;

namespace {

// Broken JSON in a test's own text ends the program at once, since carrying on with an empty value
// would blame the code under test.
Json json(const QByteArray& text)
{
    const auto parsed = jsonutil::parse(text);
    if (!parsed) qFatal("bad JSON in test: %s", text.constData());
    return *parsed;
}

// Records are compared as text because that also catches a different member order, or 13 where
// 13.0 is expected, and a failing check prints both sides readably.
QByteArray compact(const Json& value)
{
    return QByteArray::fromStdString(jsonutil::compact(value));
}

// Seconds since the epoch with a fraction, the same scale as the catalog's `now`, so a test can
// place the clock a chosen distance after a file was written.
double modifiedSecs(const QString& path)
{
    return double(QFileInfo(path).lastModified().toMSecsSinceEpoch()) / 1000.0;
}

// Waits are recorded instead of slept, so retry schedules cost no time. Background refreshes record
// theirs from their own threads, beside the test's.
std::shared_ptr<http::Client> recordingClient(QList<qint64>* waits)
{
    http::Client::Config config;
    config.retry = http::RetryPolicy::standard();
    // The mutex cannot be copied, so the lambda holds it through a shared_ptr; that keeps the
    // lambda copyable, and its copies still share one lock.
    config.sleep = [waits, lock = std::make_shared<std::mutex>()](std::chrono::milliseconds wait) {
        std::lock_guard guard(*lock);
        waits->append(wait.count());
    };
    return std::make_shared<http::Client>(config);
}

// The system names of this process's threads (Linux only; empty elsewhere).
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Each thread has a folder here, whose `comm` file holds its name. A thread that ends between
    // the listing and the reading just adds an empty name. Linux keeps at most 15 characters,
    // enough for "detail-" and the short ids used here.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(tasks.filePath(task + QStringLiteral("/comm")).toStdString());
        std::string name;
        std::getline(comm, name);
        names << QString::fromStdString(name);
    }
    return names;
}

// The members an offline record takes over from the song list, in the order they appear in the
// record. Bitrate, instrumental, originalName and editedBy are not among them, so a full detail
// has them and an offline one does not.
const char* const OFFLINE_SONG_KEYS[] = {"alt",      "disp", "sub", "prod",  "eng",
                                         "loc",      "rec",  "rel", "prev",  "leaked",
                                         "leakType", "up",   "src", "plays", "created"};

} // namespace

class TestSongDetails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // 400 rows are enough here, as these tests look at single songs and not at paging.
        QVERIFY(m_service.start(400));
        // One refresh writes the catalog.json that every test's catalog loads.
        Catalog catalog(settings());
        QVERIFY(catalog.refresh() > 0);
        const Json rows = json(readFile(m_service.dataDir() + "/songs.json"));
        for (const Json& row : rows)
            m_rows[row["id"].get<qint64>()] = row;
        // Ids are taken from the finished list and not from the raw rows, because banned rows have
        // no place in it and would have no offline record.
        for (const Json& song : *catalog.snapshot().songs)
            m_listed.append(song["id"].get<qint64>());

        // A listed song with lyrics, word timings and a whole, non-zero offset.
        for (qint64 id : m_listed) {
            const Json& row = m_rows[id];
            const Json sm = row.value("source_metadata", Json());
            if (!sm.is_object() || !row["lyrics"].is_string() || !sm.contains("lyricsWordTiming")) continue;
            // The service test compares the raw offset with the normalized one. A fraction would
            // be cut on the way and the two would differ, so the song must have a whole number.
            if (!sm.contains("lyricsTimingOffsetMs") || !sm["lyricsTimingOffsetMs"].is_number_integer())
                continue;
            // An offset of 0 or null words would look just like the defaults, and the test could
            // not tell a value that was read from one that was lost.
            if (sm["lyricsTimingOffsetMs"].get<int>() == 0 || normalize_detail(row)["words"].is_null())
                continue;
            m_lyricSong = id;
            break;
        }
        QVERIFY(m_lyricSong > 0);
        // Tests pick songs from m_listed by position. Taking the lyrics song out keeps those picks
        // apart from the tests written for it.
        m_listed.removeAll(m_lyricSong);
    }

    void init()
    {
        m_service.clearFaults();
        m_service.forgetRequests();
        m_waits.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_dir->path()).mkpath("details"));
        // The catalog is filled from the file written in initTestCase(), so the request log is
        // still empty when a test begins and can be counted from zero.
        m_catalog = std::make_unique<Catalog>(settings(), recordingClient(&m_waits));
        QVERIFY(m_catalog->load_cache());
        // The predicate answers false for every record it is given.
        m_lyrics = std::make_unique<LyricsStore>(m_dir->filePath("installed"), m_dir->filePath("user"),
                                                 [](const Json&) { return false; });
        // Given the catalog and the lyrics store by dereferenced pointer, so both have to be there
        // first; cleanup() takes the three apart in reverse.
        m_details = std::make_unique<SongDetails>(*m_catalog, m_dir->filePath("details"), *m_lyrics);
    }

    void cleanup()
    {
        // SongDetails goes first because it works with the other two, and the folder goes last
        // because the stores' files live in it.
        m_details.reset();
        m_lyrics.reset();
        m_catalog.reset();
        m_dir.reset();
    }

    void detailRecordInOrder_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QByteArray>("expected");
        // Shows the defaults: lists become empty, offset and plays 0, the estimate false, and the
        // remaining members null. A reader of the record can count on each member being there.
        QTest::newRow("only an id")
            << QByteArray(R"({"id":42})")
            << QByteArray(
                   R"({"id":42,"lyrics":null,"words":null,"offsetMs":0,"estimated":false,"startSec":null,)"
                   R"("lyricsSource":null,"layoutSource":null,"alt":[],"disp":null,"sub":null,"prod":null,)"
                   R"("eng":null,"loc":null,"rec":null,"rel":null,"prev":null,"leaked":null,"leakType":null,)"
                   R"("up":null,"src":null,"plays":0,"created":null,"bitrate":null,"instrumental":null,)"
                   R"("originalName":null,"editedBy":null})");
        // Pins the choice between sources. The start time 0 counts as unset, so 3.2 is used; the
        // empty alternateTitles gives way to the older name, whose "B", " B ", "" and 7 become "B"
        // and "7"; the blank uploaded_by yields to the metadata. The two equal record dates merge
        // into one, while the impossible date 2019-13-40 stays as written.
        QTest::newRow("every member, second-choice names")
            << QByteArray(
                   R"({"id":4711,"title":"x","lyrics":"\r\nline one\rline two\r\n","source_metadata":)"
                   R"({"lyricsWordTiming":{"version":1,"words":[{"start":12.3456,"end":"12.9","text":"yeah"},)"
                   R"({"start":13,"end":14.004}]},"lyricsTimingOffsetMs":-120.7,"lyrics_timing_estimated":true,)"
                   R"("lyricsStartTimeSeconds":0,"firstTimedLyricSeconds":3.2,"lyricsSource":"whisper",)"
                   R"("lyrics_layout_source":"genius","alternateTitles":[],"alternate_titles":["B"," B ","",7],)"
                   R"("display_category":"Snippet","subCategory":"Stem","uploadedBy":"n0va","audioBitrate":320,)"
                   R"("instrumental":["Inst v1"],"originalFileName":"take3.wav","editedBy":"ed"},)"
                   R"("weekly_plays":"12","producers":"A\r\n\r\n  B\n","engineers":null,)"
                   R"("recording_locations":"Paris","record_dates":"Recorded:\n2018-06-01\n\nLeaked:\n2018-06-01.",)"
                   R"("release_date":"2019-02-03","preview_date":"","date_leaked":"2019-13-40","leak_type":"Full",)"
                   R"("uploaded_by":"\n\n","source":"Reddit","created_at":"2021-06-18T23:19:59.41+00:00"})")
            << QByteArray(
                   R"({"id":4711,"lyrics":"line one\nline two","words":[[12.35,12.9,"yeah"],[13.0,14.0,""]],)"
                   R"("offsetMs":-120,"estimated":true,"startSec":3.2,"lyricsSource":"whisper",)"
                   R"("layoutSource":"genius","alt":["B","7"],"disp":"Snippet","sub":"Stem",)"
                   "\"prod\":\"A \xc2\xb7 B\","
                   R"("eng":null,"loc":"Paris","rec":"Jun 1, 2018","rel":"Feb 3, 2019","prev":null,)"
                   R"("leaked":"2019-13-40","leakType":"Full","up":"n0va","src":"Reddit","plays":12,)"
                   R"("created":"2021-06-18T23:19:59.41+00:00","bitrate":320,"instrumental":["Inst v1"],)"
                   R"("originalName":"take3.wav","editedBy":"ed"})");
    }

    // The whole text is compared, so a new, renamed or moved member fails here even if its value
    // is right.
    void detailRecordInOrder()
    {
        QFETCH(QByteArray, row);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(normalize_detail(json(row))), expected);
    }

    void detailMember_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("expected");
        // Wraps a metadata object into a minimal row, so each case shows just the member it is
        // about.
        const auto sm = [](const char* metadata) {
            return QByteArray(R"({"id":1,"source_metadata":)") + metadata + '}';
        };
        // For the offset, the presence of the newer name decides, not its value: the null hides
        // the older 250 and the result is 0.
        QTest::newRow("null offset under the newer name wins")
            << sm(R"({"lyricsTimingOffsetMs":null,"lyrics_timing_offset_ms":250})") << "offsetMs"
            << QByteArray("0");
        QTest::newRow("older offset name, cut toward zero")
            << sm(R"({"lyrics_timing_offset_ms":-120.7})") << "offsetMs" << QByteArray("-120");
        // Unlike plays, which accepts "12", the offset takes numbers only; a text or a flag gives
        // 0.
        QTest::newRow("offset as text")
            << sm(R"({"lyricsTimingOffsetMs":"-120"})") << "offsetMs" << QByteArray("0");
        QTest::newRow("offset as flag")
            << sm(R"({"lyricsTimingOffsetMs":true})") << "offsetMs" << QByteArray("0");
        QTest::newRow("start 0 falls through")
            << sm(R"({"lyricsStartTimeSeconds":0,"firstTimedLyricSeconds":3.2})") << "startSec"
            << QByteArray("3.2");
        // A word needs both its start and its end. When none is left the result is null, not an
        // empty list, so a reader has one form of "no timings" to check for.
        QTest::newRow("every word lacks its end")
            << sm(R"({"lyricsWordTiming":{"words":[{"start":1,"text":"a"},{"start":2}]}})") << "words"
            << QByteArray("null");
        // Numbers written as text are accepted, even with spaces, a plus sign or an exponent: "
        // 2.5e0 " becomes 2.5. "nan" and true are refused although a lenient conversion would take
        // them, and each broken entry is skipped without losing its neighbours.
        QTest::newRow("broken words skipped")
            << sm(R"({"lyricsWordTiming":{"words":[5,null,{"start":"abc","end":2},{"end":3},)"
                  R"({"start":" 2.5e0 ","end":"+3","text":null},{"start":1,"end":2,"text":7},)"
                  R"({"start":"nan","end":2},{"start":true,"end":2}]}})")
            << "words" << QByteArray(R"([[2.5,3.0,""],[1.0,2.0,"7"]])");
        // The opposite of the offset rule: an empty timing object under the newer name does not
        // hide the older one.
        QTest::newRow("older timing name when the newer is empty")
            << sm(R"({"lyricsWordTiming":{},"lyrics_word_timing":{"words":[{"start":1,"end":2,"text":"a"}]}})")
            << "words" << QByteArray(R"([[1.0,2.0,"a"]])");
        // Rounded as their exact binary values: 13.315 lies just below the half, the others above.
        QTest::newRow("timings round their exact values")
            << sm(R"({"lyricsWordTiming":{"words":[{"start":13.315,"end":20.405,"text":"a"},)"
                  R"({"start":26.585,"end":26.59,"text":"b"}]}})")
            << "words" << QByteArray(R"([[13.31,20.41,"a"],[26.59,26.59,"b"]])");
        QTest::newRow("words not a list")
            << sm(R"({"lyricsWordTiming":{"words":{"start":1,"end":2}}})") << "words" << QByteArray("null");
        QTest::newRow("estimated: both empty")
            << sm(R"({"lyricsTimingEstimated":false,"lyrics_timing_estimated":0})") << "estimated"
            << QByteArray("false");
        // Metadata of the wrong type is treated as if there were none, so the record falls back to
        // its defaults.
        QTest::newRow("metadata not an object") << sm("[\"alternateTitles\"]") << "alt" << QByteArray("[]");
        QTest::newRow("uploaded_by before metadata")
            << QByteArray(R"({"uploaded_by":"X\r\nY","source_metadata":{"uploadedBy":"Z"}})") << "up"
            << QByteArray("\"X \xc2\xb7 Y\"");
        QTest::newRow("blank lyrics")
            << QByteArray(R"({"lyrics":" \r\n\t"})") << "lyrics" << QByteArray("null");
        QTest::newRow("lyrics not a text")
            << QByteArray(R"({"lyrics":["a"]})") << "lyrics" << QByteArray("null");
        QTest::newRow("plays as a fraction")
            << QByteArray(R"({"weekly_plays":12.9})") << "plays" << QByteArray("12");
    }

    void detailMember()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, key);
        QFETCH(QByteArray, expected);
        const Json record = normalize_detail(json(row));
        // Checked before the lookup, since reading a const record by a key it does not have is not
        // allowed. 27 is 8 members for id and lyrics, 15 shared with the song list and 4 that a
        // full detail alone has.
        QCOMPARE(record.size(), std::size_t(27));
        QCOMPARE(compact(record[key.toStdString()]), expected);
    }

    // The road of a detail: one short request, the record as the service row gives it, the cache
    // file written, then used while fresh; force goes back to the service and falls back to the file.
    void serviceDetailIsCachedAndReused()
    {
        // This song has real words and a non-zero offset, so the checks below compare values and
        // not defaults.
        const qint64 id = m_lyricSong;
        const Json expected = normalize_detail(m_rows[id]);
        const Json record = m_details->detail(id);
        QCOMPARE(compact(record), compact(expected));
        QVERIFY(record["words"].is_array() && !record["words"].empty());
        QCOMPARE(compact(record["offsetMs"]), compact(m_rows[id]["source_metadata"]["lyricsTimingOffsetMs"]));

        // Reading the requests also forgets them, so each later count covers just the calls made
        // since.
        const Json sent = restRequests();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(sent[0]["path"].get<std::string>()),
                 QStringLiteral("/rest/v1/songs?select=%1&id=eq.%2&limit=1").arg(DETAIL_SELECT).arg(id));
        // A detail is one row, so the paging headers that the list requests carry must not be
        // sent.
        for (const char* header : {"range", "range-unit", "prefer"})
            QVERIFY2(!sent[0]["headers"].contains(header), header);

        const QString file = m_details->cacheFile(id);
        QCOMPARE(readFile(file), QByteArray::fromStdString(jsonutil::spaced(expected)));

        // Fresh: answered from the file, which a marked copy proves.
        Json marked = expected;
        // The service does not send -7, so this value in an answer proves that it came from the
        // file.
        marked["plays"] = -7;
        QVERIFY(writeFile(file, QByteArray::fromStdString(jsonutil::spaced(marked))));
        QCOMPARE(compact(m_details->detail(id)["plays"]), QByteArray("-7"));
        QCOMPARE(restRequests().size(), std::size_t(0));

        // With `true` the fresh file is passed over: the answer shows the service's value again
        // and one request is counted.
        QCOMPARE(compact(m_details->detail(id, true)), compact(expected));
        QCOMPARE(restRequests().size(), std::size_t(1));
        QVERIFY(writeFile(file, QByteArray::fromStdString(jsonutil::spaced(marked))));
        m_service.setFaults(Json::parse(R"([{"status":500}])"));
        // A forced call that fails still answers from the file instead of throwing, as the marked
        // value shows.
        QCOMPARE(compact(m_details->detail(id, true)), compact(marked));
    }

    // A stale file is answered at once by every caller; one thread "detail-<id>" renews it, once.
    void staleCacheIsRefreshedOnceInTheBackground()
    {
        const qint64 id = m_listed.at(0);
        const Json expected = normalize_detail(m_rows[id]);
        m_details->detail(id);
        const QString file = m_details->cacheFile(id);
        Json marked = expected;
        marked["plays"] = -7;
        QVERIFY(writeFile(file, QByteArray::fromStdString(jsonutil::spaced(marked))));
        const double written = modifiedSecs(file);
        // The age of a file is the catalog's clock less the file's modification time, so moving
        // the clock makes it old without touching the file.
        double clock = written + DETAIL_TTL;
        m_catalog->now = [&clock] { return clock; };
        m_service.forgetRequests();

        // Exactly DETAIL_TTL old is not stale yet.
        QCOMPARE(compact(m_details->detail(id)["plays"]), QByteArray("-7"));
        m_details->waitForRefreshes();
        QCOMPARE(restRequests().size(), std::size_t(0));

        // One second past the limit makes the file stale. The clock then stands still, so the
        // renewed file, written only seconds after the old one, is well within the limit again.
        clock = written + DETAIL_TTL + 1;
        // The `&` after the id keeps the rule from matching longer ids that begin with the same
        // digits. The delay holds the renewal for 3 s, long enough to see the callers answered in
        // the meantime.
        m_service.setFaults(Json::parse(
            QStringLiteral(R"([{"path":"id=eq.%1&","delay":3,"times":1}])").arg(id).toStdString()));
        // Five threads ask at the same time, which gives a second renewal every chance to start if
        // the first were not noticed.
        std::vector<std::future<Json>> answers;
        for (int i = 0; i < 5; ++i)
            answers.push_back(std::async(std::launch::async, [this, id] { return m_details->detail(id); }));
        for (auto& answer : answers)
            QCOMPARE(compact(answer.get()["plays"]), QByteArray("-7"));

        // Every answer is in while the one refresh still waits for the service.
        QTRY_COMPARE(restRequests(false).size(), std::size_t(1));
        // A null status marks a request that the service has received but not yet answered. The
        // log is read without forgetting it here, because the final count needs the same entry.
        QVERIFY(restRequests(false)[0]["status"].is_null());
        if (QDir(QStringLiteral("/proc/self/task")).exists())
            QVERIFY(threadNames().contains(QStringLiteral("detail-%1").arg(id)));

        m_details->waitForRefreshes();
        // Counted after the renewals have ended, so a late second one would show up as well.
        QCOMPARE(restRequests().size(), std::size_t(1));
        QCOMPARE(readFile(file), QByteArray::fromStdString(jsonutil::spaced(expected)));
        QVERIFY(modifiedSecs(file) > written);
        // The renewed file is fresh again: no second refresh.
        QCOMPARE(compact(m_details->detail(id)), compact(expected));
        m_details->waitForRefreshes();
        QCOMPARE(restRequests().size(), std::size_t(0));
    }

    // However many stale songs are opened at once, their renewals share a small pool of threads.
    void staleRefreshesShareABoundedPool()
    {
        // Six songs have to outnumber REFRESH_THREADS; with as many threads as songs, the limit
        // would not show.
        const QList<qint64> ids = m_listed.mid(2, 6);
        double newest = 0;
        for (qint64 id : ids) {
            m_details->detail(id, true);
            // The clock is set from the newest of the files, otherwise the last ones written might
            // not be stale yet.
            newest = std::max(newest, modifiedSecs(m_details->cacheFile(id)));
        }
        double clock = newest + DETAIL_TTL + 1;
        m_catalog->now = [&clock] { return clock; };
        m_service.forgetRequests();
        // Each renewal is held for 1 s, so the first ones occupy their threads while the others
        // queue.
        m_service.setFaults(Json::parse(R"([{"path":"&id=eq.","delay":1}])"));

        for (qint64 id : ids)
            m_details->detail(id);
        // The service holds the first renewals; the others wait for a thread.
        QTRY_COMPARE(restRequests(false).size(), std::size_t(SongDetails::REFRESH_THREADS));
        // With none of them answered, the count above is the number running at once and not a sum
        // over time.
        for (const Json& request : restRequests(false))
            QVERIFY(request["status"].is_null());

        m_details->waitForRefreshes();
        m_service.clearFaults();
        // The queued renewals are delayed, not dropped: one request for each song in the end.
        QCOMPARE(restRequests().size(), std::size_t(ids.size()));
    }

    void brokenCacheFileIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Data functions run after initTestCase() but before init(), so the shared rows can be
        // used here while the per-test objects cannot.
        const QByteArray whole =
            QByteArray::fromStdString(jsonutil::spaced(normalize_detail(m_rows[m_listed.at(1)])));
        QTest::newRow("cut short") << whole.left(whole.size() / 2);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a list") << QByteArray("[]");
        QTest::newRow("not JSON") << QByteArray("\xff\xfe garbage");
    }

    void brokenCacheFileIsReplaced()
    {
        QFETCH(QByteArray, content);
        const qint64 id = m_listed.at(1);
        const QString file = m_details->cacheFile(id);
        QVERIFY(writeFile(file, content));
        const Json expected = normalize_detail(m_rows[id]);
        QCOMPARE(compact(m_details->detail(id)), compact(expected));
        // One request shows that the broken file was treated as if it did not exist, not as a
        // failure and not as a stale answer.
        QCOMPARE(restRequests().size(), std::size_t(1));
        QCOMPARE(readFile(file), QByteArray::fromStdString(jsonutil::spaced(expected)));
        // The repaired file must be alone in the folder, with no temporary or set-aside copy
        // beside it.
        QCOMPARE(QDir(m_dir->filePath("details")).entryList(QDir::Files),
                 QStringList{QFileInfo(file).fileName()});
    }

    void unknownSongIsNotFound()
    {
        // Handlers are tried in order, so the one for http::Error stands first: a request failure
        // must not pass for "not found". The service did answer here, it just had no such row.
        try {
            m_details->detail(123456);
            QFAIL("an unknown song should fail");
        } catch (const http::Error&) {
            QFAIL("not found is no request failure");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("song 123456 not found"));
        }
        // An unknown id leaves no file behind, so a song added later is found on the next call.
        QVERIFY(!QFile::exists(m_details->cacheFile(123456)));
    }

    // Without the service: a cached file of any age, else the offline record, else the failure.
    void serviceFailures_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<int>("errorKind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("apiDown");
        QTest::newRow("404") << R"([{"status":404}])" << int(http::ErrorKind::Status) << 404 << false;
        QTest::newRow("500 through the retries")
            << R"([{"status":500}])" << int(http::ErrorKind::Status) << 500 << false;
        QTest::newRow("connection dropped")
            << R"([{"drop":true}])" << int(http::ErrorKind::Transport) << 0 << true;
    }

    void serviceFailures()
    {
        QFETCH(QString, rules);
        QFETCH(int, errorKind);
        QFETCH(int, status);
        QFETCH(bool, apiDown);
        // Three songs for the three ways out: one with a cache file, one known only from the list,
        // and one known nowhere.
        const qint64 cached = m_listed.at(2);
        const qint64 listed = m_listed.at(3);
        const qint64 unknown = 999999;
        const Json cachedRecord = m_details->detail(cached);
        // Old as the hills, and still the answer when the service fails.
        m_catalog->now = [] { return 4.0e9; };
        m_service.setFaults(json(rules.toUtf8()));

        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^detail %1 served offline \\(.+\\)$").arg(listed)));
        QCOMPARE(compact(m_details->detail(listed)), compact(offlineRecord(listed)));
        // An offline record is not stored, so it cannot later pass for the service's answer.
        QVERIFY(!QFile::exists(m_details->cacheFile(listed)));

        try {
            m_details->detail(unknown);
            QFAIL("a song nobody knows should fail with the request's failure");
        } catch (const http::Error& e) {
            // The caller sees the failure of the request itself and not a "not found", which would
            // claim something the service never said.
            QCOMPARE(int(e.kind()), errorKind);
            QCOMPARE(e.status(), status);
            QVERIFY(!QByteArray(e.what()).isEmpty());
        }

        m_service.forgetRequests();
        QCOMPARE(compact(m_details->detail(cached)), compact(cachedRecord));
        QCOMPARE(compact(m_details->detail(cached, true)), compact(cachedRecord));
        // In the row with the dropped connection the window is open and a stale file starts no
        // renewal, so it is the forced call that reached the service.
        QVERIFY(!restRequests().empty());
        // The stale answer above may have started a renewal, which must be over before the
        // requests are counted again.
        m_details->waitForRefreshes();

        // An open api-down window answers listed songs offline without asking the service.
        QCOMPARE(m_catalog->api_down(), apiDown);
        if (apiDown) {
            m_service.forgetRequests();
            QCOMPARE(compact(m_details->detail(m_listed.at(4))), compact(offlineRecord(m_listed.at(4))));
            QCOMPARE(restRequests().size(), std::size_t(0));
        }
    }

    // While the window is open a stale file starts no refresh; a song nobody knows still asks.
    void apiDownWindowKeepsStaleFilesQuiet()
    {
        const qint64 id = m_listed.at(5);
        const Json record = m_details->detail(id);
        // Puts the file 100 s past its limit, so that without the window a renewal would start.
        const double clock = modifiedSecs(m_details->cacheFile(id)) + DETAIL_TTL + 100;
        m_catalog->now = [clock] { return clock; };
        m_service.setFaults(Json::parse(R"([{"drop":true}])"));
        // An id without file or list entry has no fallback, so the request is really sent, fails
        // and opens the window.
        QVERIFY_THROWS_EXCEPTION(http::Error, m_details->detail(999999));
        QVERIFY(m_catalog->api_down());
        // The service works again from here on, so the silence that follows comes from the window
        // and not from the fault.
        m_service.clearFaults();
        m_service.forgetRequests();

        QCOMPARE(compact(m_details->detail(id)), compact(record));
        m_details->waitForRefreshes();
        QCOMPARE(restRequests().size(), std::size_t(0));

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_details->detail(999999));
        // With nothing else to answer from, the window is ignored and the service is asked once.
        // It replies this time, and the failure is about the song.
        QCOMPARE(restRequests().size(), std::size_t(1));
    }

    // Saved lyrics win over the service's, fresh or not; the cache keeps what the service said.
    void savedLyricsAreMerged_data()
    {
        QTest::addColumn<QByteArray>("userFile");
        QTest::addColumn<QByteArray>("installedFile");
        QTest::addColumn<QString>("chosen"); // which file get() gives: "user" or "installed"
        QTest::addColumn<bool>("merged");
        // Has no layoutSource, so the merged record must show null there and not the service's
        // value. The id, title and saved members belong to the file and must not leak into the
        // record.
        const QByteArray saved =
            R"({"lyrics":"saved line","words":[[1.0,2.0,"saved"]],"offsetMs":40,"estimated":true,)"
            R"("startSec":1.0,"lyricsSource":"user","id":1,"title":"t","saved":1700000000})";
        const QByteArray installed =
            R"({"lyrics":"installed line","words":null,"offsetMs":0,"estimated":false,)"
            R"("startSec":null,"lyricsSource":null,"layoutSource":"bundle"})";
        QTest::newRow("user file") << saved << installed << "user" << true;
        QTest::newRow("user file not JSON, installed one good")
            << QByteArray("{\"lyrics\": \"cut") << installed << "installed" << true;
        // A readable user file is chosen even when its lyrics are empty, and the installed one is
        // not tried. Online the service's lyrics then stay, so nothing is merged.
        QTest::newRow("user file with empty lyrics")
            << QByteArray(R"({"lyrics":"","words":null,"offsetMs":5})") << installed << "user" << false;
    }

    void savedLyricsAreMerged()
    {
        QFETCH(QByteArray, userFile);
        QFETCH(QByteArray, installedFile);
        QFETCH(QString, chosen);
        QFETCH(bool, merged);
        const qint64 id = m_lyricSong;
        const QString name = QString::number(id) + ".json";
        QVERIFY(QDir().mkpath(m_lyrics->userDir()) && QDir().mkpath(m_lyrics->installedDir()));
        QVERIFY(writeFile(QDir(m_lyrics->userDir()).filePath(name), userFile));
        QVERIFY(writeFile(QDir(m_lyrics->installedDir()).filePath(name), installedFile));
        const Json file = json(chosen == "user" ? userFile : installedFile);
        const bool brokenUserFile = chosen == "installed";
        // One registration covers one message, and the lyric file is read again on each call, so
        // this runs before every detail() below.
        const auto expectWarning = [&] {
            if (brokenUserFile)
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression(QStringLiteral("^unreadable lyric file ")));
        };

        // What the file says about the lyrics members, the rest of the record as the service says.
        const Json service = normalize_detail(m_rows[id]);
        Json expected = service;
        if (merged) {
            // The members in KEEP are replaced as a set, with null for those the file lacks.
            // Mixing saved lyrics with the service's word timings would pair words with the wrong
            // times.
            for (std::string_view key : lyrics::KEEP)
                expected[std::string(key)] = file.value(std::string(key), Json());
            expected["lyricsFrom"] = "saved";
        }
        expectWarning();
        QCOMPARE(compact(m_details->detail(id)), compact(expected));
        // The cache holds the service's record without the merge, so deleting or changing the
        // saved lyrics later takes effect without a new request.
        QCOMPARE(readFile(m_details->cacheFile(id)), QByteArray::fromStdString(jsonutil::spaced(service)));
        expectWarning();
        // The second call is answered from the cache file and has to go through the same merge.
        QCOMPARE(compact(m_details->detail(id)), compact(expected));

        // Offline, the file counts even with empty lyrics.
        QVERIFY(QFile::remove(m_details->cacheFile(id)));
        m_service.setFaults(Json::parse(R"([{"drop":true}])"));
        Json offline = offlineRecord(id);
        for (std::string_view key : lyrics::KEEP)
            offline[std::string(key)] = file.value(std::string(key), Json());
        offline["lyricsFrom"] = "saved";
        expectWarning();
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^detail %1 served offline ").arg(id)));
        QCOMPARE(compact(m_details->detail(id)), compact(offline));
    }

    void offlineFromALyricsFileAlone()
    {
        // The id is neither in the list nor cached, so the lyric file alone makes an answer
        // possible. The record then has no list members at all, and the file's title is not taken
        // over.
        QVERIFY(QDir().mkpath(m_lyrics->userDir()));
        QVERIFY(writeFile(QDir(m_lyrics->userDir()).filePath("999001.json"),
                          R"({"lyrics":"la","words":null,"offsetMs":0,"estimated":false,"startSec":null,)"
                          R"("lyricsSource":"x","layoutSource":null,"id":999001,"title":"Gone"})"));
        m_service.setFaults(Json::parse(R"([{"drop":true}])"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^detail 999001 served offline ")));
        QCOMPARE(compact(m_details->detail(999001)),
                 QByteArray(R"({"id":999001,"lyrics":"la","words":null,"offsetMs":0,"estimated":false,)"
                            R"("startSec":null,"lyricsSource":"x","layoutSource":null,"offline":true,)"
                            R"("lyricsFrom":"saved"})"));
    }

private:
    // All catalogs here share m_catalogDir. That works because initTestCase() is the one place
    // that refreshes; the tests just load the file.
    CatalogSettings settings() const
    {
        return {m_service.url(), QString::fromLatin1(ServiceDouble::KEY), m_service.mediaUrl(),
                m_catalogDir.path()};
    }

    // Requests to the catalog service since the last look; `forget` starts the next look afresh.
    Json restRequests(bool forget = true)
    {
        Json rest = Json::array();
        for (const Json& entry : m_service.requests())
            if (entry.value("host", "") == "rest") rest.push_back(entry);
        if (forget) m_service.forgetRequests();
        return rest;
    }

    // The offline record of a listed song, as built from its song record, without saved lyrics.
    Json offlineRecord(qint64 id, bool listed = true) const
    {
        Json record =
            json(QStringLiteral(R"({"id":%1,"lyrics":null,"words":null,"offsetMs":0,"estimated":false,)"
                                R"("startSec":null,"lyricsSource":null,"layoutSource":null,"offline":true})")
                     .arg(id)
                     .toUtf8());
        if (!listed) return record;
        for (const Json& song : *m_catalog->snapshot().songs)
            if (song["id"] == id)
                for (const char* key : OFFLINE_SONG_KEYS)
                    record[key] = song.at(key);
        return record;
    }

    ServiceDouble m_service;
    QTemporaryDir m_catalogDir;
    // The raw rows by id as the service holds them; normalize_detail() turns one into the expected
    // answer.
    std::map<qint64, Json> m_rows;
    QList<qint64> m_listed; // listed songs, the lyrics song left out
    qint64 m_lyricSong = 0;

    // Declared before the catalog because the catalog's client writes to it through a pointer.
    QList<qint64> m_waits;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<LyricsStore> m_lyrics;
    std::unique_ptr<SongDetails> m_details;
};

// No GUI is needed, but the QTRY checks need the application object for their event loop.
QTEST_GUILESS_MAIN(TestSongDetails)
#include "tst_song_details.moc"
