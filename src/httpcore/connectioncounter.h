#pragma once

#include <QByteArray>
#include <QHash>

// Connections open per client address, so one address cannot take them all.
class ConnectionCounter
{
public:
    explicit ConnectionCounter(int perAddress) : m_perAddress(perAddress) { }
    // false (nothing counted) when the address has its share open already.
    bool tryOpen(const QByteArray &address);
    void close(const QByteArray &address);
    int openFrom(const QByteArray &address) const { return m_open.value(address); }

private:
    int m_perAddress;
    QHash<QByteArray, int> m_open;
};
