// The install operations on this machine's platform layer (Linux): texts and rules as tables, and
// the real uninstall entry, shortcuts, running copies and clean-up script in a private home.

#include "install_error.h"
#include "install_ops.h"
#include "manifest.h"
#include "test_files.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using installer::InstallError;
using namespace Qt::StringLiterals;
using installer::ShortcutFolder;

// Checks the install operations in two ways: tables compare the texts and decisions they return,
// and the other tests let them act on real files, processes and a detached script, then look at
// what is left. All of it happens in one temporary home, which initTestCase puts into the
// environment before anything else runs, so entries, shortcuts and the clean-up script land there.
// That home is shared by the whole run, so the tests use folders of different names and some
// remove what they wrote. Paths come from home(), and fakePlayer() supplies an executable wherever
// an install must look real or must be running.
class TestInstallOps : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Only builds a path and creates nothing, so a caller makes the folder first. Without a name
    // it gives the home folder itself.
    QString home(const QString& name = {}) const
    {
        return name.isEmpty() ? m_home.path() : m_home.filePath(name);
    }

    // A stand-in for the player: a copy of `sleep` under the player's name, so it runs from the folder.
    static QString fakePlayer(const QString& folder)
    {
        // QFile::copy makes no folders, so the folder has to exist first. The copy also never
        // overwrites: a second call for the same folder keeps the file already there.
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(installer::exe_name());
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        // The owner's execute right lets QProcess start the copy, and the write right lets a later
        // test delete or replace it without trouble.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The variables are set in this process, so the operations called directly see them and so
        // do the programs and scripts started later, which inherit them.
        qputenv("HOME", home().toUtf8());
        // shortcuts() looks for the desktop entry in `Desktop` below HOME, so a profile folder
        // inherited from the caller must not name another place.
        qunsetenv("USERPROFILE");
        qputenv("LOCALAPPDATA", home("data").toUtf8());
        qputenv("XDG_DATA_HOME", home(".local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", home(".config").toUtf8());
        // The clean-up tests look for the script in this folder. Setting the variable does not
        // create it, hence the mkpath that follows.
        qputenv("XDG_RUNTIME_DIR", home("run").toUtf8());
        QDir().mkpath(home("run"));
    }

    void human_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 b";
        QTest::newRow("under a kilobyte") << qint64(1023) << "1023 b";
        QTest::newRow("one kilobyte") << qint64(1024) << "1 kb";
        // 1536 / 1024 is 1.5 and 2560 / 1024 in the next row is 2.5. Both give 2, because a tie
        // goes to the even neighbour; plain rounding up would turn the second into 3.
        QTest::newRow("tie to even") << qint64(1536) << "2 kb";
        QTest::newRow("tie to even, down") << qint64(2560) << "2 kb";
        // One byte short of a megabyte is still below 1024 kb when the unit is picked, and only
        // then is 1023.999 rounded, so the text reads 1024 kb and not 1 mb.
        QTest::newRow("unit chosen before rounding") << qint64(1048575) << "1024 kb";
        QTest::newRow("gigabytes with a decimal") << qint64(1610612736) << "1.5 gb";
        // Terabytes are the last unit, so the number just grows. The first factor is a qint64
        // because the product, about 5.5e15, would overflow an int.
        QTest::newRow("thousands of terabytes") << qint64(5000) * 1024 * 1024 * 1024 * 1024 << "5000.0 tb";
    }
    void human()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(installer::human(bytes), text);
    }

    void quoteForPowerShell_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << R"(C:\sonveyplayer\sonveyplayer.exe)"
                               << R"('C:\sonveyplayer\sonveyplayer.exe')";
        QTest::newRow("apostrophe") << "C:\\Users\\O'Brien"
                                    << "'C:\\Users\\O''Brien'";
        // PowerShell takes the four typographic marks for single quotes too, so each of the five
        // characters has to be doubled. The expected text starts with three plain ones: the
        // opening quote and the doubled first character.
        QTest::newRow("every single quote")
            << QString::fromUtf8("'\u2018\u2019\u201a\u201b")
            << QString::fromUtf8("'''\u2018\u2018\u2019\u2019\u201a\u201a\u201b\u201b'");
        // Inside single quotes PowerShell expands neither variables nor backticks, so escaping
        // these would change the value.
        QTest::newRow("double quotes and dollars stay") << "a \"$b\" `c`"
                                                        << "'a \"$b\" `c`'";
        // An empty value still needs its pair of quotes, or the argument would vanish from the
        // command.
        QTest::newRow("empty") << ""
                               << "''";
    }
    void quoteForPowerShell()
    {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(installer::_q(value), quoted);
    }

    void shortcutFailure_data()
    {
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("message");
        QTest::newRow("error output wins") << "  access denied\r\n"
                                           << "ignored"
                                           << "shortcut failed: access denied";
        // Error output of nothing but white space counts as none, so the standard output is used,
        // trimmed in the same way.
        QTest::newRow("blank error output") << " \n"
                                            << "\tno COM\n"
                                            << "shortcut failed: no COM";
        // The limit applies to the detail alone: 400 characters become 300, and the prefix of 17
        // comes on top.
        QTest::newRow("cut at 300") << QString(400, 'e') << ""
                                    << "shortcut failed: " + QString(300, 'e');
    }
    void shortcutFailure()
    {
        QFETCH(QString, err);
        QFETCH(QString, out);
        QFETCH(QString, message);
        QCOMPARE(installer::shortcut_failure(err, out), message);
    }

    void payloadPath_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QString>("expected");
        // A path given by hand wins even when the program carries its own payload.
        QTest::newRow("given") << QStringList{"setup", "--payload", "/p.zip"} << true << "/p.zip";
        QTest::newRow("packaged") << QStringList{"setup"} << true << "/self/setup.exe";
        QTest::newRow("development") << QStringList{"setup"} << false << "";
        // With nothing after it the option is ignored and the usual rule decides, here no payload
        // because the program is not packaged.
        QTest::newRow("option without value") << QStringList{"setup", "--payload"} << false << "";
    }
    void payloadPath()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, packaged);
        QFETCH(QString, expected);
        // The function returns no value when there is no payload. value_or maps that to the empty
        // text the table uses for it.
        QCOMPARE(installer::payload_path(arguments, "/self/setup.exe", packaged).value_or(QString()),
                 expected);
    }

    void targetRefusal_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("reason");
        const QString special = "that folder belongs to the system or to you. pick a new folder inside it";
        QTest::newRow("new folder") << home("apps/sonveyplayer") << false << "";
        QTest::newRow("inside a special folder") << home("Music/sonveyplayer") << false << "";
        QTest::newRow("file system root")
            << "/" << false << "pick a folder of its own, not the root of a drive";
        QTest::newRow("special folder") << home("Music") << false << special;
        // Paths are compared after clean-up, so a trailing slash must not get a special folder
        // past the check.
        QTest::newRow("special folder, trailing slash") << home("Music/") << false << special;
        // The case rule is an argument, not taken from the platform, so both kinds of file system
        // are covered on one machine. The next row has the same path and is accepted because there
        // `MUSIC` and `Music` are two folders.
        QTest::newRow("special folder, other case") << home("MUSIC") << true << special;
        QTest::newRow("other case where case counts") << home("MUSIC") << false << "";
        QTest::newRow("home") << home() << false << special;
        QTest::newRow("a file") << home("note.txt") << false << "that's a file, not a folder";
        // A lone blank counts as no choice at all, not as a folder with a strange name.
        QTest::newRow("nothing") << " " << false << "pick a folder first";
    }
    void targetRefusal()
    {
        QFETCH(QString, target);
        QFETCH(bool, ignoreCase);
        QFETCH(QString, reason);
        // Every row runs this again, which is harmless: mkpath accepts an existing folder. The
        // file must exist before the check, or the row "a file" would look like a new folder.
        QDir().mkpath(home("Music"));
        QVERIFY(writeFile(home("note.txt"), "mine"));
        // The special folders are passed in here, so the result does not depend on which ones this
        // machine has.
        QCOMPARE(installer::target_refusal(target, {home(), home("Music")}, ignoreCase), reason);
    }

    void platformRefusesHomeAndSystemFolders()
    {
        // With one argument the platform's own list of special folders and its case rule apply.
        // The default target has to pass that check, or setup would refuse its own suggestion.
        QVERIFY(!installer::target_refusal(home()).isEmpty());
        QVERIFY(!installer::target_refusal("/usr").isEmpty());
        QVERIFY(installer::target_refusal(installer::default_target()).isEmpty());
    }

    void uninstallValues()
    {
        // The trailing slash must not reach the values. 5 * 1024 * 1024 + 1023 bytes are 5120.999
        // kb, and the expected 5120 shows that the size is rounded down.
        const auto values = installer::uninstall_values("/opt/o'neil/sonvey player/", "2.2.0",
                                                        5 * 1024 * 1024 + 1023, QDate(2026, 3, 4));
        QStringList lines;
        // Each value is either text or a 32-bit number. The `dword:` prefix keeps the two apart,
        // so a number stored as text would fail the comparison.
        for (const auto& value : values)
            lines << QString::fromStdString(value.name) + "=" +
                         (std::holds_alternative<std::string>(value.value)
                              ? QString::fromStdString(std::get<std::string>(value.value))
                              : "dword:" + QString::number(std::get<std::uint32_t>(value.value)));
        // The path holds a blank, so the executable is quoted. The icon index and the
        // `--uninstall` option stay outside the quotes.
        const QString exe = "\"/opt/o'neil/sonvey player/" + installer::exe_name() + "\"";
        QCOMPARE(lines,
                 QStringList({"DisplayName=sonvey player", "DisplayVersion=2.2.0", "Publisher=sonvey player",
                              "DisplayIcon=" + exe + ",0", "InstallLocation=/opt/o'neil/sonvey player",
                              "UninstallString=" + exe + " --uninstall", "InstallDate=20260304",
                              "EstimatedSize=dword:5120", "NoModify=dword:1", "NoRepair=dword:1"}));
    }

    // The entry as the next setup finds it: this product's first, the earlier one's when the first
    // folder lost its executable, and the earlier entry gone once this one is written.
    void uninstallEntryFindsTheInstall()
    {
        const QString oldFolder = home("old install");
        QDir().mkpath(oldFolder);
        // An entry alone is not enough to be found: the folder must also hold the executable, here
        // under its earlier name.
        QVERIFY(writeFile(QDir(oldFolder).filePath(installer::old_exe_name()), "old"));
        QVERIFY(platform::writeUninstallValues(installer::OLD_REG_KEY,
                                               {{"InstallLocation", oldFolder.toStdString()}}, nullptr)
                    .empty());
        QCOMPARE(installer::existing_install().value_or(QString()), oldFolder);

        // The line break, percent signs and quotes must come back unchanged from the stored entry,
        // since the folder read is compared with this one.
        const QString folder = home("new\ninstall %PATH% 'x'");
        fakePlayer(folder);
        // A value write_registry does not know, put there first. It is read again below to show
        // that writing updates the entry and does not replace it.
        QVERIFY(platform::writeUninstallValues(installer::REG_KEY, {{"Kept", std::string("yes")}}, nullptr)
                    .empty());
        installer::write_registry(folder, 2048);
        QCOMPARE(installer::existing_install().value_or(QString()), folder);
        // The folder has no version file yet, so the version is the one the code falls back on.
        QCOMPARE(platform::readUninstallString(installer::REG_KEY, "DisplayVersion").value_or(""), "2.1.1");
        // A release names the version it was stamped with.
        QVERIFY(QDir().mkpath(QDir(folder).filePath("_internal")));
        // The line break at the end of the file must not become part of the version.
        QVERIFY(writeFile(QDir(folder).filePath("_internal/version.txt"), "2.2.0\n"));
        installer::write_registry(folder, 2048);
        QCOMPARE(platform::readUninstallString(installer::REG_KEY, "DisplayVersion").value_or(""), "2.2.0");
        QCOMPARE(platform::readUninstallString(installer::REG_KEY, "Kept").value_or(""), "yes");
        // 2048 bytes are stored as 2 kb, and the number is read back as text.
        QCOMPARE(platform::readUninstallString(installer::REG_KEY, "EstimatedSize").value_or(""), "2");
        QVERIFY(!platform::readUninstallString(installer::OLD_REG_KEY, "InstallLocation"));

        // The entry still names the folder, but without the executable it no longer counts as an
        // install. The earlier entry is gone by now, so there is nothing to fall back on.
        QFile::remove(QDir(folder).filePath(installer::exe_name()));
        QVERIFY(!installer::existing_install());
        // The second call finds nothing left to remove and must pass quietly, so an uninstall can
        // be repeated.
        installer::remove_registry();
        installer::remove_registry();
        QVERIFY(!platform::readUninstallString(installer::REG_KEY, "DisplayName"));
    }

    void shortcuts()
    {
        // The folder name collects the characters that are special in the Exec line of a desktop
        // entry: double quote, dollar, backtick and percent.
        const QString exe = fakePlayer(home("odd \"name\" $HOME `x` 100%"));
        for (const ShortcutFolder kind : {ShortcutFolder::Desktop, ShortcutFolder::Programs}) {
            // Made twice, because an update meets the shortcut of the previous install and must
            // write over it without an error.
            installer::make_shortcut(kind, exe);
            installer::make_shortcut(kind, exe);
            QVERIFY(installer::shortcut_exists(kind));
        }
        const QByteArray entry = readFile(home(".local/share/applications/sonveyplayer.desktop"));
        // Two rules of escaping add up. Quoting puts a backslash before each quote, dollar and
        // backtick, and the entry's string format doubles that backslash, so the file holds two. A
        // percent sign starts a field code and is doubled to stand for itself.
        QVERIFY2(entry.contains("\nExec=\"" + home().toUtf8() +
                                "/odd \\\\\"name\\\\\" \\\\$HOME \\\\`x\\\\` 100%%/sonveyplayer\"\n"),
                 entry.constData());
        QVERIFY(entry.contains("\nName=sonvey player\n"));
        QVERIFY(entry.contains("\nComment=the korrin, on your desktop\n"));
        QCOMPARE(readFile(home("Desktop/sonveyplayer.desktop")), entry);
        QVERIFY(QFileInfo(home("Desktop/sonveyplayer.desktop")).isExecutable());

        for (const ShortcutFolder kind : {ShortcutFolder::Desktop, ShortcutFolder::Programs}) {
            installer::remove_shortcut(kind);
            installer::remove_shortcut(kind);
            QVERIFY(!installer::shortcut_exists(kind));
        }
    }

    // Only copies running from the install folder count and are ended; the caller and a copy of
    // the same name elsewhere live on.
    void runningCopies()
    {
        const QString folder = home("running");
        QProcess inside;
        // The argument makes the copy of `sleep` run for 30 seconds, long enough for the checks
        // and short enough that a forgotten one ends by itself.
        inside.start(fakePlayer(folder), {"30"});
        QProcess elsewhere;
        elsewhere.start(fakePlayer(home("elsewhere")), {"30"});
        QVERIFY(inside.waitForStarted() && elsewhere.waitForStarted());

        QVERIFY(installer::app_locked(folder));
        installer::kill_app(folder);
        // Five seconds are far less than the 30 the process would run, so finishing in time shows
        // that kill_app ended it.
        QVERIFY(inside.waitForFinished(5000));
        QVERIFY(!installer::app_locked(folder));
        QCOMPARE(elsewhere.state(), QProcess::Running);
        // The same name under another folder is locked for that folder only, so the match is on
        // the path and not on the name.
        QVERIFY(installer::app_locked(home("elsewhere")));
        elsewhere.kill();
        elsewhere.waitForFinished();
        QVERIFY(!installer::app_locked(home("no such folder")));
    }

    void cleanupScriptForCmd()
    {
        // The separator is passed in, so the Windows text can be built here. The plan drops the
        // trailing backslash and turns the manifest's slashes into backslashes.
        const auto plan = installer::cleanup_plan(R"(C:\Users\a%b\sonvey player\)",
                                                  {"_internal/x.dll", "extra/readme.txt"}, '\\');
        const QString script = QString::fromUtf8(installer::cleanup_script(plan, platform::ScriptShell::Cmd));
        QVERIFY(script.endsWith("\r\n"));
        // Finds a line feed without a carriage return before it: batch files need both on every
        // line.
        QVERIFY(!script.contains(QRegularExpression("[^\r]\n")));
        const QStringList lines = script.split("\r\n");
        QCOMPARE(lines.first(), "@echo off");
        // Waits for a signal with a limit of one second, which serves as the pause between two
        // attempts.
        QVERIFY(lines.contains("waitfor /t 1 zksonvey >nul 2>&1"));
        // In a batch file `%` starts a variable, so the one in the folder name is doubled to reach
        // the command as a single one.
        QVERIFY(lines.contains(R"(del /f /q "C:\Users\a%%b\sonvey player\extra\readme.txt" >nul 2>&1)"));
        QVERIFY(lines.contains(R"(del /f /q "C:\Users\a%%b\sonvey player\_internal\x.dll" >nul 2>&1)"));
        QVERIFY(lines.contains(R"(rd "C:\Users\a%%b\sonvey player\_internal" >nul 2>&1)"));
        // `rd` without `/s` removes a folder only when it is empty. The recursive form would take
        // the listener's files along with it.
        QVERIFY(!script.contains(R"(rd /s /q "C:\Users\a%%b\sonvey player\_internal")"));
        // The plan was given no executable, so no delete line may name one.
        QVERIFY(!script.contains("sonveyplayer.exe\" >nul"));
        QVERIFY(lines.contains(R"(rd "C:\Users\a%%b\sonvey player\extra" >nul 2>&1)"));
        QVERIFY(lines.contains(R"(rd "C:\Users\a%%b\sonvey player" >nul 2>&1)"));
        QVERIFY(!script.contains("rd /s /q \"C:\\Users\\a%%b\\sonvey player\" "));
        // The bound on the attempts: a file that stays locked must not keep the script looping for
        // good.
        QVERIFY(lines.contains("if %n% lss 15 goto again"));
        // The text ends with a line break, so the split leaves an empty last item and the last
        // command is the one before it. `(goto)` ends the batch run first, so cmd does not look
        // for the next line in a file that is already deleted.
        QCOMPARE(lines.at(lines.size() - 2), "(goto) 2>nul & del \"%~f0\"");
    }

    // The real script, started detached as the uninstaller leaves it: what the manifest lists goes,
    // inside `_internal` too, then the folders it leaves empty; the listener's files stay and keep
    // their folders, and so does whatever a link in the install points at.
    void cleanupScriptRemovesOnlyTheInstall_data()
    {
        // `foreign` is a small notation: a name ending in a slash is an empty folder, ` ->
        // outside` makes a link, anything else is a file. `left` lists the top level of the folder
        // afterwards; when it is empty the folder itself must be gone.
        QTest::addColumn<QStringList>("foreign");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("folder of the install only") << QStringList() << QStringList();
        QTest::newRow("a file beside the install")
            << QStringList{"my notes.txt"} << QStringList{"my notes.txt"};
        QTest::newRow("a file of the listener in _internal")
            << QStringList{"_internal/ui/precious.txt"} << QStringList{"_internal"};
        QTest::newRow("a listed folder made a link elsewhere")
            << QStringList{"extra -> outside"} << QStringList{"extra"};
        // An update leaves behind the folders of files the newer release no longer has.
        QTest::newRow("an empty folder no file of the manifest is in")
            << QStringList{"_internal/lib/locales/"} << QStringList();
    }
    void cleanupScriptRemovesOnlyTheInstall()
    {
        QFETCH(QStringList, foreign);
        QFETCH(QStringList, left);
        // The row's name keeps the rows apart, and the quotes, blank and percent sign test how the
        // shell script quotes its paths.
        const QString folder = home(u"it's 100% \"mine\" "_s + QTest::currentDataTag());
        fakePlayer(folder);
        const QDir dir(folder);
        QVERIFY(dir.mkpath("_internal/ui") && dir.mkpath("extra"));
        QVERIFY(writeFile(dir.filePath("_internal/ui/index.html"), "x"));
        QVERIFY(writeFile(dir.filePath("extra/readme.txt"), "x"));
        // Only these three files are listed, and an empty result means the manifest was written.
        // Without it schedule_self_delete refuses the folder.
        QVERIFY(installer::write_manifest(
                    folder, {installer::exe_name(), "_internal/ui/index.html", "extra/readme.txt"})
                    .isEmpty());
        const QString outside = home(u"outside "_s + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(outside) && writeFile(outside + "/readme.txt", "keep me"));
        for (const QString& name : foreign) {
            if (name.endsWith(" -> outside")) {
                const QString link = dir.filePath(name.section(' ', 0, 0));
                // The real folder has to go first, as QFile::link does not replace one. From then
                // on the listed `extra/readme.txt` leads to the file outside, which a script that
                // follows links would delete.
                QVERIFY(QDir(link).removeRecursively() && QFile::link(outside, link));
            } else if (name.endsWith('/')) {
                QVERIFY(dir.mkpath(name));
            } else {
                QVERIFY(writeFile(dir.filePath(name), "keep me"));
            }
        }
        QVERIFY(writeFile(home("neighbour.txt"), "keep me too"));

        installer::schedule_self_delete(folder);
        const QString script = home("run/sonveyplayer-uninstall.sh");
        QVERIFY(QFile::exists(script));
        // The script deletes itself at the end, so its disappearance is the sign that the detached
        // run is over and the folder can be checked.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(script), 20000);
        QCOMPARE(QFileInfo::exists(folder), !left.isEmpty());
        if (!left.isEmpty())
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), left);
        // Links and empty folders have no content of their own to compare. The file behind the
        // link is checked separately below.
        for (const QString& name : foreign)
            if (!name.contains(" -> ") && !name.endsWith('/')) QCOMPARE(readFile(dir.filePath(name)), QByteArray("keep me"));
        QCOMPARE(readFile(outside + "/readme.txt"), QByteArray("keep me"));
        QCOMPARE(readFile(home("neighbour.txt")), QByteArray("keep me too"));
    }

    // A folder without the manifest is no install: nothing is scheduled and every file stays.
    void cleanupRefusesAFolderThatIsNoInstall()
    {
        const QString folder = home("never installed");
        fakePlayer(folder);
        QVERIFY(QDir(folder).mkpath("_internal") && writeFile(folder + "/_internal/precious.txt", "mine"));
        // A script left by an earlier test would make the check at the end fail, so that the check
        // speaks for this call alone it is removed first.
        QFile::remove(home("run/sonveyplayer-uninstall.sh"));
        QVERIFY(!installer::is_install(folder));
        try {
            installer::schedule_self_delete(folder);
            QFAIL("a folder without the manifest was scheduled for removal");
        } catch (const InstallError& error) {
            QCOMPARE(error.message(), QString::fromLatin1(installer::NOT_AN_INSTALL));
        }
        QVERIFY(!QFile::exists(home("run/sonveyplayer-uninstall.sh")));
        QVERIFY(QFile::exists(folder + "/" + installer::exe_name()));
        QCOMPARE(readFile(folder + "/_internal/precious.txt"), QByteArray("mine"));
    }

    void manifestDropsNamesThatLeaveTheFolder()
    {
        // A well-formed manifest with three bad lines added: one climbs out, one is absolute, one
        // has a drive. They are dropped one by one and the good names survive.
        const QByteArray text = installer::manifest_text({"sonveyplayer.exe", "_internal/a.dll"}) +
                                "../../home/user/.bashrc\n/etc/passwd\nC:/x\n";
        QCOMPARE(installer::parse_manifest(text), QStringList({"sonveyplayer.exe", "_internal/a.dll"}));
        // The same name was accepted above. Without the rest of what manifest_text writes, the
        // text is no manifest and gives no names.
        QVERIFY(installer::parse_manifest("sonveyplayer.exe\n").isEmpty());
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// after it because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestInstallOps)
#include "tst_install_ops.moc"
