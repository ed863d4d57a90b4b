// DiscordRPC's background work: flushes queued in the order they were asked for, run one at a
// time on a short-lived thread that holds the shared core, never the object.
#include "discord_activity.h"
#include "discord_core.h"
#include "logging.h"
#include "platform.h"

#include <QCoreApplication>
#include <QUuid>

#include <thread>

using namespace discord_rpc;

// Connects first, then brings each attached pipe up to the job's activity, one write and one reply
// at a time. The epoch is tested again before each pipe, so a close ends the round. A failing pipe
// is dropped and the others still get their turn.
void DiscordRPC::Core::flush(const Job& job)
{
    const quint64 forEpoch = job.epoch;
    // Held for the whole job, so two jobs never mix their frames on a pipe.
    std::lock_guard holding(io);
    if (!connect(forEpoch)) return;
    Json activity;
    int sequence = 0;
    std::vector<Attached> snapshot;
    {
        std::lock_guard guard(lock);
        // A throttled flush sends the copy taken when it was asked for; a refresh reads the newest
        // activity, after connecting.
        activity = job.activity ? job.activity->second : pending;
        sequence = job.activity ? job.activity->first : pendingSequence;
        snapshot = pipes;
    }
    // No activity was ever set, so there is not even a clearing to send.
    if (sequence == 0) return;
    const std::int64_t pid = QCoreApplication::applicationPid();
    for (const Attached& attached : snapshot) {
        if (!current(forEpoch)) return;
        // Taken already, or something newer was (a burst's first activity arriving late).
        if (attached.sent >= sequence) continue;
        const Json body = {
            {"cmd", "SET_ACTIVITY"},
            {"args", {{"pid", pid}, {"activity", activity}}},
            {"nonce", QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString()}};
        const std::string failure = attached.pipe->write(encode_frame(OP_FRAME, body));
        // A failed write is turned into a failed reply, so both take the same path below.
        const Reply reply =
            failure.empty() ? readReply(forEpoch, *attached.pipe) : Reply{Reply::IoError, {}, failure};
        if (reply.kind == Reply::IoError) {
            qCInfo(lcDiscord, "discord rpc: pipe %d failed: %s", attached.index, reply.error.c_str());
            // Counted before the drop: the error is shown only if this was the sole client,
            // otherwise the text tells how many remain.
            const bool only = attachedCount() == 1;
            drop(forEpoch, attached.pipe,
                 only ? std::optional<QString>(errorText(reply.error)) : std::nullopt);
            continue;
        }
        if (reply.kind == Reply::None) {
            if (isFatal()) {
                // Passing the current text keeps the reason on show, where drop would replace it
                // with "disconnected" or a count.
                closeAll(forEpoch, currentState());
                return;
            }
            drop(forEpoch, attached.pipe, std::nullopt);
            continue;
        }
        const Json* evt = jsonutil::member(reply.body, "evt");
        // The pipe stays attached but is not marked as having taken the activity, so a later
        // refresh sends it again.
        if (evt && *evt == "ERROR") {
            const Json* data = jsonutil::member(reply.body, "data");
            const Json empty = Json::object();
            const Json& source = data && data->is_object() ? *data : empty;
            applyError(forEpoch, jsonutil::member(source, "code"), jsonutil::member(source, "message"),
                       false);
            if (isFatal()) {
                closeAll(forEpoch, currentState());
                return;
            }
            continue;
        }
        std::lock_guard guard(lock);
        if (forEpoch != epoch) return;
        // The snapshot is a copy, so the mark goes on the live entry, if the pipe is still listed.
        for (Attached& live : pipes)
            if (live.pipe == attached.pipe) live.sent = sequence;
    }
}

// Queues a job for the current epoch. A refresh adds nothing when the last queued job is a refresh
// of the same epoch, since that one will read the newest activity anyway. Jobs that carry an
// activity are never merged.
void DiscordRPC::Core::request(const std::shared_ptr<Core>& core, bool takePending)
{
    bool start = false;
    {
        std::lock_guard guard(core->lock);
        Job job{core->epoch, std::nullopt};
        if (takePending && core->pendingSequence != 0)
            job.activity.emplace(core->pendingSequence, core->pending);
        if (!job.activity && !core->jobs.empty() && core->jobs.back().epoch == core->epoch &&
            !core->jobs.back().activity)
            return;
        core->jobs.push_back(std::move(job));
        // Tested under the lock in which work finds the queue empty and clears the flag, so a new
        // job is either seen by the running thread or starts another.
        if (!core->workerRunning) {
            core->workerRunning = true;
            start = true;
        }
    }
    // Detached: it never keeps the process alive, and it holds the core, not the object.
    if (start) std::thread(work, core).detach();
}

void DiscordRPC::Core::work(std::shared_ptr<Core> core)
{
    platform::nameCurrentThread("discord rpc");
    for (;;) {
        Job job;
        {
            std::lock_guard guard(core->lock);
            if (core->jobs.empty()) {
                core->workerRunning = false;
                return;
            }
            // Moved out so that the job runs without the lock and the GUI thread can queue more
            // meanwhile.
            job = std::move(core->jobs.front());
            core->jobs.pop_front();
        }
        logging::runGuarded(QStringLiteral("discord rpc"), [&] { core->flush(job); });
    }
}
