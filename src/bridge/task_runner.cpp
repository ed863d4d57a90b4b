#include "logging.h"
#include "task_runner.h"

#include <QPointer>
#include <QRunnable>

TaskRunner::TaskRunner(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(MAX_THREADS);
}

TaskRunner::~TaskRunner()
{
    // The completion objects die with this runner; tasks still finishing find their QPointer empty.
    m_pool.waitForDone();
    for (TaskCompletion* completion : m_pending)
        delete completion;
}

void TaskRunner::run(Work work, Completion completion)
{
    auto* done = new TaskCompletion;
    m_pending.insert(done);
    connect(
        done, &TaskCompletion::finished, this,
        [this, done, completion = std::move(completion)](const std::any& result, const QString& error) {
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
            completion(result, error);
        },
        Qt::QueuedConnection);

    QPointer<TaskCompletion> target(done);
    m_pool.start(QRunnable::create([work = std::move(work), target] {
        std::any result;
        QString error;
        try {
            result = work();
        } catch (...) {
            error = logging::describe(std::current_exception());
            if (error.isEmpty()) error = QStringLiteral("unknown failure");
            qCWarning(lcBridge, "background task failed: %s", qUtf8Printable(error));
        }
        if (target) emit target->finished(std::move(result), error);
    }));
}
