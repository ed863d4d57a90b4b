/*
 * Implements the clock and the repeating timer on std::chrono::steady_clock and Qt; the clock
 * itself holds no state, and each timer it hands out owns a QTimer.
 */
#include "discord_clock.h"

#include <QTimer>

#include <chrono>

namespace discord_rpc {

namespace {

class QtTimer final : public Timer
{
public:
    QtTimer(QObject* context, std::function<void()> due)
    {
        QObject::connect(&m_timer, &QTimer::timeout, context, std::move(due));
    }

    void start(int ms) override { m_timer.start(ms); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    // Lives in the thread that creates this object, which must also start and stop it; `due` runs
    // on the context's thread.
    QTimer m_timer;
};

class SteadyClock final : public Clock
{
public:
    double now() const override
    {
        using namespace std::chrono;
        // Keeps fractions: 1500 ms reads as 1.5.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    void singleShot(int ms, QObject* context, std::function<void()> due) override
    {
        QTimer::singleShot(ms, context, std::move(due));
    }

    std::unique_ptr<Timer> repeating(QObject* context, std::function<void()> due) override
    {
        return std::make_unique<QtTimer>(context, std::move(due));
    }
};

} // namespace

std::shared_ptr<Clock> steadyClock()
{
    return std::make_shared<SteadyClock>();
}

} // namespace discord_rpc
