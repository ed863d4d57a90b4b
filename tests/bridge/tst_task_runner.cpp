#include "task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <array>
#include <atomic>
#include <semaphore>
#include <stdexcept>
#include <thread>

class TestTaskRunner : public QObject
{
    Q_OBJECT

private slots:
    // Ten tasks that hold their threads until let go: never more than four at once; each completion
    // once, on the GUI thread.
    void boundedToFourThreads()
    {
        TaskRunner runner;
        std::counting_semaphore<10> letGo(0);
        std::atomic<int> running{0}, peak{0};
        QList<int> completed;
        for (int i = 0; i < 10; ++i) {
            runner.run<int>(
                [&, i] {
                    const int now = ++running;
                    for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
                    }
                    letGo.acquire();
                    --running;
                    return i;
                },
                [&](const int& result, const QString& error) {
                    QVERIFY(error.isEmpty());
                    QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
                    completed.append(result);
                });
        }
        QTRY_COMPARE(running.load(), TaskRunner::MAX_THREADS);
        for (int i = 1; i <= 10; ++i) {
            letGo.release();
            QTRY_COMPARE(completed.size(), i);
        }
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
        std::array<std::binary_semaphore, 4> finish{std::binary_semaphore(0), std::binary_semaphore(0),
                                                    std::binary_semaphore(0), std::binary_semaphore(0)};
        for (int i = 0; i < 4; ++i)
            runner.run<int>(
                [i, &finish] {
                    finish[std::size_t(i)].acquire();
                    return i;
                },
                [&completed](const int& result, const QString&) { completed.append(result); });
        for (int i : {1, 3, 2, 0}) {
            const qsizetype before = completed.size();
            finish[std::size_t(i)].release();
            QTRY_COMPARE(completed.size(), before + 1);
        }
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
        // Nothing is left to deliver, so no second call can come.
        QCOMPARE(runner.pending(), 0);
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

    // The runner goes while a task still runs: it waits for it, and the completions are dropped.
    void destroyedWhileTasksRun()
    {
        std::atomic<int> started{0}, ran{0};
        std::atomic<bool> leaving{false};
        bool completed = false;
        {
            TaskRunner runner;
            for (int i = 0; i < 6; ++i)
                runner.run(
                    [&]() -> std::any {
                        // One task holds on until the runner is being destroyed.
                        if (++started == 1)
                            while (!leaving)
                                std::this_thread::yield();
                        return ++ran;
                    },
                    [&completed](const std::any&, const QString&) { completed = true; });
            // Waiting without an event loop, so no completion is delivered before the runner goes.
            while (ran < 5)
                std::this_thread::yield();
            leaving = true;
        }
        QCOMPARE(ran.load(), 6);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!completed);
    }
};

QTEST_GUILESS_MAIN(TestTaskRunner)
#include "tst_task_runner.moc"
