// The choice of the network interface as a pure function.
#include "networkchoice.h"

#include <QtTest>

// Registers the list type with Qt's meta-type system so that QTest can store it in a data column
// and QFETCH can read it back.
Q_DECLARE_METATYPE(QList<InterfaceDescription>)

namespace {
// Builds a description with exactly one address entry. An empty broadcast string gives a
// default-constructed, null QHostAddress, which is how the rows model an interface that has no
// broadcast address, as ppp0 does below.
InterfaceDescription iface(const QString &name, bool running, const QString &ip,
                           const QString &broadcast)
{
    InterfaceDescription d;
    d.humanReadableName = name;
    d.running = running;
    d.entries.append(
        {QHostAddress(ip), broadcast.isEmpty() ? QHostAddress() : QHostAddress(broadcast)});
    return d;
}
} // namespace

class TstNetworkChoice : public QObject
{
    Q_OBJECT
private slots:
    void choice_data()
    {
        QTest::addColumn<QList<InterfaceDescription>>("interfaces");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("broadcast");

        const auto wired = iface("eth0", true, "192.168.1.10", "192.168.1.255");
        // With no interfaces, both chosen addresses are expected to be empty strings.
        QTest::newRow("none") << QList<InterfaceDescription> {} << ""
                              << "";
        // An interface whose name matches the skipped adapter name is ignored even though it is
        // running and has an IPv4 broadcast address, so eth0 stays chosen.
        QTest::newRow("VMware skipped")
            << QList<InterfaceDescription> {wired,
                                            iface("VMware Network Adapter", true, "10.0.0.2",
                                                  "10.0.0.255")}
            << "192.168.1.10"
            << "192.168.1.255";
        // The match on VPN is case-sensitive: "myvpn" still qualifies and, coming after eth0, is
        // chosen.
        QTest::newRow("lower-case vpn kept")
            << QList<InterfaceDescription> {wired, iface("myvpn", true, "10.8.0.2", "10.8.0.255")}
            << "10.8.0.2"
            << "10.8.0.255";
        QTest::newRow("upper-case VPN skipped")
            << QList<InterfaceDescription> {wired,
                                            iface("Office VPN", true, "10.8.0.2", "10.8.0.255")}
            << "192.168.1.10"
            << "192.168.1.255";
        QTest::newRow("not running contributes nothing")
            << QList<InterfaceDescription> {wired, iface("eth1", false, "10.1.1.2", "10.1.1.255")}
            << "192.168.1.10"
            << "192.168.1.255";
        // Interfaces are scanned in order and the last one that qualifies is kept, so eth1
        // replaces eth0.
        QTest::newRow("last qualifying wins")
            << QList<InterfaceDescription> {wired, iface("eth1", true, "10.1.1.2", "10.1.1.255")}
            << "10.1.1.2"
            << "10.1.1.255";
        // An entry without a broadcast address does not qualify, so a running point-to-point link
        // leaves eth0 chosen.
        QTest::newRow("point-to-point without broadcast not chosen")
            << QList<InterfaceDescription> {wired, iface("ppp0", true, "10.64.0.1", "")}
            << "192.168.1.10"
            << "192.168.1.255";
        // Neither a loopback IPv4 entry nor an IPv6 entry qualifies; with nothing else present,
        // the result is empty.
        QTest::newRow("loopback and IPv6 entries skipped")
            << QList<InterfaceDescription> {iface("lo", true, "127.0.0.1", "127.255.255.255"),
                                            iface("eth2", true, "fe80::1", "ff02::1")}
            << ""
            << "";

        InterfaceDescription twoEntries = iface("eth3", true, "fe80::2", "");
        twoEntries.entries.append({QHostAddress("172.16.5.5"), QHostAddress("172.16.5.255")});
        twoEntries.entries.append({QHostAddress("172.16.6.6"), QHostAddress("172.16.6.255")});
        QTest::newRow("first qualifying entry of an interface")
            << QList<InterfaceDescription> {twoEntries} << "172.16.5.5"
            << "172.16.5.255";
    }
    void choice()
    {
        QFETCH(QList<InterfaceDescription>, interfaces);
        QFETCH(QString, local);
        QFETCH(QString, broadcast);
        // The addresses are compared as strings, so an address that was not chosen must come back
        // as an empty string.
        const ChosenAddresses chosen = chooseInterface(interfaces);
        QCOMPARE(chosen.localAddress, local);
        QCOMPARE(chosen.broadcastAddress, broadcast);
    }
};

QTEST_GUILESS_MAIN(TstNetworkChoice)
#include "tst_networkchoice.moc"
