/*
 * Tests the lyrics file formats, the functions that write and remove those files, and LyricsStore,
 * which reads an installed and a user folder as one. Helpers parse JSON literals, load fixture
 * bytes and fill temporary folders from short "name=content" lists. The tests mostly compare exact
 * text, so member order and line ends count as much as values. Store tests read folders filled by
 * hand or by write_song and write_index. The last one reads a store on two threads while a third
 * keeps rewriting the user index.
 */
#include "lyrics_files.h"
#include "lyrics_format.h"
#include "lyrics_store.h"
#include "test_files.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using lyrics::LineEnd;

namespace {

// Stops the whole program on a bad literal, so a typo in a test's JSON cannot slip through as a
// null value and make a comparison pass or fail for the wrong reason.
Json json(const char* text)
{
    const auto parsed = jsonutil::parse(std::string_view(text));
    if (!parsed) qFatal("bad JSON in test: %s", text);
    return *parsed;
}

// Comparing the compact text instead of the Json values makes the order of members part of the
// check, and a failed QCOMPARE prints both sides.
QString text(const Json& value)
{
    return QString::fromStdString(jsonutil::compact(value));
}

QByteArray fixture(const char* name)
{
    return readFile(testsupport::fixturesPath("/lyrics/") + QLatin1String(name));
}

// Stands in for the song records' ban test, which reads the same "title" member.
bool bannedTitle(const Json& record)
{
    // The default stands in for a missing title, so such a record is not banned. It does not cover
    // a title that is present but null: value() throws on a type mismatch, so the caller must pass
    // a string or leave the member out.
    const QString title = QString::fromStdString(record.value("title", ""));
    return title.contains(QLatin1String("qorvel"), Qt::CaseInsensitive);
}

// Creates `dir` with one file per "name=content" item, or a sub-folder for "name/". An empty list
// leaves the directory missing.
void fill(const QString& dir, const QStringList& items)
{
    if (items.isEmpty()) return;
    // QVERIFY returns from this helper and not from the test that called it. After a failure the
    // test is marked as failed but carries on with a partly filled folder.
    QVERIFY(QDir().mkpath(dir));
    for (const QString& item : items) {
        // The slash is cut off for the name, so "3.json/" makes a folder called 3.json, which
        // looks like a song file by name alone.
        if (item.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir).mkdir(item.chopped(1)));
            continue;
        }
        // Splits at the first "=", so the content may hold more of them. "7.json=" gives an empty
        // file. An item needs either the "=" or the closing slash, since indexOf gives -1 without
        // it and the split no longer separates name from content.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        QVERIFY(writeFile(QDir(dir).filePath(item.left(eq)), item.mid(eq + 1).toUtf8()));
    }
}

// An installed and a user lyrics directory, both missing until filled.
struct Dirs
{
    // Deleted with its contents when Dirs goes out of scope, so a store made from it has to be
    // used before then.
    QTemporaryDir root;
    QString installed() const { return root.filePath("assets/lyrics"); }
    QString user() const { return root.filePath("data/lyrics"); }
    // Builds a new store on each call. A test about what a store keeps between two reads must hold
    // on to one result instead of calling this again.
    std::unique_ptr<LyricsStore> store() const
    {
        return std::make_unique<LyricsStore>(installed(), user(), bannedTitle);
    }
};

// The service row and detail record behind the committed fixtures.
const char ROW_4711[] = R"({"id":4711,"title":"  Größe ","author":null,"era":"Glass Era",
    "duration_seconds":185.7,"lyrics":"raw text"})";
// "plays" is not a lyrics member and must not reach the song file. The filled "words" list is what
// gives this song "w":true in the index.
const char DETAIL_4711[] = R"({"id":4711,"lyrics":"first line\nsecond line ✓",
    "words":[[0.0,0.5,"first"],[0.5,1.25,"line"]],"offsetMs":-250,"estimated":false,"startSec":3.2,
    "lyricsSource":"studio sheet","layoutSource":null,"alt":[],"plays":3})";
// Covers the fallbacks: in the index the null title becomes "", the author is trimmed to "Mira
// Vale", the empty era becomes null, the null duration becomes 0 and the empty "words" gives
// "w":false.
const char ROW_4712[] = R"({"id":4712,"title":null,"author":" Mira Vale ","era":"","duration_seconds":null})";
const char DETAIL_4712[] = R"({"lyrics":"la","words":[],"offsetMs":0})";
// SAVED goes into the song files and SYNCED into the index. They differ by five seconds, so a
// value taken from the wrong place shows up in the comparison.
constexpr qint64 SAVED = 1734567890;
constexpr qint64 SYNCED = 1734567895;

// Derives the entries from complete lyrics files, the same way round as the fixtures expect. The
// songs are inserted as 4711, then 4712, and that order is part of the bytes compared.
Json fixtureIndex()
{
    Json songs = Json::object();
    songs["4711"] = lyrics::index_entry(lyrics::lyrics_file(json(ROW_4711), json(DETAIL_4711), SAVED));
    songs["4712"] = lyrics::index_entry(lyrics::lyrics_file(json(ROW_4712), json(DETAIL_4712), SAVED));
    return lyrics::index_object(SYNCED, songs);
}

// Works on its own copy, as the argument is passed by value. The input must have plain "\n" ends,
// because an existing "\r\n" would turn into "\r\r\n".
QByteArray crlf(QByteArray bytes)
{
    return bytes.replace("\n", "\r\n");
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies rows for the slot of
// the same name, which then runs once per row with its own local Dirs.
class TestLyricsStore : public QObject
{
    Q_OBJECT

private slots:
    void formatsMatchFixtures()
    {
        const Json row = json(ROW_4711);
        const Json detail = json(DETAIL_4711);
        // The song JSON takes no line-end argument, unlike the .lrc and index bytes below, so one
        // fixture fits it on all platforms.
        QCOMPARE(lyrics::lyrics_file_bytes(lyrics::lyrics_file(row, detail, SAVED)), fixture("4711.json"));

        const QString lrc = lyrics::_lrc_text(row, detail);
        QCOMPARE(lyrics::lrc_file_bytes(lrc, LineEnd::Lf), fixture("4711.lrc"));
        QCOMPARE(lyrics::lrc_file_bytes(lrc, LineEnd::CrLf), crlf(fixture("4711.lrc")));

        QCOMPARE(lyrics::index_file_bytes(fixtureIndex(), LineEnd::Lf), fixture("index.json"));
        QCOMPARE(lyrics::index_file_bytes(fixtureIndex(), LineEnd::CrLf), crlf(fixture("index.json")));
    }

    void lrcText_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("expected");

        // The expected start when era, duration and offset are all absent. The last "\n" is the
        // blank line that parts the head from the lyrics.
        const QString four = QStringLiteral("[id:7]\n[ti:A]\n[ar:B]\n[re:sonvey player]\n\n");
        QTest::newRow("59 seconds") << R"({"id":7,"title":"A","author":"B","duration_seconds":59})"
                                    << R"({"lyrics":"x"})"
                                    << "[id:7]\n[ti:A]\n[ar:B]\n[length:00:59]\n[re:sonvey player]\n\nx\n";
        // Minutes are not carried into hours: 3725 seconds are 62 * 60 + 5, written as 62:05. The
        // era is trimmed, and a positive offset gets no plus sign.
        QTest::newRow("seven head lines, minutes past 59")
            << R"({"id":7,"title":"A","author":"B","era":"  Era 2 ","duration_seconds":3725})"
            << R"({"lyrics":"x","offsetMs":250})"
            << "[id:7]\n[ti:A]\n[ar:B]\n[al:Era 2]\n[length:62:05]\n[offset:250]\n[re:sonvey player]\n\nx\n";
        QTest::newRow("no era, duration or offset: four head lines")
            << R"({"id":7,"title":"A","author":"B","era":"","duration_seconds":0})"
            << R"({"lyrics":"x","offsetMs":0})" << four + "x\n";
        QTest::newRow("null duration, offset missing")
            << R"({"id":7,"title":"A","author":"B","era":null,"duration_seconds":null})"
            << R"({"lyrics":"x"})" << four + "x\n";
        QTest::newRow("negative offset")
            << R"({"id":7,"title":"A","author":"B"})"
            << R"({"lyrics":"x","offsetMs":-250})"
            << "[id:7]\n[ti:A]\n[ar:B]\n[offset:-250]\n[re:sonvey player]\n\nx\n";
        // 185.9 is cut to 185, which is 3 * 60 + 5 and so 03:05; rounding would give 03:06. The id
        // given as text prints just like a number.
        QTest::newRow("fractional duration cut, text id")
            << R"({"id":"7","title":"A","author":"B","duration_seconds":185.9})"
            << R"({"lyrics":"x"})"
            << "[id:7]\n[ti:A]\n[ar:B]\n[length:03:05]\n[re:sonvey player]\n\nx\n";
        QTest::newRow("negative duration gives no length")
            << R"({"id":7,"title":"A","author":"B","duration_seconds":-5})"
            << R"({"lyrics":"x"})" << four + "x\n";
        // The two fallbacks differ: a missing title leaves the tag empty, while an author that is
        // blank after trimming becomes "Zephra".
        QTest::newRow("missing title and blank author")
            << R"({"id":7,"author":"   "})"
            << R"({"lyrics":"x"})"
            << "[id:7]\n[ti:]\n[ar:Zephra]\n[re:sonvey player]\n\nx\n";
        QTest::newRow("lyrics trimmed, inner blank lines kept")
            << R"({"id":7,"title":" A ","author":"B"})"
            << R"({"lyrics":" \n one\n\ntwo \n"})" << four + "one\n\ntwo\n";
        // Null lyrics count as empty text, so the head and its blank line are followed by nothing
        // but the closing line end.
        QTest::newRow("null lyrics") << R"({"id":7,"title":"A","author":"B"})"
                                     << R"({"lyrics":null})" << four + "\n";
    }

    void lrcText()
    {
        QFETCH(QString, row);
        QFETCH(QString, detail);
        QFETCH(QString, expected);
        // The toUtf8() temporaries live until the end of this full expression, so the pointers
        // stay valid while both texts are parsed.
        const QString lrc =
            lyrics::_lrc_text(json(row.toUtf8().constData()), json(detail.toUtf8().constData()));
        QCOMPARE(lrc, expected);
    }

    void lyricsFileTakesOnlyItsMembers()
    {
        // Detail members beyond the lyrics ones stay out; lyrics members the detail lacks are null.
        const Json file = lyrics::lyrics_file(json(R"({"id":9,"era":"E","duration_seconds":"61"})"),
                                              json(R"({"lyrics":"x","plays":4,"offline":true})"), 5);
        // The duration comes in as the text "61" and is stored as the number 61. The lyrics
        // members lead, followed by the song's own members and the save time.
        QCOMPARE(text(file),
                 QStringLiteral(R"({"lyrics":"x","words":null,"offsetMs":null,"estimated":null,)"
                                R"("startSec":null,"lyricsSource":null,"layoutSource":null,"id":9,)"
                                R"("title":"","author":"Zephra","era":"E","dur":61,"saved":5})"));
    }

    void writtenFilesReadBack()
    {
        Dirs dirs;
        QVERIFY(QDir().mkpath(dirs.user()));
        const Json file = lyrics::lyrics_file(json(ROW_4711), json(DETAIL_4711), SAVED);
        // An empty string means success for write_song and write_index; a failure is reported as
        // text.
        QCOMPARE(
            lyrics::write_song(dirs.user(), 4711, file, lyrics::_lrc_text(json(ROW_4711), json(DETAIL_4711))),
            QString());
        QCOMPARE(lyrics::write_index(dirs.user(), fixtureIndex()), QString());

        const QDir user(dirs.user());
        QCOMPARE(readFile(user.filePath("4711.json")), fixture("4711.json"));
        // The .lrc and index files are written with the line ends of TEXT_MODE, so the expected
        // bytes go through the same conversion. The song JSON above is compared as it is.
        QCOMPARE(readFile(user.filePath("4711.lrc")),
                 lyrics::toTextMode(fixture("4711.lrc"), lyrics::TEXT_MODE));
        QCOMPARE(readFile(user.filePath("index.json")),
                 lyrics::toTextMode(fixture("index.json"), lyrics::TEXT_MODE));

        const auto store = dirs.store();
        QCOMPARE(text(store->get(4711)), QString::fromUtf8(fixture("4711.json")));
        QCOMPARE(text(store->status()["synced"]), QString::number(SYNCED));
        // The merged index carries "count" and "songs" but not the "synced" time that the file
        // holds. The duration 185.7 has become 185.
        QCOMPARE(store->index_bytes(),
                 QByteArray(R"({"count":2,"songs":{"4711":{"t":"Größe","a":"Zephra","e":"Glass Era","d":185,)"
                            R"("w":true},"4712":{"t":"","a":"Mira Vale","e":null,"d":0,"w":false}}})"));

        // A shorter rewrite leaves nothing of the longer file behind.
        QCOMPARE(lyrics::write_song(dirs.user(), 4711, json(R"({"lyrics":"x"})"), QStringLiteral("x\n")),
                 QString());
        QCOMPARE(readFile(user.filePath("4711.json")), QByteArray(R"({"lyrics":"x"})"));
        QCOMPARE(readFile(user.filePath("4711.lrc")), lyrics::toTextMode("x\n", lyrics::TEXT_MODE));
    }

    void writeFailuresAndRemoval()
    {
        Dirs dirs;
        const Json file = json(R"({"lyrics":"x"})");
        // Neither writer creates the folder, so whoever starts a sync has to do that first.
        QVERIFY(!lyrics::write_song(dirs.user(), 7, file, "x").isEmpty()); // folder missing
        QVERIFY(!lyrics::write_index(dirs.user(), fixtureIndex()).isEmpty());

        fill(dirs.user(), {"7.json={}", "7.lrc=x", "8.json={}"});
        // Ids must be positive. The count of three files below shows that the refused calls left
        // nothing behind, such as a 0.json.
        for (const qint64 id : {qint64(0), qint64(-7)})
            QVERIFY(!lyrics::write_song(dirs.user(), id, file, "x").isEmpty());
        QCOMPARE(QDir(dirs.user()).entryList(QDir::Files).size(), 3);

        // Takes the .json and the .lrc of the song together; 8.json has to survive.
        lyrics::remove_song(dirs.user(), 7);
        lyrics::remove_song(dirs.user(), 9); // nothing to remove
        QCOMPARE(QDir(dirs.user()).entryList(QDir::Files), QStringList{"8.json"});
    }

    void get_data()
    {
        QTest::addColumn<QStringList>("user");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("warnings");

        // The letters "u" and "i" tell which folder an answer came from. The warnings column
        // counts the unreadable files expected in the log: a missing file adds none, a broken one
        // adds one, and a broken user file falls back to the installed one.
        const QString userFile = QStringLiteral(R"(7.json={"lyrics":"u"})");
        const QString installedFile = QStringLiteral(R"(7.json={"lyrics":"i"})");
        QTest::newRow("user folder wins")
            << QStringList{userFile} << QStringList{installedFile} << R"({"lyrics":"u"})" << 0;
        QTest::newRow("installed only")
            << QStringList{} << QStringList{installedFile} << R"({"lyrics":"i"})" << 0;
        QTest::newRow("user file not JSON")
            << QStringList{"7.json={\"lyrics\":"} << QStringList{installedFile} << R"({"lyrics":"i"})" << 1;
        QTest::newRow("user file empty, as while written")
            << QStringList{"7.json="} << QStringList{installedFile} << R"({"lyrics":"i"})" << 1;
        QTest::newRow("user file not an object")
            << QStringList{R"(7.json=["u"])"} << QStringList{installedFile} << R"({"lyrics":"i"})" << 1;
        QTest::newRow("both broken") << QStringList{"7.json=nope"} << QStringList{"7.json={"} << "null" << 2;
        // 70.json starts with the wanted id, which shows that the whole file name has to match.
        QTest::newRow("neither has the song")
            << QStringList{"8.json={}"} << QStringList{"70.json={}"} << "null" << 0;
    }

    void get()
    {
        QFETCH(QStringList, user);
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        QFETCH(int, warnings);
        Dirs dirs;
        fill(dirs.user(), user);
        fill(dirs.installed(), installed);

        // Asks for the file name and for some reason text after the colon, so a warning without a
        // cause does not match.
        const QRegularExpression warning(QStringLiteral("\\Aunreadable lyric file .*7\\.json: .+"));
        // Each ignoreMessage call accepts one message, and one that never arrives fails the test.
        // Together with failOnWarning, which rejects any further warning, this fixes the exact
        // number.
        for (int i = 0; i < warnings; ++i)
            QTest::ignoreMessage(QtWarningMsg, warning);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QCOMPARE(text(dirs.store()->get(7)), expected);
    }

    void getTakesPositiveIdsOnly()
    {
        Dirs dirs;
        // Both files exist, so the nulls below come from the check of the id and not from a
        // missing file.
        fill(dirs.user(), {"0.json={}", "-3.json={}"});
        const auto store = dirs.store();
        QVERIFY(store->get(0).is_null());
        QVERIFY(store->get(-3).is_null());
    }

    void status_data()
    {
        QTest::addColumn<QStringList>("user");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected");

        // Two files count: 1.json and 22.json, the latter although its content is broken. The
        // index, the .lrc, names that are not plain numbers and the folder called 3.json do not.
        QTest::newRow("only lyrics files count; installed folder missing")
            << QStringList{"1.json={}",   "22.json=broken", "index.json={\"synced\":100}",
                           "1.lrc=x",     "7a.json={}",     "+3.json={}",
                           "notes.txt=x", "3.json/",        "sub/"}
            << QStringList{} << R"({"user":2,"bundled":0,"synced":100,"bundledAt":null})";
        // Each time belongs to its own folder: the 50 in the installed index fills "bundledAt" and
        // does not stand in for the missing user time.
        QTest::newRow("synced 0 is null") << QStringList{R"(index.json={"synced":0})"}
                                          << QStringList{R"(index.json={"synced":50})", "5.json={}"}
                                          << R"({"user":0,"bundled":1,"synced":null,"bundledAt":50})";
        QTest::newRow("broken or timeless index is null")
            << QStringList{"index.json={\"synced\":"} << QStringList{R"(index.json={"songs":{}})"}
            << R"({"user":0,"bundled":0,"synced":null,"bundledAt":null})";
        QTest::newRow("synced not a number is null")
            << QStringList{R"(index.json={"synced":"soon"})"} << QStringList{R"(index.json=[1])"}
            << R"({"user":0,"bundled":0,"synced":null,"bundledAt":null})";
        QTest::newRow("both missing")
            << QStringList{} << QStringList{} << R"({"user":0,"bundled":0,"synced":null,"bundledAt":null})";
    }

    void status()
    {
        QFETCH(QStringList, user);
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        Dirs dirs;
        fill(dirs.user(), user);
        fill(dirs.installed(), installed);

        Json status = dirs.store()->status();
        QCOMPARE(QString::fromStdString(status["dir"].get<std::string>()),
                 QDir::toNativeSeparators(dirs.user()));
        // The temporary path differs between runs, so it is checked separately and taken out
        // before the rest is compared as fixed text.
        status.erase("dir");
        QCOMPARE(text(status), expected);
    }

    void mergedIndex_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("expected");

        // The count is worked out after merging, so one id present in both files counts once, and
        // "synced" is left out.
        QTest::newRow("user entry replaces installed one")
            << R"({"songs":{"7":{"t":"B"}}})"
            << R"({"synced":1,"count":1,"songs":{"7":{"t":"A"}}})"
            << R"({"count":1,"songs":{"7":{"t":"B"}}})";
        // The user file lists 9 before 7, yet 7 stays in the installed position with its new
        // title, and 9 goes to the end as a new song.
        QTest::newRow("installed order first, replaced entries keep their place")
            << R"({"songs":{"9":{"t":"D"},"7":{"t":"B"}}})"
            << R"({"songs":{"7":{"t":"A"},"8":{"t":"Ä"}}})"
            << R"({"count":3,"songs":{"7":{"t":"B"},"8":{"t":"Ä"},"9":{"t":"D"}}})";
        // Songs 5 and 9 are dropped, whatever the letter case or position of the word. A null or
        // missing title is not banned, so 6, 10 and 11 make up the count of 3.
        QTest::newRow("banned titles gone from both")
            << R"({"songs":{"9":{"t":"xQORVELy"},"10":{"t":null},"11":{}}})"
            << R"({"songs":{"5":{"t":"Qorvel Freestyle"},"6":{"t":"ok"}}})"
            << R"({"count":3,"songs":{"6":{"t":"ok"},"10":{"t":null},"11":{}}})";
        // The banned user entry does not take over the place of id 7, so the expected result still
        // holds the installed "A" with a count of 1.
        QTest::newRow("banned user entry does not uncover the installed one")
            << R"({"songs":{"7":{"t":"qorvel"}}})"
            << R"({"songs":{"7":{"t":"A"}}})"
            << R"({"count":1,"songs":{"7":{"t":"A"}}})";
        // A broken file and an empty one still give a complete object, so the reader of these
        // bytes need not handle a special case.
        QTest::newRow("neither readable") << "{broken"
                                          << ""
                                          << R"({"count":0,"songs":{}})";
        QTest::newRow("songs not an object, index not an object") << R"({"songs":[{"t":"A"}]})"
                                                                  << R"([{"songs":{"7":{}}}])"
                                                                  << R"({"count":0,"songs":{}})";
    }

    void mergedIndex()
    {
        QFETCH(QString, user);
        QFETCH(QString, installed);
        QFETCH(QString, expected);
        Dirs dirs;
        fill(dirs.user(), {"index.json=" + user});
        fill(dirs.installed(), {"index.json=" + installed});
        QCOMPARE(QString::fromUtf8(dirs.store()->index_bytes()), expected);
    }

    void bannedEntryStillCountedAndFound()
    {
        Dirs dirs;
        // The ban applies to the merged index alone: the file still adds to the "user" count, and
        // get() returns it when asked by id.
        fill(dirs.user(), {R"(index.json={"synced":9,"songs":{"5":{"t":"Qorvel Freestyle"}}})",
                           R"(5.json={"lyrics":"x","title":"Qorvel Freestyle"})"});
        const auto store = dirs.store();
        QCOMPARE(QString::fromUtf8(store->index_bytes()), QStringLiteral(R"({"count":0,"songs":{}})"));
        QCOMPARE(text(store->status()["user"]), QStringLiteral("1"));
        QCOMPARE(text(store->get(5)["lyrics"]), QStringLiteral("\"x\""));
    }

    void indexBytesSharedUntilTheIndexChanges()
    {
        Dirs dirs;
        fill(dirs.installed(), {R"(index.json={"songs":{"7":{"t":"A"}}})"});
        const auto store = dirs.store();
        // Keeping this copy holds the first buffer alive, so a rebuilt result would have to sit in
        // another buffer and isSharedWith would tell them apart.
        const QByteArray first = store->index_bytes();
        QVERIFY(store->index_bytes().isSharedWith(first)); // handed over, not rebuilt

        // The user folder did not exist when the store was made, so the store has to notice an
        // index that appears later.
        QVERIFY(QDir().mkpath(dirs.user()));
        QCOMPARE(lyrics::write_index(dirs.user(), lyrics::index_object(1, json(R"({"8":{"t":"B"}})"))),
                 QString());
        const QByteArray second = store->index_bytes();
        QCOMPARE(second, QByteArray(R"({"count":2,"songs":{"7":{"t":"A"},"8":{"t":"B"}}})"));
        QVERIFY(store->index_bytes().isSharedWith(second));

        // A removed file is a change too: song 7 came from the installed index and must go, while
        // song 8 stays.
        QVERIFY(QFile::remove(QDir(dirs.installed()).filePath("index.json")));
        QCOMPARE(store->index_bytes(), QByteArray(R"({"count":1,"songs":{"8":{"t":"B"}}})"));
    }

    void readersDuringSyncSeeTheFinalIndex()
    {
        // The sync rewrites the user index on a pool thread while the page and status reports read.
        Dirs dirs;
        QVERIFY(QDir().mkpath(dirs.user()));
        const auto store = dirs.store();
        constexpr int WRITES = 200;
        // Atomic because the writer sets it while the other two threads poll it.
        std::atomic<bool> done = false;
        std::unique_ptr<QThread> writer(QThread::create([&] {
            Json songs = Json::object();
            for (int i = 1; i <= WRITES; ++i) {
                // The list grows by one song per round, so the index of round i has i songs and a
                // "synced" of i. The last write alone therefore decides both final checks.
                songs[std::to_string(i)] = Json{{"t", "song"}};
                lyrics::write_index(dirs.user(), lyrics::index_object(i, songs));
            }
            done = true;
        }));
        std::unique_ptr<QThread> statusReader(QThread::create([&] {
            while (!done)
                store->status();
        }));
        writer->start();
        statusReader->start();
        // Collected here and verified after both threads have ended, because a failing QVERIFY
        // inside the loop would leave the test while they still use its locals.
        bool alwaysJson = true;
        // The parse stands on the left of && so that it runs on every pass; the other way round,
        // reading would stop after the first bad result.
        while (!done)
            alwaysJson = jsonutil::parse(store->index_bytes()).has_value() && alwaysJson;
        QVERIFY(writer->wait());
        QVERIFY(statusReader->wait());
        QVERIFY(alwaysJson);

        // With the writer finished, the store must show the last index and not a merged copy kept
        // from an earlier round.
        const auto merged = jsonutil::parse(store->index_bytes());
        QVERIFY(merged);
        QCOMPARE(text((*merged)["count"]), QString::number(WRITES));
        QCOMPARE(text(store->status()["synced"]), QString::number(WRITES));
    }
};

// Runs with a QCoreApplication, as nothing here needs a display. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLyricsStore)
#include "tst_lyrics_store.moc"
