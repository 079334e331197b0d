#pragma once

#include "clock.h"

#include <QDateTime>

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
