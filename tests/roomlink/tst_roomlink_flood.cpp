// A misbehaving sender on the venue LAN, across the network sandbox: a
// bounded burst of every kind of hostile traffic (oversized service calls
// and queries, ever new accounts, ever new texts just under the size limit)
// leaves the real messenger within its memory bound and its tables within
// their limits, and a real room's report that contradicts the front desk
// is still answered with its command.
#include "cmainapp.h"
#include "cmessager.h"
#include "floodsender.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace testsupport;

namespace {

constexpr quint32 realRoom = 1001; // locked by the front desk
constexpr quint32 openRoom = 2002; // the room the flood's service calls name
constexpr qint64 msPerKind = 1500;
constexpr qint64 datagramsPerKind = 30000;
constexpr long allowedGrowthKb = 150 * 1024;

bool isLockCommand(const QNetworkDatagram &d)
{
    return QJsonDocument::fromJson(d.data()).object().value("type").toString()
        == QLatin1String("4");
}

} // namespace

class TstRoomLinkFlood : public QObject
{
    Q_OBJECT

    CMessager *m_messager = nullptr;

    QHostAddress stb(int i) const { return Sandbox::stbAddresses().at(i); }

    // Sends up to `count` datagrams of the kind in steps of 20, each waited
    // for, until reached() holds.
    void topUp(FloodKind kind, int count, const std::function<bool()> &reached)
    {
        FloodDatagrams datagrams(kind, openRoom, 900000);
        auto socket = stbSocket(stb(3), 0);
        for (int sent = 0; sent < count && !reached(); sent += 20) {
            const auto before = [&] {
                return quint64(m_messager->rooms().size() + m_messager->rooms().droppedReports())
                    + quint64(m_messager->serviceCalls().calls().size());
            };
            const quint64 heard = before();
            for (int i = 0; i < 20; ++i)
                socket->writeDatagram(datagrams.next(), QHostAddress("224.0.0.8"), 19262);
            // (calls beyond the share replace others: the count stays)
            waitFor([&] { return reached() || before() >= heard + 20; }, 1000);
        }
    }

private slots:
    void initTestCase()
    {
        if (!Sandbox::available())
            QSKIP("needs the network sandbox (scripts/sandbox)");
        m_messager = CMainApp::instance()->messager();
        // automatic room-state control: a room that contradicts the front
        // desk is told the front desk's state
        m_messager->setEnableSyncRoomState(1);
        m_messager->setAutoSyncRoomState(1);
    }

    void burstLeavesTheLinkWorking()
    {
        auto real = stbSocket(stb(0), 18108);
        auto other = stbSocket(stb(1), 0);
        real->writeDatagram(testsupport::stbInfoReport(realRoom, 1), QHostAddress("224.0.0.8"),
                            19262);
        other->writeDatagram(testsupport::stbInfoReport(openRoom, 0), QHostAddress("224.0.0.8"),
                             19262);
        QVERIFY(waitFor([&] {
            return m_messager->rooms().find(realRoom) && m_messager->rooms().find(openRoom);
        }));
        QCOMPARE(m_messager->rooms().find(realRoom)->isCloseRoom, 1);

        QTest::qWait(200);
        const long idleKb = statusKb("VmRSS:");
        QVERIFY(idleKb > 0);
        QVERIFY(resetPeakRss());

        // the burst, one kind after the other from one sender, while the
        // messenger reads on this thread's event loop
        std::atomic<bool> done {false};
        QStringList sent;
        bool everyKindSent = true;
        std::thread sender([&] {
            for (FloodKind kind : allFloodKinds) {
                const FloodStats s = sendFlood(kind, stb(2), openRoom, msPerKind, datagramsPerKind);
                everyKindSent = everyKindSent && s.opened && s.sent > 0;
                sent << QStringLiteral("%1: %2 sent%3")
                            .arg(QLatin1String(floodName(kind)))
                            .arg(s.sent)
                            .arg(s.opened ? QString() : QStringLiteral(" (no socket)"));
            }
            done = true;
        });
        QVERIFY(waitFor([&] { return done.load(); }, 60000));
        sender.join();
        QTest::qWait(500); // what is still queued at the front desk
        qInfo("%s", qPrintable(sent.join(QLatin1String("; "))));
        // a flood that never left the sender proves nothing
        QVERIFY2(everyKindSent, qPrintable(sent.join(QLatin1String("; "))));

        const long peakKb = statusKb("VmHWM:");
        qInfo("resident memory: %ld kB idle, %ld kB peak during the burst; %d rooms listed, %lld "
              "reports from new accounts dropped, %d service calls listed",
              idleKb, peakKb, m_messager->rooms().size(), m_messager->rooms().droppedReports(),
              int(m_messager->serviceCalls().calls().size()));
        QVERIFY2(peakKb - idleKb <= allowedGrowthKb,
                 qPrintable(QStringLiteral("peak %1 kB, idle %2 kB").arg(peakKb).arg(idleKb)));
        // How much of the burst the kernel let through depends on the
        // machine's load: something came (new accounts were listed or
        // refused, the flood's calls listed), and whatever the limits did not
        // see yet is sent at a pace the link keeps up with, so that they are
        // seen to hold when reached.
        const qint64 accountsHeard
            = m_messager->rooms().size() - 2 + m_messager->rooms().droppedReports();
        QVERIFY2(accountsHeard > 0, "no report of a new account arrived");
        QVERIFY2(!m_messager->serviceCalls().calls().isEmpty(), "no service call arrived");
        QVERIFY(m_messager->rooms().size() <= RoomTable::MaxAccounts);
        QVERIFY(m_messager->serviceCalls().calls().size() <= ServiceCallList::MaxUnreadPerRoom);
        qInfo("after the burst: %d rooms listed, %lld reports dropped, %d service calls",
              m_messager->rooms().size(), m_messager->rooms().droppedReports(),
              int(m_messager->serviceCalls().calls().size()));
        topUp(FloodKind::NewAccounts, RoomTable::MaxAccounts + 100,
              [&] { return m_messager->rooms().droppedReports() > 0; });
        topUp(FloodKind::ServiceCalls, ServiceCallList::MaxUnreadPerRoom + 10, [&] {
            return m_messager->serviceCalls().calls().size() >= ServiceCallList::MaxUnreadPerRoom;
        });
        // The table is full and refuses new accounts; the room's calls are
        // at its share.
        QVERIFY2(m_messager->rooms().droppedReports() > 0, "the room table never filled up");
        QCOMPARE(m_messager->rooms().size(), RoomTable::MaxAccounts);
        const QVector<ServiceCall> &calls = m_messager->serviceCalls().calls();
        // every call names the one open room: its share, not the whole list
        QCOMPARE(calls.size(), ServiceCallList::MaxUnreadPerRoom);
        for (const ServiceCall &c : calls) {
            QCOMPARE(c.account, openRoom);
            QVERIFY(c.message.size() <= ServiceCallList::MaxTextChars);
        }

        // the real room opens by itself and says so, as it does every few
        // seconds: the front desk keeps it locked and tells it
        while (real->hasPendingDatagrams())
            real->receiveDatagram();
        bool locked = false;
        for (int attempt = 0; attempt < 8 && !locked; ++attempt) {
            real->writeDatagram(testsupport::stbInfoReport(realRoom, 0), QHostAddress("224.0.0.8"),
                                19262);
            locked = waitFor(
                [&] {
                    while (real->hasPendingDatagrams())
                        if (isLockCommand(real->receiveDatagram()))
                            return true;
                    return false;
                },
                1200);
        }
        QVERIFY2(locked, "the real room's report was not answered");
        QCOMPARE(m_messager->rooms().find(realRoom)->isCloseRoom, 1);
    }
};

KORVELLA_APP_TEST_MAIN(TstRoomLinkFlood)
#include "tst_roomlink_flood.moc"
