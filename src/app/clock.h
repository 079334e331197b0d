#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QtGlobal>

// Time as the system sees it: a 32-bit monotonic millisecond tick (wraps after
// about 49.7 days; compare ticks with unsigned arithmetic) and the wall clock.
// Plain classes take a Clock so tests drive time instead of sleeping.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since the clock's first use in this run, truncated to 32 bits.
    virtual quint32 tick() const = 0;
    // Local wall-clock time.
    virtual QDateTime now() const = 0;

    // The clock the running program uses; tests may replace it.
    static Clock &current();
    static void setCurrent(Clock *clock); // nullptr restores the system clock
};

// The monotonic counter of the toolkit and the local time of the machine.
class SystemClock : public Clock
{
public:
    SystemClock();
    quint32 tick() const override;
    QDateTime now() const override;

private:
    QElapsedTimer m_timer;
};

// A clock that only moves when told to.
class ManualClock : public Clock
{
public:
    explicit ManualClock(quint32 tick = 0,
                         const QDateTime &now = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
        : m_tick(tick), m_now(now)
    { }
    quint32 tick() const override { return m_tick; }
    QDateTime now() const override { return m_now; }
    void setTick(quint32 tick) { m_tick = tick; }
    void setNow(const QDateTime &now) { m_now = now; }
    // Moves both the tick and the wall clock forward.
    void advance(qint64 ms)
    {
        m_tick += quint32(ms);
        m_now = m_now.addMSecs(ms);
    }

private:
    quint32 m_tick;
    QDateTime m_now;
};
