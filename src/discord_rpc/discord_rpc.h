#pragma once

// Rich presence over the local IPC endpoints of every Discord desktop client that runs, without a
// Discord library. The page's presence becomes a listening activity; updates are throttled, sent
// on short-lived background threads, and repeated every 20 s to clients that have not taken them
// (a Discord started later, or restarted). The state text says how it goes.
//
// Pipe I/O runs on one background thread at a time, in the order the work was asked for. A reply
// is awaited at most a few seconds, and `close` (the window closing) interrupts any read in
// progress instead of waiting for it: nothing on the GUI thread ever waits for Discord.
//
// The throttle and the refresh tick take their time from a Clock (discord_clock.h): the steady
// clock and Qt's timers, or a test's own that it steps.

#include "discord_clock.h"
#include "discord_throttle.h"
#include "json_util.h"

#include <QObject>
#include <QString>

#include <memory>

class DiscordRPC : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY status)

public:
    static constexpr double MIN_INTERVAL = discord_rpc::Throttle::MIN_INTERVAL;
    static constexpr int REFRESH_MS = 20000;
    static constexpr int PIPE_COUNT = 10;
    static constexpr int REPLY_FRAMES = 8;       // frames read for one reply at most
    static constexpr int READ_TIMEOUT_MS = 5000; // the longest wait for one frame of a reply
    static constexpr std::uint32_t MAX_BODY_BYTES = 1u << 20;

    // `clock` empty: the steady clock and Qt's timers.
    explicit DiscordRPC(QObject* parent = nullptr, std::shared_ptr<discord_rpc::Clock> clock = {});
    // Interrupts the background work and lets it end on its own.
    ~DiscordRPC() override;

    // The application id (trimmed) and the switch; clears the fatal state, then closes, waits or
    // connects.
    void configure(const QString& clientId, bool enabled);
    // The activity to show, or null to clear the presence. Stored even while off.
    void set_activity(const Json& activity);
    // Detaches every pipe, forgets what was sent and sets the state text. Never waits.
    void close(const QString& state = QStringLiteral("off"));
    QString state() const;

    // For tests: a shorter wait for replies, and whether background work is queued or running.
    void setReadTimeout(int ms);
    bool idle() const;
    // For tests of an object that makes its own client: another clock, before the first configure.
    void setClock(std::shared_ptr<discord_rpc::Clock> clock);

signals:
    // Every change of the state text; emitted from background threads too.
    void status(const QString& state);

private:
    struct Core;

    void throttledFlush();
    void refreshTick();

    std::shared_ptr<Core> d;
    std::shared_ptr<discord_rpc::Clock> m_clock;
    std::unique_ptr<discord_rpc::Timer> m_refresh;
    discord_rpc::Throttle m_throttle;
};
