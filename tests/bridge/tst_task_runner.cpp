#include "task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <stdexcept>
#include <thread>

class TestTaskRunner : public QObject
{
    Q_OBJECT

private slots:
    // Ten tasks: never more than four at once; each completion once, on the GUI thread.
    void boundedToFourThreads()
    {
        TaskRunner runner;
        std::atomic<int> running{0}, peak{0};
        QList<int> completed;
        for (int i = 0; i < 10; ++i) {
            runner.run<int>(
                [&, i] {
                    const int now = ++running;
                    for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    --running;
                    return i;
                },
                [&](const int& result, const QString& error) {
                    QVERIFY(error.isEmpty());
                    QCOMPARE(QThread::currentThread(), qApp->thread());
                    completed.append(result);
                });
        }
        QTRY_COMPARE(completed.size(), 10);
        QCOMPARE(peak.load(), TaskRunner::MAX_THREADS);
        std::sort(completed.begin(), completed.end());
        QCOMPARE(completed, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(runner.pending(), 0);
    }

    // Completions follow the order in which the functions finish, not the order they were handed in.
    void completionsInFinishingOrder()
    {
        TaskRunner runner;
        QList<int> completed;
        const int sleeps[] = {320, 80, 240, 160};
        for (int i = 0; i < 4; ++i)
            runner.run<int>(
                [i, &sleeps] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(sleeps[i]));
                    return i;
                },
                [&completed](const int& result, const QString&) { completed.append(result); });
        QTRY_COMPARE(completed.size(), 4);
        QCOMPARE(completed, (QList<int>{1, 3, 2, 0}));
    }

    void failuresAreLoggedOnceAndReported()
    {
        TaskRunner runner;
        QString seenError;
        int calls = 0;
        QTest::ignoreMessage(QtWarningMsg, "background task failed: disk on fire");
        runner.run([]() -> std::any { throw std::runtime_error("disk on fire"); },
                   [&](const std::any& result, const QString& error) {
                       ++calls;
                       seenError = error;
                       QVERIFY(!result.has_value());
                   });
        // An empty result is a success all the same.
        bool emptyOk = false;
        runner.run([]() -> std::any { return {}; },
                   [&](const std::any&, const QString& error) { emptyOk = error.isEmpty(); });
        QTRY_COMPARE(calls, 1);
        QTRY_VERIFY(emptyOk);
        QCOMPARE(seenError, QStringLiteral("disk on fire"));
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }

    // A failing completion is logged as an unhandled failure elsewhere; its object is released anyway.
    void completionFailureStillReleases()
    {
        TaskRunner runner;
        runner.run([]() -> std::any { return 1; },
                   [](const std::any&, const QString&) { throw std::runtime_error("completion broke"); });
        // Qt rethrows from the event loop; catch it here as the application's notify does.
        QElapsedTimer timer;
        timer.start();
        int failures = 0;
        while (runner.pending() > 0 && timer.elapsed() < 5000) {
            try {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            } catch (const std::runtime_error&) {
                ++failures;
            }
        }
        QCOMPARE(failures, 1);
        QCOMPARE(runner.pending(), 0);
    }

    void destroyedWhileTasksRun()
    {
        std::atomic<int> ran{0};
        bool completed = false;
        {
            TaskRunner runner;
            for (int i = 0; i < 6; ++i)
                runner.run(
                    [&ran]() -> std::any {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        return ++ran;
                    },
                    [&completed](const std::any&, const QString&) { completed = true; });
        }
        QCOMPARE(ran.load(), 6);
        QTest::qWait(50);
        QVERIFY(!completed);
    }
};

QTEST_GUILESS_MAIN(TestTaskRunner)
#include "tst_task_runner.moc"
