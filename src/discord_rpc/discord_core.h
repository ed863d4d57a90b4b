#pragma once

// What DiscordRPC's background threads share with the object: the state and its texts
// (discord_state.cpp), the frame exchange and the handshake over one pipe (discord_protocol.cpp),
// and the queue of flushes with the thread that runs them (discord_worker.cpp). Only the client's
// own files include this.

#include "discord_ipc.h"
#include "discord_rpc.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace discord_rpc {

extern const QString CONNECTING;
extern const QString INVALID_ID;

// An application id is a non-empty run of ASCII digits.
bool allDigits(const QString& id);
QString connectedText(std::size_t count);
QString errorText(const std::string& error);

// A flush to run: the epoch it was asked for in, and for a throttled flush the activity pending at
// that moment (others send whatever is pending when they run).
struct Job
{
    quint64 epoch = 0;
    std::optional<std::pair<int, Json>> activity;
};

struct Reply
{
    enum Kind { Body, None, IoError } kind = None;
    Json body;
    std::string error;
};

} // namespace discord_rpc

// Everything the background threads share with the object. It outlives the object while a thread
// still holds it; `owner` says whether there is anyone left to tell.
struct DiscordRPC::Core
{
    using DiscordPipe = platform::DiscordPipe;

    struct Attached
    {
        int index;
        std::shared_ptr<DiscordPipe> pipe;
        int sent = 0; // the sequence number of the last activity this pipe accepted
    };

    // Guards the members below it. Never held during pipe I/O.
    mutable std::mutex lock;
    QString clientId;
    bool enabled = false;
    bool fatal = false;
    std::vector<Attached> pipes;          // in attach order
    std::shared_ptr<DiscordPipe> opening; // the pipe of a handshake in progress
    QString state = QStringLiteral("off");
    Json pending; // null: clear the presence
    int pendingSequence = 0;
    // Raised by every close: work started before it changes nothing any more.
    quint64 epoch = 0;
    int readTimeoutMs = READ_TIMEOUT_MS;
    std::deque<discord_rpc::Job> jobs; // flushes to run, oldest first
    bool workerRunning = false;

    // Orders state changes with their signals; the state lock is taken inside it, never around it.
    std::recursive_mutex emitLock;
    DiscordRPC* owner = nullptr;

    // Held by the background thread for each whole flush.
    std::recursive_mutex io;

    // -- state (any thread; discord_state.cpp)

    // Sets the state text unless a close came after `epoch`; emits when it changed.
    void changeState(std::optional<quint64> forEpoch, const QString& text);
    bool current(quint64 forEpoch) const;
    bool isFatal() const;
    QString currentState() const;
    std::size_t attachedCount() const;
    // close(): every pipe detached and interrupted, what was sent forgotten, the text set. No
    // `forEpoch` voids the work in progress (a close asked for from outside); a flush closing for
    // itself (`forEpoch`) changes nothing once a later close came.
    void closeAll(std::optional<quint64> forEpoch, const std::optional<QString>& text);
    // The drop rule for one pipe: gone from the map, closed, and the state given or recomputed.
    void drop(quint64 forEpoch, const std::shared_ptr<DiscordPipe>& pipe, const std::optional<QString>& text);
    // The error rule. `codesFatal`: whether codes 4000 and 1003 mean an invalid application id here
    // (a close frame or a handshake answer); in an ERROR reply to SET_ACTIVITY, 4000 is a bad payload.
    void applyError(quint64 forEpoch, const Json* code, const Json* message, bool codesFatal);

    // -- pipe I/O (the background thread, under `io`; discord_protocol.cpp)

    // Reads up to 8 frames: pings are answered and skipped, a close frame applies the error rule and
    // means no reply, anything else is the reply.
    discord_rpc::Reply readReply(quint64 forEpoch, DiscordPipe& pipe);
    // The connect step: attaches every Discord client not attached yet. True when any is attached.
    bool connect(quint64 forEpoch);

    // -- the background work (discord_worker.cpp)

    // One background flush: connect, then send the pending activity to every pipe that lacks it.
    void flush(const discord_rpc::Job& job);
    // Queues a flush; starts the background thread when none runs. A throttled flush takes the
    // pending activity with it, so the first of a burst of updates goes out as it was; a flush that
    // sends whatever is pending is covered by one already waiting in the same epoch.
    static void request(const std::shared_ptr<Core>& core, bool takePending);
    static void work(std::shared_ptr<Core> core);
};
