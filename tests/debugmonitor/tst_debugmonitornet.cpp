/*
 * Exercises the network path of the debug monitor inside a sandbox network. A socket in an STB's
 * namespace sends JSON datagrams to the log group and port. The first test checks that
 * openDebugMOnitor binds and joins the group, that datagrams are stored only while the STB model
 * is receiving, and that leaving, rejoining and restarting the group work without double reads.
 * The second test sends malformed datagrams and checks what the reader keeps. Both tests need the
 * sandbox and end with receiving off.
 */
#include "cdebugmonitor.h"
#include "clock.h"
#include "cmainapp.h"
#include "cmessagelogmodel.h"
#include "cstbclientipmodel.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QFile>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using testsupport::Sandbox;

using testsupport::stbSocket;

namespace {

// Whether this network namespace is a member of 224.0.0.7 on any interface
// (the kernel lists groups in host byte order as hex: 070000E0).
bool groupJoined()
{
    // If the file cannot be read, this returns false, so a check that the group is left passes and
    // a check that it is joined fails.
    QFile igmp("/proc/net/igmp");
    if (!igmp.open(QIODevice::ReadOnly))
        return false;
    return igmp.readAll().contains("070000E0");
}

// The level is fixed at 2, so every record sent counts as an error; totalErrorCount reaches 1
// after one stored datagram.
QByteArray record(const QString &text)
{
    return QStringLiteral("{\"file\":\"net.cpp\",\"level\":2,\"line\":9,\"module\":\"ktv\","
                          "\"text\":\"%1\",\"ver\":1}")
        .arg(text)
        .toUtf8();
}

} // namespace

class TestDebugMonitorNet : public QObject
{
    Q_OBJECT
private slots:
    void receivingGatesStorage();
    void badDatagramsAreDropped();
};

void TestDebugMonitorNet::receivingGatesStorage()
{
    KORVELLA_REQUIRE_SANDBOX();
    ManualClock clock;
    CDebugMonitor monitor(nullptr);
    monitor.setClock(&clock);
    CStbClientIpModel stbs(&monitor);
    CMessageLogModel log(&monitor);
    const QHostAddress stbAddress = Sandbox::stbAddresses().value(0);
    auto sender = stbSocket(stbAddress);
    QVERIFY(sender);

    monitor.openDebugMOnitor();
    monitor.openDebugMOnitor(); // a second start must not read twice
    QCOMPARE(stbs.socket().state(), QAbstractSocket::BoundState);
    QVERIFY(groupJoined());

    // Listening but not receiving: read and dropped.
    QCOMPARE(sender->writeDatagram(record("early"), CStbClientIpModel::logGroup(),
                                   CStbClientIpModel::LogPort),
             qint64(record("early").size()));
    // Waits until the socket has drained the datagram, then lets any queued handling run before
    // checking that nothing was stored.
    QVERIFY(testsupport::waitFor([&] { return !stbs.socket().hasPendingDatagrams(); }));
    QTest::qWait(100);
    QCOMPARE(monitor.store().stbCount(), 0);

    stbs.setReceiving(true);
    sender->writeDatagram(record("late"), CStbClientIpModel::logGroup(),
                          CStbClientIpModel::LogPort);
    // The store gets the record first; the log row only appears once the refresh timer, started by
    // openDebugMOnitor, has fired.
    QVERIFY(testsupport::waitFor(
        [&] { return monitor.store().recordCount(stbAddress.toString()) > 0; }));
    QVERIFY(testsupport::waitFor([&] { return log.rowCount() == 1; })); // the refresh timer runs
    QCOMPARE(stbs.rowCount(), 1);
    QCOMPARE(stbs.getStbIp(0), stbAddress.toString());
    QCOMPARE(log.data(log.index(0), CMessageLogModel::StrMsgRole).toString(), QString("late"));
    QCOMPARE(stbs.totalErrorCount(), 1);

    // Setting it false leaves the group; setting it again joins.
    stbs.setReceiving(false);
    QVERIFY(!groupJoined());
    stbs.setReceiving(true);
    QVERIFY(groupJoined());
    // A restart while joined must end joined.
    stbs.restartMulticastGroup();
    QVERIFY(groupJoined());
    sender->writeDatagram(record("again"), CStbClientIpModel::logGroup(),
                          CStbClientIpModel::LogPort);
    QVERIFY(testsupport::waitFor([&] { return log.rowCount() == 2; }));
    QTest::qWait(100);
    QCOMPARE(monitor.store().recordCount(stbAddress.toString()), 2); // once, not twice

    // Turns receiving off before the objects are destroyed, which leaves the group.
    stbs.setReceiving(false);
}

void TestDebugMonitorNet::badDatagramsAreDropped()
{
    KORVELLA_REQUIRE_SANDBOX();
    CDebugMonitor monitor(nullptr);
    CStbClientIpModel stbs(&monitor);
    const QHostAddress stbAddress = Sandbox::stbAddresses().value(1);
    auto sender = stbSocket(stbAddress);
    QVERIFY(sender);
    monitor.openDebugMOnitor();
    stbs.setReceiving(true);

    // Oversized, empty, with a zero byte inside, then a good one: the reader
    // gets past all of them and stores the text before the zero byte.
    const QHostAddress &group = CStbClientIpModel::logGroup();
    // The sender accepts all 20000 bytes, yet only three records are stored later, so the
    // oversized datagram leaves no record.
    QCOMPARE(sender->writeDatagram(QByteArray(20000, 'x'), group, CStbClientIpModel::LogPort),
             qint64(20000));
    sender->writeDatagram(QByteArray(), group, CStbClientIpModel::LogPort);
    sender->writeDatagram(record("cut") + QByteArray("\0tail", 5), group,
                          CStbClientIpModel::LogPort);
    sender->writeDatagram(record("good"), group, CStbClientIpModel::LogPort);
    const QString address = stbAddress.toString();
    // Three records come from four datagrams: the empty one, the cut one and the good one.
    QVERIFY(testsupport::waitFor([&] { return monitor.store().recordCount(address) == 3; }));
    const StbLogEntry *entry = monitor.store().find(address);
    QVERIFY(entry);
    QCOMPARE(entry->records[0].text, QString()); // the empty datagram
    QCOMPARE(entry->records[1].text, QString::fromUtf8(record("cut")));
    QCOMPARE(entry->records[2].text, QString::fromUtf8(record("good")));

    stbs.setReceiving(false);
}

int main(int argc, char **argv)
{
    testsupport::TempWorkDir workDir;
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    TestDebugMonitorNet test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_debugmonitornet.moc"
