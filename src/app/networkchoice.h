#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// What the interface choice needs to know of one network interface.
struct InterfaceDescription
{
    struct Entry
    {
        QHostAddress ip;
        QHostAddress broadcast;
    };
    QString humanReadableName;
    bool running = false;
    QList<Entry> entries;
};

struct ChosenAddresses
{
    QString localAddress;
    QString broadcastAddress;
};

// Picks the interface the room link uses: interfaces whose name contains
// "VirtualBox", "VMware", "Loopback" or "VPN" (case-sensitive) are skipped;
// an interface qualifies through its first non-loopback IPv4 entry that has a
// broadcast address, and only while it is running. Every interface is looked
// at, so the last qualifying one wins; none leaves both strings empty.
ChosenAddresses chooseInterface(const QList<InterfaceDescription> &interfaces);

// The machine's interfaces, in the order the system reports them.
QList<InterfaceDescription> systemInterfaces();
