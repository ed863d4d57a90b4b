// The uninstall window on a private X server: its three pages, the wipe option, preview mode that
// changes nothing, a failing removal, and the clean-up script started once at the first close after
// a finished removal. Processes, shortcuts and the entry are stand-ins; the data folders are real,
// in the test's own LOCALAPPDATA.

#include "install_error.h"
#include "setup_app.h"
#include "setup_fixture.h"
#include "switch_button.h"
#include "uninstall_window.h"
#include "widget_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace setup;
using namespace Qt::StringLiterals;

namespace {

QString dataBase()
{
    return qEnvironmentVariable("LOCALAPPDATA");
}

// Finds a button by its exact label, since these buttons are not reached through a member of the
// window; null if no label matches.
QPushButton* buttonOf(QWidget& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

} // namespace

class TstUninstallWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    MachineRecord m_record; // what the stand-ins this test does not watch write to
    QStringList m_calls;
    // Counted apart from m_calls so that a second script for the same removal shows as 2.
    int m_scripts = 0;

    // Builds the hooks for one window. With failing set, the kill step throws before it records
    // anything, so the removal breaks off there. The functions keep a pointer to this object,
    // which outlives the windows made inside its tests.
    UninstallHooks hooks(bool failing = false)
    {
        UninstallHooks hooks;
        hooks.ops = fakeHooks(m_record).ops;
        hooks.ops.kill_app = [this, failing](const QString& folder) {
            if (failing)
                throw installer::InstallError(installer::InstallError::Kind::Process, u"taskkill failed"_s);
            m_calls << "kill " + folder;
        };
        hooks.ops.remove_shortcut = [this](installer::ShortcutFolder) { m_calls << "remove shortcut"; };
        hooks.ops.remove_registry = [this] { m_calls << "remove registry"; };
        hooks.ops.forget_credentials = [this] { m_calls << "forget credentials"; };
        // Accepts any folder, so the tests can name /apps/sonveyplayer without creating it.
        hooks.is_install = [](const QString&) { return true; };
        hooks.schedule_self_delete = [this](const QString& folder) {
            ++m_scripts;
            m_calls << "clean up " + folder;
        };
        return hooks;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        // Must come before any window is made: a wipe deletes below this folder, and without the
        // change that would be whatever the variable named before.
        qputenv("LOCALAPPDATA", m_data.path().toUtf8());
    }

    void init()
    {
        m_calls.clear();
        m_scripts = 0;
        // With an empty base, QDir would mean the working directory and the paths checked in
        // removal() would start at the file system's root.
        QVERIFY(!dataBase().isEmpty());
        // Rows that wipe delete both folders, so they are put back before the next one; mkpath is
        // content if they are still there.
        for (const char* name : {"sonveyplayer", "ZephraKorrin"})
            QVERIFY(QDir(dataBase()).mkpath(QString::fromLatin1(name) + "/library"));
    }

    void removal_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("wipe");
        QTest::newRow("removal") << false << false;
        QTest::newRow("removal with wipe") << false << true;
        QTest::newRow("preview") << true << false;
        QTest::newRow("preview with wipe") << true << true;
    }

    void removal()
    {
        QFETCH(bool, preview);
        QFETCH(bool, wipe);
        const QString folder = u"/apps/sonveyplayer"_s;
        UninstallWindow window(coversOf(12), folder, preview, hooks());
        QCOMPARE(window.windowTitle(), u"sonvey player — uninstall"_s);
        QCOMPARE(window.size(), QSize(812, 532));
        QCOMPARE(window.stack->currentIndex(), int(UninstallWindow::Confirm));
        // Wiping must be chosen by the user: the switch starts off in every row.
        QVERIFY(!window.wipeRow->isChecked());
        const auto confirmSub = window.stack->widget(UninstallWindow::Confirm)->findChild<QLabel*>(u"sub"_s);
        QVERIFY(confirmSub);
        QCOMPARE(confirmSub->text(), u"this removes the app at /apps/sonveyplayer."_s);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        window.wipeRow->sw->setChecked(wipe);
        QTest::mouseClick(window.removeButton, Qt::LeftButton);
        QCOMPARE(window.stack->currentIndex(), int(UninstallWindow::Working));
        // The worker doesn't exist until a removal starts, so the spy can't be attached before the
        // click.
        QSignalSpy steps(window.worker.get(), &installer::UninstallWorker::step);
        QTRY_COMPARE_WITH_TIMEOUT(window.stack->currentIndex(), int(UninstallWindow::Removed), 10000);
        // Set after a preview too, so it can't be what decides on the clean-up script: the preview
        // rows still expect a count of 0 below.
        QVERIFY(window._armed);
        QStringList captions;
        for (const auto& step : steps)
            captions << step.first().toString();
        // A preview with wipe shows this caption as well, though it deletes nothing: it walks
        // through the same steps without acting.
        QCOMPARE(captions.contains(u"wiping likes, playlists and settings…"_s), wipe);

        QStringList expected;
        if (!preview) expected = {"kill " + folder, "remove shortcut", "remove shortcut", "remove registry"};
        if (!preview && wipe) expected << "forget credentials";
        QCOMPARE(m_calls, expected);
        const bool wiped = !preview && wipe;
        QCOMPARE(QFileInfo::exists(dataBase() + "/sonveyplayer"), !wiped);
        QCOMPARE(QFileInfo::exists(dataBase() + "/ZephraKorrin"), !wiped);

        QTest::mouseClick(buttonOf(window, u"close"_s), Qt::LeftButton);
        QVERIFY(window.closing());
        // A second close request while the first is still under way. It must not start another
        // script, which the count of 1 below confirms.
        window.close();
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(m_scripts, preview ? 0 : 1);
        // The script comes after every other operation, since it is scheduled by the close and not
        // by the worker.
        if (!preview) QCOMPARE(m_calls.last(), "clean up " + folder);
    }

    void keepItChangesNothing()
    {
        // Preview is off, so a removal started by mistake would leave entries in m_calls; in
        // preview the empty list would prove nothing.
        UninstallWindow window({}, u"/apps/sonveyplayer"_s, false, hooks());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(buttonOf(window, u"keep it"_s), Qt::LeftButton);
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!window.worker);
        QVERIFY(m_calls.isEmpty());
        QCOMPARE(m_scripts, 0);
    }

    // Escape while the removal runs leaves the window up; once it is done, Escape closes as "close"
    // does and starts the one clean-up script.
    void escape()
    {
        // Starts at zero, so the kill step blocks until the test releases it. This holds the
        // removal in its first operation for as long as the Escape check needs.
        QSemaphore proceed;
        UninstallHooks held = hooks();
        held.ops.kill_app = [this, &proceed](const QString& folder) {
            proceed.acquire();
            m_calls << "kill " + folder;
        };
        // Declared before the guard below, so on any exit the guard is destroyed first and frees
        // the worker before the window's destructor runs.
        UninstallWindow window({}, u"/apps/sonveyplayer"_s, false, held);
        // A failed check must not leave the worker waiting, or the window's end would wait for it.
        const auto letGo = qScopeGuard([&proceed] { proceed.release(); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waits for the content to appear, so that the key meets a settled window and not one
        // still opening.
        QTRY_VERIFY(window.body->isVisible());
        window.start();
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.closing());
        QCOMPARE(window.stack->currentIndex(), int(UninstallWindow::Working));
        // Lets the kill step finish. The guard releases once more at the end, which then has no
        // one waiting for it.
        proceed.release();
        QTRY_COMPARE(window.stack->currentIndex(), int(UninstallWindow::Removed));
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.closing());
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(m_scripts, 1);
        QCOMPARE(m_calls.last(), u"clean up /apps/sonveyplayer"_s);
    }

    void failureStaysOnTheWorkingPage()
    {
        UninstallWindow window({}, u"/apps/sonveyplayer"_s, false, hooks(true));
        window.start();
        // The error is thrown on the worker and has to reach the label through the window, hence
        // the wait. The text is a fixed opening followed by the error's own message.
        QTRY_VERIFY(window.stepLabel->text().startsWith(u"couldn't finish: "_s));
        QVERIFY2(window.stepLabel->text().contains(u"taskkill failed"_s),
                 qPrintable(window.stepLabel->text()));
        QCOMPARE(window.stack->currentIndex(), int(UninstallWindow::Working));
        // Closing after a failure must leave the folder alone: only a finished removal leads to
        // the script.
        window.close();
        QCOMPARE(m_scripts, 0);
    }

    // A folder without the install manifest: the window says so, offers no removal, and closing it
    // schedules nothing; the folder's files stay.
    void folderThatIsNoInstallIsRefused()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(u"_internal"_s));
        // Stands for a user's file in a folder that merely resembles an install by having
        // _internal.
        QFile precious(folder.filePath(u"_internal/precious.txt"_s));
        QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("mine") == 4);
        precious.close();
        UninstallHooks refusing = hooks();
        refusing.is_install = UninstallHooks().is_install;
        UninstallWindow window({}, folder.path(), false, refusing);
        QCOMPARE(window.stack->currentIndex(), int(UninstallWindow::NotAnInstall));
        const auto heading = window.stack->widget(UninstallWindow::NotAnInstall)->findChild<QLabel*>(u"h2"_s);
        QVERIFY(heading);
        QCOMPARE(heading->text(), u"that folder doesn't hold sonvey player"_s);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Called directly, as this page offers no button for it: start() itself has to refuse, and
        // the worker stays null.
        window.start();
        QVERIFY(!window.worker);
        window.close();
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(m_scripts, 0);
        QVERIFY(m_calls.isEmpty());
        // Still the 4 bytes of "mine", so the file was neither deleted nor emptied.
        QCOMPARE(QFileInfo(precious.fileName()).size(), 4);
    }

    void folderToRemove_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("folder");
        QTest::newRow("given folder wins")
            << QStringList{"--uninstall", "--install-dir", "/d/apps/sonveyplayer"} << u"/opt/x"_s
            << u"/d/apps/sonveyplayer"_s;
        QTest::newRow("the installed player's own")
            << QStringList{"--uninstall"} << u"/opt/x"_s << u"/opt/x"_s;
        // An option at the end of the list has nothing after it to read; it counts as not given,
        // and the player's own folder is used.
        QTest::newRow("option without its value")
            << QStringList{"--uninstall", "--install-dir"} << u"/opt/x"_s << u"/opt/x"_s;
        // The null string becomes nullopt in the test below, which leaves only the default.
        QTest::newRow("no install anywhere: the default folder")
            << QStringList{"--uninstall"} << QString() << installer::default_target();
    }

    void folderToRemove()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, own);
        QFETCH(QString, folder);
        // A table column can't conveniently hold "no install", so an empty string stands for it
        // and is turned into nullopt here.
        QCOMPARE(uninstall_folder(arguments, own.isEmpty() ? std::nullopt : std::optional(own)), folder);
    }
};

QTEST_MAIN(TstUninstallWindow)
#include "tst_uninstall_window.moc"
