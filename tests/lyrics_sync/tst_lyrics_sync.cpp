/*
 * Runs lyrics::sync against a local service double that serves a fixed table, then checks the
 * ranges requested, the progress reported and the files left in a temporary folder. The double is
 * started once and keeps its rows, while its faults and recorded requests are reset before each
 * test, so a test sets its faults first, then syncs, then reads the requests back. A failed sync
 * arrives as an exception, which a helper turns into text to compare. The last test runs the
 * separate sync program against the same double and checks its exit code and output.
 */
#include "catalog_client.h"
#include "logging.h"
#include "lyrics_files.h"
#include "lyrics_store.h"
#include "lyrics_sync.h"
#include "refusing_folder.h"
#include "scratch_mount.h"
#include "service_double.h"
#include "song_record.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The number is chosen against pages of 300 rows: 300 + 300 + 1 makes three pages, the last one
// short.
constexpr int MATCHING = 601; // rows the sync's filter lets through
// Rows 1, 2 and 3 are the ones left out, so 601 - 3 = 598 and the first song written is 4.
constexpr int WRITTEN = 598;  // less the white-space row and the two banned ones
// The fault rules below repeat this text as their "path", so a change to the query's columns has
// to be made in both places.
constexpr char SYNC_PATH[] = "era,duration_seconds,lyrics"; // only the sync's query holds this

Json row(qint64 id, Json title, Json lyrics)
{
    return Json{{"id", id},
                {"title", std::move(title)},
                {"author", "Zephra"},
                {"era", "Glasshouse"},
                {"duration_seconds", 120},
                {"lyrics", std::move(lyrics)},
                {"source_metadata", nullptr}};
}

// The table: 601 rows with lyrics in the filter's sense, among them one of white space only and two
// banned ones, and two rows the filter keeps out.
Json table()
{
    Json rows = Json::array();
    rows.push_back(row(1, "Blank", "  \r\n "));
    // The banned name stands here in capitals within the title, and in row 3 in small letters
    // within the author. Both must be caught, so the match can depend neither on letter case nor
    // on the field being the name alone.
    rows.push_back(row(2, "QORVEL (remix)", "Old lines\nthat must not stay"));
    Json bannedAuthor = row(3, "Duet", "la la");
    bannedAuthor["author"] = "Zephra & qorvel";
    rows.push_back(bannedAuthor);
    // Row 4 carries the special cases that fullSync looks up in the written files: spaces around
    // the title, CRLF line ends, no era, a timing offset and word timings.
    Json timed = row(4, " Gr\u00f6\u00dfe ", "first line\r\nsecond line\n");
    timed["era"] = nullptr;
    timed["duration_seconds"] = 185;
    // The extra braces around the word's members make "words" a list holding one object, not an
    // object itself.
    timed["source_metadata"] = {
        {"lyricsTimingOffsetMs", -250},
        {"lyricsWordTiming", {{"words", {{{"start", 1.5}, {"end", 2.0}, {"text", "first"}}}}}}};
    rows.push_back(timed);
    // Ids 5 to 601 are 597 plain rows; with row 4 they make the 598 songs written.
    for (qint64 id = 5; id <= MATCHING; ++id)
        rows.push_back(row(id, "Song " + std::to_string(id), "line one\nline two"));
    rows.push_back(row(700, "No lyrics", nullptr));
    rows.push_back(row(701, "Empty lyrics", ""));
    return rows;
}

// A file that can't be opened reads as empty, so a comparison with non-empty expected bytes fails
// for a missing file too.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Names come back in text order, "10.lrc" before "4.lrc", so an expected list has to be sorted the
// same way. A folder without matches gives an empty list.
QStringList filesOf(const QString& dir, const QString& pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

using Progress = QList<QPair<int, int>>;

// Warnings of the lyrics logger, caught instead of printed while the test looks at them.
QStringList g_warnings;
// Qt takes a plain function as message handler, hence the global list. While it is installed,
// messages of other categories or levels are dropped, not printed.
void catchWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "sonveyplayer.lyrics") == 0) g_warnings << message;
}

} // namespace

class TestLyricsSync : public QObject
{
    Q_OBJECT

    ServiceDouble m_service;

    // Retries as the player's, without their waits.
    std::unique_ptr<catalog::Catalog> client(const QString& url)
    {
        // Each call builds a new http client and catalogue, so what one test does to the
        // connection state, such as api_down(), is not seen by the next.
        http::Client::Config config;
        config.retry = http::RetryPolicy::standard();
        config.sleep = [](std::chrono::milliseconds) {};
        config.log = &lcCatalog;
        return std::make_unique<catalog::Catalog>(
            catalog::CatalogSettings{url, ServiceDouble::KEY, url, QString()},
            std::make_shared<http::Client>(config));
    }

    // Runs a sync into `target`, noting its progress; the failure's text, or "" with `count` set.
    QString runSync(catalog::Catalog& catalog, const QString& target, Progress* progress,
                    int* count = nullptr)
    {
        // On failure `count` is left as it was. Callers start it at -1, so a sync that returned
        // nothing can't be mistaken for one that wrote 0 songs.
        try {
            const int written = lyrics::sync(catalog, target, [progress](int handled, int total) {
                progress->append({handled, total});
            });
            if (count) *count = written;
            return {};
        } catch (const std::exception& failure) {
            return QString::fromUtf8(failure.what());
        }
    }

    // Lists the Range header of each sync request in the order received, "" where there was none.
    // A page asked for twice would appear twice, so comparing the whole list also rules out
    // repeated requests.
    QStringList syncRanges()
    {
        QStringList ranges;
        for (const Json& request : m_service.requests())
            if (request["path"].get<std::string>().find(SYNC_PATH) != std::string::npos)
                ranges << QString::fromStdString(request["headers"].value("range", std::string()));
        return ranges;
    }

private slots:
    void initTestCase() { QVERIFY(m_service.startWithRows(table())); }

    // Qt Test calls this before each test function and each data row, so the fault rules of one
    // row can't reach the next.
    void init()
    {
        m_service.clearFaults();
        m_service.forgetRequests();
    }

    void fullSync()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("deep/lyrics");
        QVERIFY(QDir().mkpath(target));
        const QDir folder(target);
        // A banned song's old files go; those of a song the service no longer has stay.
        for (const char* name : {"2.json", "2.lrc", "9999.json", "9999.lrc"})
            QVERIFY(writeFile(folder.filePath(name), "{}"));
        // The old index names song 9999. Its files must survive the sync, but the rewritten index
        // must no longer list it.
        QVERIFY(
            writeFile(folder.filePath("index.json"), R"({"synced":1,"count":1,"songs":{"9999":{"t":"x"}}})"));

        const auto catalog = client(m_service.url());
        Progress progress;
        int count = -1;
        // Taken in whole seconds before the sync. The stamps are checked with >= because the sync
        // can finish within the same second.
        const qint64 started = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(runSync(*catalog, target, &progress, &count), QString());
        QCOMPARE(count, WRITTEN);
        // Progress counts rows handled, not songs written, so it ends at 601 although 598 songs
        // are saved.
        QCOMPARE(progress, (Progress{{300, 601}, {600, 601}, {601, 601}}));
        // Ranges include both ends and always ask for a full page: the third asks for 600-899
        // although only row 600 is left.
        QCOMPARE(syncRanges(), (QStringList{"0-299", "300-599", "600-899"}));

        const Json index = *lyrics::readObject(folder.filePath("index.json")).object;
        QVERIFY(index["count"] == Json(WRITTEN));
        QVERIFY(index["synced"].get<qint64>() >= started);
        // The ids are in numeric order and the index must give its keys in that same order. Keys
        // sorted as text would put "10" before "4" and fail the comparison.
        QStringList expected;
        for (int id = 4; id <= MATCHING; ++id)
            expected << QString::number(id);
        QStringList indexed;
        for (auto it = index["songs"].begin(); it != index["songs"].end(); ++it)
            indexed << QString::fromStdString(it.key());
        QCOMPARE(indexed, expected);

        // One lyrics file and one LRC file per written song, besides the untouched old song's pair.
        QStringList jsonFiles, lrcFiles;
        for (const QString& id : expected + QStringList{"9999"}) {
            jsonFiles << id + ".json";
            lrcFiles << id + ".lrc";
        }
        jsonFiles << "index.json";
        // Sorted as text to match the order in which filesOf returns the names.
        std::sort(jsonFiles.begin(), jsonFiles.end());
        std::sort(lrcFiles.begin(), lrcFiles.end());
        QCOMPARE(filesOf(target, "*.json"), jsonFiles);
        QCOMPARE(filesOf(target, "*.lrc"), lrcFiles);
        // 598 songs and 9999 make 599 pairs, and index.json brings the total to 1199 files. The
        // two pattern checks can't see a file with another ending, such as a leftover temporary
        // one; this count does.
        QCOMPARE(QDir(target).entryList(QDir::Files).size(), jsonFiles.size() + lrcFiles.size());

        // What the service said reaches the files: trimmed title, word timings, offset, no era.
        const Json song = *lyrics::readObject(folder.filePath("4.json")).object;
        // The CRLF became a plain line feed and the newline at the end is gone.
        QVERIFY(song["lyrics"] == Json("first line\nsecond line"));
        // Each word shrinks from an object to a [start, end, text] list.
        QVERIFY(song["words"] == Json::parse(R"([[1.5,2.0,"first"]])"));
        QVERIFY(song["title"] == Json("Gr\u00f6\u00dfe"));
        QVERIFY(song["era"].is_null());
        QVERIFY(song["saved"].get<qint64>() >= started);
        QVERIFY(index["songs"]["4"] ==
                Json::parse(R"({"t":"Größe","a":"Zephra","e":null,"d":185,"w":true})"));
        // 185 seconds become 03:05 (3 * 60 + 5). The bytes are read without newline translation,
        // so the expected text goes through toTextMode to get the line ends the file was written
        // with.
        QCOMPARE(
            readFile(folder.filePath("4.lrc")),
            lyrics::toTextMode("[id:4]\n[ti:Gr\u00f6\u00dfe]\n[ar:Zephra]\n[length:03:05]\n[offset:-250]\n"
                               "[re:sonvey player]\n\nfirst line\nsecond line\n",
                               lyrics::TEXT_MODE));

        // The store finds 599 songs: the 598 just written and 9999, whose files are still there
        // although the index has dropped it.
        LyricsStore store(dir.filePath("none"), target, catalog::banned);
        QVERIFY(store.status()["user"] == Json(WRITTEN + 1));
    }

    // Without a count the total stays unknown and the short page ends the paging; a count given
    // once is kept when a later page comes without one.
    void pagingWithoutCount_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<Progress>("progress");
        // A total of -1 means unknown. Paging stops after the third page because it holds 1 row
        // instead of 300.
        QTest::newRow("never a count")
            << R"([{"path":"era,duration_seconds,lyrics","omit_content_range":true}])"
            << Progress{{300, -1}, {600, -1}, {601, -1}};
        // "skip":1 lets the first matching request through untouched, so the count comes with page
        // one and is missing from the later ones.
        QTest::newRow("count on the first page only")
            << R"([{"path":"era,duration_seconds,lyrics","skip":1,"omit_content_range":true}])"
            << Progress{{300, 601}, {600, 601}, {601, 601}};
    }

    void pagingWithoutCount()
    {
        QFETCH(QString, rules);
        QFETCH(Progress, progress);
        m_service.setFaults(Json::parse(rules.toStdString()));
        QTemporaryDir dir;
        Progress seen;
        int count = -1;
        QCOMPARE(runSync(*client(m_service.url()), dir.path(), &seen, &count), QString());
        QCOMPARE(seen, progress);
        QCOMPARE(count, WRITTEN);
        // The same three requests are expected with and without a count, so an unknown total must
        // not cost an extra request after the short page.
        QCOMPARE(syncRanges(), (QStringList{"0-299", "300-599", "600-899"}));
    }

    // A failed request ends the sync: what was written stays, the previous index is kept.
    void failuresKeepWhatWasWritten_data()
    {
        QTest::addColumn<bool>("serviceDown");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<int>("pagesDone");
        QTest::addColumn<int>("filesLeft");
        QTest::addColumn<bool>("apiDown");
        QTest::addColumn<QString>("failure");
        QTest::newRow("service down") << true << "[]" << 0 << 0 << true << "cannot connect: ";
        // Page one holds 300 rows, of which 3 are left out, so 297 songs are on disk when page two
        // fails; after two pages it is 600 - 3 = 597. An answer with status 500 still shows the
        // service is reachable, so api_down stays false, unlike with a broken connection.
        QTest::newRow("500 on the second page")
            << false << R"([{"path":"era,duration_seconds,lyrics","skip":1,"status":500}])" << 1 << 297
            << false << "http 500";
        QTest::newRow("connection dropped on the second page")
            << false << R"([{"path":"era,duration_seconds,lyrics","skip":1,"drop":true}])" << 1 << 297 << true
            << "connection broken: ";
        QTest::newRow("connection reset on the third page")
            << false << R"([{"path":"era,duration_seconds,lyrics","skip":2,"drop":"reset"}])" << 2 << 597
            << true << "connection broken: ";
    }

    void failuresKeepWhatWasWritten()
    {
        QFETCH(bool, serviceDown);
        QFETCH(QString, rules);
        QFETCH(int, pagesDone);
        QFETCH(int, filesLeft);
        QFETCH(bool, apiDown);
        QFETCH(QString, failure);
        m_service.setFaults(Json::parse(rules.toStdString()));
        QTemporaryDir dir;
        const QByteArray previous = R"({"synced":1,"count":0,"songs":{}})";
        QVERIFY(writeFile(dir.filePath("index.json"), previous));

        const auto catalog = client(serviceDown ? QStringLiteral("http://127.0.0.1:9") : m_service.url());
        Progress progress;
        const QString error = runSync(*catalog, dir.path(), &progress);
        // Only the start is compared, as the rest of the text can hold details that differ between
        // systems.
        QVERIFY2(error.startsWith(failure), qPrintable(error));
        QCOMPARE(progress.size(), pagesDone);
        QCOMPARE(filesOf(dir.path(), "*.lrc").size(), filesLeft);
        // The one more is index.json, which was there before the sync.
        QCOMPARE(filesOf(dir.path(), "*.json").size(), filesLeft + 1);
        QCOMPARE(readFile(dir.filePath("index.json")), previous);
        QCOMPARE(filesOf(dir.path(), "*.tmp"), QStringList());
        QCOMPARE(catalog->api_down(), apiDown);
    }

    void unwritableTarget()
    {
        // A folder that can't be made fails before any request.
        QTemporaryDir dir;
        // A plain file stands where the parent folder would have to be, so creating "file/lyrics"
        // can't succeed.
        QVERIFY(writeFile(dir.filePath("file"), "x"));
        Progress progress;
        const QString error = runSync(*client(m_service.url()), dir.filePath("file/lyrics"), &progress);
        QVERIFY2(error.startsWith("could not create the folder "), qPrintable(error));
        QVERIFY(m_service.requests().empty());
    }

    // A folder that refuses writes: every song is warned about and left out, then the index fails
    // and the one already there stays. Each text names what the system said.
    void writeFailuresNameTheCause_data() { RefusingFolder::addRows(); }

    void writeFailuresNameTheCause()
    {
        QFETCH(QString, how);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        RefusingFolder folder(how);
        if (!folder.open(dir.path(), 256)) QSKIP("needs the right to mount a tmpfs");
        const QString target = folder.path();
        const QByteArray previous = R"({"synced":1,"count":0,"songs":{}})";
        // The index is written before refuse() is called, since the folder may take no writes
        // afterwards.
        QVERIFY(writeFile(QDir(target).filePath("index.json"), previous));
        QVERIFY(folder.refuse({"4.json.tmp", "index.json.tmp"}));

        g_warnings.clear();
        Progress progress;
        // The handler is in place only around the sync and put back before the first check,
        // because a failing check returns from the function at once and would leave it installed.
        const QtMessageHandler before = qInstallMessageHandler(catchWarnings);
        const QString error = runSync(*client(m_service.url()), target, &progress);
        qInstallMessageHandler(before);
        QVERIFY2(error.startsWith("could not write the lyrics index: ") && error.endsWith(cause),
                 qPrintable(error));
        // With "dev-full" only the names passed to refuse() fail, which means song 4 and the
        // index. The other ways refuse every song, giving 598 warnings.
        QCOMPARE(g_warnings.size(), how == "dev-full" ? 1 : WRITTEN);
        QVERIFY2(g_warnings.first().startsWith("could not write lyrics for 4: ") &&
                     g_warnings.first().endsWith(cause),
                 qPrintable(g_warnings.first()));
        QCOMPARE(readFile(QDir(target).filePath("index.json")), previous);
        // A song that can't be written doesn't stop the paging; all 601 rows are still handled
        // before the index fails.
        QCOMPARE(progress.last(), qMakePair(601, 601));
        QCOMPARE(filesOf(target, "*.tmp"), QStringList());
    }

    void withThousands_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("text");
        // The casts are needed: Qt Test checks a value's type against its column at run time, and
        // a plain int doesn't match qint64.
        QTest::newRow("one") << qint64(1) << "1";
        QTest::newRow("three digits") << qint64(999) << "999";
        QTest::newRow("four digits") << qint64(1908) << "1,908";
        QTest::newRow("round thousands") << qint64(1000000) << "1,000,000";
        QTest::newRow("seven digits") << qint64(3808123) << "3,808,123";
    }

    void withThousands()
    {
        QFETCH(qint64, number);
        QFETCH(QString, text);
        QCOMPARE(lyrics::withThousands(number), text);
    }

    // The maintenance program: a progress line per page, the total at the end, log lines apart.
    void maintenanceProgram_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errStart");
        QTest::newRow("sync") << "[]" << 0 << "  300/601\n  600/601\n  601/601\nsaved 598 songs -> %1\n"
                              << "INFO lyrics synced: 598 songs -> %1 in ";
        // The rule names no path, so it isn't limited to the sync's query. Nothing may be printed
        // to standard output when the first page already fails.
        QTest::newRow("service refuses") << R"([{"status":400}])" << 1 << ""
                                         << "ERROR lyrics sync failed: ";
    }

    void maintenanceProgram()
    {
        QFETCH(QString, rules);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, errStart);
        m_service.setFaults(Json::parse(rules.toStdString()));
        QTemporaryDir dir;
        // The program prints the path with native separators, so the expected text needs the same
        // form.
        const QString target = QDir::toNativeSeparators(dir.filePath("lyrics"));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZK_CATALOG_URL", m_service.url());
        environment.insert("ZK_CATALOG_KEY", ServiceDouble::KEY);
        program.setProcessEnvironment(environment);
        program.start(LYRICS_SYNC_PROGRAM, {target});
        // This blocks without running the event loop, so the service double must be able to answer
        // without this thread.
        QVERIFY(program.waitForFinished(60000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitCode(), exitCode);
        // %1 is filled in here because the temporary folder's name is known only once the test
        // runs.
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), out.replace("%1", target));
        QVERIFY2(err.startsWith(errStart.replace("%1", target)), qPrintable(err));
        // Exactly one log line in either case, so the progress lines can't have gone to standard
        // error as well.
        QCOMPARE(err.count('\n'), 1);
    }
};

QTEST_GUILESS_MAIN(TestLyricsSync)
#include "tst_lyrics_sync.moc"
