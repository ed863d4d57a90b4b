/*
 * Checks Library through its public calls and through the library.json it leaves on disk. A test
 * typically builds its own Fixture, seeds the file, opens a Library on it, changes something and
 * compares both the live document and the file parsed anew. Tests with a table take their rows
 * from the function of the same name ending in _data. Expected warnings are registered before the
 * call that emits them. To learn whether a call saved, a test deletes the file first and looks
 * whether it comes back.
 */
#include "json_compare.h"
#include "library.h"
#include "memory_credential_store.h"
#include "test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

const QString MUSIC_DIR = QStringLiteral("/music/sonvey player");

// Wall-clock seconds since the epoch with a fraction, the same scale as the time stamps in the
// document, so tests can bracket a stamp between two readings.
double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The text must be valid JSON, because the parse result is dereferenced unchecked. It is meant for
// literals and expected values; onDisk() handles content that may not parse.
Json json(const char* text)
{
    return *jsonutil::parse(std::string_view(text));
}

// One library folder with an in-memory credential store.
struct Fixture
{
    // Deleted with its content when the fixture goes, so tests never see each other's files.
    QTemporaryDir dir;
    // Shared by every library opened from this fixture, so one that is opened later finds the
    // secrets an earlier one stored.
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();

    QString file() const { return dir.filePath("library.json"); }
    bool exists() const { return QFileInfo::exists(file()); }
    // A QVERIFY that fails here returns from this helper only; the test is marked as failed but
    // runs on.
    void write(const Json& document) const { QVERIFY(writeFile(file(), jsonutil::toBytes(document.dump()))); }
    // Reads the file anew on each call. A missing or broken file gives a null value, which does
    // not match any real document it is compared with.
    Json onDisk() const
    {
        const auto parsed = jsonutil::parse(readFile(file()));
        return parsed ? *parsed : Json();
    }
    // Can be called repeatedly on the same folder, which is how tests imitate a restart of the
    // program.
    std::unique_ptr<Library> open() const
    {
        return std::make_unique<Library>(file(), make_default_settings(MUSIC_DIR), store);
    }
};

Json songsOf(const Json& playlist)
{
    return playlist.at("songs");
}

// Looks for an equal element wherever it stands, for checks where the order of the list does not
// matter.
bool holds(const Json& list, const Json& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

class TestLibrary : public QObject
{
    Q_OBJECT

    QTemporaryDir profile;

private slots:
    void initTestCase()
    {
        // The music folders hang off USERPROFILE; keep them in a scratch folder.
        QVERIFY(profile.isValid());
        // Runs once before the tests. oldMusicFolderAdoption points the variable elsewhere for a
        // while and then sets it back to this folder.
        qputenv("USERPROFILE", profile.path().toUtf8());
    }

    void missingFileGivesDefaultsAndNoFile()
    {
        Fixture f;
        const auto library = f.open();
        QCOMPARE_JSON(library->settings(), make_default_settings(MUSIC_DIR));
        for (const char* key : {"likes", "playlists", "history"})
            QCOMPARE_JSON(library->document().at(key), Json::array());
        for (const char* key : {"likedAt", "playCounts", "downloads"})
            QCOMPARE_JSON(library->document().at(key), Json::object());
        // Loading defaults does not count as a change, so merely opening a library must not create
        // the file.
        QVERIFY(!f.exists());
    }

    void defaultSettings()
    {
        const Json defaults = make_default_settings(MUSIC_DIR);
        QCOMPARE_JSON(defaults.at("downloadDir"), Json(QDir::toNativeSeparators(MUSIC_DIR).toStdString()));
        QCOMPARE_JSON(defaults.at("discordClientId"), Json(SONVEY_DISCORD_CLIENT_ID));
        QCOMPARE_JSON(defaults.at("volume"), Json(0.8));
        QCOMPARE_JSON(defaults.at("windowGeometry"), Json(nullptr));
        // A setting added to or taken from the defaults breaks this count, which has to be changed
        // along with them.
        QCOMPARE(defaults.size(), std::size_t(21));
        // Fixed once for the run.
        QCOMPARE(&DEFAULT_SETTINGS(), &DEFAULT_SETTINGS());
    }

    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("likesKept");

        QTest::newRow("only an opening brace") << QByteArray("{") << "[]";
        QTest::newRow("not JSON") << QByteArray("likes: 1, 2") << "[]";
        QTest::newRow("empty file") << QByteArray() << "[]";
        QTest::newRow("top level is an array") << QByteArray(R"([{"likes":[1]}])") << "[]";
        // The order of the members matters here. likes comes before the bad settings and survives
        // as [4], while history comes after it and falls back to an empty list.
        QTest::newRow("settings is a number, members before it kept")
            << QByteArray(R"({"likes":[4],"settings":5,"history":[{"id":1,"at":1.0}]})") << "[4]";
        QTest::newRow("settings is a list") << QByteArray(R"({"settings":[{"volume":0.1}]})") << "[]";
        // A hand-edited file nested without end would exhaust the stack of every reader after it.
        QTest::newRow("nested deeper than 64 levels")
            << QByteArray(R"({"likes":[1],"extra":)") + QByteArray(65, '[') + QByteArray(65, ']') + "}"
            << "[]";
        // These brackets are never closed either, yet the warning about depth is expected, so the
        // limit has to be noticed before the missing end is.
        QTest::newRow("nested 100000 levels") << QByteArray(100000, '[') << "[]";
    }

    void unreadableFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, likesKept);
        Fixture f;
        QVERIFY(writeFile(f.file(), content));

        // The two readings around the load bracket the number in the set-aside file's name, which
        // shows that it is the time in whole seconds.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // The row's name decides which warning is expected, so rows about depth must keep a name
        // that starts with "nested".
        const bool tooDeep = QByteArray(QTest::currentDataTag()).startsWith("nested");
        // QTest also fails a test when a message announced this way never arrives, so this demands
        // the warning as well as silencing it.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(tooDeep ? "^library load failed: .+ is nested deeper than 64 levels$"
                                       : "^library load failed: .+"));
        const auto library = f.open();
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        QVERIFY(!f.exists());
        const QStringList aside = QDir(f.dir.path()).entryList({"library.corrupt-*.json"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const auto match = QRegularExpression("^library\\.corrupt-(\\d+)\\.json$").match(aside.first());
        QVERIFY(match.hasMatch());
        QVERIFY(match.captured(1).toLongLong() >= before && match.captured(1).toLongLong() <= after);
        // The damaged content must survive byte for byte, so that a user can still repair it by
        // hand.
        QCOMPARE(readFile(f.dir.filePath(aside.first())), content);

        QCOMPARE_JSON(library->settings(), make_default_settings(MUSIC_DIR));
        QCOMPARE_JSON(library->document().at("likes"), json(likesKept.toUtf8().constData()));
        QCOMPARE_JSON(library->document().at("history"), Json::array());

        // The next change writes a fresh file; the set-aside one stays as it was.
        library->set_liked(9, true);
        QCOMPARE_JSON(f.onDisk().at("likes").back(), Json(9));
        QCOMPARE(readFile(f.dir.filePath(aside.first())), content);
    }

    void mergeKeepsDefaultsAndUnknownMembers()
    {
        Fixture f;
        f.write(json(R"({"extra":{"a":[1]},"settings":{"volume":0.3,"gpuOff":true},"likes":[2]})"));
        const auto library = f.open();

        // Built from the full defaults with two values changed, for example volume from 0.8 to
        // 0.3, so every setting the file does not name must still hold its default.
        Json expected = make_default_settings(MUSIC_DIR);
        expected["volume"] = 0.3;
        expected["gpuOff"] = true;
        QCOMPARE_JSON(library->settings(), expected);
        QCOMPARE_JSON(library->document().at("likes"), json("[2]"));
        QCOMPARE_JSON(library->document().at("playlists"), Json::array());

        // A play forces a save. Only then does the file show that the unknown member "extra" was
        // carried along rather than lost on the first write.
        library->record_play(2);
        const Json disk = f.onDisk();
        QCOMPARE_JSON(disk.at("extra"), json(R"({"a":[1]})"));
        QCOMPARE_JSON(disk.at("settings"), expected);
    }

    void emptySettingsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        // These empty values all count as having no settings. That sets them apart from 5 or a
        // filled list, which unreadableFileIsSetAside treats as damage.
        for (const char* value : {"null", "{}", "\"\"", "false", "0", "[]"})
            QTest::newRow(value) << QByteArray(R"({"likes":[1],"settings":)") + value + "}";
    }

    void emptySettingsChangeNothing()
    {
        QFETCH(QByteArray, content);
        Fixture f;
        QVERIFY(writeFile(f.file(), content));
        const auto library = f.open();
        QCOMPARE_JSON(library->settings(), make_default_settings(MUSIC_DIR));
        QCOMPARE_JSON(library->document().at("likes"), json("[1]"));
        // The file is still in its place, so it was not set aside.
        QVERIFY(f.exists());
    }

    // A hand-edited file may put anything under a known member; the operations must still work.
    void membersOfTheWrongTypeStartAfresh()
    {
        Fixture f;
        f.write(json(R"({"likes":"oops","likedAt":null,"history":{},"playCounts":[1],"playlists":7})"));
        const auto library = f.open();
        // Between them the three calls touch all five damaged members: liking uses likes and
        // likedAt, a play uses history and playCounts, and the last one uses playlists.
        library->set_liked(3, true);
        library->record_play(3);
        library->create_playlist("p");
        const Json disk = f.onDisk();
        QCOMPARE_JSON(disk.at("likes"), json("[3]"));
        QCOMPARE(disk.at("history").size(), std::size_t(1));
        QCOMPARE_JSON(disk.at("playCounts"), json(R"({"3":1})"));
        QCOMPARE(disk.at("playlists").size(), std::size_t(1));
    }

    // Each row: the file, the member it damages, that member after the load, the warnings in order.
    void wrongTypedMembersAreMended_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("warnings");

        // When a whole member has the wrong type there is one warning and the default takes its
        // place; the rows with bad entries further down lose just those entries.
        QTest::newRow("playlists an object")
            << QByteArray(R"({"likes":[1],"playlists":{"a":1}})") << "playlists"
            << "[]" << QStringList{"playlists is not a list; the default is kept"};
        QTest::newRow("likedAt null") << QByteArray(R"({"likedAt":null,"likes":[1]})") << "likedAt"
                                      << "{}" << QStringList{"likedAt is not an object; the default is kept"};
        QTest::newRow("history text") << QByteArray(R"({"history":"x","likes":[1]})") << "history"
                                      << "[]" << QStringList{"history is not a list; the default is kept"};
        // Negative ids are valid, so 1 and -4 stay. The last number is 2^64 - 1, too large for a
        // signed 64-bit integer. The warnings use positions in the original list: null is reported
        // as [4], though it would stand at 2 once the two bad entries before it were gone.
        QTest::newRow("likes not song ids")
            << QByteArray(R"({"likes":[1,"2",3.5,-4,null,18446744073709551615]})") << "likes"
            << "[1,-4]"
            << QStringList{"dropped likes[1]: not a song id", "dropped likes[2]: not a song id",
                           "dropped likes[4]: not a song id", "dropped likes[5]: not a song id"};
        QTest::newRow("playlists of numbers")
            << QByteArray(R"({"playlists":[1,2]})") << "playlists"
            << "[]"
            << QStringList{"dropped playlists[0]: not a playlist", "dropped playlists[1]: not a playlist"};
        // A bad song costs the first playlist only that song, and its lack of "updated" is
        // accepted. The others are dropped whole: a numeric id, no songs, songs that are an
        // object, and an "updated" that is text.
        QTest::newRow("playlist songs and members")
            << QByteArray(
                   R"({"playlists":[{"id":"a1","name":"p","songs":[1,"x",2],"created":1.5},)"
                   R"({"id":5,"name":"q","songs":[]},{"id":"b","name":"r"},)"
                   R"({"id":"c","name":"s","songs":{}},{"id":"d","name":"t","songs":[],"updated":"now"}]})")
            << "playlists"
            << R"([{"id":"a1","name":"p","songs":[1,2],"created":1.5}])"
            << QStringList{"dropped playlists[0].songs[1]: not a song id",
                           "dropped playlists[1]: not a playlist", "dropped playlists[2]: not a playlist",
                           "dropped playlists[3]: not a playlist", "dropped playlists[4]: not a playlist"};
        // Any number is accepted as a count, even 2.5. The last bad key contains a quotation mark,
        // which shows that the warning prints keys with JSON escapes.
        QTest::newRow("play counts not numbers")
            << QByteArray("{\"playCounts\":{\"1\":3,\"2\":\"many\",\"3\":null,\"4\\\"\":[1],\"5\":2.5}}")
            << "playCounts"
            << R"({"1":3,"5":2.5})"
            << QStringList{R"(dropped playCounts["2"]: not a number)",
                           R"(dropped playCounts["3"]: not a number)",
                           "dropped playCounts[\"4\\\"\"]: not a number"};
        QTest::newRow("likedAt text")
            << QByteArray(R"({"likedAt":{"1":"today","2":1.5}})") << "likedAt"
            << R"({"2":1.5})" << QStringList{R"(dropped likedAt["1"]: not a number)"};
        // A play needs a whole number as id and a number as time. The four bad entries have a text
        // id, no id, no object at all and a null time.
        QTest::newRow("history entries")
            << QByteArray(
                   R"({"history":[{"id":1,"at":5.5},{"id":"1","at":1},{"at":2.0},7,{"id":2,"at":null}]})")
            << "history"
            << R"([{"id":1,"at":5.5}])"
            << QStringList{"dropped history[1]: not a play", "dropped history[2]: not a play",
                           "dropped history[3]: not a play", "dropped history[4]: not a play"};
        // A null title is accepted. Dropped are an entry without a path, one that is plain text
        // and one whose size is text.
        QTest::newRow("download entries")
            << QByteArray(
                   R"({"downloads":{"4":{"path":"/m/a.mp3","title":null,"author":"x","size":10,"at":1.5},)"
                   R"("5":{"title":"no path"},"6":"x","7":{"path":"/m/b.mp3","size":"big"}}})")
            << "downloads"
            << R"({"4":{"path":"/m/a.mp3","title":null,"author":"x","size":10,"at":1.5}})"
            << QStringList{R"(dropped downloads["5"]: not a download entry)",
                           R"(dropped downloads["6"]: not a download entry)",
                           R"(dropped downloads["7"]: not a download entry)"};

        // Thousands of bad entries name the first twenty and count the rest.
        QByteArray counts = R"({"playCounts":{"0":1)";
        QStringList named;
        // Entries 1 to 20 get a warning each, and 21 to 25 are summed up as "5 more". The valid
        // entry "0" is not counted.
        for (int i = 1; i <= 25; ++i) {
            counts += ",\"" + QByteArray::number(i) + "\":\"x\"";
            if (i <= 20) named << QStringLiteral(R"(dropped playCounts["%1"]: not a number)").arg(i);
        }
        named << "dropped 5 more from playCounts";
        QTest::newRow("many bad play counts") << counts + "}}"
                                              << "playCounts"
                                              << R"({"0":1})" << named;
    }

    void wrongTypedMembersAreMended()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, member);
        QFETCH(QString, expected);
        QFETCH(QStringList, warnings);
        Fixture f;
        QVERIFY(writeFile(f.file(), content));

        for (const QString& warning : warnings)
            QTest::ignoreMessage(QtWarningMsg, qPrintable("library load: " + warning));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^library load: the file as it was is kept as .+"
                                                "library\\.corrupt-\\d+\\.json$"));
        // Any warning that mentions the library and was not announced above fails the test, so the
        // listed warnings are exactly the ones allowed.
        QTest::failOnWarning(QRegularExpression("library"));
        auto library = f.open();

        const Json expectedJson = json(expected.toUtf8().constData());
        QCOMPARE_JSON(library->document().at(member.toStdString()), expectedJson);
        QCOMPARE_JSON(library->settings(), make_default_settings(MUSIC_DIR));
        // The members around the damaged one load as they are.
        if (member != "likes")
            QCOMPARE_JSON(library->document().at("likes"),
                          json(content.contains("\"likes\":[1]") ? "[1]" : "[]"));

        // The original is kept aside as it was; library.json holds the mended document at once.
        const QStringList aside = QDir(f.dir.path()).entryList({"library.corrupt-*.json"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(f.dir.filePath(aside.first())), content);
        QCOMPARE_JSON(f.onDisk().at(member.toStdString()), expectedJson);

        // Mended once: the next start finds nothing to mend and leaves the file alone.
        library.reset();
        // Read after the first library is destroyed, so that anything it might still write on the
        // way out is already in the bytes compared with the second start.
        const QByteArray mended = readFile(f.file());
        library = f.open();
        QCOMPARE_JSON(library->document().at(member.toStdString()), expectedJson);
        QCOMPARE(readFile(f.file()), mended);
        QCOMPARE(QDir(f.dir.path()).entryList({"library.corrupt-*.json"}, QDir::Files), aside);
    }

    // The checks must not touch a valid file: it loads and saves byte for byte as it was.
    void validFileRoundTrips()
    {
        Fixture f;
        {
            // This library lives only in the inner block, so it is gone before its file is edited
            // below.
            const auto library = f.open();
            library->set_liked(5, true);
            library->set_liked(-2, true);
            library->create_playlist(QStringLiteral("Café ✓"), {5, -2, 9});
            library->create_playlist(QStringLiteral("empty"));
            library->record_play(5);
            library->record_play(-2);
            library->set_download(
                5, Json{{"path", "/m/ü.mp3"}, {"title", nullptr}, {"author", "a"}, {"size", 3}, {"at", 1.5}});
            library->set_setting("windowGeometry", json("[1,2,3,4]"));
            library->set_setting("gpuOff", true);
        }
        // An unknown member is added and the document is laid out with the same indentation a save
        // uses, so any difference later comes from loading or saving and not from formatting.
        Json document = f.onDisk();
        document["extra"] = json(R"({"b":[1,"x"],"a":null})");
        const QByteArray bytes = jsonutil::toBytes(jsonutil::indented(document));
        QVERIFY(writeFile(f.file(), bytes));

        QTest::failOnWarning(QRegularExpression("library"));
        const auto library = f.open();
        // A valid file need not be written on load, so the save is forced here; otherwise the
        // comparison would only look at the test's own bytes.
        library->save();
        QCOMPARE(readFile(f.file()), bytes);
        QVERIFY(QDir(f.dir.path()).entryList({"library.corrupt-*.json"}, QDir::Files).isEmpty());
    }

    void fileFormat()
    {
        Fixture f;
        const auto library = f.open();
        library->create_playlist(QStringLiteral("Café ✓"));
        const QByteArray bytes = readFile(f.file());
        QVERIFY(bytes.startsWith("{\n \"likes\": [],\n \"likedAt\": {},"));
        QVERIFY(bytes.contains("\"name\": \"Café ✓\""));
        // A save goes through library.tmp, which must be gone once the save has succeeded.
        QVERIFY(!QFileInfo::exists(f.dir.filePath("library.tmp")));
    }

    void setLikedSavesEvenWithoutChange()
    {
        Fixture f;
        const auto library = f.open();
        const double before = nowSeconds();
        library->set_liked(5, true);
        library->set_liked(-2, true);
        QCOMPARE_JSON(f.onDisk().at("likes"), json("[5,-2]"));
        // The stamps are kept under the song id as text, here "5".
        const double at = library->document().at("likedAt").at("5").get<double>();
        QVERIFY(at >= before && at <= nowSeconds());

        // With the file gone, it can only come back if the next call saves, even though that call
        // changes nothing.
        QFile::remove(f.file());
        library->set_liked(5, true); // already liked: same document, saved again
        QCOMPARE_JSON(f.onDisk().at("likes"), json("[5,-2]"));
        // Liking a song again must not move the time at which it was first liked.
        QCOMPARE_JSON(f.onDisk().at("likedAt").at("5"), Json(at));

        library->set_liked(5, false);
        QCOMPARE_JSON(f.onDisk().at("likes"), json("[-2]"));
        // Removing a like removes its time stamp too, so likes and likedAt stay in step.
        QVERIFY(!f.onDisk().at("likedAt").contains("5"));

        QFile::remove(f.file());
        library->set_liked(5, false); // not liked: still saved
        QCOMPARE_JSON(f.onDisk().at("likes"), json("[-2]"));
    }

    void recordPlayKeepsTheLast500()
    {
        Fixture f;
        Json history = Json::array();
        for (int id = 1; id <= 500; ++id)
            history.push_back({{"id", id}, {"at", 1000.0 + id}});
        // The history starts full with ids 1 to 500. Two more plays make 502, so ids 1 and 2 fall
        // off the front: id 3 comes first, the play of 7 is at index 498 and that of 9 at 499.
        f.write({{"history", history}, {"playCounts", {{"7", 3}}}});
        const auto library = f.open();

        library->record_play(7);
        library->record_play(9);
        const Json disk = f.onDisk();
        QCOMPARE(disk.at("history").size(), std::size_t(500));
        QCOMPARE_JSON(disk.at("history").front().at("id"), Json(3));
        QCOMPARE_JSON(disk.at("history")[498].at("id"), Json(7));
        QCOMPARE_JSON(disk.at("history").back().at("id"), Json(9));
        QVERIFY(disk.at("history").back().at("at").is_number_float());
        // The counts are kept apart from the history and not recomputed from it. Song 7 goes from
        // 3 to 4, song 9 starts at 1, and the other songs in the history still have no count.
        QCOMPARE_JSON(disk.at("playCounts"), json(R"({"7":4,"9":1})"));
    }

    void createPlaylist_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::vector<SongId>>("ids");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedSongs");

        // Trimming leaves nothing of the two spaces, so the fallback name is used.
        QTest::newRow("blank name, repeats") << "  " << std::vector<SongId>{3, 3, 5} << "New Playlist"
                                             << "[3,5]";
        QTest::newRow("trimmed name, no ids") << "\t Road trip \n"
                                              << std::vector<SongId>{} << "Road trip"
                                              << "[]";
        // Repeats go, and the rest keeps the order of first appearance: 9, -1, 9, 4, -1 becomes 9,
        // -1, 4.
        QTest::newRow("first occurrence kept") << "x" << std::vector<SongId>{9, -1, 9, 4, -1} << "x"
                                               << "[9,-1,4]";
    }

    void createPlaylist()
    {
        QFETCH(QString, name);
        QFETCH(std::vector<SongId>, ids);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedSongs);
        Fixture f;
        const auto library = f.open();
        // An earlier playlist is needed to show that the new one goes to the end of the list and
        // gets a different id.
        library->create_playlist("first");

        const double before = nowSeconds();
        const Json playlist = library->create_playlist(name, ids);
        QCOMPARE_JSON(playlist.at("name"), Json(expectedName.toStdString()));
        QCOMPARE_JSON(songsOf(playlist), json(expectedSongs.toUtf8().constData()));
        QVERIFY(
            QRegularExpression("^[0-9a-f]{12}$").match(jsonutil::toQString(playlist.at("id"))).hasMatch());
        QVERIFY(playlist.at("created").get<double>() >= before);
        QCOMPARE_JSON(playlist.at("updated"), playlist.at("created"));

        const Json disk = f.onDisk().at("playlists");
        QCOMPARE(disk.size(), std::size_t(2));
        QCOMPARE_JSON(disk.back(), playlist);
        QVERIFY(disk.front().at("id") != playlist.at("id"));
    }

    void updatePlaylistSetsUpdated()
    {
        Fixture f;
        const auto library = f.open();
        const Json created = library->create_playlist("Mix", {1, 2});
        const std::string id = created.at("id");
        QFile::remove(f.file());

        // An update without any changes still counts as one: it renews "updated" and saves, which
        // the file deleted just before proves by coming back.
        const auto updated = library->update_playlist(id, {});
        QVERIFY(updated);
        // Equality is allowed because both calls may read the same clock value.
        QVERIFY(updated->at("updated").get<double>() >= created.at("updated").get<double>());
        QCOMPARE_JSON(updated->at("created"), created.at("created"));
        QCOMPARE_JSON(f.onDisk().at("playlists").front(), *updated);

        QFile::remove(f.file());
        // An unknown id gives no playlist and, unlike a deletion without a match, does not save.
        QVERIFY(!library->update_playlist("000000000000", {}));
        QVERIFY(!f.exists());
    }

    void deletePlaylistRemovesEveryMatch()
    {
        Fixture f;
        // Two playlists share an id, and one call has to remove both, leaving only "b".
        f.write(json(R"({"playlists":[{"id":"aaaaaaaaaaaa","name":"a","songs":[]},
                                       {"id":"bbbbbbbbbbbb","name":"b","songs":[]},
                                       {"id":"aaaaaaaaaaaa","name":"c","songs":[]}]})"));
        const auto library = f.open();
        QVERIFY(library->delete_playlist("aaaaaaaaaaaa"));
        QCOMPARE(f.onDisk().at("playlists").size(), std::size_t(1));
        QCOMPARE_JSON(f.onDisk().at("playlists").front().at("name"), Json("b"));

        QFile::remove(f.file());
        // A deletion that finds nothing answers false but saves all the same, so the file comes
        // back.
        QVERIFY(!library->delete_playlist("aaaaaaaaaaaa"));
        QVERIFY(f.exists());
    }

    void downloads()
    {
        Fixture f;
        const QString kept = f.dir.filePath("kept.mp3");
        QVERIFY(writeFile(kept, "id3"));
        const auto library = f.open();

        const Json entry = {
            {"path", kept.toStdString()}, {"title", "t"}, {"author", nullptr}, {"size", 3}, {"at", 1.5}};
        library->set_download(1, entry);
        // No such file is ever created. Together with the entry that has no path at all, it gives
        // prune_downloads() something to remove.
        library->set_download(2, Json{{"path", f.dir.filePath("gone.mp3").toStdString()}});
        library->set_download(3, Json{{"title", "no path"}});
        library->set_download(4, entry);
        // Passing no entry removes the one stored under that id, so three of the four remain.
        library->set_download(4, std::nullopt);
        QCOMPARE(f.onDisk().at("downloads").size(), std::size_t(3));
        QCOMPARE_JSON(f.onDisk().at("downloads").at("1"), entry);

        // Only the first entry names a file that exists, so it is the only one left.
        library->prune_downloads();
        QCOMPARE_JSON(f.onDisk().at("downloads"), Json({{"1", entry}}));

        QFile::remove(f.file());
        library->prune_downloads(); // nothing gone: nothing saved
        QVERIFY(!f.exists());
    }

    void settingsAreLive()
    {
        Fixture f;
        const auto library = f.open();
        // The reference is taken before the changes and must show them afterwards, so settings()
        // hands out the live object and set_setting must not replace it with another.
        const Json& settings = library->settings();
        library->set_setting("volume", 0.25);
        library->set_setting("localFolders", json(R"(["/a","/b"])"));
        library->set_setting("newKey", json(R"({"x":1})"));
        QCOMPARE_JSON(settings.at("volume"), Json(0.25));
        QCOMPARE_JSON(settings.at("newKey"), json(R"({"x":1})"));
        // Disk and memory agree in full only because no secret is set here; a secret would be
        // empty on disk.
        QCOMPARE_JSON(f.onDisk().at("settings"), settings);
    }

    void secretsLiveInTheStore()
    {
        Fixture f;
        // One secret waits in the store and the other stands in clear text in the file, so a
        // single load covers both ways in.
        f.store->entries.insert("lastfmSession", "session-from-store");
        f.write(json(R"({"settings":{"lastfmSecret":"clear-secret","lastfmUser":"bob"}})"));

        auto library = f.open();
        // The clear value wins, moves to the store and leaves the file at once.
        QCOMPARE(f.store->entries.value("lastfmSecret"), "clear-secret");
        QCOMPARE_JSON(library->settings().at("lastfmSecret"), Json("clear-secret"));
        QCOMPARE_JSON(library->settings().at("lastfmSession"), Json("session-from-store"));
        // The settings keep their keys with an empty text, in the file only; the live settings
        // still give the real values.
        QCOMPARE_JSON(f.onDisk().at("settings").at("lastfmSecret"), Json(""));
        QCOMPARE_JSON(f.onDisk().at("settings").at("lastfmSession"), Json(""));
        QVERIFY(!readFile(f.file()).contains("clear-secret"));

        library->set_setting("lastfmSession", "new-session");
        QCOMPARE(f.store->entries.value("lastfmSession"), "new-session");
        QCOMPARE_JSON(library->settings().at("lastfmSession"), Json("new-session"));
        QVERIFY(!readFile(f.file()).contains("new-session"));

        // Setting a secret to an empty text removes its entry from the store instead of storing an
        // empty one.
        library->set_setting("lastfmSecret", "");
        QVERIFY(!f.store->entries.contains("lastfmSecret"));

        // The file holds only empty texts for the secrets, so the session seen after this
        // reopening must have come from the store.
        library = f.open();
        QCOMPARE_JSON(library->settings().at("lastfmSession"), Json("new-session"));
        QCOMPARE_JSON(library->settings().at("lastfmSecret"), Json(""));
    }

    void unreachableStoreKeepsSecretsInMemory()
    {
        Fixture f;
        f.store->reachable = false;
        f.write(json(R"({"settings":{"lastfmSecret":"clear-secret"}})"));

        // Covers one warning from the load. It is used up by that, so the later write to the store
        // needs its own announcement.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^credential store unavailable"));
        const auto library = f.open();
        QCOMPARE_JSON(library->settings().at("lastfmSecret"), Json("clear-secret"));
        QCOMPARE_JSON(library->settings().at("lastfmSession"), Json(""));
        // The clear text leaves the file even though the store refused it, so from here on the
        // secret exists only in this library's memory.
        QCOMPARE_JSON(f.onDisk().at("settings").at("lastfmSecret"), Json(""));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^credential store unavailable"));
        library->set_setting("lastfmSession", "memory-only");
        QCOMPARE_JSON(library->settings().at("lastfmSession"), Json("memory-only"));
        QVERIFY(!readFile(f.file()).contains("memory-only"));
        QVERIFY(!readFile(f.file()).contains("clear-secret"));
    }

    void failedSaveKeepsChangeAndOldFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        // Root ignores permission bits, so every obstacle is one the file system itself refuses.
        QTest::newRow("library.tmp is a folder") << "tmp folder";
        QTest::newRow("library.json became a folder") << "target folder";
        QTest::newRow("data folder is a file") << "parent file";
    }

    void failedSaveKeepsChangeAndOldFile()
    {
        QFETCH(QString, obstacle);
        Fixture f;
        // In this case "blocked" is an ordinary file, so the folder that should hold library.json
        // cannot be created.
        const QString file = obstacle == "parent file" ? f.dir.filePath("blocked/library.json") : f.file();
        if (obstacle == "parent file")
            QVERIFY(writeFile(f.dir.filePath("blocked"), "not a folder"));
        else
            QVERIFY(writeFile(file, R"({"likes":[1]})"));
        // Opened before the first two obstacles are set up, so the load itself succeeds and only
        // the save meets them.
        Library library(file, make_default_settings(MUSIC_DIR), f.store);

        if (obstacle == "tmp folder") QVERIFY(QDir().mkdir(f.dir.filePath("library.tmp")));
        if (obstacle == "target folder") {
            QVERIFY(QFile::remove(file));
            // The folder gets something inside it, because a rename cannot put a file in place of
            // a folder that is not empty.
            QVERIFY(QDir().mkpath(file + "/inside"));
        }
        const QByteArray oldBytes = readFile(file);

        QStringList reports;
        // The callback gets the reason when a save fails and an empty string when saving works
        // again.
        library.set_save_report([&reports](const QString& failure) { reports << failure; });
        library.set_liked(2, true); // answers: the change waits in memory
        QCOMPARE(reports.size(), 1);
        QVERIFY2(!reports.first().isEmpty() && reports.first() == reports.first().toLower(),
                 qPrintable(reports.first()));
        QVERIFY(library.unsaved());
        QVERIFY(holds(library.document().at("likes"), 2));
        QCOMPARE(readFile(file), oldBytes);
        if (obstacle == "target folder") QVERIFY(QFileInfo(file + "/inside").isDir());
        // A failed save must clean up its temporary file. The first case is left out because
        // library.tmp is the obstacle itself there.
        if (obstacle != "tmp folder")
            QVERIFY(!QFileInfo::exists(QFileInfo(file).dir().filePath("library.tmp")));

        // With the obstacle gone, the next save carries the earlier change too.
        if (obstacle == "tmp folder") QVERIFY(QDir(f.dir.filePath("library.tmp")).removeRecursively());
        if (obstacle == "target folder") QVERIFY(QDir(file).removeRecursively());
        if (obstacle == "parent file")
            QVERIFY(QFile::remove(f.dir.filePath("blocked")) && QDir().mkdir(f.dir.filePath("blocked")));
        library.set_liked(3, true);
        // The successful save adds exactly one empty report after the single failure, which tells
        // the listener that the trouble is over.
        QCOMPARE(reports, (QStringList{reports.first(), QString()}));
        QVERIFY(!library.unsaved());
        QVERIFY(QFileInfo(file).isFile());
        const auto disk = jsonutil::parse(readFile(file));
        // Song 2 was liked while saving was impossible and song 3 afterwards; one successful save
        // has to bring both to disk.
        QVERIFY(disk && holds(disk->at("likes"), 2) && holds(disk->at("likes"), 3));
    }

    void oldMusicFolderAdoption_data()
    {
        QTest::addColumn<QString>("downloadDir"); // "old" stands for the old music folder
        QTest::addColumn<bool>("oldExists");
        QTest::addColumn<bool>("oldHasFiles");
        QTest::addColumn<bool>("defaultExists");
        QTest::addColumn<bool>("adopted");

        // The old folder is adopted when the download setting names it in any spelling, it exists,
        // and either there is no default folder or the old one is empty. The first three rows vary
        // the spelling and the later ones the folders.
        QTest::newRow("trailing backslash, no default folder") << "old\\" << true << true << false << true;
        QTest::newRow("trailing slashes") << "old//" << true << true << false << true;
        QTest::newRow("other letter case") << "OLD" << true << true << false << true;
        QTest::newRow("old folder empty, default present") << "old" << true << false << true << true;
        // Both folders exist and the old one has files, so nothing is merged and the user's
        // setting stays.
        QTest::newRow("old folder in use, default present") << "old" << true << true << true << false;
        QTest::newRow("old folder missing") << "old" << false << false << false << false;
        QTest::newRow("download folder elsewhere") << "elsewhere" << true << true << false << false;
    }

    void oldMusicFolderAdoption()
    {
        QFETCH(QString, downloadDir);
        QFETCH(bool, oldExists);
        QFETCH(bool, oldHasFiles);
        QFETCH(bool, defaultExists);
        QFETCH(bool, adopted);

        QTemporaryDir home;
        // Both music folders are derived from this variable, so it must be set before their paths
        // are asked for and before the library loads.
        qputenv("USERPROFILE", home.path().toUtf8());
        const QString oldDir = QDir::toNativeSeparators(paths::old_music_dir());
        const QString newDir = QDir::toNativeSeparators(paths::default_music_dir());
        QVERIFY(QDir().mkpath(home.filePath("Music")));
        if (oldExists) QVERIFY(QDir().mkpath(oldDir));
        if (oldHasFiles) QVERIFY(writeFile(oldDir + "/a.mp3", "a"));
        if (defaultExists) QVERIFY(QDir().mkpath(newDir));

        QString stored = downloadDir;
        // Puts real paths in place of the row's words but keeps what follows them, so "old//"
        // becomes the old folder with two slashes at its end.
        stored.replace("old", oldDir)
            .replace("OLD", oldDir.toUpper())
            .replace("elsewhere", home.filePath("Other"));
        // Four paths test the matching: directly in the old folder, in a subfolder with the old
        // folder's path in capitals, in a sibling whose name merely begins the same, and somewhere
        // else entirely.
        const Json downloads = {
            {"1", {{"path", (oldDir + "/a.mp3").toStdString()}, {"size", 1}}},
            {"2", {{"path", (oldDir.toUpper() + "/sub/b.mp3").toStdString()}}},
            {"3", {{"path", (oldDir + " 2/c.mp3").toStdString()}}},
            {"4", {{"path", "/elsewhere/d.mp3"}}},
        };
        Fixture f;
        f.write({{"downloads", downloads}, {"settings", {{"downloadDir", stored.toStdString()}}}});
        const auto library = f.open();
        // The adoption is done by the time the library is open, so the variable can go back to the
        // shared scratch folder for the tests that follow.
        qputenv("USERPROFILE", profile.path().toUtf8());

        const Json& settings = library->settings();
        const Json& paths = library->document().at("downloads");
        if (adopted) {
            QCOMPARE_JSON(settings.at("downloadDir"), Json(newDir.toStdString()));
            QCOMPARE_JSON(paths.at("1").at("path"), Json((newDir + "/a.mp3").toStdString()));
            QCOMPARE_JSON(paths.at("1").at("size"), Json(1));
            // The folder part is matched regardless of case and replaced, while the rest,
            // "/sub/b.mp3", is kept.
            QCOMPARE_JSON(paths.at("2").at("path"), Json((newDir + "/sub/b.mp3").toStdString()));
            // Nothing has been changed through the library yet, so the adoption must have saved
            // its result by itself during the load.
            QCOMPARE_JSON(f.onDisk().at("settings").at("downloadDir"), settings.at("downloadDir"));
            QCOMPARE_JSON(f.onDisk().at("downloads"), paths);
        } else {
            QCOMPARE_JSON(settings.at("downloadDir"), Json(stored.toStdString()));
            QCOMPARE_JSON(paths, downloads);
        }
        // A sibling folder that only shares the name's beginning keeps its paths.
        QCOMPARE_JSON(paths.at("3"), downloads.at("3"));
        QCOMPARE_JSON(paths.at("4"), downloads.at("4"));

        // Without a default folder the old one is moved there, files included, and disappears. If
        // the default folder exists, only the setting and the stored paths change and the empty
        // old folder stays.
        const bool moved = adopted && !defaultExists;
        QCOMPARE(QFileInfo::exists(newDir + "/a.mp3"), moved);
        QCOMPARE(QFileInfo::exists(oldDir), oldExists && !moved);
    }
};

QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"
