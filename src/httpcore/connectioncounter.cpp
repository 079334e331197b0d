/*
 * Keeps a count per address: tryOpen adds one while below the share, and close subtracts one and
 * forgets the address at zero.
 */
#include "connectioncounter.h"

bool ConnectionCounter::tryOpen(const QByteArray &address)
{
    int &n = m_open[address];
    if (n >= m_perAddress)
        return false;
    ++n;
    return true;
}

void ConnectionCounter::close(const QByteArray &address)
{
    auto it = m_open.find(address);
    if (it == m_open.end())
        return;
    if (--it.value() <= 0)
        m_open.erase(it);
}
