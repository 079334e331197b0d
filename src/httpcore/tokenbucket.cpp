#include "tokenbucket.h"

#include "clock.h"

#include <algorithm>

TokenBucket::TokenBucket(const Clock &clock, int rate, int burst)
    : m_clock(clock), m_rate(std::max(1, rate)), m_burst(std::max(1, burst)),
      m_milli(qint64(m_burst) * 1000), m_last(clock.tick())
{ }

void TokenBucket::refill()
{
    const quint32 now = m_clock.tick();
    // Unsigned: right across the tick's wrap.
    const quint32 elapsed = now - m_last;
    m_last = now;
    const qint64 full = qint64(m_burst) * 1000;
    // Milliseconds times tokens a second: thousandths of a token. A pause
    // long enough to fill the bucket fills it (and cannot overflow).
    if (qint64(elapsed) >= qint64(m_burst) * 1000 / m_rate + 1)
        m_milli = full;
    else
        m_milli = std::min(full, m_milli + qint64(elapsed) * m_rate);
}

bool TokenBucket::take()
{
    refill();
    if (m_milli < 1000)
        return false;
    m_milli -= 1000;
    return true;
}

int TokenBucket::available()
{
    refill();
    return int(m_milli / 1000);
}
