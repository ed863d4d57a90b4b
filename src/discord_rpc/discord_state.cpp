// DiscordRPC's state: the texts it shows, and the rules that change them (close, drop, errors),
// safe from any thread.
#include "discord_core.h"
#include "logging.h"

using namespace discord_rpc;

namespace discord_rpc {

const QString CONNECTING = QStringLiteral("connecting") + QChar(0x2026);
const QString INVALID_ID = QStringLiteral("invalid application id");

// Accepts ASCII 0 to 9 only, so digits of other scripts, signs and inner spaces are refused, as is
// an empty id.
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

} // namespace discord_rpc

namespace {

// Missing and null values become empty text, strings come without their quotes, and other values
// as compact JSON, so a numeric code 4000 reads "4000".
QString jsonText(const Json* value)
{
    if (!value || value->is_null()) return QString();
    if (value->is_string()) return jsonutil::toQString(value->get<std::string>());
    return jsonutil::toQString(jsonutil::compact(*value));
}

} // namespace

// The outer lock is held from the change to the end of the signal, so listeners get the texts in
// the order they were set. The inner one is released first, which lets a slot read the state. An
// outdated epoch or an unchanged text emits nothing.
void DiscordRPC::Core::changeState(std::optional<quint64> forEpoch, const QString& text)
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

bool DiscordRPC::Core::current(quint64 forEpoch) const
{
    std::lock_guard guard(lock);
    return forEpoch == epoch;
}

bool DiscordRPC::Core::isFatal() const
{
    std::lock_guard guard(lock);
    return fatal;
}

QString DiscordRPC::Core::currentState() const
{
    std::lock_guard guard(lock);
    return state;
}

std::size_t DiscordRPC::Core::attachedCount() const
{
    std::lock_guard guard(lock);
    return pipes.size();
}

// With an epoch, a job closes its own pipes and does nothing once that epoch has passed. Without
// one, the call ends the current epoch and also takes the pipe still being opened. emitLock is
// taken again by changeState, so it has to be recursive.
void DiscordRPC::Core::closeAll(std::optional<quint64> forEpoch, const std::optional<QString>& text)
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
        // Emptied under the lock and interrupted after it, so nobody finds an interrupted pipe
        // still listed.
        taken.swap(pipes);
    }
    for (Attached& attached : taken)
        attached.pipe->interrupt();
    if (handshake) handshake->interrupt();
    if (text) changeState(forEpoch, *text);
}

// Removes one pipe and shows the given text or, without one, what remains: dropping one of three
// gives the text for 2 clients, dropping the last gives "disconnected".
void DiscordRPC::Core::drop(quint64 forEpoch, const std::shared_ptr<DiscordPipe>& pipe,
                            const std::optional<QString>& text)
{
    std::lock_guard emitting(emitLock);
    QString next;
    {
        std::lock_guard guard(lock);
        if (forEpoch != epoch) return;
        std::erase_if(pipes, [&](const Attached& attached) { return attached.pipe == pipe; });
        next = text ? *text : pipes.empty() ? QStringLiteral("disconnected") : connectedText(pipes.size());
    }
    pipe->interrupt();
    changeState(forEpoch, next);
}

// An invalid id is recognised by its code only if codesFatal is set, but by "client id" in the
// message regardless. From flush, which passes false, code 4000 with the message "Bad Data" just
// shows "error: bad data". An empty message leaves the state text alone.
void DiscordRPC::Core::applyError(quint64 forEpoch, const Json* code, const Json* message, bool codesFatal)
{
    const QString codeText = jsonText(code);
    const QString messageText = jsonText(message);
    qCWarning(lcDiscord, "discord rpc error %s: %s", qUtf8Printable(codeText), qUtf8Printable(messageText));
    const std::optional<std::int64_t> number = code ? jsonutil::toInt(*code) : std::nullopt;
    const bool invalidId = (codesFatal && number && (*number == 4000 || *number == 1003)) ||
                           messageText.contains(QLatin1String("client id"), Qt::CaseInsensitive);
    if (invalidId) {
        {
            std::lock_guard guard(lock);
            // An error from an ended epoch must not set the flag, as the id it concerns may have
            // been replaced.
            if (forEpoch != epoch) return;
            fatal = true;
        }
        changeState(forEpoch, INVALID_ID);
    } else if (!messageText.isEmpty()) {
        changeState(forEpoch, QStringLiteral("error: ") + messageText.toLower());
    }
}
