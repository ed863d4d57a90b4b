// DiscordRPC on the GUI thread: configuration, the throttle and the refresh tick; the pipe work
// runs in the background (discord_worker.cpp).
#include "discord_core.h"

using namespace discord_rpc;

DiscordRPC::DiscordRPC(QObject* parent, std::shared_ptr<Clock> clock)
    : QObject(parent), d(std::make_shared<Core>())
{
    // Background work outlives this object by holding the core, so the core reaches back only
    // through this pointer, which the destructor clears.
    d->owner = this;
    setClock(clock ? std::move(clock) : steadyClock());
}

DiscordRPC::~DiscordRPC()
{
    {
        // changeState emits under this lock after testing the owner, so taking it here waits for a
        // signal in progress and makes later ones find no owner.
        std::lock_guard emitting(d->emitLock);
        d->owner = nullptr;
    }
    // Without an epoch this ends the current one, so jobs still queued find themselves outdated,
    // and blocked reads are interrupted.
    d->closeAll(std::nullopt, std::nullopt);
}

void DiscordRPC::setClock(std::shared_ptr<Clock> clock)
{
    // The old timer may refer to the old clock: it goes first.
    m_refresh.reset();
    m_clock = std::move(clock);
    m_refresh = m_clock->repeating(this, [this] { refreshTick(); });
    // The last flush time was read from the old clock and cannot be compared with the new one.
    m_throttle = Throttle();
}

void DiscordRPC::refreshTick()
{
    std::unique_lock guard(d->lock);
    const bool go = d->enabled && !d->fatal;
    // Released before the request, which takes the same lock itself.
    guard.unlock();
    if (go) Core::request(d, false);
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
        // Cleared even when the id is unchanged, so configuring again is how a refused id gets
        // another try.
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
    m_refresh->start(REFRESH_MS);
    // Asks at once instead of leaving the first connection to the refresh tick.
    Core::request(d, false);
}

void DiscordRPC::set_activity(const Json& activity)
{
    bool go = false;
    {
        std::lock_guard guard(d->lock);
        d->pending = activity;
        // The number tells flush which pipes still lack this activity. It grows while switched off
        // too, and 0 means that none was ever set.
        ++d->pendingSequence;
        go = d->enabled && allDigits(d->clientId) && !d->fatal;
    }
    if (!go) return;
    const Throttle::Decision decision = m_throttle.update(m_clock->now());
    if (decision.action == Throttle::Decision::FlushLater)
        m_clock->singleShot(decision.delayMs, this, [this] { throttledFlush(); });
    else if (decision.action == Throttle::Decision::FlushNow)
        throttledFlush();
}

void DiscordRPC::throttledFlush()
{
    // Noted before the work is queued: the window runs from the request, not from Discord's
    // answer.
    m_throttle.flushed(m_clock->now());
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
    // Both are needed, because the worker takes a job off the queue before running it.
    return d->jobs.empty() && !d->workerRunning;
}
