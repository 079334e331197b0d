// A room locked by the front desk that opens again by itself: in automatic
// room-state control the front desk locks it again at its next report; in
// manual mode the room's own state is taken.
//
// The front desk locks the room through a timed lock that falls due: the
// lock time is stored in the settings before the start (as the room state
// dialog stores it), the program restores it when the room reports and its
// auto-close tick sends the lock when the time has come.
#include "e2esupport.h"
#include "testsupport.h"

#include <QtTest>

using namespace e2e;

class TstE2eRoomSync : public QObject
{
    Q_OBJECT
private slots:
    void reopenedRoom_data();
    void reopenedRoom();
};

void TstE2eRoomSync::reopenedRoom_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("automatic") << true;
    QTest::newRow("manual") << false;
}

void TstE2eRoomSync::reopenedRoom()
{
    E2E_REQUIRE();
    useMiddayTimeZone(); // before any time of day is read
    QFETCH(bool, automatic);
    testsupport::TempWorkDir dir;
    const QDateTime lockAt = QDateTime::currentDateTime().addSecs(12);
    QVERIFY2(sameDay(lockAt, lockAt.addSecs(30)), "the scenario crosses midnight");
    QVERIFY(writeSettings(dir.path(),
                          {{"enableSyncRoomState", "1"},
                           {"autoSyncRoomState", automatic ? "1" : "0"},
                           {"atuoCloseRoom", "1001," + stamp(lockAt)}}));

    Simulator sim;
    QVERIFY(sim.start({"--rooms", "3", "--report-ms", "1500", "--jitter", "0.1"}));
    Program program;
    QVERIFY(program.start(dir.path()));

    // The timed lock falls due: the room is locked, not before its time,
    // within one auto-close tick (5 s) after it.
    const int lock = sim.waitFor([](const QJsonObject &l) { return isCommand(l, 4, 1001); }, 30000);
    QVERIFY2(lock >= 0, "the timed lock never reached room 1001");
    const QDateTime lockedAt = sim.lines().at(lock).at;
    QVERIFY(lockedAt >= lockAt);
    QVERIFY(lockedAt <= lockAt.addSecs(7));
    QCOMPARE(sim.lines().at(lock).json.value("rooms").toArray(), QJsonArray {1001});
    // Each unicast command comes twice; the second copy changes nothing.
    const int copy
        = sim.waitFor([](const QJsonObject &l) { return isCommand(l, 4, 1001); }, 2000, lock + 1);
    QVERIFY(copy >= 0);
    QVERIFY(sim.lines().at(copy).json.value("repeat").toBool());
    QCOMPARE(sim.states().value(1001).value("isCloseRoom").toInt(), 1);
    // The settings no longer hold the lock (saved right after the send).
    QVERIFY(testsupport::waitFor([&] { return readSetting(dir.path(), "atuoCloseRoom").isEmpty(); },
                                 5000));

    // Let the locked state be reported, then the room opens by itself.
    sim.idle(2000);
    const int reopened = sim.lines().size();
    sim.control("open 1001");

    if (automatic) {
        const int relock = sim.waitFor(
            [](const QJsonObject &l) {
                return isCommand(l, 4, 1001) && !l.value("repeat").toBool();
            },
            6000, reopened);
        QVERIFY2(relock >= 0, "the reopened room was not locked again");
        sim.idle(500);
        QCOMPARE(sim.states().value(1001).value("isCloseRoom").toInt(), 1);
    } else {
        sim.idle(5000);
        QCOMPARE(sim.commands(4, 1001, reopened).size(), 0);
        QCOMPARE(sim.states().value(1001).value("isCloseRoom").toInt(), 0);
    }
    // The other rooms were left alone.
    for (quint32 other : {1002u, 1003u}) {
        QCOMPARE(sim.commands(4, other).size(), 0);
        QCOMPARE(sim.commands(3, other).size(), 0);
    }
    QVERIFY(program.running());
}

QTEST_GUILESS_MAIN(TstE2eRoomSync)
#include "tst_e2e_roomsync.moc"
