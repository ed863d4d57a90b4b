// File names of downloads, the record of their ".part" files and the lyrics lines that go into the
// files: pure rules, row by row.

#include "download_names.h"
#include "part_record.h"
#include "song_tags.h"
#include "test_files.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Checks the rules row by row: Qt Test runs a slot such as safeName() once for each row that its
// partner safeName_data() adds, and QFETCH picks the row's values by column name, so the names in
// both must match. The other slots run once. The tests that touch the disk work in a QTemporaryDir
// of their own, so no row sees another's files.
class TestDownloadNames : public QObject
{
    Q_OBJECT

private slots:
    void safeName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reserved characters") << "AC/DC: live?"
                                             << "AC DC live";
        // Nine reserved characters plus CR, LF and tab stand between thirteen letters; each of the
        // twelve turns into one space.
        QTest::newRow("every reserved one") << "a\\b/c:d*e?f\"g<h>i|j\rk\nl\tm"
                                            << "a b c d e f g h i j k l m";
        QTest::newRow("a run is one space") << "a/:*?b"
                                            << "a b";
        // The slash becomes a space between two others, and the run of three then shrinks to one.
        QTest::newRow("spaces around a slash squeeze") << "AC / DC"
                                                       << "AC DC";
        // Stripping dots and spaces from the ends leaves nothing, so the fallback "song" is
        // expected, as for empty text.
        QTest::newRow("dots only") << ". . ..."
                                   << "song";
        QTest::newRow("empty") << ""
                               << "song";
        QTest::newRow("dots and spaces at the ends") << " ..Song.. "
                                                     << "Song";
        QTest::newRow("inner dots stay") << "Mr. Blue ... Sky"
                                         << "Mr. Blue ... Sky";
        // The run of U+00A0 and U+2003 becomes one plain space, while the lone U+3000 is expected
        // to stay as it is.
        QTest::newRow("unicode white space runs") << "a\u00a0\u2003b\u3000c"
                                                  << "a b\u3000c";
        // The literal is split before "b" because a hex escape takes every hex digit that follows:
        // "\x1db" would be read as one character.
        QTest::newRow("information separators count as white space") << "a\x1c\x1d"
                                                                        "b"
                                                                     << "a b";
        QTest::newRow("non-ASCII kept") << "Größe — 夜 café"
                                        << "Größe — 夜 café";
        QTest::newRow("300 characters cut to 110") << QString(300, u'x') << QString(110, u'x');
        // 109 letters and an emoji: the emoji is the 110th character and stays whole.
        QTest::newRow("emoji is one character")
            << QString(109, u'y') + QString::fromUcs4(U"\U0001F3B5\U0001F3B5")
            << QString(109, u'y') + QString::fromUcs4(U"\U0001F3B5");
        // The order of steps matters: cutting first would keep three dots and 107 letters, so only
        // 107 would remain after stripping. 110 letters show that the cut comes last.
        QTest::newRow("cut after stripping") << "..." + QString(120, u'z') << QString(110, u'z');
    }

    void safeName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(downloads::safe_name(text), expected);
    }

    // The pointer form takes a JSON value that may be of the wrong type, null or absent
    // altogether; all three give "song". base_name() has fallbacks of its own for the two halves
    // of the name.
    void safeNameOfValues()
    {
        const Json number = 42;
        const Json null;
        QCOMPARE(downloads::safe_name(&number), QStringLiteral("song"));
        QCOMPARE(downloads::safe_name(&null), QStringLiteral("song"));
        QCOMPARE(downloads::safe_name(nullptr), QStringLiteral("song"));
        // An empty author is replaced by "Zephra", and the title passes through the same cleaning
        // as above.
        QCOMPARE(downloads::base_name(Json{{"title", "AC/DC: live?"}, {"author", ""}}),
                 QStringLiteral("Zephra - AC DC live"));
        // A null title becomes "Untitled", not the "song" that safe_name() alone would give.
        QCOMPARE(downloads::base_name(Json{{"title", nullptr}, {"author", "Mavi"}}),
                 QStringLiteral("Mavi - Untitled"));
    }

    void extension_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The query is left out and the extension lowered, so later comparisons meet one spelling
        // only.
        QTest::newRow("upper case with query") << "http://h/songs/A.FLAC?x=1"
                                               << ".flac";
        QTest::newRow("no extension") << "http://h/songs/track"
                                      << ".mp3";
        // An extension outside the accepted set is treated like a missing one and gives ".mp3".
        QTest::newRow("unknown extension") << "http://h/songs/a.wma"
                                           << ".mp3";
        // The whole address ends in ".mp3", but the extension comes from the path before the "?".
        QTest::newRow("query names another") << "http://h/a.ogg?as=.mp3"
                                             << ".ogg";
        QTest::newRow("m4a") << "http://h/x/y.m4a"
                             << ".m4a";
        QTest::newRow("opus") << "http://h/y.opus"
                              << ".opus";
        QTest::newRow("mp4 after a fragment-less query") << "http://h/y.mp4?"
                                                         << ".mp4";
        QTest::newRow("empty") << ""
                               << ".mp3";
    }

    void extension()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(downloads::ext_of(url), expected);
    }

    // Files and folders on disk and names held by running downloads are all taken.
    void outputNames()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const QString base = "Zephra - Song";
        QCOMPARE(downloads::output_path(dir.path(), base, ".mp3", {}), folder.filePath("Zephra - Song.mp3"));
        QVERIFY(writeFile(folder.filePath("Zephra - Song.mp3"), "x"));
        // A folder takes the second name, so a check for plain files alone would wrongly offer it.
        QVERIFY(folder.mkdir("Zephra - Song (2).mp3"));
        QCOMPARE(downloads::output_path(dir.path(), base, ".mp3", {}),
                 folder.filePath("Zephra - Song (3).mp3"));
        // Number 3 is not on disk; it is only passed in as held, and in other letter case. It
        // still counts as taken, which matters on file systems that ignore case.
        QCOMPARE(downloads::output_path(dir.path(), base, ".mp3", {folder.filePath("zephra - song (3).MP3")}),
                 folder.filePath("Zephra - Song (4).mp3"));
        // Names are compared with their extension, so the .mp3 entries do not push the .flac to a
        // number.
        QCOMPARE(downloads::output_path(dir.path(), base, ".flac", {}),
                 folder.filePath("Zephra - Song.flac"));
        // Another program's partial file of that name would be overwritten, then deleted.
        QVERIFY(writeFile(folder.filePath("Zephra - Song.flac.part"), "x"));
        QCOMPARE(downloads::output_path(dir.path(), base, ".flac", {}),
                 folder.filePath("Zephra - Song (2).flac"));
    }

    void partNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        QTest::newRow("mp3") << "Zephra - Song.mp3.part" << true;
        QTest::newRow("every extension") << "a.aac.part" << true;
        QTest::newRow("no audio extension") << "notes.part" << false;
        QTest::newRow("other extension") << "setup.exe.part" << false;
        // ext_of() returns lower case, so a download's own partial file never carries an
        // upper-case extension.
        QTest::newRow("upper case is not ours") << "a.MP3.part" << false;
        // Something must stand before the extension.
        QTest::newRow("extension alone") << ".mp3.part" << false;
        QTest::newRow("finished file") << "a.mp3" << false;
    }

    void partNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        QCOMPARE(downloads::isPartName(name), ours);
    }

    // Only listed files named like a download's leftover go; the record is spent afterwards, apart
    // from the files of running downloads.
    void partRecordSweep()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const QString file = folder.filePath("cache/partial_downloads.json");
        for (const char* name : {"a.mp3.part", "running.ogg.part", "Song.mp3.part", "notes.txt"})
            QVERIFY(writeFile(folder.filePath(name), "x"));
        // A folder with a fitting name: it is listed below, yet the sweep must leave it alone.
        QVERIFY(folder.mkdir("d.mp3.part"));
        {
            // The inner block ends this record before the next one opens the file, so the entries
            // checked below can only come from disk. The "cache" folder does not exist yet; adding
            // the first entry creates it.
            downloads::PartRecord record(file);
            // "gone.mp3.part" was never written, and "Song.mp3.part" exists but is left off the
            // list.
            for (const char* name :
                 {"a.mp3.part", "gone.mp3.part", "running.ogg.part", "notes.txt", "d.mp3.part"})
                QVERIFY(record.add(folder.filePath(name)).isEmpty());
            // Removing a path that was never listed is not an error.
            QVERIFY(record.remove(folder.filePath("never listed.mp3.part")).isEmpty());
        }
        downloads::PartRecord nextStart(file);
        QCOMPARE(nextStart.entries().size(), 5);
        // Five entries, one deletion: of the others one is missing, one is running, one has a
        // foreign name and one is a folder.
        QCOMPARE(nextStart.sweep({folder.filePath("running.ogg.part")}), 1);
        // QDir sorts without regard to case by default, which puts "Song" after "running".
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"cache", "d.mp3.part", "notes.txt", "running.ogg.part", "Song.mp3.part"}));
        QCOMPARE(downloads::PartRecord(file).entries(), QStringList{folder.filePath("running.ogg.part")});
    }

    void partRecordUnreadable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"parts\": [");
        // Valid JSON whose "parts" is text instead of a list; it must be handled like broken JSON.
        QTest::newRow("no list") << QByteArray(R"({"parts": "a.mp3.part"})");
        QTest::newRow("empty file") << QByteArray();
    }

    // A damaged record lists nothing and takes nothing; the next change writes a sound one.
    void partRecordUnreadable()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString file = dir.filePath("partial_downloads.json");
        QVERIFY(writeFile(dir.filePath("a.mp3.part"), "x"));
        QVERIFY(writeFile(file, content));
        // Has to be set before the record reads the file. The test also fails if this warning does
        // not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^unreadable record of partial downloads"));
        downloads::PartRecord record(file);
        QCOMPARE(record.entries(), QStringList());
        // The ".part" file beside the record has a fitting name, but with nothing listed it must
        // not be touched.
        QCOMPARE(record.sweep({}), 0);
        QVERIFY(QFileInfo::exists(dir.filePath("a.mp3.part")));
        QVERIFY(record.add(dir.filePath("b.mp3.part")).isEmpty());
        QCOMPARE(downloads::PartRecord(file).entries(), QStringList{dir.filePath("b.mp3.part")});
    }

    void lyricLines_data()
    {
        QTest::addColumn<QString>("lyrics"); // JSON of the lyrics members
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<downloads::TimedLine>>("lines");
        using Lines = QList<downloads::TimedLine>;
        // Each timing is start, end and word, in seconds, and the lines hold milliseconds. "one
        // two" uses up the first two timings and starts at 1.5 s = 1500; "three" gets the third, 4
        // s = 4000.
        QTest::newRow("one word per token, lines start at their first word")
            << R"({"lyrics": "one two\nthree", "words": [[1.5, 2, "one"], [2.25, 3, "two"], [4, 5, "three"]]})"
            << "one two\nthree" << Lines{{1500, "one two"}, {4000, "three"}};
        // The text keeps the space after "b" and the blank line, but the timed line is trimmed.
        // The blank line uses up no timing, so "c" gets the third one, 3000.
        QTest::newRow("CR LF, blank lines and indentation")
            << R"({"lyrics": "\r\n  a b \r\n\r\nc\rd  ", "words": [[1,1,"a"],[2,2,"b"],[3,3,"c"],[4,4,"d"]]})"
            << "a b \n\nc\nd" << Lines{{1000, "a b"}, {3000, "c"}, {4000, "d"}};
        // 100 - 250 would be -150 and is raised to 0; 2000 - 250 gives 1750.
        QTest::newRow("offset shows lyrics sooner, never before 0")
            << R"({"lyrics": "a\nb", "words": [[0.1,1,"a"],[2,3,"b"]], "offsetMs": 250})"
            << "a\nb" << Lines{{0, "a"}, {1750, "b"}};
        // The offset is subtracted and may arrive as text: 1000 - (-120) = 1120.
        QTest::newRow("negative offset as text")
            << R"({"lyrics": "a", "words": [[1,2,"a"]], "offsetMs": "-120"})"
            << "a" << Lines{{1120, "a"}};
        QTest::newRow("lines past the timings have no time")
            << R"({"lyrics": "a b\nc", "words": [[1,2,"a"],[2,3,"b"]]})"
            << "a b\nc" << Lines{{1000, "a b"}};
        // The bad timing is still used up by "a"; otherwise "b" would be matched with it and lose
        // its own 3000.
        QTest::newRow("unusable start skips the line only")
            << R"({"lyrics": "a\nb", "words": [["soon",2,"a"],[3,4,"b"]]})"
            << "a\nb" << Lines{{3000, "b"}};
        QTest::newRow("no timings") << R"({"lyrics": "a\nb", "words": null})"
                                    << "a\nb" << Lines{};
        // Once the text is trimmed to nothing, the timing that is present must not produce a line.
        QTest::newRow("white space only is no lyrics") << R"({"lyrics": "  \r\n ", "words": [[1,2,"a"]]})"
                                                       << "" << Lines{};
        QTest::newRow("not text") << R"({"lyrics": ["a"]})"
                                  << "" << Lines{};
        QTest::newRow("null record") << "null"
                                     << "" << Lines{};
    }

    void lyricLines()
    {
        QFETCH(QString, lyrics);
        QFETCH(QString, text);
        QFETCH(QList<downloads::TimedLine>, lines);
        const downloads::FileLyrics got = downloads::file_lyrics(Json::parse(lyrics.toStdString()));
        QCOMPARE(got.text, text);
        QCOMPARE(got.lines, lines);
    }
};

QTEST_GUILESS_MAIN(TestDownloadNames)
#include "tst_download_names.moc"
