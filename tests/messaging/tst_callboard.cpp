// How the call column groups and ages the calls, with a manual clock: a
// room's unread calls share one row, read calls and fee reminders keep
// their own, and a call's age turns amber at two minutes and red at five.
#include "callboard.h"
#include "manualclock.h"
#include "servicecalls.h"

#include <QtTest>

class TstCallBoard : public QObject
{
    Q_OBJECT

private slots:
    // Rows of a list built through the real call list: (first, count,
    // index numbers) of each row.
    void groupsARoomsUnreadCalls()
    {
        ManualClock clock(0, QDateTime(QDate(2026, 3, 10), QTime(21, 0)));
        ServiceCallList list(clock);
        list.addServiceCall(1701, QStringLiteral("A101"), QStringLiteral("加冰块")); // id 1
        clock.advance(30000);
        list.addServiceCall(1702, QStringLiteral("A102"), QStringLiteral("纸巾")); // 2
        clock.advance(30000);
        list.addFeeReminder(QStringLiteral("A101")); // 3
        clock.advance(30000);
        list.addServiceCall(1701, QStringLiteral("A101"), QStringLiteral("果盘")); // 4
        list.addServiceCall(1701, QStringLiteral("A101"), QStringLiteral("啤酒")); // 5
        list.addServiceCall(1703, QStringLiteral("A103"), QStringLiteral("麦克风")); // 6
        list.setOneRead(2); // A102's call: read, to the end
        // newest first: 6, 5, 4, 3(fee), 1, 2(read)
        const QVector<CallRow> rows = groupCalls(list.calls());
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).callIds, QVector<quint64>({6}));
        // A101's three unread calls on the row of the newest, aged by the oldest
        QCOMPARE(rows.at(1).count, 3);
        QCOMPARE(rows.at(1).first, 1);
        QCOMPARE(rows.at(1).callIds, QVector<quint64>({5, 4, 1}));
        QCOMPARE(rows.at(1).oldestAt, QDateTime(QDate(2026, 3, 10), QTime(21, 0)));
        // the fee reminder of the same room stays apart from its calls
        QCOMPARE(rows.at(2).callIds, QVector<quint64>({3}));
        QCOMPARE(list.calls().at(rows.at(2).first).callType, 1);
        // a second reminder of the room joins the first
        list.addFeeReminder(QStringLiteral("A101"));
        const QVector<CallRow> reminders = groupCalls(list.calls());
        QCOMPARE(reminders.size(), 4);
        QCOMPARE(reminders.first().count, 2);
        QCOMPARE(list.calls().at(reminders.first().first).callType, 1);
        list.setOneRead(7); // the second reminder
        list.setOneRead(3);
        // a read call keeps its own row, even beside an unread one of its room
        list.addServiceCall(1702, QStringLiteral("A102"), QStringLiteral("纸巾"));
        const QVector<CallRow> after = groupCalls(list.calls());
        QCOMPARE(after.size(), 6); // the two reminders, read, keep a row each
        QCOMPARE(after.first().count, 1);
        QCOMPARE(after.last().count, 1);
        QCOMPARE(list.calls().at(after.last().first).read, 1);
        QVERIFY(groupCalls({}).isEmpty());
    }

    void ageLevelAndText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("new") << qint64(0) << 0 << "0:00";
        QTest::newRow("clock went back") << qint64(-5) << 0 << "0:00";
        QTest::newRow("just under two minutes") << qint64(119) << 0 << "1:59";
        QTest::newRow("two minutes") << qint64(120) << 1 << "2:00";
        QTest::newRow("just under five") << qint64(299) << 1 << "4:59";
        QTest::newRow("five minutes") << qint64(300) << 2 << "5:00";
        QTest::newRow("an hour and more: minutes") << qint64(3723) << 2 << "62:03";
    }
    void ageLevelAndText()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, level);
        QFETCH(QString, text);
        QCOMPARE(int(callAgeLevel(seconds)), level);
        QCOMPARE(callAgeText(seconds), text);
    }

    void clockOfMinutes_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("pad");
        QTest::addColumn<QString>("text");
        QTest::newRow("english") << 95 << false << "1:35";
        QTest::newRow("chinese") << 95 << true << "01:35";
        QTest::newRow("under an hour") << 8 << false << "0:08";
        QTest::newRow("a day") << 23 * 60 + 50 << true << "23:50";
        QTest::newRow("negative") << -3 << true << "00:00";
    }
    void clockOfMinutes()
    {
        QFETCH(int, minutes);
        QFETCH(bool, pad);
        QFETCH(QString, text);
        QCOMPARE(::clockOfMinutes(minutes, pad), text);
    }
};

QTEST_GUILESS_MAIN(TstCallBoard)
#include "tst_callboard.moc"
