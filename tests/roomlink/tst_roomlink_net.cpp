// The room link across the network sandbox: STBs on the STB host report to
// the real messenger on the front desk and receive its commands.
#include "clistmodelroom.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "servicecalls.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

// Drives the application's real messenger with datagrams sent from sandbox STB addresses. It reads
// what the front desk shows through a room list model, and what the front desk sends back through
// STB sockets.
class TstRoomLinkNet : public QObject
{
    Q_OBJECT

    CMainApp *m_app = nullptr;
    CMessager *m_messager = nullptr;
    CListModelRoom *m_model = nullptr;

    QHostAddress stb(int i) const { return Sandbox::stbAddresses().at(i); }

    // Each report comes from a new socket bound to the given STB address on a free port, and goes
    // to the group and port the front desk reads.
    void report(const QHostAddress &from, const QByteArray &bytes)
    {
        auto s = stbSocket(from, 0);
        s->writeDatagram(bytes, QHostAddress("224.0.0.8"), 19262);
    }

    // Searches the model's rows one by one for the account; returns -1 while the room is not
    // shown.
    int rowOf(quint32 account) const
    {
        for (int i = 0; i < m_model->rowCount(); ++i)
            if (m_model->data(m_model->index(i), CListModelRoom::AccountRole).toUInt() == account)
                return i;
        return -1;
    }

private slots:
    void initTestCase()
    {
        if (!Sandbox::available())
            QSKIP("needs the network sandbox (scripts/sandbox)");
        m_app = CMainApp::instance();
        // The app must have chosen the sandbox desk and broadcast addresses, because the commands
        // checked below carry these and are sent to them.
        QCOMPARE(m_app->localAddress(), Sandbox::deskAddress().toString());
        QCOMPARE(m_app->broadcastAddress(), Sandbox::broadcast().toString());
        m_messager = m_app->messager();
        // Parented to the app, so it lives as long as the app.
        m_model = new CListModelRoom(m_app);
    }

    void reportsFromTwoStbsShowAsTwoRows()
    {
        report(stb(0), stbInfoReport(101));
        report(stb(1), stbInfoReport(102));
        QVERIFY(waitFor([&] { return rowOf(101) >= 0 && rowOf(102) >= 0; }));
        QCOMPARE(m_model->data(m_model->index(rowOf(101)), CListModelRoom::StbIpRole).toString(),
                 stb(0).toString());
        QCOMPARE(m_model->data(m_model->index(rowOf(102)), CListModelRoom::StbIpRole).toString(),
                 stb(1).toString());
        // Exactly two rows: Qt Test runs slots in declaration order, so this one runs before any
        // other slot lists rooms.
        QCOMPARE(m_model->rowCount(), 2);
    }

    void commandToOneRoomArrivesTwiceThere()
    {
        auto at0 = stbSocket(stb(0), 18108);
        auto at1 = stbSocket(stb(1), 18108);
        // State 0 with 0 minutes: the room is told type "3", twice, on its own address only.
        m_messager->setRoomState(QStringLiteral("101"), 0, 0);
        const auto got = drain(*at0, 2);
        QCOMPARE(got.size(), 2);
        for (const QNetworkDatagram &d : got) {
            const QJsonObject o = QJsonDocument::fromJson(d.data()).object();
            QCOMPARE(o.value("type").toString(), QStringLiteral("3"));
            QCOMPARE(o.value("clientIP").toString(), Sandbox::deskAddress().toString());
            QCOMPARE(o.value("times").toString(), QStringLiteral("0"));
            // Commands leave the front desk from port 19262, the same port that reports are sent
            // to.
            QCOMPARE(d.senderPort(), 19262);
        }
        // The other STB, listening on the same port, must get nothing in the time waited.
        QVERIFY(drain(*at1, 0, 200).isEmpty());
    }

    void commandToAllRoomsGoesToBroadcastAndGroup()
    {
        auto any = stbSocket(QHostAddress::AnyIPv4, 18108, true);
        // An empty target sends the text to every room: once to the broadcast address and once to
        // group 224.0.0.19. The quotes in the text survive the JSON escaping.
        m_messager->sendStbDatagram(1, QStringLiteral("欢迎 \"光临\""), 2, QString());
        const auto got = drain(*any, 2);
        QCOMPARE(got.size(), 2);
        QSet<QString> destinations;
        for (const QNetworkDatagram &d : got) {
            destinations << d.destinationAddress().toString();
            QCOMPARE(QJsonDocument::fromJson(d.data()).object().value("content").toString(),
                     QStringLiteral("欢迎 \"光临\""));
        }
        QCOMPARE(destinations,
                 (QSet<QString> {Sandbox::broadcast().toString(), QStringLiteral("224.0.0.19")}));
    }

    // Malformed datagrams, an empty one, a 65000-byte one and a query with the wrong case all come
    // from one sender. They must neither add rows nor stop that sender's valid report that follows
    // them from being read.
    void badInputNeverStallsTheLink()
    {
        auto s = stbSocket(stb(2), 0);
        const QList<QByteArray> bad = {
            QByteArray("not json at all"),
            QByteArray(R"([{"query":"stbInfo","account":1}])"),
            QByteArray(R"({"query":["stbInfo"],"account":{"x":1},"roomName":7})"),
            QByteArray("{\"query\":\"stbInfo\",\"account\":201,\"roomName\":\"\xc3\x28\xff\"}"),
            QByteArray(65000, '{'),
            QByteArray(),
            QByteArray(R"({"query":"stbinfo","account":777})"),
        };
        for (const QByteArray &b : bad)
            s->writeDatagram(b, QHostAddress("224.0.0.8"), 19262);
        // then valid reports, also from the same sender
        s->writeDatagram(stbInfoReport(301), QHostAddress("224.0.0.8"), 19262);
        report(stb(3), stbInfoReport(302));
        QVERIFY(waitFor([&] { return rowOf(301) >= 0 && rowOf(302) >= 0; }));
        // "stbinfo" is not "stbInfo": the query is matched with its case, so account 777 is never
        // listed.
        QCOMPARE(rowOf(777), -1);
        QCOMPARE(rowOf(0), -1);
    }

    void repeatsAreDroppedWithoutLosingOthers()
    {
        // a burst of identical reports and identical calls followed by
        // different datagrams: the repeats are dropped, and what follows
        // them (another call, the cancel, another room) is still processed
        auto s = stbSocket(stb(4), 0);
        const auto send = [&](const QJsonObject &o) {
            s->writeDatagram(QJsonDocument(o).toJson(QJsonDocument::Compact),
                             QHostAddress("224.0.0.8"), 19262);
        };
        const auto callsOf = [&](quint32 account) {
            QStringList texts;
            for (const ServiceCall &c : m_messager->serviceCalls().calls())
                if (c.account == account)
                    texts << c.message;
            return texts;
        };
        // Twenty identical reports still give one row.
        for (int i = 0; i < 20; ++i)
            s->writeDatagram(stbInfoReport(401), QHostAddress("224.0.0.8"), 19262);
        QVERIFY(waitFor([&] { return rowOf(401) >= 0; }));
        const QJsonObject ice {{"query", "service"},
                               {"account", 401},
                               {"roomName", "401"},
                               {"strParam", QStringLiteral("加冰块")}};
        for (int i = 0; i < 20; ++i)
            send(ice);
        send({{"query", "service"},
              {"account", 401},
              {"roomName", "401"},
              {"strParam", QStringLiteral("结账")}});
        QVERIFY(waitFor([&] { return callsOf(401).contains(QStringLiteral("结账")); }));
        // the datagrams of one socket arrive in order: the burst is in
        QCOMPARE(callsOf(401), (QStringList {QStringLiteral("结账"), QStringLiteral("加冰块")}));

        // Cancelling clears every call of the room but keeps the room on the board.
        send({{"query", "cancelService"}, {"account", 401}});
        report(stb(5), stbInfoReport(402));
        QVERIFY(waitFor([&] { return callsOf(401).isEmpty() && rowOf(402) >= 0; }));
        QVERIFY(rowOf(401) >= 0);
    }
};

KORVELLA_APP_TEST_MAIN(TstRoomLinkNet)
#include "tst_roomlink_net.moc"
