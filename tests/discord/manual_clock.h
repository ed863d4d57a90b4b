/*
 * Keeps one-off calls and repeating timers in two lists beside a simulated time in seconds that
 * starts at 0. Each round of advance picks the earliest due entry from both lists, sets the time
 * to that entry's moment and runs its callback, so work scheduled by a callback still runs in the
 * same advance if it falls due by then. Timers add and remove themselves on construction and
 * destruction, so the clock must outlive them.
 */
#pragma once

// The Discord client's clock for tests: time stands still until the test moves it, and every
// one-off call and timer that comes due on the way runs at its moment, in order, on the test's
// thread.

#include "discord_clock.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class ManualClock final : public discord_rpc::Clock
{
public:
    double now() const override { return m_now; }

    void singleShot(int ms, QObject* context, std::function<void()> due) override
    {
        m_shots.push_back({m_now + ms / 1000.0, m_order++, QPointer<QObject>(context), std::move(due)});
    }

    std::unique_ptr<discord_rpc::Timer> repeating(QObject*, std::function<void()> due) override
    {
        return std::make_unique<ManualTimer>(*this, std::move(due));
    }

    // Moves time on by `seconds`, running what comes due on the way.
    void advance(double seconds)
    {
        const double until = m_now + seconds;
        for (;;) {
            auto shot = std::min_element(m_shots.begin(), m_shots.end(), [](const Shot& a, const Shot& b) {
                // Calls due at the same moment run in the order they were made.
                return a.at != b.at ? a.at < b.at : a.order < b.order;
            });
            ManualTimer* timer = nullptr;
            for (ManualTimer* candidate : m_timers)
                if (candidate->m_active && (!timer || candidate->m_at < timer->m_at)) timer = candidate;
            const bool shotDue = shot != m_shots.end() && shot->at <= until;
            const bool timerDue = timer && timer->m_at <= until;
            if (!shotDue && !timerDue) break;
            if (shotDue && (!timerDue || shot->at <= timer->m_at)) {
                // Taken off the list before it runs, since the callback may add calls and so
                // invalidate the iterator.
                Shot taken = std::move(*shot);
                m_shots.erase(shot);
                m_now = std::max(m_now, taken.at);
                // A call whose context has been destroyed is dropped without running.
                if (taken.context) taken.due();
            } else {
                m_now = std::max(m_now, timer->m_at);
                // Counted from the due moment and set before the callback, so a start or stop
                // inside it has the last word.
                timer->m_at += timer->m_intervalMs / 1000.0;
                timer->m_due();
            }
        }
        m_now = until;
    }

    // Whether a one-off call is still waiting.
    bool pending() const { return !m_shots.empty(); }

private:
    struct Shot
    {
        double at;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> due;
    };

    class ManualTimer final : public discord_rpc::Timer
    {
    public:
        ManualTimer(ManualClock& clock, std::function<void()> due) : m_clock(clock), m_due(std::move(due))
        {
            m_clock.m_timers.push_back(this);
        }
        ~ManualTimer() override { std::erase(m_clock.m_timers, this); }

        void start(int ms) override
        {
            m_active = true;
            // At least 1 ms: with 0 the timer would stay due and advance would never end.
            m_intervalMs = std::max(ms, 1);
            m_at = m_clock.m_now + m_intervalMs / 1000.0;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

        ManualClock& m_clock;
        std::function<void()> m_due;
        bool m_active = false;
        int m_intervalMs = 0;
        double m_at = 0;
    };

    double m_now = 0;
    quint64 m_order = 0;
    std::vector<Shot> m_shots;
    std::vector<ManualTimer*> m_timers;
};
