// The setup wizard on a private X server: its pages and keys, payload trouble, installs that end,
// fail, are cancelled at the running-copy question or are closed halfway, update mode, the single
// start of the player, the folder picker and the one-setup-at-a-time lock. Installs run for real
// into the test's folders; shortcuts, the uninstall entry and processes are stand-ins.

#include "era_timeline.h"
#include "progress.h"
#include "setup_app.h"
#include "setup_fixture.h"
#include "switch_button.h"
#include "wait.h"
#include "widget_fixture.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace setup;
using namespace Qt::StringLiterals;

namespace {

// A missing or unreadable file gives empty bytes, so a comparison fails with both values shown.
QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test builds its own MachineRecord and windows. fakeHooks keeps a reference to the record,
// so the record must be declared before the window and outlive it, including the worker that the
// window runs.
class TstSetupWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Paths of the archives that initTestCase writes: version 1, version 2, and version 2 with one
    // flipped byte. The tests just read them.
    QString m_good;
    QString m_newer;
    QString m_damaged;
    int m_targets = 0;

    // Gives a path no other call has given, such as "target 1/sonveyplayer", and creates nothing.
    // The space in it also exercises paths with blanks.
    QString freshTarget() { return m_dir.filePath(u"target %1/sonveyplayer"_s.arg(++m_targets)); }

    // The window on page 1 with `folder` in the field.
    static void toSetupPage(SetupWindow& window, const QString& folder)
    {
        window.go(SetupWindow::Setup);
        window.folder->setText(folder);
    }

    // Runs the event loop meanwhile, so the window can react to its worker. Returns true at once
    // if nothing is being installed and false after 20 seconds.
    static bool waitForWorker(SetupWindow& window)
    {
        return QTest::qWaitFor([&] { return !window.installing(); }, 20000);
    }

    // Version 1 installed into `target` through a window of its own.
    bool installGood(MachineRecord& record, const QString& target)
    {
        // The window is gone when this returns, and its pending start of the player with it; the
        // installed files stay. The record keeps the calls of this install, so a test that
        // compares calls afterwards must clear them.
        SetupWindow first({}, m_good, std::nullopt, fakeHooks(record));
        toSetupPage(first, target);
        first.start_install();
        return waitForWorker(first) && first.stack->currentIndex() == SetupWindow::Done;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_good = m_dir.filePath("good.zip");
        m_newer = m_dir.filePath("newer.zip");
        m_damaged = m_dir.filePath("damaged.zip");
        QVERIFY(writeBytes(m_good, zipBytes(playerFiles("1"))));
        QVERIFY(writeBytes(m_newer, zipBytes(playerFiles("2"))));
        QVERIFY(writeBytes(m_damaged, damagedPayload()));
        // Exists but holds no archive, for the payloadTrouble row of the same name.
        QVERIFY(writeBytes(m_dir.filePath("not a zip"), "hello"));
    }

    void payloadTrouble_data()
    {
        QTest::addColumn<QString>("payload"); // empty: none given
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QString() << u"no app payload found — this exe was built without one."_s;
        // A payload path that leads nowhere gets the same text as no payload at all.
        QTest::newRow("missing file")
            << u"missing.zip"_s << u"no app payload found — this exe was built without one."_s;
        // Just the beginning is given, because a reason follows in parentheses; the test checks
        // the ending separately.
        QTest::newRow("not an archive") << u"not a zip"_s << u"the installer's payload is damaged ("_s;
    }

    // The text shows, no button starts anything, and an update goes to the error page.
    void payloadTrouble()
    {
        QFETCH(QString, payload);
        QFETCH(QString, error);
        const std::optional<QString> path =
            payload.isEmpty() ? std::nullopt : std::optional(m_dir.filePath(payload));
        MachineRecord record;
        SetupWindow window({}, path, std::nullopt, fakeHooks(record));
        QVERIFY2(window.payload_error.startsWith(error), qPrintable(window.payload_error));
        QVERIFY(window.payload_error.endsWith(payload == "not a zip" ? u"). re-download setup."_s : u"."_s));
        QVERIFY(!window.startButton->isEnabled());
        // The Return key must respect the disabled button and leave the window on the first page.
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(window.stack->currentIndex(), int(SetupWindow::Welcome));
        // A usable folder does not enable the button either, and calling start_install directly
        // creates no worker.
        toSetupPage(window, freshTarget());
        QVERIFY(!window.installButton->isEnabled());
        window.start_install();
        QVERIFY(!window.worker);

        const QString target = freshTarget();
        // The third argument, a target, selects update mode. The window opens on the installing
        // page and moves to the error page from the event loop, hence the retrying comparison.
        SetupWindow update({}, path, target, fakeHooks(record));
        QCOMPARE(update.stack->currentIndex(), int(SetupWindow::Installing));
        QTRY_COMPARE(update.stack->currentIndex(), int(SetupWindow::Error));
        QCOMPARE(update.errorText->text(), update.payload_error);
        QVERIFY(!update.worker);
        // The refused update must not even have created the folder.
        QVERIFY(!QFileInfo::exists(target));
    }

    void welcomeWithAnEarlierInstall()
    {
        MachineRecord record;
        // Set before the window is built, whose captions and folder field are checked straight
        // after construction.
        record.existing = m_dir.filePath("old install");
        SetupWindow window({}, m_good, std::nullopt, fakeHooks(record));
        QCOMPARE(window.startButton->text(), u"update"_s);
        QCOMPARE(window.installButton->text(), u"update"_s);
        QCOMPARE(window.folder->text(), m_dir.filePath("old install"));
        QStringList headlines;
        // Several labels can carry this object name, so the wanted headline is looked for among
        // all of them.
        for (const QLabel* label : window.findChildren<QLabel*>(u"h1"_s))
            headlines << label->text();
        QVERIFY2(headlines.contains(u"update the korrin"_s), qPrintable(headlines.join(", ")));
    }

    // Return on page 0 and in the folder field, Escape on the installing page, the done page and a
    // single start of the player whether it comes from the key, the button or the timer.
    void installThroughThePages_data()
    {
        QTest::addColumn<QString>("open");
        QTest::newRow("return key") << u"return"_s;
        QTest::newRow("open button") << u"button"_s;
        QTest::newRow("timer alone") << u"timer"_s;
    }

    void installThroughThePages()
    {
        QFETCH(QString, open);
        MachineRecord record;
        SetupWindow window(coversOf(12), m_good, std::nullopt, fakeHooks(record));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(window.stack->currentIndex(), int(SetupWindow::Setup));

        const QString target = freshTarget();
        // Blanks and double quotes around the path, as after pasting it; window.target below must
        // come out without them.
        window.folder->setText(u"  \"%1\" "_s.arg(target));
        QVERIFY(window.installButton->isEnabled());
        QSignalSpy started(&window, &SetupWindow::workerStarted);
        QTest::keyClick(window.folder, Qt::Key_Return);
        // No event loop runs between the key press and this line, so the worker must be started
        // within the key handler.
        QCOMPARE(started.count(), 1);
        QCOMPARE(window.target, target);
        QCOMPARE(window.stack->currentIndex(), int(SetupWindow::Installing));
        QCOMPARE(window.subLine->text(), u"into "_s + target);
        QCOMPARE(window.factLabel->text(), QString::fromUtf8(FACTS[0]));
        QVERIFY(window.factTimer.isActive());

        // Escape must not close the window while files are being written.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.closing());
        QVERIFY(waitForWorker(window));
        QCOMPARE(window.stack->currentIndex(), int(SetupWindow::Done));
        QVERIFY(!window.factTimer.isActive());
        QCOMPARE(fileText(QDir(target).filePath("sonveyplayer")), QByteArray("player 1"));
        QCOMPARE(record.calls, QStringList({"desktop", "menu", "registry"}));
        QVERIFY(window.doneText->text().startsWith(u"installed at "_s + target +
                                                   u". there's a shortcut on your desktop. likes"_s));

        // In the "timer" row neither line applies, so nothing has been launched yet and the count
        // below is 0.
        if (open == "return") QTest::keyClick(&window, Qt::Key_Return);
        if (open == "button") QTest::mouseClick(window.openButton, Qt::LeftButton);
        QCOMPARE(record.launched.size(), open == "timer" ? 0 : 1);
        // The done page's own start comes later, and only when nothing started the player yet.
        QVERIFY(window.launchTimer.isActive() && window.launchTimer.isSingleShot());
        QCOMPARE(window.launchTimer.interval(), LAUNCH_DELAY_MS);
        // The real delay has just been checked; restarting with 0 spares the test the wait.
        window.launchTimer.start(0);
        WAIT_UNTIL(!window.launchTimer.isActive(), 5000);
        // For key and button the timer must find the player already started; in the "timer" row
        // this is the first start. Either way the count is 1.
        QCOMPARE(record.launched.size(), 1);
        // One more Return must not start a second player, so the whole list is compared.
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(record.launched, QStringList({QDir(target).filePath("sonveyplayer")}));
        QVERIFY(window.closing());
    }

    void playerThatDoesNotStart()
    {
        MachineRecord record;
        record.launchError = u"no such file"_s;
        SetupWindow window({}, m_good, std::nullopt, fakeHooks(record));
        toSetupPage(window, freshTarget());
        window.start_install();
        QVERIFY(waitForWorker(window));
        // Called directly in place of waiting for the done page's timer. The install itself
        // succeeded, so the message says so and the window stays open to show it.
        window.launch_and_close();
        QCOMPARE(window.stack->currentIndex(), int(SetupWindow::Error));
        QCOMPARE(window.errorText->text(), u"installed, but the app did not open: no such file"_s);
        QVERIFY(!window.closing());
    }

    // Damage found while unpacking: the error page, the earlier install as it was, and "try again"
    // starts a fresh worker from page 1.
    void failureMidwayKeepsThePreviousInstall()
    {
        MachineRecord record;
        const QString target = freshTarget();
        // Puts version 1 in place first. The damaged archive holds version 2, so any "2" in the
        // files read below would mean that the failed install had touched them.
        QVERIFY(installGood(record, target));
        SetupWindow window({}, m_damaged, std::nullopt, fakeHooks(record));
        toSetupPage(window, target);
        window.start_install();
        QVERIFY(waitForWorker(window));
        QCOMPARE(window.stack->currentIndex(), int(SetupWindow::Error));
        QVERIFY2(!window.errorText->text().isEmpty(), "no failure text");
        QCOMPARE(fileText(QDir(target).filePath("sonveyplayer")), QByteArray("player 1"));
        QCOMPARE(fileText(QDir(target).filePath("_internal/ui/index.html")), QByteArray("<html>1"));

        // The button is found by object name and caption. If none matches, nothing is clicked and
        // the page comparison after the loop fails.
        for (QPushButton* button : window.findChildren<QPushButton*>(u"primary"_s))
            if (button->text() == "try again") QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window.stack->currentIndex(), int(SetupWindow::Setup));
    }

    void lockCard_data()
    {
        QTest::addColumn<bool>("carryOn");
        QTest::newRow("close it and continue") << true;
        QTest::newRow("cancel") << false;
    }

    void lockCard()
    {
        QFETCH(bool, carryOn);
        MachineRecord record;
        const QString target = freshTarget();
        QVERIFY(QDir().mkpath(target));
        // Version 0 is in none of the archives, so the text tells an untouched file from an
        // installed one.
        QVERIFY(writeBytes(QDir(target).filePath("sonveyplayer"), "player 0"));
        // Makes app_locked report a running copy until kill_app clears the flag.
        record.locked = true;
        SetupWindow window({}, m_good, std::nullopt, fakeHooks(record));
        window.show();
        toSetupPage(window, target);
        window.start_install();
        // The card appears once the worker has met the lock, which takes event loop time. isHidden
        // reads the card's own flag and does not depend on its parents being visible.
        QTRY_VERIFY(!window.lockCard->isHidden());
        // Both calls release the waiting worker: the first has the player ended and lets the
        // install finish, the second gives up and leads back to the setup page.
        if (carryOn)
            window._kill_and_go();
        else
            window._cancel_locked();
        // The card goes away with the answer itself, before the worker has ended.
        QVERIFY(window.lockCard->isHidden());
        QVERIFY(waitForWorker(window));
        QCOMPARE(window.stack->currentIndex(), int(carryOn ? SetupWindow::Done : SetupWindow::Setup));
        QCOMPARE(record.calls.contains("kill"), carryOn);
        // After a cancel the old program file must still be there, byte for byte.
        QCOMPARE(fileText(QDir(target).filePath("sonveyplayer")),
                 carryOn ? QByteArray("player 1") : "player 0");
    }

    // A close while files are being swapped would leave the folder between two installs: the window
    // asks and, when told to, closes right after the worker's end.
    void closingDuringAnInstall_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("close when done") << true;
        QTest::newRow("keep going") << false;
    }

    void closingDuringAnInstall()
    {
        QFETCH(bool, answer);
        MachineRecord record;
        record.answerClose = answer;
        const QString target = freshTarget();
        SetupWindow window({}, m_good, std::nullopt, fakeHooks(record));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        toSetupPage(window, target);
        // With the switch off the done page must not start the player, which the last check of
        // this test relies on.
        window.launchRow->sw->setChecked(false);
        window.start_install();
        // Comes right after the start, with no event loop in between, so the install is still
        // under way. The window asks once and stays open whatever the answer is.
        window.close();
        QCOMPARE(record.askedClose, 1);
        QVERIFY(!window.closing());
        QVERIFY(waitForWorker(window));
        // The answer decides about the window, not the install: in both rows the files are
        // complete and the staging folder is gone.
        QCOMPARE(fileText(QDir(target).filePath("sonveyplayer")), QByteArray("player 1"));
        QVERIFY(!QFileInfo::exists(QDir(target).filePath(".sonveyplayer-staging")));
        QCOMPARE(window.closing(), answer);
        // When told to close, the window does so straight from the installing page and never shows
        // the done page; otherwise it goes on to the done page and stays.
        QCOMPARE(window.stack->currentIndex(), int(answer ? SetupWindow::Installing : SetupWindow::Done));
        QVERIFY(record.launched.isEmpty());
    }

    // The player is asked to quit by the updater; one that stays is ended by the worker, the
    // shortcuts that exist are kept up and the player starts again after "sonvey.".
    void updateMode()
    {
        MachineRecord record;
        const QString target = freshTarget();
        QVERIFY(installGood(record, target));
        // installGood has recorded its own calls, which would spoil the exact comparison below.
        record.calls.clear();
        record.existing = target;
        record.locked = true; // a player that does not exit
        SetupWindow window(coversOf(12), m_newer, target, fakeHooks(record));
        QCOMPARE(window.windowTitle(), u"sonvey player — update"_s);
        QCOMPARE(window.stack->currentIndex(), int(SetupWindow::Installing));
        // The constructor shows the page but leaves the start of the worker to the event loop, so
        // the worker is absent first and then appears.
        QVERIFY(!window.worker);
        QTRY_VERIFY(window.worker);
        QVERIFY(window.subLine->text().endsWith(u"  ·  "_s + target));
        QVERIFY(waitForWorker(window));
        QCOMPARE(window.title->text(), u"sonvey."_s);
        // In update mode the running player is ended without a question, so the card has no part
        // to play.
        QVERIFY(window.lockCard->isHidden());
        // Just the menu shortcut is rewritten, because fakeHooks reports that one alone as
        // existing; "kill" comes first, since the files cannot be replaced while the player runs.
        QCOMPARE(record.calls, QStringList({"kill", "menu", "registry"}));
        QCOMPARE(fileText(QDir(target).filePath("sonveyplayer")), QByteArray("player 2"));
        // The start is delayed, so the list is still empty when the worker has ended and fills
        // while the next line retries.
        QVERIFY(record.launched.isEmpty());
        QTRY_COMPARE(record.launched, QStringList({QDir(target).filePath("sonveyplayer")}));
    }

    void progressCaptions_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("lyrics") << u"lyrics"_s << u"tucking in 1,740 lyric sheets…"_s << u"512 b of 2 kb"_s;
        // An unknown phase falls back to the unpacking caption and keeps its byte count.
        QTest::newRow("unknown phase") << u"whatever"_s << u"unpacking the korrin…"_s << u"512 b of 2 kb"_s;
        // The phases "shortcuts" and "done" show no byte count, even though the same numbers are
        // passed in.
        QTest::newRow("shortcuts") << u"shortcuts"_s << u"wiring up shortcuts…"_s << QString();
        QTest::newRow("done") << u"done"_s << u"sonvey."_s << QString();
    }

    void progressCaptions()
    {
        QFETCH(QString, phase);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        MachineRecord record;
        SetupWindow window(coversOf(12), m_good, std::nullopt, fakeHooks(record));
        // Fed by hand, without a worker. 512 of 2048 is 0.25, which a floating-point number holds
        // exactly, so the plain comparisons below are sound.
        window.on_progress(512, 2048, phase);
        QCOMPARE(window.title->text(), title);
        QCOMPARE(window.detail->text(), detail);
        QCOMPARE(window.bar->value(), 0.25);
        QCOMPARE(window.timeline->progress(), 0.25);
    }

    void browse_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("field"); // empty: unchanged
        // The app's folder name is added to a plain folder, so that the install gets a folder of
        // its own inside it.
        QTest::newRow("plain folder") << u"%1/Music"_s << u"%1/Music/sonveyplayer"_s;
        // A folder already called that, in whatever case, is taken as it is and not nested once
        // more.
        QTest::newRow("app's own name") << u"%1/SonveyPlayer"_s << u"%1/SonveyPlayer"_s;
        QTest::newRow("cancelled") << QString() << QString();
    }

    void browse()
    {
        QFETCH(QString, picked);
        QFETCH(QString, field);
        MachineRecord record;
        // The empty text stands for a cancelled dialog and has no %1 to fill in.
        record.picked = picked.isEmpty() ? QString() : picked.arg(m_dir.path());
        SetupWindow window({}, m_good, std::nullopt, fakeHooks(record));
        // Neither "missing" nor "deeper" exists, so the picker must climb two levels and start in
        // the test's own folder.
        window.folder->setText(m_dir.filePath("missing/deeper"));
        window.browse();
        QCOMPARE(record.pickStart, m_dir.path());
        QCOMPARE(window.folder->text(),
                 field.isEmpty() ? m_dir.filePath("missing/deeper") : field.arg(m_dir.path()));
    }

    void secondSetupIsRefused()
    {
        const QString path = m_dir.filePath("setup.lock");
        {
            // The block limits the life of both locks: the first must hold the file while the
            // second tries, and leaving the block must free it.
            const SetupLock first(path);
            QVERIFY(first.refusal().isEmpty());
            const SetupLock second(path);
            QCOMPARE(second.refusal(),
                     u"setup is already running. finish or close the other setup window first."_s);
        }
        // The same path is granted again, so neither the earlier holder nor the refused attempt
        // leaves a lasting lock.
        QVERIFY(SetupLock(path).refusal().isEmpty());
    }
};

// Creates a full QApplication, which widgets need, so this test itself requires a display.
QTEST_MAIN(TstSetupWindow)
#include "tst_setup_window.moc"
