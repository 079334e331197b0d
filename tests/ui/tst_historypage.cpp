// The history page on the real main window with the real backend: the
// fixture day (tests/history/fixtureday.h) written to config/history.db
// before start, the clock standing at its last minute. The page opens on
// the business day under way (06:00 to 06:00: the fixture's two events after
// midnight belong to it), shows the summary row, the longest waits, the rooms' timeline, the
// waiting times, the events newest first, filters them, exports the day and turns English.
#include "chistory.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "fixtureday.h"
#include "manualclock.h"
#include "qmlsetup.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

namespace {
CMainApp *g_app = nullptr;

// The fixture's rows from 06:00 on the 14th to 06:00 on the 15th.
int rowsOfTheDay()
{
    int n = 0;
    for (const fixture::Row &r : fixture::kRows)
        n += qstrcmp(r.ts, "2026-03-14T06") >= 0 && qstrcmp(r.ts, "2026-03-15T06") < 0;
    return n;
}
} // namespace

class TstHistoryPage : public QObject
{
    Q_OBJECT

private:
    WindowDriver m_driver;
    QQuickWindow *m_window = nullptr;

    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = testsupport::findItem(m_window->contentItem(), name);
        if (!found)
            qWarning("no item named %s", qPrintable(name));
        return found;
    }
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY(target);
        QVERIFY2(target->isVisible(), qPrintable(name + " is not visible"));
        const QPointF centre
            = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    int eventRows() const
    {
        return item(QStringLiteral("historyEventList"))->property("count").toInt();
    }
    int callRows() const
    {
        return item(QStringLiteral("historyCallList"))->property("count").toInt();
    }
    // The texts of a row of a table (its Row's children).
    QStringList rowTexts(const QString &name) const
    {
        QStringList texts;
        if (QQuickItem *row = item(name))
            for (QQuickItem *child : row->childItems().first()->childItems())
                texts << child->property("text").toString();
        return texts;
    }
    void filter(int kindIndex, const QString &search, int roomIndex = 0)
    {
        item(QStringLiteral("historyRoomFilter"))->setProperty("currentIndex", roomIndex);
        item(QStringLiteral("historyKindFilter"))->setProperty("currentIndex", kindIndex);
        item(QStringLiteral("historySearch"))->setProperty("text", search);
        QMetaObject::invokeMethod(item(QStringLiteral("historyPage")), "applyFilter");
    }

private slots:
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        QVERIFY2(m_driver.open(*g_app, WindowDriver::Start::Navigation),
                 "the main window loads without warnings");
        m_window = m_driver.window();
        // (straight to the navigation frame: a log-in would be recorded too)
        QVERIFY(item(QStringLiteral("navigateBar"))->isVisible());
    }

    void opensOnToday()
    {
        QCOMPARE(text(QStringLiteral("navButton3")), QStringLiteral("记录"));
        click(QStringLiteral("navButton3"));
        QQuickItem *page = item(QStringLiteral("historyPage"));
        QTRY_COMPARE(page->opacity(), 1.0);
        QTRY_COMPARE(text(QStringLiteral("historySummary")),
                     QStringLiteral("营业日 06:00 起，共 %1 条记录").arg(rowsOfTheDay()));
        QCOMPARE(text(QStringLiteral("historyDayText")), QStringLiteral("2026-03-14"));
        // the room status page made way
        QVERIFY(!item(QStringLiteral("roomStatusPage"))->isVisible());
    }

    void timelineAndWaitingTimes()
    {
        QQuickItem *list = item(QStringLiteral("historyTimelineList"));
        QTRY_COMPARE(list->property("count").toInt(), 4);
        for (const char *row :
             {"historyRow_1001", "historyRow_1002", "historyRow_1005", "historyRow_1008"})
            QVERIFY2(item(QLatin1String(row)), row);
        // the nine reads of the business day up to the clock's 23:59 (the
        // one at 00:02 is still to come): 15 30 45 60 75 90 120 300 600 s,
        // median 75 s, 90th percentile 360 s (fixtureday.h)
        QCOMPARE(text(QStringLiteral("historyWaitText")),
                 QStringLiteral("等待时间：中位数 1.3分钟，90%分位 6.0分钟（9 次）"));
        const QVariantList perHour = g_app->history()->callsPerHour();
        QCOMPARE(perHour.at(10).toInt(), 3);
        QCOMPARE(perHour.at(21).toInt(), 3);

        // the pointer over A102's line: the time and the room's state there
        // (open 10:05–12:05, locked after)
        QQuickItem *line = item(QStringLiteral("historyRow_1002"))->childItems().at(1);
        QQuickItem *tip = item(QStringLiteral("historyTimelineTip"));
        const auto hover = [&](double hoursIntoTheDay) {
            const QPointF at = line->mapToScene(
                QPointF(line->width() * hoursIntoTheDay / 24, line->height() / 2));
            // (in, then along: the second move is the one reported)
            QTest::mouseMove(m_window, at.toPoint() - QPoint(1, 0));
            QTest::mouseMove(m_window, at.toPoint());
        };
        // (a pixel is a few minutes of the day)
        const QRegularExpression open(QStringLiteral("^A102  10:[34]\\d  已开$"));
        const QRegularExpression locked(QStringLiteral("^A102  13:[12]\\d  已锁房$"));
        hover(4.75); // 10:45
        QTRY_VERIFY(tip->isVisible());
        QTRY_VERIFY2(open.match(tip->childItems().first()->property("text").toString()).hasMatch(),
                     qPrintable(tip->childItems().first()->property("text").toString()));
        hover(7.25); // 13:15
        QTRY_VERIFY2(
            locked.match(tip->childItems().first()->property("text").toString()).hasMatch(),
            qPrintable(tip->childItems().first()->property("text").toString()));
        QTest::mouseMove(m_window, QPoint(2, 2));
        QTRY_VERIFY(!tip->isVisible());
    }

    void summaryAndLongestWaits()
    {
        // eleven calls from 10:00 on; 10:00 and 21:00 have three each and
        // the earlier hour of the day is the busiest; four rooms open from
        // 10:05 to 12:05
        QCOMPARE(
            text(QStringLiteral("historyDaySummary")),
            QStringLiteral("呼叫 11 次   ·   等待中位数 1.3分钟   ·   最长等待 10.0分钟（A101）"
                           "   ·   最忙时段 10:00–11:00   ·   最多同时开房 4 间"));
        QQuickItem *list = item(QStringLiteral("historyLongestWaitsList"));
        QTRY_COMPARE(list->property("count").toInt(), 9);
        QQuickItem *first = item(QStringLiteral("historyLongWait0"));
        QVERIFY(first);
        QStringList texts;
        for (QQuickItem *child : first->childItems().first()->childItems())
            texts << child->property("text").toString();
        QCOMPARE(texts, (QStringList {"A101", "结账", "21:55:00", "10.0分钟"}));
    }

    void eventsNewestFirstAndFiltered()
    {
        click(QStringLiteral("historyShowEvents"));
        QTRY_COMPARE(eventRows(), rowsOfTheDay());
        // the table fills the page below the timeline, the longest waits beside it
        QQuickItem *table = item(QStringLiteral("historyTable"));
        QQuickItem *waits = item(QStringLiteral("historyLongestWaits"));
        QVERIFY(table->width() > 0.55 * item(QStringLiteral("historyPage"))->width());
        QVERIFY(table->height() > 200 && waits->x() > table->x() + table->width());
        QQuickItem *first = item(QStringLiteral("historyEvent0"));
        QVERIFY(first);
        QCOMPARE(first->width(), item(QStringLiteral("historyEventList"))->width());
        QStringList texts;
        for (QQuickItem *child : first->childItems().first()->childItems())
            texts << child->property("text").toString();
        QCOMPARE(texts, (QStringList {"00:30:00", "锁房", "VIP 东京", ""}));

        const int callRead = g_app->history()->kinds().indexOf(QStringLiteral("call_read")) + 1;
        filter(callRead, QString());
        QTRY_COMPARE(eventRows(), 10);
        QTRY_COMPARE(text(QStringLiteral("historyTableCount")), QStringLiteral("10 条"));
        filter(0, QStringLiteral("纸巾"));
        QTRY_COMPARE(eventRows(), 2);
        // the room filter lists the day's rooms by name: B201 is the third
        QCOMPARE(item(QStringLiteral("historyRoomFilter"))->property("count").toInt(), 5);
        filter(0, QString(), 3);
        QTRY_COMPARE(eventRows(), 9);
        QCOMPARE(item(QStringLiteral("historyRoomFilter"))->property("currentText").toString(),
                 QStringLiteral("B201"));
        // search text from outside is text, not SQL
        filter(0, QStringLiteral("%' OR 1=1 --"));
        QTRY_COMPARE(text(QStringLiteral("historyTableCount")), QStringLiteral("0 条"));
        QCOMPARE(eventRows(), 0);
        filter(0, QString());
        QTRY_COMPARE(eventRows(), rowsOfTheDay());
    }

    // One row per call, newest first; a click on a head orders by it (a
    // second the other way round); a click on a room's name in the timeline
    // shows that room's calls only (a second click all of them again).
    void callsSortedAndFiltered()
    {
        click(QStringLiteral("historyShowCalls"));
        QVERIFY(item(QStringLiteral("historyCallList"))->isVisible());
        QTRY_COMPARE(callRows(), 11);
        QCOMPARE(text(QStringLiteral("historyTableCount")), QStringLiteral("11 次呼叫"));
        QTRY_COMPARE(rowTexts(QStringLiteral("historyCall0")),
                     (QStringList {"23:58:00", "VIP 东京", "加冰块", "", "00:02:00", "4.0分钟"}));

        click(QStringLiteral("historyCallSort_waited"));
        QTRY_COMPARE(rowTexts(QStringLiteral("historyCall0")),
                     (QStringList {"21:55:00", "A101", "结账", "", "22:05:00", "10.0分钟"}));
        // the withdrawn call has no wait: last either way
        QTRY_COMPARE(callRows(), 11);
        QTRY_COMPARE(rowTexts(QStringLiteral("historyCall10")).mid(4),
                     (QStringList {"已取消", "—"}));
        click(QStringLiteral("historyCallSort_waited"));
        QTRY_COMPARE(rowTexts(QStringLiteral("historyCall0")).value(5), QStringLiteral("15秒"));

        click(QStringLiteral("historyRoomName_1008"));
        QTRY_COMPARE(callRows(), 4);
        QCOMPARE(g_app->history()->filterAccount(), qint64(1008));
        QTRY_COMPARE(rowTexts(QStringLiteral("historyCall0")).mid(0, 2),
                     (QStringList {"21:10:00", "VIP 东京"}));
        click(QStringLiteral("historyRoomName_1008"));
        QTRY_COMPARE(callRows(), 11);
        QCOMPARE(g_app->history()->filterAccount(), qint64(-1));
        click(QStringLiteral("historyCallSort_calledAt"));
        QTRY_COMPARE(rowTexts(QStringLiteral("historyCall0")).value(0), QStringLiteral("23:58:00"));
        // the events table as before
        click(QStringLiteral("historyShowEvents"));
        QVERIFY(item(QStringLiteral("historyEventList"))->isVisible());
        QCOMPARE(text(QStringLiteral("historyTableCount")),
                 QStringLiteral("%1 条").arg(rowsOfTheDay()));
    }

    void dayChooser()
    {
        click(QStringLiteral("historyNextDay"));
        QTRY_COMPARE(text(QStringLiteral("historyDayText")), QStringLiteral("2026-03-15"));
        QTRY_COMPARE(text(QStringLiteral("historySummary")),
                     QStringLiteral("营业日 06:00 起，共 0 条记录"));
        QTRY_COMPARE(eventRows(), 0);
        click(QStringLiteral("historyToday"));
        QTRY_COMPARE(text(QStringLiteral("historyDayText")), QStringLiteral("2026-03-14"));
        QTRY_COMPARE(eventRows(), rowsOfTheDay());
    }

    void exportsTheDay()
    {
        // the business day shown: from 06:00 to 06:00 the next day
        click(QStringLiteral("historyExport"));
        QTRY_VERIFY(item(QStringLiteral("historyExportBusinessDay"))->isVisible());
        click(QStringLiteral("historyExportBusinessDay"));
        QQuickItem *box = item(QStringLiteral("dlgQuestionBox"));
        QTRY_VERIFY(box->isVisible());
        QFile business(QDir::current().absoluteFilePath(
            QStringLiteral("exports/korvella-history-2026-03-14-from06.csv")));
        QVERIFY(business.open(QIODevice::ReadOnly));
        QCOMPARE(business.readAll().count("\r\n"), 1 + rowsOfTheDay());
        QMetaObject::invokeMethod(box, "hide");
        QTRY_VERIFY(!box->isVisible());

        // or the calendar day
        click(QStringLiteral("historyExport"));
        QTRY_VERIFY(item(QStringLiteral("historyExportCalendarDay"))->isVisible());
        click(QStringLiteral("historyExportCalendarDay"));
        QTRY_VERIFY(box->isVisible());
        const QString path = QDir::current().absoluteFilePath(
            QStringLiteral("exports/korvella-history-2026-03-14.csv"));
        QCOMPARE(text(QStringLiteral("questionTip")), QStringLiteral("已导出到 ") + path);
        QFile exported(path);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QFile expected(QString::fromLocal8Bit(qgetenv("KORVELLA_SOURCE_DIR"))
                       + QStringLiteral("/tests/history/fixture-2026-03-14.csv"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(), expected.readAll());
        // The staff's own: the folder and the file.
        QCOMPARE(int(QFileInfo(path).permissions() & 0x7777),
                 int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
        QCOMPARE(int(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x7777),
                 int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                     | QFile::WriteUser | QFile::ExeUser));
        QMetaObject::invokeMethod(box, "hide");
        QTRY_VERIFY(!box->isVisible());
    }

    void turnsEnglish()
    {
        g_app->messager()->switchLanguage(QStringLiteral("EN"));
        QTRY_COMPARE(text(QStringLiteral("historySummary")),
                     QStringLiteral("Business day from 06:00: %1 events").arg(rowsOfTheDay()));
        QCOMPARE(text(QStringLiteral("navButton3")), QStringLiteral("History"));
        QCOMPARE(text(QStringLiteral("historyExport")), QStringLiteral("Export"));
        QCOMPARE(text(QStringLiteral("historyWaitText")),
                 QStringLiteral("Waiting: median 1.3 min, 90th percentile 6.0 min (9 calls)"));
        QCOMPARE(
            text(QStringLiteral("historyDaySummary")),
            QStringLiteral("11 calls   ·   Median wait 1.3 min   ·   Longest wait 10.0 min (A101)"
                           "   ·   Busiest hour 10:00–11:00   ·   Most rooms open at once: 4"));
        g_app->messager()->switchLanguage(QStringLiteral("ZH"));
    }
};

int main(int argc, char *argv[])
{
    testsupport::TempWorkDir workDir; // holds config/ for this run
    {
        HistoryStore store;
        if (!store.open(workDir.configDir() + QStringLiteral("history.db"))
            || !fixture::write(store))
            qFatal("cannot write the fixture day");
    }
    ManualClock clock(1000, QDateTime(fixture::kDay, QTime(23, 59)));
    Clock::setCurrent(&clock);
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    TstHistoryPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historypage.moc"
