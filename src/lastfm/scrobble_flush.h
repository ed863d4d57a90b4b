#pragma once

// Sending the scrobble queue one batch at a time. The answer to a batch is recorded in the queue,
// and so on the disk, before the next batch may go: a crash in the middle of a long flush re-sends
// at most the one batch that was in flight. The call blocks and the queue belongs to one thread, so
// the bridge sends on its task runner and settles on the GUI thread; a plain loop does both.

#include "lastfm.h"
#include "scrobble_queue.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <vector>

namespace lastfm {

// How a call ended, with what decides between the queue and the error text.
struct CallOutcome
{
    QString failure; // empty on success
    bool transient = false;
    int code = 0; // Last.fm's error number, if it gave one
    BatchResult batch;
};

CallOutcome outcome_of(const std::exception_ptr& failure);

struct QueuedBatch
{
    std::vector<std::int64_t> ids;
    std::vector<Scrobble> scrobbles;
};

// The oldest entries of `user`, at most MAX_BATCH. Empty while an earlier change of the queue has
// not reached the disk: another batch sent then could be sent again after a crash.
QueuedBatch next_batch(ScrobbleQueue& queue, const QString& user);

// The batch sent, its failure caught.
CallOutcome send_batch(LastFM& client, const QueuedBatch& batch);

enum class AfterBatch {
    Next,           // the batch is off the queue: send the next one
    Later,          // it failed for a reason that passes, or its removal was not saved: retry later
    Dropped,        // Last.fm will never take it (bad parameters): off the queue, the flush stops
    SessionRefused, // the session was refused: the queue waits for another one
};

// Records the answer to `batch` in the queue before it returns.
AfterBatch settle_batch(ScrobbleQueue& queue, const QueuedBatch& batch, const CallOutcome& outcome);

} // namespace lastfm
