// The folder field's rules and the folder picker's: which folders setup takes, what it says about
// them, and what the picker puts into the field. Windows paths run here too: the test works in a
// folder of its own that holds a "C:" folder, which a Windows-style root then names.

#include "target_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace setup;
using namespace Qt::StringLiterals;

// Runs setup's folder rules as tables of typed text and expected outcome: check_target for the
// verdict and its warning, normal_form for the cleaned-up path, browse_start and browse_pick for
// where the picker opens and what it hands back. Rows write %1 for a temporary folder that
// initTestCase fills once and the tests only read. That folder is also the working directory, so
// C:/Users/me, a relative path on Linux, lands in the "C:" folder inside it. Free space and
// refusals come from facts(), so no verdict hangs on how full the real disk is.
class TstTargetCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lets cleanupTestCase step out of the temporary folder before m_dir's destructor deletes it.
    QString m_oldCwd;

    TargetFacts facts(bool windows, qint64 free) const
    {
        TargetFacts facts;
        facts.wording = windows ? windows_wording() : linux_wording();
        // Whatever path is asked about gets a volume with the same free bytes. The missing-drive
        // rows get one too, so their warning has to come from the path itself and not from a
        // volume that can't be read.
        facts.volume = [free](const QString&) { return std::optional<Volume>({free, u"/vol"_s}); };
        // The refusal rules themselves are the installer's; one stand-in folder shows they block.
        const QString refused = m_dir.filePath("home");
        // The path is captured by value because the function lives on after facts() returns.
        // cleanPath lets other spellings, such as a trailing slash, match the refused folder as
        // well.
        facts.refusal = [refused](const QString& folder) {
            return QDir::cleanPath(folder) == refused ? u"that folder belongs to the system or to you."_s
                                                      : QString();
        };
        // The "installed" folder holds only ZephraKorrin, so the existing-install row shows that
        // the second name counts as much as the first.
        facts.executables = {u"sonveyplayer"_s, u"ZephraKorrin"_s};
        return facts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        for (const char* folder :
             {"empty", "busy", "installed", "home", "C:/Program Files (x86)", "C:/Users/me"})
            QVERIFY(dir.mkpath(folder));
        // Opening for writing is enough to create an empty file, and the temporary QFile closes it
        // at the end of the statement.
        QFile(dir.filePath("busy/notes.txt")).open(QIODevice::WriteOnly);
        QFile(dir.filePath("installed/ZephraKorrin")).open(QIODevice::WriteOnly);
        QFile(dir.filePath("a file")).open(QIODevice::WriteOnly);
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }

    void cleanupTestCase() { QDir::setCurrent(m_oldCwd); }

    void check_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("text"); // %1 is the test's folder
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<QString>("warning");

        // About 1.1 million million bytes against a need of 1000, so space can't decide the rows
        // that test another rule.
        const qint64 plenty = 1LL << 40;
        const QString full = u"give me a full path, like /home/you/sonveyplayer"_s;
        const QString fullWin = u"give me a full path, like D:\\sonveyplayer"_s;
        QTest::newRow("new folder") << false << u"%1/new/sonveyplayer"_s << plenty << true << QString();
        QTest::newRow("blanks and quotes around")
            << false << u"  \"%1/empty\"  "_s << plenty << true << QString();
        QTest::newRow("empty") << false << u"   "_s << plenty << false << full;
        QTest::newRow("relative") << false << u"apps/sonveyplayer"_s << plenty << false << full;
        // check() asks for 1000 bytes, and 1000 × 1.1 = 1100 still passes: the limit is inclusive.
        // The next row's 1099 is refused.
        QTest::newRow("exactly 1.1 times the need")
            << false << u"%1/empty"_s << qint64(1100) << true << QString();
        QTest::newRow("a byte less") << false << u"%1/empty"_s << qint64(1099) << false
                                     << u"not enough space on that drive"_s;
        QTest::newRow("a file") << false << u"%1/a file"_s << plenty << false
                                << u"that path doesn't look right"_s;
        // A warning doesn't imply a refusal: this row, the busy folder and the two admin rows
        // expect text together with acceptable = true.
        QTest::newRow("existing install") << false << u"%1/installed"_s << plenty << true
                                          << u"there's a korrin here already — it'll be updated in place."_s;
        QTest::newRow("folder not empty")
            << false << u"%1/busy"_s << plenty << true
            << u"that folder isn't empty. the app's files will be mixed in with what's there."_s;
        QTest::newRow("refused folder")
            << false << u"%1/home"_s << plenty << false << u"that folder belongs to the system or to you."_s;
        QTest::newRow("needs root") << false << u"/usr/local/sonveyplayer"_s << plenty << true
                                    << linux_wording().admin_warning;

        // On Windows "D:" alone means the current folder of that drive, not its root, so it is no
        // full path. The test's folder has no "D:" either, yet the full-path text is expected: the
        // form is judged before the drive's existence.
        QTest::newRow("bare drive") << true << u"D:"_s << plenty << false << fullWin;
        QTest::newRow("relative, windows") << true << u"apps\\sonveyplayer"_s << plenty << false << fullWin;
        QTest::newRow("missing drive")
            << true << u"Q:\\sonveyplayer"_s << plenty << false << u"drive Q: doesn't exist"_s;
        // For a network path the root is server and share together, so the warning names
        // \\nas\music and not only \\nas.
        QTest::newRow("missing share") << true << u"\\\\nas\\music\\sonveyplayer"_s << plenty << false
                                       << u"drive \\\\nas\\music doesn't exist"_s;
        // C:\Users\me exists in the test's folder while a, b and c don't: missing levels below an
        // existing folder are no obstacle.
        QTest::newRow("missing ancestors")
            << true << u"C:\\Users\\me\\a\\b\\c"_s << plenty << true << QString();
        QTest::newRow("program files (x86)") << true << u"\"C:\\Program Files (x86)\\sonveyplayer\""_s
                                             << plenty << true << windows_wording().admin_warning;
    }

    void check()
    {
        QFETCH(bool, windows);
        QFETCH(QString, text);
        QFETCH(qint64, free);
        QFETCH(bool, acceptable);
        QFETCH(QString, warning);
        // Rows without %1 pass through arg() unchanged; Qt merely logs that the argument had no
        // place to go.
        const TargetCheck result = check_target(text.arg(m_dir.path()), 1000, facts(windows, free));
        // Compared before the verdict, so a failing row prints the text, which tells which rule
        // answered.
        QCOMPARE(result.warning, warning);
        QCOMPARE(result.acceptable, acceptable);
    }

    void spaceText()
    {
        // 3 << 20 is 3145728 bytes, shown as 3 mb. The need of 1000 stays in bytes, being below
        // 1024, while 2048 becomes 2 kb in the next check.
        QCOMPARE(check_target(m_dir.filePath("empty"), 1000, facts(false, 3 << 20)).space,
                 u"needs 1000 b  ·  3 mb free on /vol"_s);
        // With Windows wording the place is the path's drive in lower case, although the volume
        // calls itself /vol.
        QCOMPARE(check_target(u"C:\\Users\\me"_s, 2048, facts(true, 3 << 20)).space,
                 u"needs 2 kb  ·  3 mb free on c:"_s);
    }

    void normalForm()
    {
        QCOMPARE(normal_form(u" \"/a/./b//c/\" "_s, linux_wording()), u"/a/b/c"_s);
        // The ".." removes "apps", slashes turn into backslashes and the trailing one goes, but
        // the drive letter keeps the case it was typed in.
        QCOMPARE(normal_form(u"c:/apps/../sonveyplayer\\"_s, windows_wording()), u"c:\\sonveyplayer"_s);
    }

    void browseStart_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::newRow("existing folder") << false << u"%1/busy"_s << u"%1/busy"_s;
        // The search climbs from y to x to busy and stops at the first folder that exists.
        QTest::newRow("missing below existing") << false << u"%1/busy/x/y"_s << u"%1/busy"_s;
        QTest::newRow("empty takes the fallback") << false << u"  "_s << u"%1/empty"_s;
        // With no level existing, the climb ends at the root, which is returned although it
        // doesn't exist either.
        QTest::newRow("missing drive ends at its root") << true << u"Q:\\x\\y"_s << u"Q:\\"_s;
    }

    void browseStart()
    {
        QFETCH(bool, windows);
        QFETCH(QString, text);
        QFETCH(QString, start);
        const PlatformWording wording = windows ? windows_wording() : linux_wording();
        QCOMPARE(browse_start(text.arg(m_dir.path()), m_dir.filePath("empty"), wording),
                 start.arg(m_dir.path()));
    }

    void browsePick_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain folder gets the subfolder")
            << false << u"%1/busy"_s << u"%1/busy/sonveyplayer"_s;
        // No such folder exists in the test's directory, so the name alone keeps the subfolder
        // from being added a second time.
        QTest::newRow("named like the app, any case")
            << false << u"%1/SonveyPlayer"_s << u"%1/SonveyPlayer"_s;
        QTest::newRow("earlier product's name") << false << u"%1/ZephraKorrin"_s << u"%1/ZephraKorrin"_s;
        // Here the name says nothing; the ZephraKorrin file inside marks the folder as an install,
        // which is then taken as it is.
        QTest::newRow("holds the executable") << false << u"%1/installed"_s << u"%1/installed"_s;
        QTest::newRow("windows folder") << true << u"D:/Music"_s << u"D:\\Music\\sonveyplayer"_s;
        // The root already ends in a backslash, so joining must not add another.
        QTest::newRow("windows drive root") << true << u"D:\\"_s << u"D:\\sonveyplayer"_s;
    }

    void browsePick()
    {
        QFETCH(bool, windows);
        QFETCH(QString, chosen);
        QFETCH(QString, field);
        const PlatformWording wording = windows ? windows_wording() : linux_wording();
        QCOMPARE(browse_pick(chosen.arg(m_dir.path()), {u"sonveyplayer"_s, u"ZephraKorrin"_s}, wording),
                 field.arg(m_dir.path()));
    }
};

// Creates only a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TstTargetCheck)
#include "tst_target_check.moc"
