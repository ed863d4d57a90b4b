/*
 * Takes a batch of stored plays through one send and decides what becomes of them. next_batch
 * copies the plays out, send_batch makes the call and folds any exception into a CallOutcome
 * through outcome_of, and settle_batch turns that outcome into a change of the queue. The ids in
 * the QueuedBatch tie the answer to the stored entries, so the same batch must go through send and
 * settle.
 */
#include "logging.h"
#include "scrobble_flush.h"

namespace lastfm {

CallOutcome outcome_of(const std::exception_ptr& failure)
{
    CallOutcome outcome;
    outcome.failure = logging::describe(failure);
    outcome.transient = is_transient(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const LastFMError& error) {
        outcome.code = error.code();
    } catch (...) {
    }
    return outcome;
}

QueuedBatch next_batch(ScrobbleQueue& queue, const QString& user)
{
    QueuedBatch batch;
    // An empty batch means either that this user has nothing queued or that the pending save
    // failed again.
    if (!queue.sync().isEmpty()) return batch;
    for (const ScrobbleQueue::Entry& entry : queue.oldest(user, MAX_BATCH)) {
        batch.ids.push_back(entry.id);
        batch.scrobbles.push_back(entry.scrobble);
    }
    return batch;
}

CallOutcome send_batch(LastFM& client, const QueuedBatch& batch)
{
    CallOutcome outcome;
    try {
        outcome.batch = client.scrobble_batch(batch.scrobbles);
    } catch (...) {
        return outcome_of(std::current_exception());
    }
    return outcome;
}

AfterBatch settle_batch(ScrobbleQueue& queue, const QueuedBatch& batch, const CallOutcome& outcome)
{
    if (!outcome.failure.isEmpty()) {
        qCWarning(lcLastfm, "queued scrobbles not sent: %s", qUtf8Printable(outcome.failure));
        // Tested before the error numbers, so a failure that passes leaves the entries in the
        // queue untouched.
        if (outcome.transient) return AfterBatch::Later;
        // Parameters Last.fm will never take: those plays cannot be sent.
        if (outcome.code == 6 || outcome.code == 7) {
            queue.remove(batch.ids);
            return AfterBatch::Dropped;
        }
        return AfterBatch::SessionRefused;
    }
    const std::vector<QString>& why = outcome.batch.ignoredWhy;
    for (std::size_t i = 0; i < why.size() && i < batch.scrobbles.size(); ++i)
        if (!why[i].isEmpty())
            qCInfo(lcLastfm, "queued scrobble of %s ignored: %s", qUtf8Printable(batch.scrobbles[i].track),
                   qUtf8Printable(why[i]));
    // Taken or ignored, Last.fm has answered for these plays: they leave the file before the next
    // batch goes.
    return queue.remove(batch.ids).isEmpty() ? AfterBatch::Next : AfterBatch::Later;
}

} // namespace lastfm
