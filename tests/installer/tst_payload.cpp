// The payload reader: which names an install may write, how archives that are no payload fail,
// and the bytes of an archive attached to an executable.

#include "install_error.h"
#include "install_ops.h"
#include "payload.h"
#include "setup_archive.h"
#include "test_files.h"
#include "zip_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using installer::InstallError;
using installer::Payload;

// Feeds the payload reader archives built in memory or by the build's packer and checks what it
// lists, what it refuses and how it fails. Control runs the same way in most tests: fixture()
// writes the bytes to a temporary file, open() reads the directory of the archive, and only then
// are entries listed or their data read in pieces. A bad name is set aside with a reason while the
// rest stays usable, whereas a broken archive or a name used twice makes open() throw an
// InstallError. Damage in an entry's data shows only when that entry is read.
class TestPayload : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString fixture(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        // QVERIFY returns without a value and cannot be used in a function that returns a path, so
        // a failed write ends the whole run.
        if (!writeFile(path, bytes)) qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

    // Keeps the reader's order, so comparisons with this list check the order of the entries too.
    static QStringList names(const Payload& payload)
    {
        QStringList list;
        for (const auto& entry : payload.entries())
            list << entry.name;
        return list;
    }

    // Joins the pieces the reader hands to its sink. `chunk` is the largest piece allowed, 1 MiB
    // unless a test asks for less.
    static QByteArray content(Payload& payload, const installer::PayloadEntry& entry, qint64 chunk = 1 << 20)
    {
        QByteArray bytes;
        payload.read(
            entry,
            [&](const char* data, qint64 size) {
                // Inside the lambda a failed check leaves only the lambda: the failure is
                // recorded, the piece is skipped and the read goes on.
                QVERIFY(size <= chunk);
                bytes.append(data, size);
            },
            chunk);
        return bytes;
    }

private slots:
    void entryRefusal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("root file") << "sonveyplayer.exe"
                                   << "";
        QTest::newRow("nested, not ascii") << u"_internal/ui/fonts/inter/Ünïcode ✓.woff2"_qs << "";
        // Dots are a problem only when they make up a whole folder name, not inside one.
        QTest::newRow("dots inside a name") << "_internal/assets/lyrics/1.2.lrc"
                                            << "";
        QTest::newRow("climbs out") << "../evil.exe"
                                    << "leaves the install folder";
        // One folder down and two up ends above the install folder, so looking only at the start
        // of the name would miss it.
        QTest::newRow("climbs out from inside") << "_internal/../../evil.exe"
                                                << "leaves the install folder";
        QTest::newRow("absolute") << "/etc/profile.d/x.sh"
                                  << "absolute name";
        QTest::newRow("unc") << "//server/share/x"
                             << "absolute name";
        QTest::newRow("drive") << "C:/Windows/win.ini"
                               << "drive prefix";
        // Without a slash the name is relative to the current folder of drive C, which is still
        // outside the install.
        QTest::newRow("drive-relative") << "C:win.ini"
                                        << "drive prefix";
        // On NTFS a colon after a file name addresses a second stream of that file. The drive
        // prefix has its own reason, so the position of the colon matters.
        QTest::newRow("stream") << "sonveyplayer.exe:zone"
                                << "colon in the name";
        // The length is given because the text contains a zero byte, at which a plain C string
        // would end after `a`.
        QTest::newRow("nul") << QString::fromUtf8("a\0b.exe", 7) << "control character in the name";
        QTest::newRow("line feed") << "a\nb"
                                   << "control character in the name";
        QTest::newRow("dot folder") << "a/./b"
                                    << "empty or dot folder name";
        QTest::newRow("empty folder") << "a//b"
                                      << "empty or dot folder name";
        // Windows reserves the device names with an extension too, so `con.txt` is no ordinary
        // file.
        QTest::newRow("device") << "_internal/con.txt"
                                << "a windows device name";
        QTest::newRow("device, any case") << "LPT1"
                                          << "a windows device name";
        // Windows drops a trailing dot, so this name would end up as the player's own executable.
        QTest::newRow("trailing dot") << "sonveyplayer.exe."
                                      << "trailing dot or blank";
        QTest::newRow("wildcard") << "a?.dll"
                                  << "a character windows refuses";
        QTest::newRow("empty") << ""
                               << "empty name";
    }
    void entryRefusal()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QCOMPARE(installer::entry_refusal(name), reason);
    }

    void listsWhatMayBeWritten()
    {
        // Good and bad names are mixed in one archive, since a bad one must not keep the others
        // from being listed. The folder entry `_internal/` shows up in neither list.
        const QString path =
            fixture("listing.zip", zipBytes({{"sonveyplayer.exe", "MZ app", FixtureEntry::Executable},
                                             {"_internal/", ""},
                                             {"_internal\\ui\\index.html", "<!doctype html>"},
                                             {"../escape.txt", "out"},
                                             {"/abs.txt", "out"},
                                             {"C:\\Windows\\evil.dll", "out"},
                                             {QByteArray("nul\0name", 8), "out"},
                                             {"_internal/link", "/etc/passwd", FixtureEntry::Link},
                                             {"_internal/assets/lyrics/1.json", "{}"}}));
        Payload payload(path);
        payload.open();
        QCOMPARE(names(payload), QStringList({"sonveyplayer.exe", "_internal/ui/index.html",
                                              "_internal/assets/lyrics/1.json"}));
        // Only accepted files count: 6 bytes of the player, 15 of the page and 2 of the lyrics.
        QCOMPARE(payload.bytes(), qint64(6 + 15 + 2));
        QVERIFY(payload.entries().first().executable);
        QVERIFY(!payload.entries().at(1).executable);
        QStringList refused;
        for (const auto& entry : payload.refused())
            refused << entry.name + " · " + entry.reason;
        // Backslashes are turned into slashes before the check, so the drive name appears with
        // slashes. The zero byte is shown as a question mark, which keeps the text printable.
        QCOMPARE(refused,
                 QStringList({"../escape.txt · leaves the install folder", "/abs.txt · absolute name",
                              "C:/Windows/evil.dll · drive prefix",
                              "nul?name · control character in the name", "_internal/link · symbolic link"}));
    }

    void refusesWhatIsNoPayload_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray valid = zipBytes({{"sonveyplayer.exe", QByteArray(4096, 'x')}});
        QTest::newRow("0 bytes") << QByteArray() << "the setup file holds no readable archive";
        QTest::newRow("text") << QByteArray("MZ but no archive\n")
                              << "the setup file holds no readable archive";
        // A zip is found by the record at its end. Half of the file has lost it, so this is
        // reported as no archive and not as a damaged one.
        QTest::newRow("cut in half") << valid.left(valid.size() / 2)
                                     << "the setup file holds no readable archive";
        // The end record takes 22 bytes. Cutting 10 leaves its signature in place, so the archive
        // is recognised but cannot be used.
        QTest::newRow("end record cut short")
            << valid.left(valid.size() - 10) << "the setup file's archive is damaged";
        QTest::newRow("twice") << zipBytes({{"a.dll", "1"}, {"b.dll", "2"}, {"a.dll", "3"}})
                               << "the setup file names a.dll twice";
        // On Windows both names are the same file and the second would overwrite the first. The
        // message uses the spelling of the later entry.
        QTest::newRow("twice, other case")
            << zipBytes({{"_internal/Qt6Core.dll", "1"}, {"_internal/qt6core.DLL", "2"}})
            << "the setup file names _internal/qt6core.DLL twice";
        QTest::newRow("twice, other slash") << zipBytes({{"_internal/a", "1"}, {"_internal\\a", "2"}})
                                            << "the setup file names _internal/a twice";
    }
    void refusesWhatIsNoPayload()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // The row's name becomes the file name, so each row has its own file and a tag must not
        // contain a slash.
        Payload payload(fixture(QTest::currentDataTag() + QStringLiteral(".zip"), bytes));
        try {
            payload.open();
            QFAIL("opened");
        } catch (const InstallError& error) {
            QCOMPARE(error.kind(), InstallError::Kind::Payload);
            QCOMPARE(error.message(), message);
        }
    }

    void missingFile()
    {
        Payload payload(m_dir.filePath("nowhere.zip"));
        // Only open() may throw. The constructor stands outside the macro, so an exception from it
        // would fail the test.
        QVERIFY_THROWS_EXCEPTION(InstallError, payload.open());
    }

    // The build appends the archive to the setup program as it is, so its offsets count from the
    // archive's own start, not the file's.
    void readsAnArchiveAttachedToAnExecutable()
    {
        // Five bytes more than 3 MiB, so with pieces of 1 MiB the last one is short and the end of
        // the data is tested as well.
        QByteArray big(3 * 1024 * 1024 + 5, '\0');
        // The values vary along the data, so a piece that is lost, repeated or out of place
        // changes the result.
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 3);
        // The archive starts 204802 bytes into the file, 2 for `MZ` and 204800 of filler. A reader
        // that took its offsets from the start of the file would land in the filler.
        const QByteArray stub = QByteArray("MZ") + QByteArray(200 * 1024, '\x90');
        Payload payload(
            fixture("setup.exe", stub + zipBytes({{"sonveyplayer.exe", big}, {"_internal/x", "tiny"}})));
        payload.open();
        QCOMPARE(names(payload), QStringList({"sonveyplayer.exe", "_internal/x"}));
        // The second entry is read first, and the first one twice after that: reads do not depend
        // on the order of the archive or on an earlier read.
        QCOMPARE(content(payload, payload.entries().at(1)), QByteArray("tiny"));
        QCOMPARE(content(payload, payload.entries().at(0), 1 << 20), big);
        // 4093 is no power of two, so the pieces end at other places than before and the joined
        // bytes must still be the same.
        QCOMPARE(content(payload, payload.entries().at(0), 4093), big);
    }

    // The build's packer: a tree with a link and an executable, attached to a program, reads back as
    // the same files, the link stored as what it points at, and passes the updater's setup test.
    void packedTreeIsAPayload()
    {
        const QDir tree(m_dir.filePath("tree"));
        QVERIFY(tree.mkpath("_internal/lib") && tree.mkpath("_internal/ui"));
        const QString exe = installer::exe_name();
        QVERIFY(writeFile(tree.filePath(exe), "MZ player"));
        // The execute right set here has to travel through the packer into the archive; it is
        // checked on the first entry at the end.
        QFile(tree.filePath(exe)).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(writeFile(tree.filePath("_internal/lib/libQt6Core.so.6.4.2"), "core"));
        QVERIFY(QFile::link("libQt6Core.so.6.4.2", tree.filePath("_internal/lib/libQt6Core.so.6")));
        QVERIFY(writeFile(tree.filePath("_internal/ui/index.html"), "<html>"));
        const QString stub = fixture("stub", QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(10000, '\0'));

        const QString setup = m_dir.filePath("packed-setup.exe");
        // The arguments are the tree, the file to write and the program to put in front.
        // QProcess::execute gives a negative number when the packer cannot start or crashes, so 0
        // means it ran and succeeded.
        QCOMPARE(QProcess::execute(PACK_PAYLOAD, {tree.path(), setup, stub}), 0);
        QVERIFY(readFile(setup).startsWith(readFile(stub)));
        QVERIFY(updater::is_setup_archive(setup));
        Payload payload(setup);
        payload.open();
        QCOMPARE(names(payload),
                 QStringList({exe, "_internal/lib/libQt6Core.so.6", "_internal/lib/libQt6Core.so.6.4.2",
                              "_internal/ui/index.html"}));
        // The reader refuses symbolic links, so a link packed as a link would turn up here and be
        // missing from the install.
        QVERIFY(payload.refused().isEmpty());
        QVERIFY(payload.entries().at(0).executable);
        QCOMPARE(content(payload, payload.entries().at(1)), QByteArray("core"));
    }

    void emptyArchive()
    {
        Payload payload(fixture("empty.zip", zipBytes({})));
        // An archive with no entries is valid and opens, unlike the file of 0 bytes above, which
        // holds no archive at all.
        payload.open();
        QVERIFY(payload.entries().isEmpty());
        QCOMPARE(payload.bytes(), qint64(0));
    }

    // Damage inside an entry's data is found while reading, before the sink sees a wrong last piece.
    void damagedDataFailsTheRead()
    {
        const QByteArray data(100000, 'a');
        QByteArray bytes = zipBytes({{"ok.txt", "fine"}, {"big.txt", data}});
        // Deflated "a"s are a short run of bytes after the second local header; flip a byte there.
        const qsizetype header = bytes.indexOf("big.txt");
        // Skips the 7 letters of the name and 20 more bytes to land inside the compressed data.
        // The first match is the local header, as the central directory comes after all the data.
        bytes[header + 7 + 20] = char(bytes[header + 7 + 20] ^ 0x55);
        Payload payload(fixture("damaged.zip", bytes));
        payload.open();
        // Opening succeeded although one entry is broken, and the intact entry still reads in
        // full.
        QCOMPARE(content(payload, payload.entries().at(0)), QByteArray("fine"));
        try {
            content(payload, payload.entries().at(1));
            QFAIL("read a damaged entry");
        } catch (const InstallError& error) {
            QCOMPARE(error.kind(), InstallError::Kind::Payload);
            // Only the start of the message is fixed. What follows the entry's name depends on how
            // the damage is noticed.
            QVERIFY2(error.message().startsWith("the setup file is damaged (big.txt: "),
                     qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestPayload)
#include "tst_payload.moc"
