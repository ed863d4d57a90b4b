// The install and uninstall sequences, with the system's side (running copies, shortcuts, the
// uninstall entry, the credential store) recorded instead of done.

#include "install_error.h"
#include "test_files.h"
#include "workers.h"
#include "zip_fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

using installer::InstallWorker;
using installer::UninstallWorker;
using installer::WorkerOps;

namespace {

// What the workers asked of the system, in order, and how often the target still counts as locked.
struct Recorder
{
    // One list for all callbacks lets a test compare the order of the calls as well as their
    // number. Lock checks are not written to it, so how often the worker looked does not show in
    // the expected lists.
    QStringList calls;
    // Zero means free. A positive n means locked for the next n checks and free from then on. A
    // negative value is not counted down, so the target stays locked for good. With 1, the first
    // check answers true and the second false.
    int lockedAnswers = 0;

    // The callbacks hold a pointer to this recorder, so it must outlive the worker they are given
    // to. The tests declare it before the worker, which makes it the later of the two to be
    // destroyed.
    WorkerOps ops(bool sandbox = false)
    {
        WorkerOps ops;
        ops.app_locked = [this](const QString&) {
            if (lockedAnswers == 0) return false;
            if (lockedAnswers > 0) --lockedAnswers;
            return true;
        };
        ops.kill_app = [this](const QString&) { calls << "kill"; };
        ops.make_shortcut = [this](installer::ShortcutFolder kind, const QString&) {
            calls << (kind == installer::ShortcutFolder::Desktop ? "make desktop" : "make programs");
        };
        ops.remove_shortcut = [this](installer::ShortcutFolder kind) {
            calls << (kind == installer::ShortcutFolder::Desktop ? "remove desktop" : "remove programs");
        };
        // The size is kept with the call, so the expected lists also pin the total: the four bytes
        // of "app!" give "registry 4".
        ops.write_registry = [this](const QString&, qint64 total) {
            calls << "registry " + QString::number(total);
        };
        ops.remove_registry = [this] { calls << "remove registry"; };
        ops.forget_credentials = [this] { calls << "forget credentials"; };
        ops.sandbox = sandbox;
        // Short waits keep the rows with many locked answers in a row, up to 121, from slowing the
        // run.
        ops.poll = std::chrono::milliseconds(1);
        ops.settle = std::chrono::milliseconds(0);
        return ops;
    }
};

// Runs the worker and waits for its end. Qt joins its threads with its own primitives, which
// ThreadSanitizer cannot see into (Qt is not instrumented): the worker's last step passes a lock of
// ours, so what it recorded (spies, calls) is seen as written before the test reads it.
bool runToEnd(QThread& worker, int milliseconds)
{
    static std::mutex handoff;
    // Connected before start(), or a quick worker could finish unseen. The connection has to be
    // direct: a queued call would go to the test's thread, which sits in wait() and runs no event
    // loop, so the worker would not pass the lock in time.
    QObject::connect(
        &worker, &QThread::finished, &worker, [] { std::lock_guard lock(handoff); }, Qt::DirectConnection);
    worker.start();
    // A timeout gives false, which fails the caller's QVERIFY before it reads anything the worker
    // may still be writing.
    if (!worker.wait(milliseconds)) return false;
    std::lock_guard lock(handoff);
    return true;
}

// One progress report with member-wise equality, so that whole lists of reports can be compared in
// one QCOMPARE.
struct Progress
{
    qint64 done;
    qint64 total;
    QString phase;
    bool operator==(const Progress&) const = default;
};

// The spy keeps each emission as a list of variants, read here by position: done, total, phase. A
// change in the signal's parameter order has to be followed here.
QList<Progress> progressOf(const QSignalSpy& spy)
{
    QList<Progress> steps;
    for (const auto& arguments : spy)
        steps.append(
            {arguments.at(0).toLongLong(), arguments.at(1).toLongLong(), arguments.at(2).toString()});
    return steps;
}

} // namespace

QT_BEGIN_NAMESPACE
namespace QTest {
// Lets a failed QCOMPARE print a step, for example as (64, 192000, glass). QTest releases the text
// with delete[], which is why it comes from qstrdup.
template <> char* toString(const Progress& step)
{
    return qstrdup(QStringLiteral("(%1, %2, %3)").arg(step.done).arg(step.total).arg(step.phase).toUtf8());
}
} // namespace QTest
QT_END_NAMESPACE

class TestWorkers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString payload(const QString& name, const QList<FixtureEntry>& entries)
    {
        return writeZipFixture(QDir(m_dir.path()), name, entries);
    }

private slots:
    // Runs once before the other slots. With HOME inside the temporary folder and USERPROFILE
    // unset, a lookup through either variable cannot end up in the real user's home.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid() && QDir().mkpath(m_dir.filePath("home")));
        qputenv("HOME", m_dir.filePath("home").toUtf8());
        qunsetenv("USERPROFILE");
    }

    void phases_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("phase");
        QTest::newRow("executable") << "sonveyplayer.exe"
                                    << "korrin";
        QTest::newRow("qt runtime") << "_internal/lib/Qt6Core.dll"
                                    << "player";
        QTest::newRow("web front end") << "_internal/ui/index.html"
                                       << "glass";
        // The lyrics folder lies inside assets, whose other files count as "korrin", so the deeper
        // folder has to decide.
        QTest::newRow("lyrics below the support folder") << "_internal/assets/lyrics/12.json"
                                                         << "lyrics";
        QTest::newRow("other assets") << "_internal/assets/icon.png"
                                      << "korrin";
        // The name shares the characters "_internal/lib" with the runtime's folder but has no
        // slash after them, so only a match on the whole folder name gets this row right.
        QTest::newRow("a name merely starting so") << "_internal/library.txt"
                                                   << "korrin";
    }
    void phases()
    {
        QFETCH(QString, entry);
        QFETCH(QString, phase);
        QCOMPARE(InstallWorker::phase_for(entry), phase);
    }

    // With nothing to copy, the total is reported as 1 instead of 0, so the progress still ends at
    // 1 of 1 and a share computed from it never divides by zero.
    void emptyArchive()
    {
        Recorder recorder;
        InstallWorker worker(payload("empty.zip", {}), m_dir.filePath("empty"), false, false, true, false,
                             recorder.ops());
        // A spy records directly on the thread that emits, so no event loop is needed, but it has
        // to be attached before the worker starts and read only after it has ended.
        QSignalSpy progress(&worker, &InstallWorker::progress);
        QSignalSpy done(&worker, &InstallWorker::done);
        QSignalSpy failed(&worker, &InstallWorker::failed);
        QVERIFY(runToEnd(worker, 10000));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(done.count(), 1);
        QCOMPARE(progressOf(progress),
                 QList<Progress>({{0, 1, "open"}, {1, 1, "shortcuts"}, {1, 1, "done"}}));
        // Declined shortcuts are removed rather than skipped, so one left by an earlier install
        // goes away.
        QCOMPARE(recorder.calls, QStringList({"remove desktop", "remove programs", "registry 1"}));
    }

    // Which shortcuts and entries each mode makes or removes.
    void shortcutsAndEntry_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("startmenu");
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<bool>("sandbox");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("both wanted") << true << true << false << false
                                     << QStringList{"make desktop", "make programs", "registry 4"};
        QTest::newRow("desktop declined") << false << true << false << false
                                          << QStringList{"remove desktop", "make programs", "registry 4"};
        // In update mode a desktop shortcut that is not wanted is left alone: unlike the row
        // above, there is no "remove desktop".
        QTest::newRow("update without a desktop shortcut")
            << false << true << true << false << QStringList{"make programs", "registry 4"};
        // The sandbox suppresses the removals and the registry entry too, so the list is empty
        // although both shortcuts are declined.
        QTest::newRow("sandbox, none wanted") << false << false << false << true << QStringList{};
    }
    void shortcutsAndEntry()
    {
        QFETCH(bool, desktop);
        QFETCH(bool, startmenu);
        QFETCH(bool, autoClose);
        QFETCH(bool, sandbox);
        QFETCH(QStringList, calls);
        Recorder recorder;
        // The target folder carries the row's name, so each mode installs into a folder of its own
        // and does not meet the files of the row before.
        InstallWorker worker(payload("small.zip", {{"sonveyplayer.exe", "app!"}}),
                             m_dir.filePath(QStringLiteral("modes/%1").arg(QTest::currentDataTag())), desktop,
                             startmenu, true, autoClose, recorder.ops(sandbox));
        QSignalSpy done(&worker, &InstallWorker::done);
        QVERIFY(runToEnd(worker, 10000));
        QCOMPARE(done.count(), 1);
        QCOMPARE(recorder.calls, calls);
    }

    // A running copy: the user is asked, or in update mode it is waited for and then ended.
    void runningCopy_data()
    {
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<int>("lockedAnswers");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("calls");
        const QStringList installed{"remove desktop", "remove programs", "registry 4"};
        // Locked for good and declined: the worker gives up without ending the running copy or
        // touching shortcuts and registry.
        QTest::newRow("declined") << false << -1 << int(InstallWorker::Decision::Cancel) << true
                                  << "cancelled" << QStringList{};
        // The single locked answer is used up by the check that leads to the question, so the
        // target is free after the kill and the install goes through.
        QTest::newRow("ended on request") << false << 1 << int(InstallWorker::Decision::Kill) << true
                                          << "done" << QStringList{"kill"} + installed;
        // The target stays locked even after the kill. The worker must try that once and then fail
        // with a text for the user, not ask again.
        QTest::newRow("survives ending")
            << false << -1 << int(InstallWorker::Decision::Kill) << true
            << "sonvey player is still running. close it, then try again." << QStringList{"kill"};
        // The wait uses up all 50 locked answers and then finds the target free, so nothing is
        // killed. The answer column is unused in the update rows, as no question is asked.
        QTest::newRow("update: closes in time")
            << true << 50 << 0 << false << "done" << QStringList{"make programs", "registry 4"};
        // Here the wait gives up before a free answer comes, so the kill is recorded. Together the
        // two rows place the limit of the wait above 50 locked answers and no higher than 121.
        QTest::newRow("update: ended without asking")
            << true << 121 << 0 << false << "done" << QStringList{"kill", "make programs", "registry 4"};
    }
    void runningCopy()
    {
        QFETCH(bool, autoClose);
        QFETCH(int, lockedAnswers);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(QString, outcome);
        QFETCH(QStringList, calls);
        Recorder recorder;
        recorder.lockedAnswers = lockedAnswers;
        const QString target = m_dir.filePath(QStringLiteral("locked/%1").arg(QTest::currentDataTag()));
        // autoClose is also passed as the start menu wish, which is why the update rows expect
        // "make programs" and the others "remove programs".
        InstallWorker worker(payload("small.zip", {{"sonveyplayer.exe", "app!"}}), target, false, autoClose,
                             true, autoClose, recorder.ops());
        // The lambda below runs inside this signal's emission, so decide() has already been called
        // when the worker goes on to look for the answer. An answer that early must not be lost.
        QSignalSpy locked(&worker, &InstallWorker::locked);
        QSignalSpy done(&worker, &InstallWorker::done);
        QSignalSpy failed(&worker, &InstallWorker::failed);
        // Answered on the worker's own thread, as soon as it asks.
        connect(
            &worker, &InstallWorker::locked, &worker, [&] { worker.decide(InstallWorker::Decision(answer)); },
            Qt::DirectConnection);
        QVERIFY(runToEnd(worker, 20000));
        QCOMPARE(locked.count(), asked ? 1 : 0);
        // Without a done signal the outcome is the first failure's text. value() gives an empty
        // default when there was no failure either, so the comparison fails instead of reading out
        // of range.
        QCOMPARE(done.count() ? QStringLiteral("done") : failed.value(0).value(0).toString(), outcome);
        QCOMPARE(recorder.calls, calls);
        // A refused or failed install must not leave even an empty target folder behind.
        QCOMPARE(QFileInfo::exists(target), outcome == "done");
    }

    // However many small entries, copying reports at most about 33 times a second.
    void progressIsThrottled()
    {
        QList<FixtureEntry> entries;
        for (int i = 0; i < 3000; ++i)
            entries.append({QStringLiteral("_internal/ui/%1.js").arg(i).toUtf8(), QByteArray(64, 'j')});
        Recorder recorder;
        InstallWorker worker(payload("many.zip", entries), m_dir.filePath("many"), false, false, true, false,
                             recorder.ops());
        QSignalSpy progress(&worker, &InstallWorker::progress);
        // Started before the worker, so the measured time covers all of the copying and the bound
        // below cannot come out too small.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(runToEnd(worker, 60000));
        const auto steps = progressOf(progress);
        // Three reports are not about copying: "open" at the start, "shortcuts" and "done" at the
        // end.
        const qsizetype copying = steps.size() - 3;
        // Reports at least 30 ms apart fit at most elapsed / 30 + 1 times: in 95 ms that is 4, at
        // 0, 30, 60 and 90.
        QVERIFY2(copying >= 1 && copying <= clock.elapsed() / 30 + 1, qPrintable(QString::number(copying)));
        // The first entry is reported at once, without waiting for an interval to pass: 64 of
        // 192000 bytes.
        QCOMPARE(steps.at(1), (Progress{64, 3000 * 64, "glass"}));
        QVERIFY(std::is_sorted(steps.begin(), steps.end(),
                               [](const Progress& a, const Progress& b) { return a.done < b.done; }));
    }

    void failureTexts_data()
    {
        using Kind = installer::InstallError::Kind;
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // Each row passes the same detail and path. Only the access text names the path, and it
        // leaves the detail out; the other two put the kind's name before the detail.
        QTest::newRow("access") << int(Kind::AccessDenied)
                                << "windows won't let me write there (/x/sonveyplayer). pick a folder inside "
                                   "your user profile, or run setup as administrator.";
        QTest::newRow("shortcut") << int(Kind::Shortcut) << "shortcut: shortcut failed: no COM";
        QTest::newRow("disk") << int(Kind::Disk) << "disk: shortcut failed: no COM";
    }
    void failureTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        const installer::InstallError error(installer::InstallError::Kind(kind), "shortcut failed: no COM",
                                            "/x/sonveyplayer");
        QCOMPARE(InstallWorker::failure_text(error), text);
    }

    // Both shortcuts are wanted here, so the empty call list shows that a missing archive stops
    // the install before any of its effects.
    void missingPayload()
    {
        Recorder recorder;
        InstallWorker worker(m_dir.filePath("gone.zip"), m_dir.filePath("never"), true, true, true, false,
                             recorder.ops());
        QSignalSpy failed(&worker, &InstallWorker::failed);
        QVERIFY(runToEnd(worker, 10000));
        QCOMPARE(failed.value(0).value(0).toString(), "payload: the setup file is missing");
        QVERIFY(recorder.calls.isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir.filePath("never")));
    }

    void uninstall_data()
    {
        QTest::addColumn<bool>("wipe");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("calls");
        const QStringList twoSteps{"closing the korrin…", "removing shortcuts…"};
        // The running copy is ended before anything is removed, and forgetting the credentials
        // comes last, only when data is wiped.
        const QStringList removal{"kill", "remove desktop", "remove programs", "remove registry"};
        QTest::newRow("keep data") << false << false << twoSteps << removal;
        QTest::newRow("wipe data") << true << false
                                   << twoSteps + QStringList{"wiping likes, playlists and settings…"}
                                   << removal + QStringList{"forget credentials"};
        // A preview shows the same steps as a real wipe but asks nothing of the system.
        QTest::newRow("preview") << true << true
                                 << twoSteps + QStringList{"wiping likes, playlists and settings…"}
                                 << QStringList{};
    }
    // The data folders wiped are this product's and the earlier one's, under the data home that
    // stands in for an unset LOCALAPPDATA; a neighbour folder stays.
    void uninstall()
    {
        QFETCH(bool, wipe);
        QFETCH(bool, preview);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, calls);
        qunsetenv("LOCALAPPDATA");
        // Each row gets its own data home, so the folders wiped in one row cannot affect the
        // checks of another.
        const QString dataHome = m_dir.filePath(QStringLiteral("data/%1").arg(QTest::currentDataTag()));
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        for (const char* name : {"sonveyplayer", "ZephraKorrin", "neighbour"})
            QVERIFY(QDir().mkpath(dataHome + "/" + name + "/cache"));

        Recorder recorder;
        // No test creates this install folder, so the worker also has to reach done when there is
        // nothing to delete.
        UninstallWorker worker(m_dir.filePath("installed"), wipe, preview, recorder.ops());
        QSignalSpy step(&worker, &UninstallWorker::step);
        QSignalSpy done(&worker, &UninstallWorker::done);
        QVERIFY(runToEnd(worker, 10000));
        QStringList shown;
        for (const auto& arguments : step)
            shown << arguments.at(0).toString();
        QCOMPARE(shown, steps);
        QCOMPARE(done.count(), 1);
        QCOMPARE(recorder.calls, calls);
        // Wiping needs the wish and a real run: the preview row has both flags set, and its
        // folders must still be there.
        const bool wiped = wipe && !preview;
        QCOMPARE(QFileInfo::exists(dataHome + "/sonveyplayer"), !wiped);
        QCOMPARE(QFileInfo::exists(dataHome + "/ZephraKorrin"), !wiped);
        QVERIFY(QFileInfo::exists(dataHome + "/neighbour/cache"));
    }
};

// Gives the tests a QCoreApplication without a GUI. The moc output is included after it because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWorkers)
#include "tst_workers.moc"
