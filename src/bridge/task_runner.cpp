#include "logging.h"
#include "task_runner.h"

#include <QtCore/qtsan_impl.h>

namespace {

// Qt's thread pool passes a function to its thread under Qt's own locks, which ThreadSanitizer
// cannot see when Qt is not instrumented; marking the hand-over keeps its reports about real races.
[[maybe_unused]] char poolHandOver;

void releaseToPool()
{
#ifdef QT_BUILDING_UNDER_TSAN
    __tsan_release(&poolHandOver);
#endif
}

void acquireFromRunner()
{
#ifdef QT_BUILDING_UNDER_TSAN
    __tsan_acquire(&poolHandOver);
#endif
}

} // namespace

void TaskCompletion::store(std::any value, QString failure)
{
    std::lock_guard guard(lock);
    result = std::move(value);
    error = std::move(failure);
}

std::pair<std::any, QString> TaskCompletion::take()
{
    std::lock_guard guard(lock);
    return {std::exchange(result, {}), std::exchange(error, {})};
}

TaskRunner::TaskRunner(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(MAX_THREADS);
    connect(this, &TaskRunner::posted, this, &TaskRunner::deliverPosted, Qt::QueuedConnection);
}

void TaskRunner::post(std::function<void()> call)
{
    bool first = false;
    {
        std::lock_guard guard(m_mailboxLock);
        first = m_mailbox.empty();
        m_mailbox.push_back(std::move(call));
    }
    // One delivery drains everything posted before it runs.
    if (first) emit posted();
}

void TaskRunner::deliverPosted()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard guard(m_mailboxLock);
        calls.swap(m_mailbox);
    }
    for (const std::function<void()>& call : calls)
        call();
}

TaskRunner::~TaskRunner()
{
    // The completion objects die with this runner. Taking each outcome under its lock orders the
    // deletion after the pool thread's last use.
    m_pool.waitForDone();
    for (TaskCompletion* completion : m_pending) {
        completion->take();
        delete completion;
    }
}

void TaskRunner::run(Work work, Completion completion)
{
    auto* done = new TaskCompletion;
    m_pending.insert(done);
    connect(
        done, &TaskCompletion::finished, this,
        [this, done, completion = std::move(completion)] {
            // Released whatever the completion does; its own failures reach the unhandled-failure log.
            struct Release
            {
                TaskRunner* runner;
                TaskCompletion* done;
                ~Release()
                {
                    runner->m_pending.erase(done);
                    done->deleteLater();
                }
            } release{this, done};
            const auto [result, error] = done->take();
            completion(result, error);
        },
        Qt::QueuedConnection);

    // `done` outlives the task: it goes after its completion ran, or after waitForDone.
    std::function<void()> task = [work = std::move(work), done] {
        acquireFromRunner();
        std::any result;
        QString error;
        try {
            result = work();
        } catch (...) {
            error = logging::describe(std::current_exception());
            if (error.isEmpty()) error = QStringLiteral("unknown failure");
            qCWarning(lcBridge, "background task failed: %s", qUtf8Printable(error));
        }
        done->store(std::move(result), std::move(error));
        emit done->finished();
    };
    releaseToPool();
    m_pool.start(std::move(task));
}
