// DiscordRPC on the GUI thread: configuration, the throttle and the refresh tick; the pipe work
// runs in the background (discord_worker.cpp).
#include "discord_core.h"

#include <QTimer>

using namespace discord_rpc;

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
