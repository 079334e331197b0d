// A timed lock set before a restart fires after it. Two rooms hold timed
// locks at the first start: the earlier one falls due while the program
// runs (the program then rewrites its stored list itself), the program is
// stopped, and the later one falls due after the restart.
#include "e2esupport.h"
#include "testsupport.h"

#include <QtTest>

using namespace e2e;

class TstE2eTimedLock : public QObject
{
    Q_OBJECT
private slots:
    void survivesRestart();
};

void TstE2eTimedLock::survivesRestart()
{
    E2E_REQUIRE();
    useMiddayTimeZone(); // before any time of day is read
    testsupport::TempWorkDir dir;
    const QDateTime start = QDateTime::currentDateTime();
    const QDateTime first = start.addSecs(9);
    const QDateTime second = start.addSecs(24);
    QVERIFY2(sameDay(start, second.addSecs(30)), "the scenario crosses midnight");
    QVERIFY(writeSettings(dir.path(),
                          {{"atuoCloseRoom", "1001," + stamp(first) + "^1002," + stamp(second)}}));

    // Room 1002 reports itself locked: a restored timed lock opens it.
    Simulator sim;
    QVERIFY(
        sim.start({"--rooms", "3", "--report-ms", "1500", "--jitter", "0.1", "--locked", "1002"}));
    {
        Program program;
        QVERIFY(program.start(dir.path()));
        const int opened
            = sim.waitFor([](const QJsonObject &l) { return isCommand(l, 3, 1002); }, 8000);
        QVERIFY2(opened >= 0, "the locked room with a pending timed lock was not opened");
        const int locked
            = sim.waitFor([](const QJsonObject &l) { return isCommand(l, 4, 1001); }, 20000);
        QVERIFY2(locked >= 0, "the first timed lock never fell due");
        QVERIFY(sim.lines().at(locked).at >= first);
        // The program's own list now holds the later lock only.
        QVERIFY(testsupport::waitFor(
            [&] { return readSetting(dir.path(), "atuoCloseRoom") == "1002," + stamp(second); },
            3000));
        QCOMPARE(sim.commands(4, 1002).size(), 0);
        program.stop();
    }
    QVERIFY2(QDateTime::currentDateTime().addSecs(3) < second,
             "the first run took too long for the scenario");
    QCOMPARE(sim.states().value(1002).value("isCloseRoom").toInt(), 0);

    const int restart = sim.lines().size();
    Program again;
    QVERIFY(again.start(dir.path()));
    const int locked
        = sim.waitFor([](const QJsonObject &l) { return isCommand(l, 4, 1002); },
                      int(QDateTime::currentDateTime().msecsTo(second)) + 8000, restart);
    QVERIFY2(locked >= 0, "the timed lock stored before the restart never fell due");
    const QDateTime lockedAt = sim.lines().at(locked).at;
    QVERIFY(lockedAt >= second);
    QVERIFY(lockedAt <= second.addSecs(7));
    sim.idle(500);
    QCOMPARE(sim.states().value(1002).value("isCloseRoom").toInt(), 1);
    QVERIFY(testsupport::waitFor([&] { return readSetting(dir.path(), "atuoCloseRoom").isEmpty(); },
                                 5000));
    // The room locked in the first run stays as it is: nothing reopens it.
    QCOMPARE(sim.commands(3, 1001, restart).size(), 0);
    QCOMPARE(sim.commands(4, 1001, restart).size(), 0);
}

QTEST_GUILESS_MAIN(TstE2eTimedLock)
#include "tst_e2e_timedlock.moc"
