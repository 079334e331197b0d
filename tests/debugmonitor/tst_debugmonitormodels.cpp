/*
 * Tests the two list models that present stored STB logs: the STB list model (addresses, per-STB
 * error badges, selection index, receiving flag) and the message log model (records of the
 * selected STB, roles, error stepping, clipboard copy). Each test builds a Fixture in which both
 * models hang off one CDebugMonitor driven by a manual clock. The test feeds text through addLog
 * and then calls tick, because the models only take up store changes on their onTimerCheck
 * refresh. Assertions read rows, roles and signal counts captured with QSignalSpy. main builds a
 * CMainApp first, because one test uses the application's own monitor.
 */
#include "cdebugmonitor.h"
#include "clock.h"
#include "cmainapp.h"
#include "cmessagelogmodel.h"
#include "cstbclientipmodel.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QClipboard>
#include <QtTest>

namespace {

// Builds a compact JSON record with the level and text spliced in. The level is followed by a
// comma, which the store's text scan of the level needs. The text goes in raw, so callers pass
// plain words without quotes or backslashes.
QString record(int level, const QString &text = QStringLiteral("hello"))
{
    return QStringLiteral("{\"file\":\"main.cpp\",\"level\":%1,\"line\":12,\"module\":\"ktv\","
                          "\"text\":\"%2\",\"ver\":3}")
        .arg(level)
        .arg(text);
}

// A fresh store with both models on it, as the debug page has them.
struct Fixture
{
    ManualClock clock;
    // Declared after the clock and before both models, so C++ destroys the models first and the
    // monitor and clock last, and nothing outlives what it points to.
    CDebugMonitor monitor {nullptr};
    CStbClientIpModel stbs {&monitor};
    CMessageLogModel log {&monitor};
    // The clock is set before any addLog, so every record's arrival time comes from the manual
    // clock; timeFormat depends on this.
    Fixture() { monitor.setClock(&clock); }
    StbLogStore &store() { return monitor.store(); }
    // Refreshes both models in a fixed order. Tests that check the selection and the log rows
    // after a single tick rely on this pair of calls.
    void tick()
    {
        stbs.onTimerCheck();
        log.onTimerCheck();
    }
};

// Always reads column 0. For a row out of range, index() yields an invalid index, and the tests
// expect an invalid QVariant back from data().
QVariant role(const QAbstractItemModel &model, int row, int role)
{
    return model.data(model.index(row, 0), role);
}

} // namespace

class TestDebugMonitorModels : public QObject
{
    Q_OBJECT
private slots:
    void modelsShareTheApplicationStore();
    void firstStbSelectedAndFilled();
    void stbListRefresh();
    void selectedStbIdxAndGetStbIp();
    void roles_data();
    void roles();
    void timeFormat();
    void copyCurrentItem();
    void stepping_data();
    void stepping();
    void clearAll();
    void deleteAll();
    void nextStbSelectedAfterDeleteAll_data();
    void nextStbSelectedAfterDeleteAll();
    void crashReports();
    void fullStbStillRefreshes();
    void receivingProperty();
    void startListeningStartsTimersOnce();
};

// Models built without a monitor argument attach to the application's monitor, so one record shows
// up in both. The closing deleteAll leaves that process-wide store empty again.
void TestDebugMonitorModels::modelsShareTheApplicationStore()
{
    CStbClientIpModel stbs;
    CMessageLogModel log;
    CDebugMonitor *monitor = CMainApp::instance()->debugMonitor();
    QCOMPARE(CMainApp::instance()->debugMonitor(), monitor); // one for the process
    monitor->addLog("10.0.0.5", record(0));
    stbs.onTimerCheck();
    log.onTimerCheck();
    QCOMPARE(stbs.rowCount(), 1);
    QCOMPARE(log.rowCount(), 1);
    stbs.deleteAll();
}

// With no STBs, a tick fills nothing and emits nothing. After three records from two STBs, the
// address whose last number is lowest (4 against 30) is selected and its two records are listed. A
// tick with nothing new emits no further messageLogChanged.
void TestDebugMonitorModels::firstStbSelectedAndFilled()
{
    Fixture f;
    QSignalSpy changed(&f.log, &CMessageLogModel::messageLogChanged);
    f.tick();
    QCOMPARE(f.log.rowCount(), 0);
    QCOMPARE(changed.count(), 0);

    f.monitor.addLog("10.0.0.30", record(0));
    f.monitor.addLog("10.0.0.4", record(0));
    f.monitor.addLog("10.0.0.4", record(0));
    f.tick();
    QCOMPARE(f.store().selectedAddress, QString("10.0.0.4")); // lowest last number
    QCOMPARE(f.log.rowCount(), 2);
    QCOMPARE(f.log.getMsgCount(), 2);
    QCOMPARE(changed.count(), 1);
    f.tick();
    QCOMPARE(changed.count(), 1); // nothing new, nothing emitted

    // The page's choice holds while more STBs arrive.
    f.log.updateLog("10.0.0.30");
    f.monitor.addLog("10.0.0.2", record(0));
    f.tick();
    QCOMPARE(f.store().selectedAddress, QString("10.0.0.30"));
    QCOMPARE(f.log.rowCount(), 1);
}

// The first refresh after new STBs arrive resets the list once and announces a selection. Level 1
// adds no error, so there is no badge or total signal. Levels 2 and 4 on .3 then add two errors,
// and the next refresh reports them through dataChanged without a reset, because the set of STBs
// is unchanged.
void TestDebugMonitorModels::stbListRefresh()
{
    Fixture f;
    QSignalSpy reset(&f.stbs, &QAbstractItemModel::modelReset);
    QSignalSpy data(&f.stbs, &QAbstractItemModel::dataChanged);
    QSignalSpy total(&f.stbs, &CStbClientIpModel::totalErrorCountChanged);
    QSignalSpy selected(&f.stbs, &CStbClientIpModel::selectedStbIdxChanged);

    f.monitor.addLog("10.0.0.2", record(1));
    f.monitor.addLog("10.0.0.3", record(0));
    f.stbs.onTimerCheck();
    QCOMPARE(f.stbs.rowCount(), 2);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(data.count(), 0); // a warning is no error
    QCOMPARE(total.count(), 0);

    f.monitor.addLog("10.0.0.3", record(2));
    f.monitor.addLog("10.0.0.3", record(4));
    f.stbs.onTimerCheck();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(data.count(), 1);
    // The changed range runs from row 0 to row 1, which is the whole list, although only row 1
    // gained errors.
    QCOMPARE(data.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(data.at(0).at(1).toModelIndex().row(), 1);
    QCOMPARE(data.at(0).at(2).value<QVector<int>>(),
             QVector<int> {CStbClientIpModel::ErrorCountRole});
    QCOMPARE(total.count(), 1);
    QCOMPARE(f.stbs.totalErrorCount(), 2);
    QCOMPARE(role(f.stbs, 1, CStbClientIpModel::ErrorCountRole).toInt(), 2);
    QCOMPARE(role(f.stbs, 1, CStbClientIpModel::StbIpRole).toString(), QString("10.0.0.3"));
    // Role ids start at Qt::UserRole (256), so these names are what QML delegates bind to.
    QCOMPARE(f.stbs.roleNames().value(256), QByteArray("stbIp"));
    QCOMPARE(f.stbs.roleNames().value(257), QByteArray("errorCount"));
    QVERIFY(!role(f.stbs, 2, CStbClientIpModel::StbIpRole).isValid());

    f.stbs.onTimerCheck();
    QCOMPARE(data.count(), 1); // flag cleared by the refresh
}

// Rows are in numeric order of the last number (4, 30, 100). getStbIp gives an empty string for
// any row outside 0..2, negative rows included.
void TestDebugMonitorModels::selectedStbIdxAndGetStbIp()
{
    Fixture f;
    for (const char *a : {"10.0.0.30", "10.0.0.4", "10.0.0.100"})
        f.monitor.addLog(a, record(0));
    f.tick();
    QCOMPARE(f.stbs.getStbIp(0), QString("10.0.0.4"));
    QCOMPARE(f.stbs.getStbIp(2), QString("10.0.0.100"));
    QCOMPARE(f.stbs.getStbIp(3), QString());
    QCOMPARE(f.stbs.getStbIp(-1), QString());

    f.log.updateLog("10.0.0.100");
    QCOMPARE(f.stbs.selectedStbIdx(), 2);
    // Same STB by its last number, but not the address listed: row 0.
    f.log.updateLog("10.0.1.100");
    QCOMPARE(f.stbs.selectedStbIdx(), 0);
    // An empty address selects no STB, yet the index reads 0 and the log shows no rows.
    f.log.updateLog("");
    QCOMPARE(f.stbs.selectedStbIdx(), 0);
    QCOMPARE(f.log.rowCount(), 0);
}

// Columns hold the raw record and the expected message, source and level roles. Source is "file:
// line", a missing file gives an empty source even when a line is present, and a record that is
// not JSON gives empty strings and level 0.
void TestDebugMonitorModels::roles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("level");
    QTest::newRow("full") << record(2, "disk full") << "disk full"
                          << "main.cpp: 12" << 2;
    QTest::newRow("no file") << "{\"level\":1,\"line\":7,\"text\":\"a\"}"
                             << "a"
                             << "" << 1;
    QTest::newRow("line 0") << "{\"file\":\"net.cpp\",\"level\":0,\"line\":0,\"text\":\"b\"}"
                            << "b"
                            << "net.cpp: 0" << 0;
    // The role reads the member, whatever the text scan made of it.
    QTest::newRow("level last") << "{\"file\":\"x.cpp\",\"line\":3,\"text\":\"c\",\"level\":3}"
                                << "c"
                                << "x.cpp: 3" << 3;
    QTest::newRow("not JSON") << "plain text, level 2"
                              << ""
                              << "" << 0;
}

// Only the custom roles carry data: DisplayRole and row 1 are invalid. Role ids run 256 to 259 in
// the order message, source, time, level.
void TestDebugMonitorModels::roles()
{
    QFETCH(QString, text);
    QFETCH(QString, msg);
    QFETCH(QString, source);
    QFETCH(int, level);
    Fixture f;
    f.monitor.addLog("10.0.0.2", text);
    f.tick();
    QCOMPARE(f.log.rowCount(), 1);
    QCOMPARE(role(f.log, 0, CMessageLogModel::StrMsgRole).toString(), msg);
    QCOMPARE(role(f.log, 0, CMessageLogModel::StrSourceRole).toString(), source);
    QCOMPARE(role(f.log, 0, CMessageLogModel::LevelRole).toInt(), level);
    QVERIFY(!role(f.log, 0, Qt::DisplayRole).isValid());
    QVERIFY(!role(f.log, 1, CMessageLogModel::StrMsgRole).isValid());
    const QHash<int, QByteArray> names = f.log.roleNames();
    QCOMPARE(names.value(256), QByteArray("strMsg"));
    QCOMPARE(names.value(257), QByteArray("strSource"));
    QCOMPARE(names.value(258), QByteArray("time"));
    QCOMPARE(names.value(259), QByteArray("level"));
}

// The clock is moved before each addLog, so each record keeps its own arrival time. The expected
// strings show month and day unpadded and hours, minutes and seconds padded to two digits.
void TestDebugMonitorModels::timeFormat()
{
    Fixture f;
    f.clock.setNow(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))); // local time
    f.monitor.addLog("10.0.0.2", record(0));
    f.clock.setNow(QDateTime(QDate(2026, 11, 25), QTime(23, 59, 9)));
    f.monitor.addLog("10.0.0.2", record(0));
    f.tick();
    QCOMPARE(role(f.log, 0, CMessageLogModel::TimeRole).toString(), QString("3-4 05:06:07"));
    QCOMPARE(role(f.log, 1, CMessageLogModel::TimeRole).toString(), QString("11-25 23:59:09"));
}

// copyCurrentItem puts the row's message role on the clipboard. For the record that is not JSON
// this is an empty string, which still overwrites the clipboard. Rows 2 and -1 are out of range
// and leave "kept" untouched.
void TestDebugMonitorModels::copyCurrentItem()
{
    Fixture f;
    QClipboard *clipboard = QGuiApplication::clipboard();
    f.monitor.addLog("10.0.0.2", record(0, "copy me"));
    f.monitor.addLog("10.0.0.2", "not json at all");
    f.tick();

    f.log.copyCurrentItem(0);
    QCOMPARE(clipboard->text(QClipboard::Clipboard), QString("copy me"));
    f.log.copyCurrentItem(1);
    QCOMPARE(clipboard->text(QClipboard::Clipboard), QString());

    clipboard->setText("kept", QClipboard::Clipboard);
    f.log.copyCurrentItem(2);
    f.log.copyCurrentItem(-1);
    QCOMPARE(clipboard->text(QClipboard::Clipboard), QString("kept"));
}

// Each list of levels becomes one record per entry, and the call steps from the start row to the
// next or previous error row. In the five-row table, errors sit at rows 1 and 4. Next from 4 wraps
// to 1, prev from 1 wraps to 4, and prev from 9 acts as if it started at the end.
void TestDebugMonitorModels::stepping_data()
{
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    const QList<int> five {0, 2, 0, 0, 3};
    QTest::newRow("next(0)") << five << true << 0 << 1;
    QTest::newRow("next(1)") << five << true << 1 << 4;
    QTest::newRow("next(4) wraps") << five << true << 4 << 1;
    QTest::newRow("next(-1)") << five << true << -1 << 1;
    QTest::newRow("prev(4)") << five << false << 4 << 1;
    QTest::newRow("prev(1) wraps to the end") << five << false << 1 << 4;
    QTest::newRow("prev(0) searches 3, 2, 1") << five << false << 0 << 1;
    QTest::newRow("prev(9) beyond the end") << five << false << 9 << 4;
    const QList<int> two {2, 3};
    QTest::newRow("two records, next") << two << true << 0 << 0;
    QTest::newRow("two records, prev") << two << false << 1 << 1;
    const QList<int> first {2, 0, 0, 0};
    QTest::newRow("row 0: next(0) misses it") << first << true << 0 << 0;
    QTest::newRow("row 0: next(2) through the wrap") << first << true << 2 << 0;
    QTest::newRow("row 0: never by prev(3)") << first << false << 3 << 3;
    QTest::newRow("row 0: never by prev(0)") << first << false << 0 << 0;
    // -1 stands for a compact record ending in "level":3}, which the text
    // scan counts as level 0.
    QTest::newRow("level last is no error") << QList<int> {0, -1, 0, 2} << true << 0 << 3;
}

// A negative level selects the compact record whose level comes last; any other value goes through
// record().
void TestDebugMonitorModels::stepping()
{
    QFETCH(QList<int>, levels);
    QFETCH(bool, next);
    QFETCH(int, from);
    QFETCH(int, expected);
    Fixture f;
    for (int level : levels) {
        f.monitor.addLog(
            "10.0.0.2", level < 0 ? QStringLiteral("{\"text\":\"x\",\"level\":3}") : record(level));
    }
    f.tick();
    QCOMPARE(next ? f.log.nextError(from) : f.log.prevError(from), expected);
}

void TestDebugMonitorModels::clearAll()
{
    Fixture f;
    f.monitor.addLog("10.0.0.2", record(2));
    f.monitor.addLog("10.0.0.2", record(3));
    f.monitor.addLog("10.0.0.2", record(0));
    f.monitor.addLog("10.0.0.3", record(2));
    f.tick();
    QCOMPARE(f.stbs.totalErrorCount(), 3);
    QCOMPARE(f.log.rowCount(), 3);

    QSignalSpy reset(&f.log, &QAbstractItemModel::modelReset);
    QSignalSpy badge(&f.stbs, &QAbstractItemModel::dataChanged);
    QSignalSpy total(&f.stbs, &CStbClientIpModel::totalErrorCountChanged);
    f.log.clearAll();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(f.log.rowCount(), 0);
    QCOMPARE(f.log.getMsgCount(), 0);
    f.stbs.onTimerCheck();
    QCOMPARE(badge.count(), 1);
    QCOMPARE(total.count(), 1);
    QCOMPARE(role(f.stbs, 0, CStbClientIpModel::ErrorCountRole).toInt(), 0);
    QCOMPARE(f.stbs.totalErrorCount(), 1);
    QCOMPARE(f.stbs.rowCount(), 2); // the STB stays listed

    // Nothing to clear: no flag, but the view is still reset.
    f.log.clearAll();
    QCOMPARE(reset.count(), 2);
    f.stbs.onTimerCheck();
    // The second clear changed no count, so the STB refresh emits no new total signal.
    QCOMPARE(total.count(), 1);
}

// On an empty store deleteAll emits nothing. With one STB it emits one reset, one selection change
// and one total change. It also clears the stored selection, so the next tick fills no log rows.
void TestDebugMonitorModels::deleteAll()
{
    Fixture f;
    QSignalSpy reset(&f.stbs, &QAbstractItemModel::modelReset);
    QSignalSpy selected(&f.stbs, &CStbClientIpModel::selectedStbIdxChanged);
    QSignalSpy total(&f.stbs, &CStbClientIpModel::totalErrorCountChanged);
    f.stbs.deleteAll();
    QCOMPARE(reset.count() + selected.count() + total.count(), 0);

    f.monitor.addLog("10.0.0.2", record(2));
    f.tick();
    reset.clear();
    selected.clear();
    total.clear();
    f.stbs.deleteAll();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(total.count(), 1);
    QCOMPARE(f.stbs.rowCount(), 0);
    QCOMPARE(f.stbs.totalErrorCount(), 0);
    QCOMPARE(f.store().selectedAddress, QString());
    f.tick();
    QCOMPARE(f.log.rowCount(), 0);
}

void TestDebugMonitorModels::nextStbSelectedAfterDeleteAll_data()
{
    QTest::addColumn<bool>("refreshBetween");
    QTest::newRow("refresh before the next STB") << true;
    // The next STB is heard before the record list refreshed.
    QTest::newRow("within one refresh period") << false;
}

// Both orders, with or without a tick between deleteAll and the new STB's first records, must end
// with the new STB selected at row 0 and its two records listed.
void TestDebugMonitorModels::nextStbSelectedAfterDeleteAll()
{
    QFETCH(bool, refreshBetween);
    Fixture f;
    f.monitor.addLog("10.0.0.2", record(0));
    f.monitor.addLog("10.0.0.3", record(0));
    f.tick();
    f.stbs.deleteAll();
    if (refreshBetween)
        f.tick();
    f.monitor.addLog("10.0.0.9", record(0));
    f.monitor.addLog("10.0.0.9", record(0));
    f.tick();
    QCOMPARE(f.store().selectedAddress, QString("10.0.0.9"));
    QCOMPARE(f.log.rowCount(), 2);
    QCOMPARE(f.stbs.selectedStbIdx(), 0);
}

void TestDebugMonitorModels::crashReports()
{
    Fixture f;
    QSignalSpy crash(&f.log, &CMessageLogModel::crashMessage);
    // The indented form is used because the compact form of this marker is not taken as a crash
    // report (see the store tests).
    const QString indentedCrash("{\n    \"file\": \"a.cpp\",\n    \"level\": 3,\n    \"line\": 1,\n"
                                "    \"module\": \"ktv\",\n    \"text\": \"Client crashed. %1\",\n"
                                "    \"ver\": 1\n}");
    // Two reports arrive before one tick. Only one crashMessage comes out, carrying the later text
    // and its sender, and the pending fields are emptied afterwards so a second tick repeats
    // nothing.
    f.monitor.addLog("10.0.0.2", indentedCrash.arg("first"));
    f.monitor.addLog("10.0.0.3", indentedCrash.arg("second"));
    f.tick();
    QCOMPARE(crash.count(), 1);
    QCOMPARE(crash.at(0).at(0).toString(), QString("Client crashed. second"));
    QCOMPARE(crash.at(0).at(1).toString(), QString("10.0.0.3"));
    QCOMPARE(f.store().pendingCrashText, QString());
    QCOMPARE(f.store().pendingCrashAddress, QString());
    f.tick();
    QCOMPARE(crash.count(), 1);

    f.monitor.addLog("10.0.0.2", "garbage \"text\": \"Client crashed. no json");
    f.tick();
    QCOMPARE(crash.count(), 1);
}

// The log must notice new records even when the row count ends where it started.
void TestDebugMonitorModels::fullStbStillRefreshes()
{
    Fixture f;
    for (int i = 0; i < 650; ++i)
        f.monitor.addLog("10.0.0.2", record(0, QString::number(i)));
    f.tick();
    QCOMPARE(f.log.rowCount(), 650);
    QSignalSpy changed(&f.log, &CMessageLogModel::messageLogChanged);
    // 651 -> 601, then back to 650: same count, other records.
    for (int i = 0; i < 50; ++i)
        f.monitor.addLog("10.0.0.2", record(0, "new"));
    f.tick();
    QCOMPARE(f.log.rowCount(), 650);
    QCOMPARE(changed.count(), 1);
    // Row 649 is the last and newest, so the new records are in view.
    QCOMPARE(role(f.log, 649, CMessageLogModel::StrMsgRole).toString(), QString("new"));
}

// The setter emits only when the value changes. Setting through the meta-object property goes
// through the same path and emits once.
void TestDebugMonitorModels::receivingProperty()
{
    Fixture f;
    QSignalSpy spy(&f.stbs, &CStbClientIpModel::receivingChanged);
    QVERIFY(!f.stbs.receiving());
    f.stbs.setReceiving(false);
    QCOMPARE(spy.count(), 0);
    f.stbs.setProperty("receiving", true);
    QVERIFY(f.stbs.receiving());
    QCOMPARE(spy.count(), 1);
    f.stbs.setReceiving(true);
    QCOMPARE(spy.count(), 1);
}

// The refresh timers stay idle until the monitor starts listening. Starting emits receivingChanged
// once but leaves receiving false, and a second start changes nothing.
void TestDebugMonitorModels::startListeningStartsTimersOnce()
{
    KORVELLA_REQUIRE_SANDBOX(); // opens the log socket
    Fixture f;
    QVERIFY(!f.stbs.refreshTimer().isActive());
    QVERIFY(!f.log.refreshTimer().isActive());
    QSignalSpy spy(&f.stbs, &CStbClientIpModel::receivingChanged);
    // Invoking by name goes through the meta-object, which checks that openDebugMOnitor is
    // callable that way, as QML would call it.
    QMetaObject::invokeMethod(&f.monitor, "openDebugMOnitor");
    QVERIFY(f.stbs.refreshTimer().isActive());
    QVERIFY(f.log.refreshTimer().isActive());
    QCOMPARE(f.stbs.refreshTimer().interval(), 100);
    QCOMPARE(f.log.refreshTimer().interval(), 100);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!f.stbs.receiving()); // listening, but not storing yet
    f.monitor.openDebugMOnitor();
    QCOMPARE(spy.count(), 1);
}

int main(int argc, char **argv)
{
    // Declared before app, so it is destroyed after the application object.
    testsupport::TempWorkDir workDir;
    // The application sees only the program name, while qExec still gets every test-runner option.
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    TestDebugMonitorModels test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_debugmonitormodels.moc"
