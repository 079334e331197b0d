// Saved timed messages (stored in the settings before the start) reach the
// simulated rooms in their window: one for two rooms, sent again after its
// interval, one for all rooms, sent once.
#include "e2esupport.h"
#include "testsupport.h"

#include <QtTest>

using namespace e2e;

class TstE2eTimedMessage : public QObject
{
    Q_OBJECT
private slots:
    void savedMessagesInTheirWindow();
};

void TstE2eTimedMessage::savedMessagesInTheirWindow()
{
    E2E_REQUIRE();
    useMiddayTimeZone(); // before any time of day is read
    testsupport::TempWorkDir dir;
    // Whole seconds: the window is a time of day to the second.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime begin = now.addSecs(7).addMSecs(-now.time().msec());
    const QDateTime end = begin.addSecs(16);
    QVERIFY2(sameDay(now, end.addSecs(30)), "the scenario crosses midnight");
    const QString hms = QStringLiteral("hh:mm:ss");
    const QString targeted = QStringLiteral("请到前台领取 \"果盘\" \\ A区");
    const QString everyone = QStringLiteral("全场酒水八折");
    QVERIFY(writeSettings(dir.path(),
                          {{"msg/count", "2"},
                           {"msg/info0/count", "2"},
                           {"msg/info0/interval", "6"},
                           {"msg/info0/beginTime", begin.toString(hms)},
                           {"msg/info0/endTime", end.toString(hms)},
                           {"msg/info0/msg", targeted},
                           {"msg/info0/accounts", "1001,1003"},
                           {"msg/info1/count", "1"},
                           {"msg/info1/interval", "60"},
                           {"msg/info1/beginTime", begin.toString(hms)},
                           {"msg/info1/endTime", end.toString(hms)},
                           {"msg/info1/msg", everyone},
                           {"msg/info1/accounts", ""}}));

    Simulator sim;
    QVERIFY(sim.start({"--rooms", "3", "--report-ms", "1500", "--jitter", "0.1"}));
    Program program;
    QVERIFY(program.start(dir.path()));
    const int first = sim.waitFor([](const QJsonObject &l) { return isCommand(l, 1, 1001); },
                                  int(QDateTime::currentDateTime().msecsTo(begin)) + 9000);
    QVERIFY2(first >= 0, "the saved message never reached room 1001");
    sim.idle(int(QDateTime::currentDateTime().msecsTo(end)) + 3000);

    // The targeted message: rooms 1001 and 1003 only, inside the window,
    // at least twice (16 s window, 6 s interval, 5 s tick), the sendings
    // at least the interval apart.
    for (quint32 account : {1001u, 1003u}) {
        QVector<QDateTime> sent;
        for (const auto &line : sim.commands(1, account)) {
            QCOMPARE(line.json.value("content").toString(), targeted);
            QCOMPARE(line.json.value("times").toInt(), 2);
            QVERIFY(line.at >= begin);
            QVERIFY(line.at <= end.addSecs(1));
            if (!line.json.value("repeat").toBool())
                sent.append(line.at);
        }
        QVERIFY2(sent.size() >= 2, qPrintable(QString::number(sent.size())));
        for (int i = 1; i < sent.size(); ++i)
            QVERIFY(sent.at(i - 1).msecsTo(sent.at(i)) >= 5500);
        // Each sending shown once (the second copy is a repeat), plus the
        // message for all rooms.
        QCOMPARE(sim.states().value(account).value("messagesShown").toInt(), sent.size() + 1);
    }
    QCOMPARE(sim.commands(1, 1002).size(), 0);

    // The message for all rooms: one broadcast and one group copy, carried
    // out once by every room.
    const auto all = sim.commands(1, 0);
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).json.value("content").toString(), everyone);
    QVERIFY(all.at(0).at >= begin);
    QCOMPARE(all.at(0).json.value("rooms").toArray(), (QJsonArray {1001, 1002, 1003}));
    QVERIFY(all.at(1).json.value("repeat").toBool());
    const auto states = sim.states();
    QCOMPARE(states.value(1002).value("message").toString(), everyone);
    QCOMPARE(states.value(1002).value("messagesShown").toInt(), 1);
}

QTEST_GUILESS_MAIN(TstE2eTimedMessage)
#include "tst_e2e_timedmessage.moc"
