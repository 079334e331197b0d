/*
 * Drives a fire alarm's layer and voice through start, shrink, expand and end, and each change in
 * state ends in notify(). step() is the only place where time passes. Shrinking counts as
 * acknowledgement and stops the repeating announcement. While the alarm is active, step() brings a
 * shrunk layer back and repeats the announcement while it is unacknowledged.
 */
#include "firealarmwatch.h"

#include "speechengine.h"

void FireAlarmWatch::start()
{
    if (m_active)
        return;
    m_active = true;
    m_shrunk = false;
    m_acknowledged = false;
    m_spokenOnce = false;
    m_spoken = 0;
    notify();
}

void FireAlarmWatch::end(SpeechEngine *engine)
{
    if (!m_active)
        return;
    if (engine && !m_acknowledged)
        engine->stop();
    m_active = false;
    m_shrunk = false;
    m_acknowledged = false;
    notify();
}

void FireAlarmWatch::shrink(SpeechEngine *engine)
{
    if (!m_active || m_shrunk)
        return;
    // The engine is stopped only while the alarm still holds the voice and has actually spoken.
    if (engine && !m_acknowledged && m_spokenOnce)
        engine->stop();
    m_shrunk = true;
    m_acknowledged = true;
    m_shrunkAt = m_clock.tick();
    notify();
}

void FireAlarmWatch::expand()
{
    if (!m_active || !m_shrunk)
        return;
    m_shrunk = false;
    notify();
}

QString FireAlarmWatch::announcement() const
{
    return QStringLiteral("火警！") + m_instructions;
}

void FireAlarmWatch::step(SpeechEngine *engine)
{
    if (!m_active)
        return;
    const quint32 now = m_clock.tick();
    // Tick differences are taken in unsigned 32 bits, so the elapsed milliseconds come out right
    // even across a wrap of the tick counter.
    if (m_shrunk && quint32(now - m_shrunkAt) >= quint32(ReturnAfterSecs * 1000)) {
        m_shrunk = false;
        notify();
    }
    if (m_acknowledged)
        return;
    // The first step after start() speaks at once; after that, 30000 ms must pass since the last
    // announcement.
    if (m_spokenOnce && quint32(now - m_lastSpoken) < quint32(SpeakEverySecs * 1000))
        return;
    m_spokenOnce = true;
    m_lastSpoken = now;
    ++m_spoken;
    if (engine)
        engine->say(announcement());
}
