/*
 * Unit tests for StbLogStore that need no QApplication. Each test builds a store on a ManualClock,
 * calls addLog directly, and inspects entries, counters and the pending-crash fields. The tests
 * cover how senders are keyed by the last dotted number and ordered, the text scan of the level
 * and which levels count as errors, the per-STB record cap and the cap on STBs, crash and start
 * markers, arrival time and clearing records.
 */
#include "clock.h"
#include "manualclock.h"
#include "stblogstore.h"

#include <QtTest>

namespace {

// Same compact shape as the model tests use. The comma after the level is what the level scan
// needs.
QString record(int level, const QString &text = QStringLiteral("hello"))
{
    return QStringLiteral("{\"file\":\"main.cpp\",\"level\":%1,\"line\":12,\"module\":\"ktv\","
                          "\"text\":\"%2\",\"ver\":3}")
        .arg(level)
        .arg(text);
}

// The indented form: members in alphabetical order, four spaces, ": ".
QString indented(int level, const QString &text)
{
    return QStringLiteral("{\n    \"file\": \"main.cpp\",\n    \"level\": %1,\n    \"line\": 12,\n"
                          "    \"module\": \"ktv\",\n    \"text\": \"%2\",\n    \"ver\": 3\n}")
        .arg(level)
        .arg(text);
}

// Lists entry addresses in row order, which is the store's sort order.
QStringList addresses(const StbLogStore &store)
{
    QStringList list;
    for (int row = 0; row < store.stbCount(); ++row)
        list << store.entryAt(row)->address;
    return list;
}

} // namespace

class TestStbLogStore : public QObject
{
    Q_OBJECT
private slots:
    void identityAndOrder();
    void addressKey_data();
    void addressKey();
    void level_data();
    void level();
    void trimsToNewest601();
    void newSendersBeyondTheCapAreDropped_data();
    void newSendersBeyondTheCapAreDropped();
    void crashMarkers_data();
    void crashMarkers();
    void laterCrashReplacesPending();
    void arrivalTimeFromClock();
    void clearRecords();
};

void TestStbLogStore::identityAndOrder()
{
    ManualClock clock;
    StbLogStore store(&clock);
    store.addLog("192.168.1.7", record(0));
    store.addLog("192.168.2.7", record(0));
    QCOMPARE(addresses(store), QStringList {"192.168.1.7"});
    QCOMPARE(store.entryAt(0)->records.size(), size_t(2));
    // Either address finds the entry; only the first is exact.
    QCOMPARE(store.recordCount("192.168.2.7"), 2);
    QCOMPARE(store.rowOfExact("192.168.1.7"), 0);
    QCOMPARE(store.rowOfExact("192.168.2.7"), -1);

    StbLogStore order(&clock);
    for (const char *a : {"10.0.0.30", "10.0.0.4", "10.0.0.100"})
        order.addLog(a, record(0));
    QCOMPARE(addresses(order), (QStringList {"10.0.0.4", "10.0.0.30", "10.0.0.100"}));
}

// The key is the number after the last dot, or the whole string when there is no dot. Text that is
// not a number, a trailing dot or an empty string gives 0.
void TestStbLogStore::addressKey_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("key");
    QTest::newRow("dotted") << "10.213.7.42" << 42;
    QTest::newRow("no dot, taken whole") << "17" << 17;
    QTest::newRow("not a number") << "10.0.0.x" << 0;
    QTest::newRow("trailing dot") << "10.0.0." << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestStbLogStore::addressKey()
{
    QFETCH(QString, address);
    QFETCH(int, key);
    QCOMPARE(StbLogStore::addressKey(address), key);
}

// Columns hold the text, its expected scanned level, and the errorCount after one addLog. Levels
// 2, 3 and 4 count as errors; 0 and 1 do not.
void TestStbLogStore::level_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("errors");
    QTest::newRow("2 critical") << record(2) << 2 << 1;
    QTest::newRow("1 warning") << record(1) << 1 << 0;
    QTest::newRow("4 info counts too") << record(4) << 4 << 1;
    QTest::newRow("indented") << indented(3, "x") << 3 << 1;
    // No "," after the number: the scan gives 0.
    QTest::newRow("compact, level last")
        << QStringLiteral("{\"file\":\"a.cpp\",\"line\":1,\"text\":\"boom\",\"level\":3}") << 0
        << 0;
    QTest::newRow("no level") << QStringLiteral("{\"text\":\"a, b\"}") << 0 << 0;
    QTest::newRow("not a number") << QStringLiteral("{\"level\":\"high\",\"text\":\"x\"}") << 0
                                  << 0;
    // The scan works on the raw text whether or not it is JSON, and it allows spaces between the
    // colon and the number.
    QTest::newRow("not JSON, scan still reads it")
        << QStringLiteral("junk \"level\":  2, junk") << 2 << 1;
}

// Each text is stored whatever its level. The stored level equals the scanned level, and
// errorsChanged is set only when an error was counted.
void TestStbLogStore::level()
{
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(int, errors);
    QCOMPARE(StbLogStore::scanLevel(text), level);

    ManualClock clock;
    StbLogStore store(&clock);
    store.addLog("10.0.0.2", text);
    const StbLogEntry *entry = store.entryAt(0);
    QVERIFY(entry);
    QCOMPARE(entry->records.size(), size_t(1)); // stored whatever its level
    QCOMPARE(entry->records.front().text, text);
    QCOMPARE(entry->records.front().level, level);
    QCOMPARE(entry->errorCount, errors);
    QCOMPARE(store.errorsChanged, errors > 0);
}

void TestStbLogStore::trimsToNewest601()
{
    ManualClock clock;
    StbLogStore store(&clock);
    for (int i = 1; i <= 650; ++i)
        store.addLog("10.0.0.2", record(0, QString::number(i)));
    QCOMPARE(store.recordCount("10.0.0.2"), 650);
    // The 651st record triggers the trim to 601: 651 - 601 = 50 oldest records go, so records
    // 1..50 are dropped and 51 is the front.
    store.addLog("10.0.0.2", record(0, "651"));
    const StbLogEntry *entry = store.entryAt(0);
    QCOMPARE(entry->records.size(), size_t(601));
    QCOMPARE(entry->records.front().text, record(0, "51"));
    QCOMPARE(entry->records.back().text, record(0, "651"));

    // Stays bounded however long the STB talks.
    for (int i = 0; i < 5000; ++i)
        store.addLog("10.0.0.2", record(2));
    QVERIFY(store.recordCount("10.0.0.2") <= StbLogStore::MaxRecords);
    // errorCount counts every error that arrived, not the records still held, so it reaches 5000
    // while at most MaxRecords are kept.
    QCOMPARE(store.entryAt(0)->errorCount, 5000); // counts every error since creation
}

// Ever new sender addresses (any text reaches addLog, also ones the socket
// would not make): at most MaxStbs STBs, while the STBs already listed go on
// storing and a crash report from a dropped sender is not taken.
void TestStbLogStore::newSendersBeyondTheCapAreDropped_data()
{
    QTest::addColumn<QString>("pattern"); // %1: the sender's number
    QTest::newRow("last numbers beyond a byte") << "10.0.0.%1";
    QTest::newRow("addresses without dots") << "%1";
    QTest::newRow("negative numbers") << "10.0.0.-%1";
}

// The bound is checked after every add. The total equals MaxStbs because each kept sender has
// exactly one level-2 record. A marker from a sender beyond the cap leaves nothing pending and no
// record, while sender 1 still gains its second record.
void TestStbLogStore::newSendersBeyondTheCapAreDropped()
{
    QFETCH(QString, pattern);
    ManualClock clock;
    StbLogStore store(&clock);
    const int senders = StbLogStore::MaxStbs + 500;
    for (int i = 1; i <= senders; ++i) {
        store.addLog(pattern.arg(i), record(2));
        QVERIFY(store.stbCount() <= StbLogStore::MaxStbs);
    }
    QCOMPARE(store.stbCount(), StbLogStore::MaxStbs);
    QCOMPARE(store.totalErrorCount(), qint64(StbLogStore::MaxStbs));
    const QString late = pattern.arg(senders + 1);
    store.addLog(late, indented(0, QStringLiteral("Client crashed. signal 11")));
    QVERIFY(store.pendingCrashAddress.isEmpty());
    QCOMPARE(store.recordCount(late), 0);
    const QString first = pattern.arg(1);
    store.addLog(first, record(0, "still heard"));
    QCOMPARE(store.recordCount(first), 2);
}

// Markers count only in one form each: "Client crashed." only indented and the start marker only
// compact. The match is case-sensitive, so the lowercase text is ignored.
void TestStbLogStore::crashMarkers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pending");
    QTest::newRow("Client crashed, indented")
        << indented(3, "Client crashed. pid 42") << "Client crashed. pid 42";
    QTest::newRow("started, compact")
        << record(4, "ktv_device started. v2") << "ktv_device started. v2";
    QTest::newRow("Client crashed, compact") << record(3, "Client crashed. pid 42") << "";
    QTest::newRow("started, indented") << indented(4, "ktv_device started. v2") << "";
    QTest::newRow("other case") << record(3, "client crashed.") << "";
}

// Whether or not the marker counts, the record itself is always stored.
void TestStbLogStore::crashMarkers()
{
    QFETCH(QString, text);
    QFETCH(QString, pending);
    ManualClock clock;
    StbLogStore store(&clock);
    store.addLog("10.0.0.9", text);
    QCOMPARE(store.pendingCrashText, pending);
    QCOMPARE(store.pendingCrashAddress, pending.isEmpty() ? QString() : QString("10.0.0.9"));
    QCOMPARE(store.recordCount("10.0.0.9"), 1);
}

// A later marker replaces the pending text and sender instead of queueing behind the earlier one.
void TestStbLogStore::laterCrashReplacesPending()
{
    ManualClock clock;
    StbLogStore store(&clock);
    store.addLog("10.0.0.2", record(4, "ktv_device started. first"));
    store.addLog("10.0.0.3", record(4, "ktv_device started. second"));
    QCOMPARE(store.pendingCrashText, QString("ktv_device started. second"));
    QCOMPARE(store.pendingCrashAddress, QString("10.0.0.3"));

    // A marker in a text that is not JSON leaves an empty text (not reported).
    store.addLog("10.0.0.4", "oops \"text\":\"ktv_device started. {");
    QCOMPARE(store.pendingCrashText, QString());
    QCOMPARE(store.recordCount("10.0.0.4"), 1);
}

// The stored time is the clock's value in whole seconds since the epoch, held in 32 bits.
void TestStbLogStore::arrivalTimeFromClock()
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    ManualClock clock(0, when);
    StbLogStore store(&clock);
    store.addLog("10.0.0.2", record(0));
    QCOMPARE(store.entryAt(0)->records.front().time, quint32(when.toSecsSinceEpoch()));
}

// errorsChanged is reset by hand so the later check proves clearRecords sets it. clearRecords
// returns true only when it removed records, and the total falls from 2 to 1.
void TestStbLogStore::clearRecords()
{
    ManualClock clock;
    StbLogStore store(&clock);
    store.addLog("10.0.0.2", record(2));
    store.addLog("10.0.0.3", record(2));
    store.errorsChanged = false;
    QVERIFY(store.clearRecords("10.0.0.2"));
    QCOMPARE(store.recordCount("10.0.0.2"), 0);
    QCOMPARE(store.totalErrorCount(), qint64(1));
    QVERIFY(store.errorsChanged);
    QVERIFY(!store.clearRecords("10.0.0.2")); // already empty
    QVERIFY(!store.clearRecords("")); // no STB selected
    QCOMPARE(store.stbCount(), 2); // the STB stays listed
}

QTEST_APPLESS_MAIN(TestStbLogStore)
#include "tst_stblogstore.moc"
