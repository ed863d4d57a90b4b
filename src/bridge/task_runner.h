#pragma once

// Slow work off the GUI thread: functions run on a pool of at most four threads and their
// completions come back on the GUI thread, once each, in the order the functions finish.

#include <QObject>
#include <QThreadPool>

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

// Lives on the GUI thread until its task has reported. The pool thread leaves the outcome here under
// the lock and then signals, queued and without arguments, so the hand-over is ordered by a lock of
// this code's own rather than only by Qt's event queue, which ThreadSanitizer cannot see into.
class TaskCompletion : public QObject
{
    Q_OBJECT

public:
    void store(std::any result, QString error);
    // The outcome stored, once; `error` is empty on success.
    std::pair<std::any, QString> take();

signals:
    void finished();

private:
    std::mutex lock;
    std::any result;
    QString error;
};

class TaskRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr int MAX_THREADS = 4;

    using Work = std::function<std::any()>;
    // `error` is empty on success; a non-empty text is the failure's message.
    using Completion = std::function<void(const std::any& result, const QString& error)>;

    explicit TaskRunner(QObject* parent = nullptr);
    // Waits for the running functions; completions that have not been delivered are dropped.
    ~TaskRunner() override;

    void run(Work work, Completion completion);

    // Typed convenience: the completion receives the function's own result type.
    template <typename Result>
    void run(std::function<Result()> work, std::function<void(const Result&, const QString&)> completion)
    {
        run(Work([work = std::move(work)] { return std::any(work()); }),
            Completion([completion = std::move(completion)](const std::any& result, const QString& error) {
                completion(error.isEmpty() ? std::any_cast<const Result&>(result) : Result{}, error);
            }));
    }

    // Runs `call` on the GUI thread soon, calls in the order they were posted. Safe from any thread
    // while the runner lives, so a task can report progress through it. The call travels through a
    // locked mailbox for the same reason the outcomes do.
    void post(std::function<void()> call);

    int pending() const { return int(m_pending.size()); }
    QThreadPool& pool() { return m_pool; }

signals:
    void posted();

private:
    void deliverPosted();

    QThreadPool m_pool;
    std::mutex m_mailboxLock;
    std::vector<std::function<void()>> m_mailbox;
    std::unordered_set<TaskCompletion*> m_pending;
};
