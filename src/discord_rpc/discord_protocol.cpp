// DiscordRPC's frame exchange over one pipe: reading a reply (pings answered on the way, close
// frames judged) and the handshake that attaches each running Discord client.
#include "discord_activity.h"
#include "discord_core.h"
#include "logging.h"
#include "platform.h"

#include <algorithm>

using namespace discord_rpc;
using platform::DiscordPipe;

namespace {

// An ended pipe is reported as None without an error, so connect treats it as a client that gave
// no answer, not as a failed read. A timeout gets a fixed text in place of the pipe's own.
Reply ioFailure(DiscordPipe::Read outcome, const std::string& error)
{
    if (outcome == DiscordPipe::Read::End) return {Reply::None, {}, {}};
    if (outcome == DiscordPipe::Read::TimedOut) return {Reply::IoError, {}, "connection timed out"};
    return {Reply::IoError, {}, error.empty() ? std::string("read failed") : error};
}

} // namespace

// The timeout is copied out so that the lock is free while a read blocks. It applies to each read,
// so a reply that follows several pings can take longer than one timeout.
Reply DiscordRPC::Core::readReply(quint64 forEpoch, DiscordPipe& pipe)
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
        // Tested before the body is allocated. The body stays unread, so the pipe can't go on to
        // the next frame; connect gives it up on IoError.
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
    // Nothing but pings came. The empty object is neither READY nor an error to connect.
    return {Reply::Body, Json::object(), {}};
}

// The lock is released for each pipe operation, so a close may come in between; the epoch is
// therefore compared again whenever shared state is about to be used or changed.
bool DiscordRPC::Core::connect(quint64 forEpoch)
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
            // Pipes attached by an earlier call keep their entry and its `sent` number.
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
            // Stored under the same lock as the epoch test, so a close either came before and is
            // noticed here, or comes later, when `opening` already names this pipe.
            opening = pipe;
        }
        // Clears `opening` however this round ends. The destructor takes the non-recursive lock,
        // so no guard on it may still be alive at that point; the inner scopes see to that.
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
            // A failure on one pipe doesn't replace the text while another client is attached.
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
                // Sent number 0 marks a pipe that has accepted no activity yet.
                pipes.push_back({index, pipe, 0});
                total = pipes.size();
            }
            qCInfo(lcDiscord, "discord rpc: attached to client on pipe %d (%d total)", index, int(total));
            continue;
        }
        pipe->interrupt();
        // A close frame read during the handshake may have set `fatal`. Passing the current text
        // to closeAll keeps that error visible while pipes attached earlier in this loop are
        // detached too.
        if (isFatal()) {
            closeAll(forEpoch, currentState());
            return false;
        }
        if (reply.kind == Reply::Body && ((evt && *evt == "ERROR") || reply.body.contains("code"))) {
            const Json* data = jsonutil::member(reply.body, "data");
            // The code and message may sit under "data" or at the top level of the answer.
            const Json& source = data && data->is_object() ? *data : reply.body;
            applyError(forEpoch, jsonutil::member(source, "code"), jsonutil::member(source, "message"), true);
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
    // Replaces only neutral texts or a "connected" one that no longer holds; an error set in the
    // loop above stays, as it says more.
    if (now == QLatin1String("off") || now == CONNECTING || now.startsWith(QLatin1String("connected")))
        changeState(forEpoch, QStringLiteral("discord isn't running"));
    return false;
}
