#pragma once

#include <algorithm>
#include <cstdint>

// The wait between a connection's attempts, doubling from the least to the
// most after each failure. A connection the broker accepted resets it only
// once it has held HoldMs: a broker that accepts and drops at once is not
// hammered every second. Plain logic: the caller says what time it is
// (milliseconds of a steady clock).
class ReconnectBackoff
{
public:
    static constexpr int64_t HoldMs = 30000;

    ReconnectBackoff(unsigned minSeconds, unsigned maxSeconds)
        : m_min(std::max(1u, minSeconds)), m_max(std::max(m_min, maxSeconds)), m_next(m_min)
    { }

    // The broker accepted a connection.
    void connected(int64_t nowMs)
    {
        m_connected = true;
        m_connectedAt = nowMs;
    }
    // An attempt failed or the connection ended: the seconds to wait
    // before the next attempt.
    unsigned failed(int64_t nowMs)
    {
        if (m_connected && nowMs - m_connectedAt >= HoldMs)
            m_next = m_min;
        m_connected = false;
        const unsigned wait = m_next;
        m_next = std::min(m_next * 2, m_max);
        return wait;
    }
    // What the next failure would wait.
    unsigned next() const { return m_next; }

private:
    unsigned m_min;
    unsigned m_max;
    unsigned m_next;
    bool m_connected = false;
    int64_t m_connectedAt = 0;
};
