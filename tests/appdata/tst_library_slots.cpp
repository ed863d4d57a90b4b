/*
 * Runs the playlist functions of library_slots, which take and return JSON text, against a real
 * Library saved in a temporary folder. Tests compare the returned text with the library's document
 * in memory and, for updates, with the file on disk. Deleting that file just before a call shows
 * whether the call saved: the file comes back after an accepted change and stays away after a
 * refused one. Bad id lists are treated differently by the two calls: creating falls back to no
 * songs, while updating refuses the whole change.
 */
#include "json_compare.h"
#include "library_slots.h"
#include "memory_credential_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The parse result is dereferenced unchecked, so the text given here has to be valid JSON.
Json json(const QString& text)
{
    return *jsonutil::parse(text.toUtf8());
}

// Member order matters: the folder must exist before the library is built on a path inside it, and
// it is removed only after the library is gone.
struct Fixture
{
    QTemporaryDir dir;
    Library library{dir.filePath("library.json"), make_default_settings("/music"),
                    std::make_shared<MemoryCredentialStore>()};

    QString file() const { return dir.filePath("library.json"); }
    // Reads the file anew on each call; a file that cannot be opened gives empty bytes.
    QByteArray onDisk() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

// Qt Test runs each private slot with a fresh Fixture made inside it. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row.
class TestLibrarySlots : public QObject
{
    Q_OBJECT

private slots:
    void playlistIds_data()
    {
        QTest::addColumn<QString>("idsJson");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty text") << ""
                                    << "[]";
        // Parsing keeps repeats; dropping them is left to the operation, as createPlaylist() below
        // shows with the same input.
        QTest::newRow("repeats reach the operation") << "[3, 3, 5]"
                                                     << "[3,3,5]";
        // Fractions are cut towards zero, so -3.5 becomes -3 and not -4, and a text of digits
        // counts as its number.
        QTest::newRow("fractions cut, digit texts, negatives") << R"([1.9, "2", -3.5, "-4"])"
                                                               << "[1,2,-3,-4]";
        QTest::newRow("not JSON") << "[1, 2"
                                  << "[]";
        QTest::newRow("an object") << R"({"0": 1})"
                                   << "[]";
        QTest::newRow("a number") << "7"
                                  << "[]";
        // A bad element is not skipped: [1, null] gives an empty list, not [1].
        QTest::newRow("one null spoils all") << "[1, null]"
                                             << "[]";
        QTest::newRow("one word spoils all") << R"([1, "x"])"
                                             << "[]";
        QTest::newRow("booleans are not ids") << "[true]"
                                              << "[]";
        // 1e30 is a valid JSON number but far beyond a 64-bit integer, so it is rejected instead
        // of being converted.
        QTest::newRow("out of range") << "[1e30]"
                                      << "[]";
        QTest::newRow("nested list") << "[[1]]"
                                     << "[]";
    }

    void playlistIds()
    {
        QFETCH(QString, idsJson);
        QFETCH(QString, expected);
        const std::vector<SongId> parsed = library_slots::playlist_ids(idsJson);
        // Both sides are compared as JSON values, so spacing in the expected text plays no part.
        QCOMPARE_JSON(Json(parsed), json(expected));
    }

    void createPlaylist()
    {
        Fixture f;
        // A name of blanks falls back to the default name, and [3, 3, 5] keeps the first 3 only.
        const Json playlist = json(library_slots::createPlaylist(f.library, "  ", "[3, 3, 5]"));
        QCOMPARE_JSON(playlist.at("name"), Json("New Playlist"));
        QCOMPARE_JSON(playlist.at("songs"), json("[3,5]"));
        // The answer must equal the stored playlist, which is appended at the end of the list.
        QCOMPARE_JSON(playlist, f.library.document().at("playlists").back());

        // Unreadable ids do not stop the creation; the playlist just starts empty.
        const Json empty = json(library_slots::createPlaylist(f.library, "Mix", "not json"));
        QCOMPARE_JSON(empty.at("songs"), Json::array());
        QCOMPARE_JSON(empty.at("name"), Json("Mix"));
    }

    void updatePlaylist_data()
    {
        QTest::addColumn<QString>("changesJson");
        QTest::addColumn<QString>("expectedName"); // "" when the call is refused
        QTest::addColumn<QString>("expectedSongs");

        // The playlist starts as "Mix" with songs [1, 2, 3].
        QTest::newRow("empty text") << ""
                                    << "Mix"
                                    << "[1,2,3]";
        QTest::newRow("not JSON: no changes") << "{name: x"
                                              << "Mix"
                                              << "[1,2,3]";
        // In a raw string the backslash stays, so JSON itself decodes \t to a tab, and the trim
        // has to remove tabs as well as spaces.
        QTest::newRow("name trimmed") << R"({"name": "  Chill \t"})"
                                      << "Chill"
                                      << "[1,2,3]";
        QTest::newRow("blank name kept") << R"({"name": "   "})"
                                         << "Mix"
                                         << "[1,2,3]";
        // Null counts as if the key were absent, for songs as well as for the name.
        QTest::newRow("null name kept") << R"({"name": null, "songs": null})"
                                        << "Mix"
                                        << "[1,2,3]";
        // The ids become 5, 5, 6, 4 first and lose the repeat afterwards, so "5" counts as a
        // repeat of 5.
        QTest::newRow("songs replaced, repeats dropped") << R"({"songs": [5, "5", 6.7, 4]})"
                                                         << "Mix"
                                                         << "[5,6,4]";
        // Adding comes before removing: 7 is appended once, then taken out. The other way round
        // would leave [1,2,3,7].
        QTest::newRow("add once, then remove") << R"({"add": [7, 7], "remove": [7]})"
                                               << "Mix"
                                               << "[1,2,3]";
        QTest::newRow("add skips present") << R"({"add": [2, 4, 4]})"
                                           << "Mix"
                                           << "[1,2,3,4]";
        QTest::newRow("remove several") << R"({"remove": [3, 1, 99]})"
                                        << "Mix"
                                        << "[2]";
        // The order of keys in the text is ignored: songs gives [9,8], add gives [9,8,7], remove
        // gives [8,7].
        QTest::newRow("songs, add, remove in order") << R"({"remove": [9], "add": [7], "songs": [9, 8]})"
                                                     << "Mix"
                                                     << "[8,7]";
        // An empty object or text stands for no ids here, and unknown keys are ignored.
        QTest::newRow("empty add and remove of any kind") << R"({"add": {}, "remove": "", "other": 1})"
                                                          << "Mix"
                                                          << "[1,2,3]";
        // Valid JSON that is not an object is refused, unlike text that does not parse, which
        // counts as no changes.
        QTest::newRow("refused: a list") << "[1]"
                                         << ""
                                         << "";
        QTest::newRow("refused: a text") << R"("name")"
                                         << ""
                                         << "";
        // The valid name must not be applied when songs is bad: a change is taken whole or not at
        // all.
        QTest::newRow("refused: word in songs") << R"({"name": "X", "songs": ["a"]})"
                                                << ""
                                                << "";
        QTest::newRow("refused: null in add") << R"({"add": [4, null]})"
                                              << ""
                                              << "";
        QTest::newRow("refused: object in remove") << R"({"remove": [{}]})"
                                                   << ""
                                                   << "";
        QTest::newRow("refused: songs not a list") << R"({"songs": 5})"
                                                   << ""
                                                   << "";
    }

    void updatePlaylist()
    {
        QFETCH(QString, changesJson);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedSongs);
        Fixture f;
        const Json created = f.library.create_playlist("Mix", {1, 2, 3});
        const QString id = jsonutil::toQString(created.at("id"));
        // Creating the playlist wrote the file. With it gone, its presence after the update can
        // only come from that update.
        QVERIFY(QFile::remove(f.file()));

        const QString result = library_slots::updatePlaylist(f.library, id, changesJson);
        // An empty expected name marks a refused row: empty answer, playlist as created, nothing
        // written.
        if (expectedName.isEmpty()) {
            QCOMPARE(result, QString());
            QCOMPARE_JSON(f.library.document().at("playlists").front(), created);
            QVERIFY(!QFile::exists(f.file()));
            return;
        }
        const Json playlist = json(result);
        QCOMPARE_JSON(playlist.at("name"), Json(expectedName.toStdString()));
        QCOMPARE_JSON(playlist.at("songs"), json(expectedSongs));
        // Equality is allowed because both calls can fall within one clock tick.
        QVERIFY(playlist.at("updated").get<double>() >= created.at("updated").get<double>());
        // Rows without any change are saved too, since the file was deleted above.
        QCOMPARE_JSON(json(f.onDisk()).at("playlists").front(), playlist);
    }

    void unknownPlaylistIdIsNotSaved()
    {
        Fixture f;
        f.library.create_playlist("Mix");
        QVERIFY(QFile::remove(f.file()));
        QCOMPARE(library_slots::updatePlaylist(f.library, "ffffffffffff", R"({"name": "x"})"), QString());
        QVERIFY(!QFile::exists(f.file()));
    }

    // Lists this long must not go quadratic; the benchmark measures it, this checks the result.
    void hugeIdLists()
    {
        Fixture f;
        Json many = Json::array();
        // The ids 0 to 49,999 come twice, so half of the 100,000 entries must be dropped.
        for (SongId id = 0; id < 100'000; ++id)
            many.push_back(id % 50'000);
        const Json created =
            json(library_slots::createPlaylist(f.library, "big", jsonutil::toQString(many.dump())));
        QCOMPARE(created.at("songs").size(), std::size_t(50'000));
        QCOMPARE_JSON(created.at("songs").back(), Json(49'999));

        // Adding 50,000 to 149,999 makes 150,000 songs; removing the even ids from 0 to 99,998
        // takes 50,000 away. What remains starts at 1 and ends at 149,999.
        Json changes = {{"add", Json::array()}, {"remove", Json::array()}};
        for (SongId id = 0; id < 100'000; ++id) {
            changes["add"].push_back(50'000 + id);
            if (id % 2 == 0) changes["remove"].push_back(id);
        }
        const Json updated = json(library_slots::updatePlaylist(
            f.library, jsonutil::toQString(created.at("id")), jsonutil::toQString(changes.dump())));
        QCOMPARE(updated.at("songs").size(), std::size_t(100'000));
        QCOMPARE_JSON(updated.at("songs").front(), Json(1));
        QCOMPARE_JSON(updated.at("songs").back(), Json(149'999));
    }
};

// Nothing here needs a GUI, so a QCoreApplication is enough. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLibrarySlots)
#include "tst_library_slots.moc"
