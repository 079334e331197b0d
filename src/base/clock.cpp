/*
 * Provides the program-wide clock: the installed one when set, otherwise one SystemClock built on
 * demand.
 */
#include "clock.h"

SystemClock::SystemClock()
{
    m_timer.start();
}

quint32 SystemClock::tick() const
{
    return quint32(m_timer.elapsed());
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

namespace {
Clock *g_clock = nullptr;
}

Clock &Clock::current()
{
    if (g_clock)
        return *g_clock;
    // Constructed at its first use, so its ticks count from zero then.
    static SystemClock system;
    return system;
}

void Clock::setCurrent(Clock *clock)
{
    g_clock = clock;
}
