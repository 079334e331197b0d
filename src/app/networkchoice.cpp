/*
 * Turns the system's interface list into plain descriptions, then picks from them the local and
 * broadcast IPv4 addresses the program uses.
 */
#include "networkchoice.h"

#include <QNetworkInterface>

ChosenAddresses chooseInterface(const QList<InterfaceDescription> &interfaces)
{
    static const char *const skipped[] = {"VirtualBox", "VMware", "Loopback", "VPN"};
    ChosenAddresses chosen;
    for (const InterfaceDescription &iface : interfaces) {
        bool skip = false;
        for (const char *word : skipped)
            skip = skip || iface.humanReadableName.contains(QLatin1String(word), Qt::CaseSensitive);
        if (skip)
            continue;
        const InterfaceDescription::Entry *found = nullptr;
        for (const auto &entry : iface.entries) {
            if (!entry.ip.isNull() && !entry.ip.isLoopback() && !entry.broadcast.isNull()
                && entry.ip.protocol() == QAbstractSocket::IPv4Protocol) {
                found = &entry;
                break;
            }
        }
        // Running is checked only after a good entry is found, so a stopped interface is passed
        // over even when it has a usable address.
        if (!found || !iface.running)
            continue;
        // Overwrites any earlier pick: when a running eth0 and then a running wlan0 both qualify,
        // wlan0's addresses are returned.
        chosen.broadcastAddress = found->broadcast.toString();
        chosen.localAddress = found->ip.toString();
    }
    return chosen;
}

QList<InterfaceDescription> systemInterfaces()
{
    QList<InterfaceDescription> result;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        InterfaceDescription d;
        d.humanReadableName = iface.humanReadableName();
        d.running = iface.flags().testFlag(QNetworkInterface::IsRunning);
        // Every entry is copied, IPv6 ones included; chooseInterface filters them out.
        for (const QNetworkAddressEntry &e : iface.addressEntries())
            d.entries.append({e.ip(), e.broadcast()});
        result.append(d);
    }
    return result;
}
