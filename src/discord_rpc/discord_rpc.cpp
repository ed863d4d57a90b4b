#include "discord_activity.h"
#include "discord_ipc.h"
#include "discord_rpc.h"
#include "logging.h"
#include "platform.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace discord_rpc;
using platform::DiscordPipe;

namespace {

const QString CONNECTING = QStringLiteral("connecting") + QChar(0x2026);
const QString INVALID_ID = QStringLiteral("invalid application id");

bool allDigits(const QString& id)
{
    if (id.isEmpty()) return false;
    for (const QChar c : id)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString connectedText(std::size_t count)
{
    if (count <= 1) return QStringLiteral("connected");
    return QStringLiteral("connected · %1 discord clients").arg(count);
}

QString errorText(const std::string& error)
{
    return QStringLiteral("error: ") + QString::fromStdString(error).toLower();
}

QString jsonText(const Json* value)
{
    if (!value || value->is_null()) return QString();
    if (value->is_string()) return jsonutil::toQString(value->get<std::string>());
    return jsonutil::toQString(jsonutil::compact(*value));
}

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

} // namespace

// Everything the background threads share with the object. It outlives the object while a thread
// still holds it; `owner` says whether there is anyone left to tell.
struct DiscordRPC::Core
{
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
    std::deque<Job> jobs; // flushes to run, oldest first
    bool workerRunning = false;

    // Orders state changes with their signals; the state lock is taken inside it, never around it.
    std::recursive_mutex emitLock;
    DiscordRPC* owner = nullptr;

    // Held by the background thread for each whole flush.
    std::recursive_mutex io;

    // -- state (any thread)

    // Sets the state text unless a close came after `epoch`; emits when it changed.
    void changeState(std::optional<quint64> forEpoch, const QString& text)
    {
        std::lock_guard emitting(emitLock);
        {
            std::lock_guard guard(lock);
            if (forEpoch && *forEpoch != epoch) return;
            if (state == text) return;
            state = text;
        }
        if (owner) emit owner->status(text);
    }

    bool current(quint64 forEpoch) const
    {
        std::lock_guard guard(lock);
        return forEpoch == epoch;
    }

    bool isFatal() const
    {
        std::lock_guard guard(lock);
        return fatal;
    }

    QString currentState() const
    {
        std::lock_guard guard(lock);
        return state;
    }

    std::size_t attachedCount() const
    {
        std::lock_guard guard(lock);
        return pipes.size();
    }

    // close(): every pipe detached and interrupted, what was sent forgotten, the text set. `bump`
    // voids the work in progress (a close asked for from outside); a flush closing for itself
    // (`forEpoch`) changes nothing once a later close came.
    void closeAll(std::optional<quint64> forEpoch, const std::optional<QString>& text)
    {
        std::lock_guard emitting(emitLock);
        std::vector<Attached> taken;
        std::shared_ptr<DiscordPipe> handshake;
        {
            std::lock_guard guard(lock);
            if (forEpoch && *forEpoch != epoch) return;
            if (!forEpoch) {
                ++epoch;
                handshake = std::move(opening);
                opening.reset();
            }
            taken.swap(pipes);
        }
        for (Attached& attached : taken)
            attached.pipe->interrupt();
        if (handshake) handshake->interrupt();
        if (text) changeState(forEpoch, *text);
    }

    // The drop rule for one pipe: gone from the map, closed, and the state given or recomputed.
    void drop(quint64 forEpoch, const std::shared_ptr<DiscordPipe>& pipe, const std::optional<QString>& text)
    {
        std::lock_guard emitting(emitLock);
        QString next;
        {
            std::lock_guard guard(lock);
            if (forEpoch != epoch) return;
            std::erase_if(pipes, [&](const Attached& attached) { return attached.pipe == pipe; });
            next = text            ? *text
                   : pipes.empty() ? QStringLiteral("disconnected")
                                   : connectedText(pipes.size());
        }
        pipe->interrupt();
        changeState(forEpoch, next);
    }

    // The error rule. `codesFatal`: whether codes 4000 and 1003 mean an invalid application id here
    // (a close frame or a handshake answer); in an ERROR reply to SET_ACTIVITY, 4000 is a bad payload.
    void applyError(quint64 forEpoch, const Json* code, const Json* message, bool codesFatal)
    {
        const QString codeText = jsonText(code);
        const QString messageText = jsonText(message);
        qCWarning(lcDiscord, "discord rpc error %s: %s", qUtf8Printable(codeText),
                  qUtf8Printable(messageText));
        const std::optional<std::int64_t> number = code ? jsonutil::toInt(*code) : std::nullopt;
        const bool invalidId = (codesFatal && number && (*number == 4000 || *number == 1003)) ||
                               messageText.contains(QLatin1String("client id"), Qt::CaseInsensitive);
        if (invalidId) {
            {
                std::lock_guard guard(lock);
                if (forEpoch != epoch) return;
                fatal = true;
            }
            changeState(forEpoch, INVALID_ID);
        } else if (!messageText.isEmpty()) {
            changeState(forEpoch, QStringLiteral("error: ") + messageText.toLower());
        }
    }

    // -- pipe I/O (the background thread, under `io`)

    static Reply ioFailure(DiscordPipe::Read outcome, const std::string& error)
    {
        if (outcome == DiscordPipe::Read::End) return {Reply::None, {}, {}};
        if (outcome == DiscordPipe::Read::TimedOut) return {Reply::IoError, {}, "connection timed out"};
        return {Reply::IoError, {}, error.empty() ? std::string("read failed") : error};
    }

    // Reads up to 8 frames: pings are answered and skipped, a close frame applies the error rule and
    // means no reply, anything else is the reply.
    Reply readReply(quint64 forEpoch, DiscordPipe& pipe)
    {
        int timeoutMs = 0;
        {
            std::lock_guard guard(lock);
            timeoutMs = readTimeoutMs;
        }
        for (int frame = 0; frame < REPLY_FRAMES; ++frame) {
            char header[HEADER_BYTES];
            std::string error;
            DiscordPipe::Read outcome = pipe.read(header, HEADER_BYTES, timeoutMs, &error);
            if (outcome != DiscordPipe::Read::Ok) return ioFailure(outcome, error);
            const auto [op, length] = decode_header(header);
            if (length > MAX_BODY_BYTES)
                return {Reply::IoError, {}, "frame of " + std::to_string(length) + " bytes"};
            std::string body(length, '\0');
            if (length > 0) {
                outcome = pipe.read(body.data(), length, timeoutMs, &error);
                if (outcome != DiscordPipe::Read::Ok) return ioFailure(outcome, error);
            }
            if (op == OP_PING) {
                const std::string failure = pipe.write(encode_raw_frame(OP_PONG, body));
                if (!failure.empty()) return {Reply::IoError, {}, failure};
                continue;
            }
            Json json = decode_body(body);
            if (op == OP_CLOSE) {
                applyError(forEpoch, jsonutil::member(json, "code"), jsonutil::member(json, "message"), true);
                return {Reply::None, {}, {}};
            }
            return {Reply::Body, std::move(json), {}};
        }
        return {Reply::Body, Json::object(), {}};
    }

    // The connect step: attaches every Discord client not attached yet. True when any is attached.
    bool connect(quint64 forEpoch)
    {
        QString id;
        {
            std::lock_guard guard(lock);
            if (forEpoch != epoch || fatal || !enabled || !allDigits(clientId)) return false;
            id = clientId;
        }
        for (int index = 0; index < PIPE_COUNT; ++index) {
            {
                std::lock_guard guard(lock);
                if (forEpoch != epoch) return false;
                if (std::any_of(pipes.begin(), pipes.end(),
                                [index](const Attached& attached) { return attached.index == index; }))
                    continue;
            }
            std::string openError;
            std::shared_ptr<DiscordPipe> pipe = platform::openDiscordPipe(index, &openError);
            if (!pipe) continue;
            {
                std::lock_guard guard(lock);
                if (forEpoch != epoch) {
                    pipe->interrupt();
                    return false;
                }
                opening = pipe;
            }
            struct Done
            {
                Core* core;
                ~Done()
                {
                    std::lock_guard guard(core->lock);
                    core->opening.reset();
                }
            } done{this};

            Reply reply;
            const std::string failure =
                pipe->write(encode_frame(OP_HANDSHAKE, {{"v", 1}, {"client_id", id.toStdString()}}));
            reply = failure.empty() ? readReply(forEpoch, *pipe) : Reply{Reply::IoError, {}, failure};
            if (reply.kind == Reply::IoError) {
                pipe->interrupt();
                if (attachedCount() == 0) changeState(forEpoch, errorText(reply.error));
                continue;
            }
            const Json* cmd = jsonutil::member(reply.body, "cmd");
            const Json* evt = jsonutil::member(reply.body, "evt");
            if (reply.kind == Reply::Body && cmd && *cmd == "DISPATCH" && evt && *evt == "READY") {
                std::size_t total = 0;
                {
                    std::lock_guard guard(lock);
                    if (forEpoch != epoch) {
                        pipe->interrupt();
                        return false;
                    }
                    pipes.push_back({index, pipe, 0});
                    total = pipes.size();
                }
                qCInfo(lcDiscord, "discord rpc: attached to client on pipe %d (%d total)", index, int(total));
                continue;
            }
            pipe->interrupt();
            if (isFatal()) {
                closeAll(forEpoch, currentState());
                return false;
            }
            if (reply.kind == Reply::Body && ((evt && *evt == "ERROR") || reply.body.contains("code"))) {
                const Json* data = jsonutil::member(reply.body, "data");
                const Json& source = data && data->is_object() ? *data : reply.body;
                applyError(forEpoch, jsonutil::member(source, "code"), jsonutil::member(source, "message"),
                           true);
                if (isFatal()) {
                    closeAll(forEpoch, currentState());
                    return false;
                }
            } else if (attachedCount() == 0) {
                changeState(forEpoch, QStringLiteral("discord didn't answer"));
            }
        }
        const std::size_t count = attachedCount();
        if (count > 0) {
            changeState(forEpoch, connectedText(count));
            return true;
        }
        const QString now = currentState();
        if (now == QLatin1String("off") || now == CONNECTING || now.startsWith(QLatin1String("connected")))
            changeState(forEpoch, QStringLiteral("discord isn't running"));
        return false;
    }

    // One background flush: connect, then send the pending activity to every pipe that lacks it.
    void flush(const Job& job)
    {
        const quint64 forEpoch = job.epoch;
        std::lock_guard holding(io);
        if (!connect(forEpoch)) return;
        Json activity;
        int sequence = 0;
        std::vector<Attached> snapshot;
        {
            std::lock_guard guard(lock);
            activity = job.activity ? job.activity->second : pending;
            sequence = job.activity ? job.activity->first : pendingSequence;
            snapshot = pipes;
        }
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
            const Reply reply =
                failure.empty() ? readReply(forEpoch, *attached.pipe) : Reply{Reply::IoError, {}, failure};
            if (reply.kind == Reply::IoError) {
                qCInfo(lcDiscord, "discord rpc: pipe %d failed: %s", attached.index, reply.error.c_str());
                const bool only = attachedCount() == 1;
                drop(forEpoch, attached.pipe,
                     only ? std::optional<QString>(errorText(reply.error)) : std::nullopt);
                continue;
            }
            if (reply.kind == Reply::None) {
                if (isFatal()) {
                    closeAll(forEpoch, currentState());
                    return;
                }
                drop(forEpoch, attached.pipe, std::nullopt);
                continue;
            }
            const Json* evt = jsonutil::member(reply.body, "evt");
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
            for (Attached& live : pipes)
                if (live.pipe == attached.pipe) live.sent = sequence;
        }
    }

    // Queues a flush; starts the background thread when none runs. A throttled flush takes the
    // pending activity with it, so the first of a burst of updates goes out as it was; a flush that
    // sends whatever is pending is covered by one already waiting in the same epoch.
    static void request(const std::shared_ptr<Core>& core, bool takePending)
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
            if (!core->workerRunning) {
                core->workerRunning = true;
                start = true;
            }
        }
        // Detached: it never keeps the process alive, and it holds the core, not the object.
        if (start) std::thread(work, core).detach();
    }

    static void work(std::shared_ptr<Core> core)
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
                job = std::move(core->jobs.front());
                core->jobs.pop_front();
            }
            logging::runGuarded(QStringLiteral("discord rpc"), [&] { core->flush(job); });
        }
    }
};

DiscordRPC::DiscordRPC(QObject* parent) : QObject(parent), d(std::make_shared<Core>())
{
    d->owner = this;
    m_refresh = new QTimer(this);
    m_refresh->setObjectName(QStringLiteral("refreshTick")); // tests shorten it
    m_refresh->setInterval(REFRESH_MS);
    connect(m_refresh, &QTimer::timeout, this, [this] {
        std::unique_lock guard(d->lock);
        const bool go = d->enabled && !d->fatal;
        guard.unlock();
        if (go) Core::request(d, false);
    });
}

DiscordRPC::~DiscordRPC()
{
    {
        std::lock_guard emitting(d->emitLock);
        d->owner = nullptr;
    }
    d->closeAll(std::nullopt, std::nullopt);
}

void DiscordRPC::configure(const QString& clientId, bool enabled)
{
    const QString id = clientId.trimmed();
    bool changed = false;
    {
        std::lock_guard guard(d->lock);
        changed = id != d->clientId;
        d->clientId = id;
        d->enabled = enabled;
        d->fatal = false;
    }
    if (!enabled) {
        m_refresh->stop();
        close(QStringLiteral("off"));
        return;
    }
    if (!allDigits(id)) {
        m_refresh->stop();
        close(QStringLiteral("waiting for an application id"));
        return;
    }
    // The old application's presence goes first, so Discord sees the new one arrive.
    if (changed) close(CONNECTING);
    m_refresh->start();
    Core::request(d, false);
}

void DiscordRPC::set_activity(const Json& activity)
{
    bool go = false;
    {
        std::lock_guard guard(d->lock);
        d->pending = activity;
        ++d->pendingSequence;
        go = d->enabled && allDigits(d->clientId) && !d->fatal;
    }
    if (!go) return;
    using namespace std::chrono;
    const double since = m_lastSent ? duration<double>(steady_clock::now() - *m_lastSent).count() : 1e9;
    const double wait = MIN_INTERVAL - since;
    if (wait > 0) {
        if (!m_delayed) {
            m_delayed = true;
            QTimer::singleShot(int(wait * 1000) + 30, this, &DiscordRPC::throttledFlush);
        }
        return;
    }
    throttledFlush();
}

void DiscordRPC::throttledFlush()
{
    m_delayed = false;
    m_lastSent = std::chrono::steady_clock::now();
    Core::request(d, true);
}

void DiscordRPC::close(const QString& state)
{
    d->closeAll(std::nullopt, state);
}

QString DiscordRPC::state() const
{
    return d->currentState();
}

void DiscordRPC::setReadTimeout(int ms)
{
    std::lock_guard guard(d->lock);
    d->readTimeoutMs = ms;
}

bool DiscordRPC::idle() const
{
    std::lock_guard guard(d->lock);
    return d->jobs.empty() && !d->workerRunning;
}
