#pragma once

#include <QtGlobal>

class Clock;

// A budget of actions for one client (a phone's live channel, a guest's
// connection): `rate` actions a second on average, up to `burst` at once.
// Each action takes a token; tokens come back at the rate, up to the burst.
// Time comes from the injected clock's monotonic tick, so tests drive it.
// Not thread-safe: one owner (the channel, on its server's thread).
class TokenBucket
{
public:
    TokenBucket(const Clock &clock, int rate, int burst);

    // Takes a token: false (nothing taken) when the budget is spent.
    bool take();
    // Whole tokens left now.
    int available();
    int rate() const { return m_rate; }
    int burst() const { return m_burst; }

private:
    void refill();

    const Clock &m_clock;
    int m_rate;
    int m_burst;
    // In thousandths of a token, so a millisecond at any whole rate adds a
    // whole number of them.
    qint64 m_milli;
    quint32 m_last;
};
