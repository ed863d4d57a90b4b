#pragma once

// Rich presence over the local IPC endpoints of every Discord desktop client that runs, without a
// Discord library. The page's presence becomes a listening activity; updates are throttled, sent
// on short-lived background threads, and repeated every 20 s to clients that have not taken them
// (a Discord started later, or restarted). The state text says how it goes.
//
// Pipe I/O runs on one background thread at a time, in the order the work was asked for. A reply
// is awaited at most a few seconds, and `close` (the window closing) interrupts any read in
// progress instead of waiting for it: nothing on the GUI thread ever waits for Discord.

#include "json_util.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

class DiscordRPC : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY status)

public:
    static constexpr double MIN_INTERVAL = 1.2; // seconds between two throttled flushes
    static constexpr int REFRESH_MS = 20000;
    static constexpr int PIPE_COUNT = 10;
    static constexpr int REPLY_FRAMES = 8;       // frames read for one reply at most
    static constexpr int READ_TIMEOUT_MS = 5000; // the longest wait for one frame of a reply
    static constexpr std::uint32_t MAX_BODY_BYTES = 1u << 20;

    explicit DiscordRPC(QObject* parent = nullptr);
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

signals:
    // Every change of the state text; emitted from background threads too.
    void status(const QString& state);

private:
    struct Core;

    void throttledFlush();

    std::shared_ptr<Core> d;
    QTimer* m_refresh = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_lastSent;
    bool m_delayed = false;
};
