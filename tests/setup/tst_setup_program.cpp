// The setup program's command line: help and wrong options answered before any window exists, and a
// clear refusal instead of a crash where no window can open; the reading itself and the display
// rule as tables, the program as built for the rest.

#include "command_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace setup;
using namespace Qt::StringLiterals;
using Mode = CommandLine::Mode;

// Lets QTest carry the enum as a column of a data table and QFETCH read it back.
Q_DECLARE_METATYPE(CommandLine::Mode)

namespace {

// What is left of a finished process. The exit code means something only after a normal exit, so
// the tests compare status first.
struct Run
{
    QProcess::ExitStatus status;
    int code;
    QByteArray out;
    QByteArray err;
};

// The program with `arguments`; without `platform` no display of any kind is reachable.
Run runProgram(const QStringList& arguments, const QString& platform = {})
{
    // The child's temporary files go into this folder, which is removed with its contents when the
    // function returns.
    QTemporaryDir temp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Taken out of the inherited environment first, so that the test gives the same result on a
    // desktop and on a machine without one; a wanted platform is put back below.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!platform.isEmpty()) env.insert(u"QT_QPA_PLATFORM"_s, platform);
    env.insert(u"TMPDIR"_s, temp.path());
    env.insert(u"ZK_SETUP_SANDBOX"_s, u"1"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    // The macro has to expand to a string literal, because QStringLiteral accepts nothing else.
    program.start(QStringLiteral(SETUP_PROGRAM_BARE), arguments);
    if (!program.waitForFinished(20000)) program.kill();
    return {program.exitStatus(), program.exitCode(), program.readAllStandardOutput(),
            program.readAllStandardError()};
}

} // namespace

class TstSetupProgram : public QObject
{
    Q_OBJECT

private slots:
    // The column "wrong" is the first argument that was not understood, and is empty when there
    // was none.
    void reading_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("wrong");
        QTest::newRow("nothing: the wizard") << QStringList() << Mode::Wizard << QString();
        QTest::newRow("update") << QStringList{"--update", "/opt/sonveyplayer"} << Mode::Wizard << QString();
        QTest::newRow("uninstall with its folder")
            << QStringList{"--install-dir", "/opt/x", "--uninstall"} << Mode::Uninstall << QString();
        QTest::newRow("uninstall preview")
            << QStringList{"--uninstall-preview"} << Mode::Uninstall << QString();
        QTest::newRow("auto: no window")
            << QStringList{"--auto", "--target", "/opt/x"} << Mode::Unattended << QString();
        // Asking for a picture needs a window, so --shot turns an --auto run back into the wizard.
        QTest::newRow("auto with a shot: the wizard")
            << QStringList{"--target", "/opt/x", "--auto", "--shot", "a.png"} << Mode::Wizard << QString();
        // --payload takes the next argument as its value whatever it looks like, so --uninstall
        // does not change the mode here.
        QTest::newRow("a value that looks like an option")
            << QStringList{"--payload", "--uninstall"} << Mode::Wizard << QString();
        // A last option that lacks its value is not reported as wrong; the mode stays Wizard.
        QTest::newRow("option without its value") << QStringList{"--shot"} << Mode::Wizard << QString();
        QTest::newRow("help") << QStringList{"--help"} << Mode::Help << QString();
        QTest::newRow("short help among others")
            << QStringList{"--uninstall", "-h"} << Mode::Help << QString();
        // The mode is Help, yet the unknown option is still recorded in "wrong".
        QTest::newRow("help wins over a wrong option")
            << QStringList{"--frobnicate", "--help"} << Mode::Help << u"--frobnicate"_s;
        // /opt/x is consumed as the value of --update and so is no stray word. Of the two unknown
        // options the first is reported.
        QTest::newRow("unknown option")
            << QStringList{"--update", "/opt/x", "--frobnicate", "--bad"} << Mode::Wrong << u"--frobnicate"_s;
        QTest::newRow("stray word") << QStringList{"install"} << Mode::Wrong << u"install"_s;
    }
    void reading()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Mode, mode);
        QFETCH(QString, wrong);
        const CommandLine line = read_command_line(arguments);
        QCOMPARE(line.mode, mode);
        QCOMPARE(line.wrong, wrong);
    }

    void display_data()
    {
        // When this is true the other three columns do not matter, as the first row shows with all
        // of them empty.
        QTest::addColumn<bool>("always");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("x11");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("windows") << true << QString() << QString() << QString() << true;
        QTest::newRow("nothing at all") << false << QString() << QString() << QString() << false;
        QTest::newRow("an x server") << false << QString() << u":3"_s << QString() << true;
        QTest::newRow("a wayland compositor") << false << QString() << QString() << u"wayland-0"_s << true;
        // A platform asked for by name is judged by its own server: the reachable wayland
        // compositor does not help xcb.
        QTest::newRow("xcb asked, no x server") << false << u"xcb"_s << QString() << u"wayland-0"_s << false;
        QTest::newRow("wayland asked, only x") << false << u"wayland"_s << u":3"_s << QString() << false;
        QTest::newRow("offscreen needs no server")
            << false << u"offscreen"_s << QString() << QString() << true;
        // What follows the colon is left out of the decision: "xcb:nograb" counts as xcb, which
        // has no server here.
        QTest::newRow("options after the name")
            << false << u"xcb:nograb"_s << QString() << QString() << false;
        // The list is split at the semicolon and one reachable entry is enough: wayland has no
        // server, xcb has :3.
        QTest::newRow("a fallback that works") << false << u"wayland;xcb"_s << u":3"_s << QString() << true;
    }
    void display()
    {
        QFETCH(bool, always);
        QFETCH(QString, platform);
        QFETCH(QString, x11);
        QFETCH(QString, wayland);
        QFETCH(bool, reachable);
        // The four values go in by position, and three of them are strings, so a swapped pair
        // would still compile.
        QCOMPARE(has_display({always, platform, x11, wayland}), reachable);
    }

    // Answered before the application object, so without any display.
    void helpWithoutDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("long") << u"--help"_s;
        QTest::newRow("short") << u"-h"_s;
    }
    void helpWithoutDisplay()
    {
        QFETCH(QString, option);
        const Run run = runProgram({option});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.code, 0);
        // Help that was asked for goes to standard output with code 0, unlike the usage text after
        // a mistake.
        QVERIFY2(run.out.startsWith("usage: sonveyplayer-setup"), run.out.constData());
        QVERIFY(run.out.contains("--uninstall"));
    }

    // A wrong command line ends with code 2, apart from the 1 of a refused run, and writes to
    // standard error alone.
    void unknownOptionShowsUsage()
    {
        const Run run = runProgram({u"--frobnicate"_s});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("unknown option: --frobnicate"), run.err.constData());
        QVERIFY(run.err.contains("usage: sonveyplayer-setup"));
        QVERIFY(run.out.isEmpty());
    }

    void windowWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::newRow("wizard") << QStringList() << QString();
        // Naming xcb does not make it reachable: runProgram has removed DISPLAY, so the refusal
        // must come here too.
        QTest::newRow("wizard, xcb asked") << QStringList() << u"xcb"_s;
        QTest::newRow("uninstall") << QStringList{"--uninstall"} << QString();
    }
    void windowWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        const Run run = runProgram(arguments, platform);
        // Qt aborts the process when it cannot load a platform plugin. A normal exit shows that
        // the program noticed the lack of a display before that point.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("setup needs a display"), run.err.constData());
    }

    // The install without a window needs no display: this program, linked without a payload, gets as
    // far as saying so.
    void unattendedWithoutDisplay()
    {
        QTemporaryDir target;
        // The target lies in a temporary folder, so nothing outside it is named as the place to
        // install to. The payload message proves that the run was not stopped for want of a
        // display.
        const Run run = runProgram({u"--auto"_s, u"--target"_s, target.filePath(u"sonveyplayer"_s)});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("no app payload found"), run.err.constData());
    }

    // Even where a window could open: a named folder without the install manifest is answered with
    // exit code 1 and keeps every file.
    void uninstallRefusesAFolderThatIsNoInstall()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(u"_internal"_s));
        // The folder imitates an install by its names: a file called like the program and an
        // _internal folder with something in it.
        for (const QString& name : {u"sonveyplayer"_s, u"_internal/precious.txt"_s}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
        }
        // The offscreen platform rules out the display refusal, which would also end with code 1.
        const Run run = runProgram({u"--uninstall"_s, u"--install-dir"_s, folder.path()}, u"offscreen"_s);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("that folder doesn't hold sonvey player"), run.err.constData());
        // Each file was written with the 4 bytes of "mine"; a deleted file would report size 0.
        for (const QString& name : {u"sonveyplayer"_s, u"_internal/precious.txt"_s})
            QVERIFY2(QFileInfo(folder.filePath(name)).size() == 4, qPrintable(name));
    }

    // Counterpart of the refusals above: with a platform that needs no server the window is built,
    // its first page is saved as a picture and the program ends with code 0.
    void offscreenStillShowsTheWindow()
    {
        QTemporaryDir dir;
        const QString shot = dir.filePath(u"welcome.png"_s);
        const Run run = runProgram({u"--shot"_s, shot, u"--page"_s, u"0"_s}, u"offscreen"_s);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.code == 0, run.err.constData());
        QVERIFY(QFileInfo(shot).size() > 0);
    }
};

// The test process gets a QCoreApplication and needs no display itself; a window can only open in
// the child program.
QTEST_GUILESS_MAIN(TstSetupProgram)
#include "tst_setup_program.moc"
