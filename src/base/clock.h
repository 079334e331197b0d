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
