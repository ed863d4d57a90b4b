// The clean-up script for cmd, as the uninstaller writes it, run by Wine's cmd: the Windows program
// of the platform tests starts it the way the uninstaller does, on folders of this machine seen
// through Wine's Z: drive.

#include "install_ops.h"
#include "manifest.h"
#include "test_files.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestWindowsCleanup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // The same file as Wine's programs name it.
    static QString windowsPath(const QString& path)
    {
        return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }

private slots:
    void initTestCase() { QVERIFY(m_root.isValid()); }

    // What the install wrote goes, with the script; a file the listener put there keeps the folder.
    // The folder's name holds blanks and percent signs, one pair around a variable cmd knows.
    void scriptRemovesTheInstall_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::newRow("folder of the install only") << false;
        QTest::newRow("folder with a foreign file") << true;
    }
    void scriptRemovesTheInstall()
    {
        QFETCH(bool, foreign);
        const QString base = m_root.filePath(QString::fromLatin1(QTest::currentDataTag()));
        const QString folder = base + QStringLiteral("/it's 100% %OS% sonvey");
        const QDir dir(folder);
        QVERIFY(dir.mkpath("_internal/ui") && dir.mkpath("extra/docs") && QDir().mkpath(base + "/run dir"));
        const QStringList manifest = {installer::exe_name(), "_internal/ui/index.html",
                                      "extra/docs/readme.txt"};
        for (const QString& name : manifest)
            QVERIFY(writeFile(dir.filePath(name), "x"));
        QVERIFY(installer::write_manifest(folder, manifest).isEmpty());
        if (foreign) {
            QVERIFY(writeFile(dir.filePath("my notes.txt"), "keep me"));
            QVERIFY(writeFile(dir.filePath("_internal/my plug-in.dll"), "keep me"));
        }
        QVERIFY(writeFile(base + "/neighbour.txt", "keep me too"));

        const QString script = base + "/run dir/sonveyplayer-uninstall.cmd";
        const auto plan = installer::cleanup_plan(windowsPath(folder), manifest, QLatin1Char('\\'));
        QVERIFY(writeFile(script, installer::cleanup_script(plan, platform::ScriptShell::Cmd)));

        QProcess starter;
        starter.setProcessChannelMode(QProcess::ForwardedChannels);
        starter.start(WINE_RUNNER, {WINE_PREFIX, WINDOWS_TESTS_EXE, "cleanup", windowsPath(script)});
        // A cold prefix is made by this first run.
        QVERIFY(starter.waitForFinished(120000));
        QCOMPARE(starter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(starter.exitCode(), 0);

        // The first round removes everything; the script then ends at once.
        const auto left = [&] {
            return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        if (foreign)
            QTRY_COMPARE_WITH_TIMEOUT(left(), QStringList({"_internal", "my notes.txt"}), 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 30000);
        QCOMPARE(readFile(base + "/neighbour.txt"), QByteArray("keep me too"));
        if (foreign)
            QCOMPARE(QDir(dir.filePath("_internal")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList({"my plug-in.dll"}));

        // Its own delete is its last act, on the line of a jump to no label. Windows' cmd leaves the
        // script at the failed jump and still runs the rest of that line; Wine 8's cmd reports
        // "Argument missing" and drops the rest of the line, so under Wine the script stays.
        QDeadlineTimer settled(1000);
        while (QFile::exists(script) && !settled.hasExpired())
            QTest::qWait(50);
        QEXPECT_FAIL("", "wine's cmd does not run the rest of a line after a goto without label", Continue);
        QVERIFY(!QFile::exists(script));
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 foreign ? QStringList({QFileInfo(folder).fileName(), "neighbour.txt", "run dir"})
                         : QStringList({"neighbour.txt", "run dir"}));
    }
};

QTEST_GUILESS_MAIN(TestWindowsCleanup)
#include "tst_windows_cleanup.moc"
