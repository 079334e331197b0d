// The fire-alarm panel on the serial line (a pseudo-terminal whose path is
// the "serialPort" setting) raises the alarm at every simulated room and
// ends it again.
#include "e2esupport.h"
#include "panelline.h"
#include "testsupport.h"

#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace e2e;

namespace {

} // namespace

class TstE2eFireAlarm : public QObject
{
    Q_OBJECT
private slots:
    void panelRaisesAndEndsTheAlarm();
};

void TstE2eFireAlarm::panelRaisesAndEndsTheAlarm()
{
    E2E_REQUIRE();
    testsupport::PanelLine panel;
    QVERIFY(!panel.path().isEmpty());
    testsupport::TempWorkDir dir;
    QVERIFY(writeSettings(dir.path(), {{"serialPort", panel.path()}}));

    Simulator sim;
    QVERIFY(sim.start({"--rooms", "4", "--report-ms", "1500"}));
    Program program;
    QVERIFY(program.start(dir.path()));

    // The start code (the byte 0xFF by default), repeated until the program
    // has the line open and answers.
    int raised = -1;
    for (int attempt = 0; attempt < 10 && raised < 0; ++attempt) {
        QVERIFY(panel.send('\xff'));
        raised = sim.waitFor([](const QJsonObject &l) { return isCommand(l, 5); }, 2000);
    }
    QVERIFY2(raised >= 0, "the panel's start code never reached the rooms");
    const QJsonArray everyRoom {1001, 1002, 1003, 1004};
    QCOMPARE(sim.lines().at(raised).json.value("rooms").toArray(), everyRoom);
    sim.idle(300);
    auto states = sim.states();
    QCOMPARE(states.size(), 4);
    for (const QJsonObject &room : qAsConst(states))
        QVERIFY(room.value("fireAlarm").toBool());

    const int before = sim.lines().size();
    QVERIFY(panel.send('\xcc'));
    const int ended
        = sim.waitFor([](const QJsonObject &l) { return isCommand(l, 6); }, 5000, before);
    QVERIFY2(ended >= 0, "the panel's stop code never reached the rooms");
    QCOMPARE(sim.lines().at(ended).json.value("rooms").toArray(), everyRoom);
    // Sent to all rooms at once: the broadcast and the group copy.
    sim.idle(500);
    const auto copies = sim.commands(6, 0, before);
    QCOMPARE(copies.size(), 2);
    QStringList destinations {copies.at(0).json.value("to").toString(),
                              copies.at(1).json.value("to").toString()};
    destinations.sort();
    QCOMPARE(destinations,
             (QStringList {testsupport::Sandbox::broadcast().toString(), "224.0.0.19"}));
    states = sim.states();
    for (const QJsonObject &room : qAsConst(states))
        QVERIFY(!room.value("fireAlarm").toBool());
    // The reaction goes to the rooms only, never back to the panel.
    QCOMPARE(panel.received(), QByteArray());
}

QTEST_GUILESS_MAIN(TstE2eFireAlarm)
#include "tst_e2e_firealarm.moc"
