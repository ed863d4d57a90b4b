// Installing a payload into a folder: a fresh install, an update beside the listener's files, and
// every failure leaving the previous install exactly as it was.

#include "install_error.h"
#include "install_files.h"
#include "install_ops.h"
#include "manifest.h"
#include "scratch_mount.h"
#include "test_files.h"
#include "zip_fixture.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using installer::InstallError;
using installer::Payload;

namespace {

// Every file below the folder with its content, names relative.
QMap<QString, QByteArray> tree(const QString& folder)
{
    // QMap keeps its keys in order, so two snapshots compare equal whatever order the iterator
    // visits the files in. Hidden and system files are included so that a leftover of that kind
    // shows up in a comparison. Folders are not recorded, which means an empty one goes unseen
    // here.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// Puts an expected list into the order that QMap::keys() gives, since the position of the
// executable's name depends on what exe_name() returns.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

} // namespace

// The tests share one temporary directory but each installs into its own target below it or on a
// scratch mount, so none depends on another's install.
class TestInstallFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString payloadFile(const QString& name, const QList<FixtureEntry>& entries)
    {
        return writeZipFixture(QDir(m_dir.path()), name, entries);
    }

    // Runs one whole install and hands back the list from install_files(). An InstallError passes
    // straight through to the calling test. With steps left null the progress values are dropped.
    QStringList install(const QString& payloadPath, const QString& target, QList<qint64>* steps = nullptr)
    {
        Payload payload(payloadPath);
        payload.open();
        return installer::install_files(payload, target, [&](qint64 done, const installer::PayloadEntry&) {
            if (steps) steps->append(done);
        });
    }

    static QList<FixtureEntry> version1()
    {
        // The contents are 8, 6, 7 and 14 bytes long; freshInstall() adds up these lengths, so
        // changing a text here means changing the sum there.
        return {{installer::exe_name().toUtf8(), "player 1", FixtureEntry::Executable},
                {"_internal/Qt/core.so", "core 1"},
                {"_internal/ui/index.html", "<html>1"},
                {"old-notes.txt", "shipped with 1"}};
    }

    static QList<FixtureEntry> version2()
    {
        // Leaves out index.html and old-notes.txt so that an update has files to drop. The 3 MiB
        // entry is what diskFull() needs to run out of space, and it comes last, after two small
        // entries.
        return {{installer::exe_name().toUtf8(), "player 2", FixtureEntry::Executable},
                {"_internal/Qt/core.so", "core 2"},
                {"_internal/assets/lyrics/1.json", QByteArray(3 * 1024 * 1024, 'l')}};
    }

private slots:
    // A private home: the home folder is among the refused targets and must stay untouched anyway.
    void initTestCase()
    {
        // The folder has to exist before refusedTargets() compares its modification time.
        QVERIFY(m_dir.isValid() && QDir().mkpath(m_dir.filePath("home")));
        qputenv("HOME", m_dir.filePath("home").toUtf8());
        qunsetenv("USERPROFILE");
        qputenv("LOCALAPPDATA", m_dir.filePath("home/data").toUtf8());
    }

    void freshInstall()
    {
        // Neither "fresh" nor the folder below it exists yet, so the install has to create both,
        // and the path contains a space.
        const QString target = m_dir.filePath("fresh/sonvey player");
        QList<qint64> steps;
        const QStringList written = install(payloadFile("v1.zip", version1()), target, &steps);
        const QString exe = installer::exe_name();
        // The returned names follow the payload's order and leave out the manifest, although the
        // manifest is on disk in the next check.
        QCOMPARE(written,
                 QStringList({exe, "_internal/Qt/core.so", "_internal/ui/index.html", "old-notes.txt"}));
        QCOMPARE(tree(target),
                 (QMap<QString, QByteArray>{{exe, "player 1"},
                                            {"_internal/Qt/core.so", "core 1"},
                                            {"_internal/ui/index.html", "<html>1"},
                                            {"old-notes.txt", "shipped with 1"},
                                            {installer::MANIFEST_NAME, installer::manifest_text(written)}}));
        QVERIFY(QFileInfo(QDir(target).filePath(exe)).isExecutable());
        QVERIFY(!QFileInfo(QDir(target).filePath("old-notes.txt")).isExecutable());
        // The last progress value is the unpacked total, 35 bytes, with the manifest not counted.
        QCOMPARE(steps.last(), qint64(8 + 6 + 7 + 14));
        QVERIFY(std::is_sorted(steps.begin(), steps.end()));
    }

    // An update replaces the install's own files, drops what the new payload no longer carries and
    // the earlier product's executable, and keeps whatever the listener put in the folder.
    void updateKeepsForeignFiles()
    {
        const QString target = m_dir.filePath("update");
        install(payloadFile("v1.zip", version1()), target);
        const QDir dir(target);
        QVERIFY(writeFile(dir.filePath("my playlist.m3u"), "mine"));
        QVERIFY(writeFile(dir.filePath(installer::old_exe_name()), "earlier product"));
        // No payload ever listed this file, yet it must go because it lies inside _internal; the
        // playlist, equally unlisted but at the top level, must stay.
        QVERIFY(writeFile(dir.filePath("_internal/stale.dll"), "left by version 1"));

        const QStringList written = install(payloadFile("v2.zip", version2()), target);
        const auto files = tree(target);
        QCOMPARE(files.keys(),
                 sorted({installer::exe_name(), "_internal/Qt/core.so", "_internal/assets/lyrics/1.json",
                         "my playlist.m3u", installer::MANIFEST_NAME}));
        QCOMPARE(files.value(installer::exe_name()), QByteArray("player 2"));
        QCOMPARE(files.value("my playlist.m3u"), QByteArray("mine"));
        // The manifest now lists just the second payload's files, not a merge with the first.
        QCOMPARE(installer::read_manifest(target), written);
    }

    // A failure while unpacking (damaged data, a full disk) happens before anything of the
    // previous install is touched.
    void failedUpdateLeavesThePreviousInstall()
    {
        const QString target = m_dir.filePath("failed update");
        install(payloadFile("v1.zip", version1()), target);
        const auto before = tree(target);

        QByteArray damaged = zipBytes(version2());
        const qsizetype lyrics = damaged.indexOf("_internal/assets/lyrics/1.json");
        // The name is 30 characters long, so offset 40 falls 10 bytes past its end and the name
        // itself stays readable. XOR with a non-zero value is certain to change the byte.
        damaged[lyrics + 40] = char(damaged[lyrics + 40] ^ 0x5a);
        QVERIFY(writeFile(m_dir.filePath("damaged.zip"), damaged));
        try {
            install(m_dir.filePath("damaged.zip"), target);
            QFAIL("installed a damaged payload");
        } catch (const InstallError& error) {
            QCOMPARE(error.kind(), InstallError::Kind::Payload);
        }
        QCOMPARE(tree(target), before);
        // Needs its own check because tree() would not show an empty staging folder.
        QVERIFY(!QFileInfo::exists(QDir(target).filePath(installer::STAGING_DIR)));
    }

    void diskFull()
    {
        ScratchMount disk(1024);
        if (!disk.mounted()) QSKIP("mounting a scratch file system needs root");
        const QString target = disk.filePath("sonveyplayer");
        // The first version's 35 bytes fit on the small disk, which gives the failing update an
        // install to preserve.
        install(payloadFile("v1.zip", version1()), target);
        const auto before = tree(target);
        try {
            install(payloadFile("v2.zip", version2()), target);
            QFAIL("installed beyond the free space");
        } catch (const InstallError& error) {
            QCOMPARE(error.kind(), InstallError::Kind::Disk);
            QVERIFY2(error.message().startsWith("not enough space on the drive"),
                     qPrintable(error.message()));
        }
        QCOMPARE(tree(target), before);
        QVERIFY(!QFileInfo::exists(QDir(target).filePath(installer::STAGING_DIR)));
    }

    void readOnlyFolder()
    {
        ScratchMount disk(1024);
        if (!disk.mounted()) QSKIP("mounting a scratch file system needs root");
        const QString target = disk.filePath("sonveyplayer");
        // The folder must be made while the disk is still writable.
        QVERIFY(QDir().mkpath(target));
        QVERIFY(disk.setReadOnly(true));
        try {
            install(payloadFile("v1.zip", version1()), target);
            QFAIL("installed into a read-only folder");
        } catch (const InstallError& error) {
            QCOMPARE(error.kind(), InstallError::Kind::AccessDenied);
            // The reported path may be the target itself or something below it.
            QVERIFY2(error.path().startsWith(target), qPrintable(error.path()));
        }
        QVERIFY(disk.setReadOnly(false));
    }

    void refusedTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("file system root") << "/";
        QTest::newRow("a file") << m_dir.filePath("v1.zip");
        // Evaluated after initTestCase() has set HOME, so this is the private home.
        QTest::newRow("home") << QDir::homePath();
    }
    void refusedTargets()
    {
        QFETCH(QString, target);
        const QString payload = payloadFile("v1.zip", version1());
        // Taken after the payload is written, because in the "a file" row the target is that same
        // v1.zip and writing it would change the time.
        const QDateTime before = QFileInfo(target).lastModified();
        try {
            install(payload, target);
            QFAIL("installed into a refused folder");
        } catch (const InstallError& error) {
            QCOMPARE(error.kind(), InstallError::Kind::Target);
        }
        // Adding or removing an entry directly in a folder changes its modification time, so an
        // equal time shows that nothing was created there, even briefly.
        QCOMPARE(QFileInfo(target).lastModified(), before);
    }

    // Entries the reader refuses are left out and the rest installs.
    void refusedEntriesAreLeftOut()
    {
        const QString target = m_dir.filePath("hostile/sonveyplayer");
        install(payloadFile("hostile.zip", {{installer::exe_name().toUtf8(), "player"},
                                            {"../outside.txt", "escaped"},
                                            {"_internal/link", "/etc", FixtureEntry::Link}}),
                target);
        QCOMPARE(tree(target).keys(), sorted({installer::exe_name(), installer::MANIFEST_NAME}));
        // From hostile/sonveyplayer, "../outside.txt" would land exactly here.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("hostile/outside.txt")));
    }
};

// Runs the private slots in declaration order without needing a display. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestInstallFiles)
#include "tst_install_files.moc"
