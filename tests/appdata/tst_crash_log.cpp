/*
 * Starts the crash_victim program as a separate process, so its crash cannot take the test down,
 * and then reads the logs it left. Each row names a way to crash and the text expected for it.
 * Both runs of a row share one folder, which is why the expected counts are two.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestCrashLog : public QObject
{
    Q_OBJECT

private slots:
    void crashesLeaveEveryThreadsStack_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("signalLine");
        QTest::addColumn<QString>("appLogLine");
        // 11 is SIGSEGV and 6 is SIGABRT on Linux; an exception nobody catches ends in
        // std::terminate, which aborts.
        QTest::newRow("access violation") << "segv"
                                          << "fatal signal 11"
                                          << "";
        QTest::newRow("escaped exception") << "terminate"
                                           << "fatal signal 6"
                                           << "CRITICAL sonveyplayer: unhandled exception\nboom from main";
    }

    void crashesLeaveEveryThreadsStack()
    {
        QFETCH(QString, mode);
        QFETCH(QString, signalLine);
        QFETCH(QString, appLogLine);
        QTemporaryDir dir;
        // Two runs: the crash log is appended to, each run with its own start marker.
        for (int run = 0; run < 2; ++run) {
            QProcess victim;
            victim.start(QStringLiteral(CRASH_VICTIM), {dir.path(), mode});
            QVERIFY(victim.waitForFinished(20000));
            // The victim's own early returns, such as 65 when the log cannot be opened, are normal
            // exits and fail here.
            QCOMPARE(victim.exitStatus(), QProcess::CrashExit);
        }
        const QString crash = read(dir.filePath("crash.log"));
        QCOMPARE(
            crash.count(QRegularExpression(R"(\n=== start \d{4}-\d\d-\d\d \d\d:\d\d:\d\d pid \d+ ===\n)")),
            2);
        QCOMPARE(crash.count(signalLine), 2);
        // This text also contains the shorter one counted next, so that minimum of 4 means two
        // crashing threads and two others.
        QCOMPARE(crash.count("crashing thread stack (thread "), 2);
        // The idle worker and whatever threads Qt started each wrote their stack too.
        QVERIFY2(crash.count("thread stack (thread ") >= 4, qPrintable(crash));
        QVERIFY(crash.contains("idleWorker"));
        if (!appLogLine.isEmpty())
            QVERIFY2(read(dir.filePath("app.log")).contains(appLogLine), qPrintable(appLogLine));
    }

private:
    // An unreadable file gives an empty string, so the checks on its content fail.
    static QString read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

QTEST_GUILESS_MAIN(TestCrashLog)
#include "tst_crash_log.moc"
