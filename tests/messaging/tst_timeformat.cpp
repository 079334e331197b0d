// The desk's one way of showing time: waits, time left and lateness.
#include "timeformat.h"

#include <QtTest>

// Table tests for timeformat's wait text, its lateness level and its time-left text in both
// languages.
class TstTimeFormat : public QObject
{
    Q_OBJECT

private slots:
    void wait_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lateness");
        QTest::newRow("just came") << qint64(0) << "0:00" << 0;
        // A negative wait is treated as zero, in the text and in the lateness.
        QTest::newRow("clock went back") << qint64(-12) << "0:00" << 0;
        QTest::newRow("seconds padded") << qint64(7) << "0:07" << 0;
        QTest::newRow("last normal second") << qint64(119) << "1:59" << 0;
        // Lateness steps from 0 to 1 at 120 s and from 1 to 2 at 300 s; the rows on either side of
        // each step fix the boundaries.
        QTest::newRow("amber from two minutes") << qint64(120) << "2:00" << 1;
        QTest::newRow("last amber second") << qint64(299) << "4:59" << 1;
        QTest::newRow("red from five minutes") << qint64(300) << "5:00" << 2;
        // Minutes never roll over into hours: 3723 s is 62 min 3 s, so "62:03".
        QTest::newRow("minutes past the hour") << qint64(3723) << "62:03" << 2;
        QTest::newRow("a whole night") << qint64(10 * 3600) << "600:00" << 2;
    }
    void wait()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QFETCH(int, lateness);
        QCOMPARE(timeformat::waitText(seconds), text);
        QCOMPARE(int(timeformat::lateness(seconds)), lateness);
    }

    void timeLeft_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // 95 min is 1 h 35 min. The Chinese text ends in 分 after hours but in 分钟 when there are
        // minutes alone.
        QTest::newRow("hours and minutes") << 95 << "1 h 35 min" << QStringLiteral("1小时35分");
        QTest::newRow("whole hours") << 120 << "2 h" << QStringLiteral("2小时");
        QTest::newRow("minutes only") << 35 << "35 min" << QStringLiteral("35分钟");
        QTest::newRow("one minute") << 1 << "1 min" << QStringLiteral("1分钟");
        QTest::newRow("nothing left") << 0 << "0 min" << QStringLiteral("0分钟");
        // Negative minutes show as zero in both languages.
        QTest::newRow("overdue counts as none") << -4 << "0 min" << QStringLiteral("0分钟");
        QTest::newRow("most of a day")
            << 23 * 60 + 59 << "23 h 59 min" << QStringLiteral("23小时59分");
    }
    void timeLeft()
    {
        QFETCH(int, minutes);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(timeformat::timeLeftText(minutes, false), english);
        QCOMPARE(timeformat::timeLeftText(minutes, true), chinese);
    }
};

QTEST_GUILESS_MAIN(TstTimeFormat)
#include "tst_timeformat.moc"
