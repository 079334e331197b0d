// What the history page computes of a day: waiting times, calls per hour,
// the rooms' timeline and the fire alarms, checked against the fixture day
// worked out by hand (see fixtureday.h).
#include "fixtureday.h"
#include "historyday.h"
#include "historystats.h"
#include "historystore.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

// QFETCH and addColumn can only carry these vector types once they are declared as metatypes; the
// data-driven columns "values", "waits" and "openPerHour" depend on it.
Q_DECLARE_METATYPE(QVector<double>)
Q_DECLARE_METATYPE(QVector<int>)

namespace {

using S = HistoryRoomState;

// Converts a wall-clock time to seconds since the start of the day, the unit of band limits and
// call marks below; at(23, 10, 30) is 83430.
int at(int h, int m, int s = 0)
{
    return h * 3600 + m * 60 + s;
}

} // namespace

class TestHistoryDay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void percentiles_data();
    void percentiles();
    void waitingTimesOfTheFixtureDay();
    void callsPerHour();
    void timeline();
    void summary_data();
    void summary();
    void busiestHourTies_data();
    void busiestHourTies();
    void bandsFromEvents_data();
    void bandsFromEvents();
    void todayEndsNow();
    void emptyDay();
    void dayTheClocksGoBack();
    void staffFigures();

private:
    // Lives as long as the test object, so every numbered database file stays in this one
    // directory until the end of the run.
    QTemporaryDir m_dir;
    // Recreated in init before each test function, which destroys the previous store.
    std::unique_ptr<HistoryStore> m_store;
    // Numbers the database files so each test function writes the fixture into a new, empty file
    // and never appends it a second time to an earlier one.
    int m_files = 0;
};

// QtTest runs init before every test function and every data row, so each of them starts with
// exactly one copy of the fixture.
void TestHistoryDay::init()
{
    m_store = std::make_unique<HistoryStore>();
    QVERIFY(m_store->open(m_dir.path() + QStringLiteral("/h%1.db").arg(++m_files)));
    QVERIFY(fixture::write(*m_store));
}

// The expected values follow linear interpolation at the 0-based rank (n − 1) · p of the sorted
// values: for {9, 1, 5} the p90 rank is 1.8, so 5 + 0.8 × (9 − 5) = 8.2; for {10, 20} the median
// rank 0.5 gives 15 and the p90 rank 0.9 gives 19. No values give zeros.
void TestHistoryDay::percentiles_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("p90");
    QTest::newRow("none") << QVector<double> {} << 0.0 << 0.0;
    QTest::newRow("one") << QVector<double> {42} << 42.0 << 42.0;
    QTest::newRow("two") << QVector<double> {10, 20} << 15.0 << 19.0;
    QTest::newRow("odd count, unsorted") << QVector<double> {9, 1, 5} << 5.0 << 8.2;
    QTest::newRow("equal values") << QVector<double> {7, 7, 7, 7} << 7.0 << 7.0;
    QTest::newRow("1 … 11") << QVector<double> {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1} << 6.0 << 10.0;
}

void TestHistoryDay::percentiles()
{
    QFETCH(QVector<double>, values);
    QFETCH(double, median);
    QFETCH(double, p90);
    const WaitingStats s = historyWaitingStats(values);
    QCOMPARE(s.count, values.size());
    QCOMPARE(s.median, median);
    // An interpolated p90 such as 8.2 need not come out exact in binary floating point, so it is
    // compared within 1e-9, while the median is compared exactly.
    QVERIFY2(qAbs(s.p90 - p90) < 1e-9, qPrintable(QString::number(s.p90)));
}

void TestHistoryDay::waitingTimesOfTheFixtureDay()
{
    // The "now" argument lies weeks after the fixture day, so the day counts as finished and the
    // figures cover all 24 hours.
    const HistoryDay day = historyLoadDay(*m_store, fixture::kDay, QDate(2026, 4, 1).startOfDay());
    QCOMPARE(day.waiting.day.count, 10);
    QCOMPARE(day.waiting.day.median, 82.5);
    QCOMPARE(day.waiting.day.p90, 612.0);
    struct Hour
    {
        int hour, count;
        double median, p90;
    };
    // Waits are filed by the hour of the read, not of the call: the call at 21:55, read after 600
    // s, lands in hour 22. With two values p90 is low + 0.9 × (high − low), e.g. hour 10: 30 + 0.9
    // × 60 = 84, and hour 22: 75 + 0.9 × 525 = 547.5.
    const Hour hours[] = {{0, 1, 720, 720},  {10, 2, 60, 84},     {11, 1, 45, 45},
                          {14, 2, 210, 282}, {21, 2, 37.5, 55.5}, {22, 2, 337.5, 547.5}};
    int counted = 0;
    for (const Hour &h : hours) {
        const WaitingStats &s = day.waiting.perHour[size_t(h.hour)];
        QCOMPARE(s.count, h.count);
        QCOMPARE(s.median, h.median);
        QVERIFY2(qAbs(s.p90 - h.p90) < 1e-9, qPrintable(QString::number(s.p90)));
        counted += s.count;
    }
    // Together the listed hours must account for all ten waits of the day.
    QCOMPARE(counted, 10);
    // The same from the events themselves.
    const DayWaiting fromEvents = historyDayWaiting(fixture::events(), fixture::kDay);
    // historyDayWaiting works on the event list in memory; loading through the store must agree
    // with it for the whole day and for every hour.
    QCOMPARE(fromEvents.day, day.waiting.day);
    QCOMPARE(fromEvents.perHour, day.waiting.perHour);
    // The night after has the read of the 23:58 call.
    const DayWaiting after = historyDayWaiting(fixture::events(), fixture::kDay.addDays(1));
    // Only the VIP room's wait of 240 s is read on the next day, so the count is 1, median and p90
    // are both 240, and it falls in hour 0.
    QCOMPARE(after.day, (WaitingStats {1, 240, 240}));
    const HistoryDay next
        = historyLoadDay(*m_store, fixture::kDay.addDays(1), QDate(2026, 4, 1).startOfDay());
    QCOMPARE(next.waiting.day, after.day);
    QCOMPARE(next.waiting.perHour[0], after.day);
}

void TestHistoryDay::callsPerHour()
{
    // Calls are filed by the hour of the call itself: the cancelled call at 10:40 still counts in
    // hour 10, and the call of the evening before belongs to the previous day.
    std::array<int, 24> expected {};
    expected[10] = 3;
    expected[11] = 1;
    expected[14] = 2;
    expected[21] = 3;
    expected[22] = 1;
    expected[23] = 1;
    const HistoryDay day = historyLoadDay(*m_store, fixture::kDay, QDate(2026, 4, 1).startOfDay());
    QCOMPARE(day.callsPerHour, expected);
    QCOMPARE(historyCallsPerHour(fixture::events(), fixture::kDay), expected);
    int onTheDay = 0;
    // The bool adds as 0 or 1, so this counts the fixture rows whose timestamp text starts with
    // the fixture day's date, of any kind.
    for (const fixture::Row &r : fixture::kRows)
        onTheDay += QByteArray(r.ts).startsWith("2026-03-14");
    QCOMPARE(day.eventCount, onTheDay);
}

// The summary of the fixture as a calendar day and as the business day from
// 06:00 (which takes the VIP room's call read at 00:02 on the 15th and
// leaves out the wait read at 00:02 on the 14th).
void TestHistoryDay::summary_data()
{
    QTest::addColumn<int>("startHour");
    QTest::addColumn<QVector<double>>("waits");
    QTest::addColumn<QStringList>("firstRooms");
    QTest::addColumn<QStringList>("firstRequests");
    QTest::addColumn<QStringList>("firstCalledAt");
    QTest::addColumn<QVector<int>>("openPerHour");

    // A room counts in an hour when it is open for any part of it: hour 12 still has 4 because
    // A102 locks only at 12:05, and hour 23 has 2 because A101 goes offline only at 23:10:30.
    QTest::newRow("calendar day")
        << 0 << QVector<double> {720, 600, 300, 120, 90, 75, 60, 45, 30, 15}
        << QStringList {"A101", "A101", "A101", "VIP 东京"}
        << QStringList {"加冰块", "结账", "结账", "加两瓶啤酒"}
        << QStringList {"2026-03-13T23:50:00.000", "2026-03-14T21:55:00.000",
                        "2026-03-14T14:10:00.000", "2026-03-14T14:50:00.000"}
        << QVector<int> {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2};
    // The entries stay indexed by wall-clock hour. Indices 0 to 5 are the early hours of the next
    // day, when only the VIP room is open, until its lock at 00:30; that gives 1 and then zeros.
    QTest::newRow("business day from 06:00")
        << 6 << QVector<double> {600, 300, 240, 120, 90, 75, 60, 45, 30, 15}
        << QStringList {"A101", "A101", "VIP 东京", "VIP 东京"}
        << QStringList {"结账", "结账", "加冰块", "加两瓶啤酒"}
        << QStringList {"2026-03-14T21:55:00.000", "2026-03-14T14:10:00.000",
                        "2026-03-14T23:58:00.000", "2026-03-14T14:50:00.000"}
        << QVector<int> {1, 0, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2};
}

void TestHistoryDay::summary()
{
    QFETCH(int, startHour);
    QFETCH(QVector<double>, waits);
    QFETCH(QStringList, firstRooms);
    QFETCH(QStringList, firstRequests);
    QFETCH(QStringList, firstCalledAt);
    QFETCH(QVector<int>, openPerHour);

    const HistoryDay day
        = historyLoadRange(*m_store, HistoryRange::localDayFrom(fixture::kDay, startHour),
                           QDate(2026, 4, 1).startOfDay());
    // The range is built from a local day start, so it is compared in local time; a startHour of 6
    // must give 06:00 of the fixture day.
    QCOMPARE(day.range.from.toLocalTime(), QDateTime(fixture::kDay, QTime(startHour, 0)));
    QVector<double> got;
    // longestWaits comes sorted from longest to shortest; only its first four entries are checked
    // field by field.
    for (const HistoryLongWait &w : day.longestWaits)
        got << w.waited;
    QCOMPARE(got, waits);
    for (int i = 0; i < firstRooms.size(); ++i) {
        const HistoryLongWait &w = day.longestWaits.at(i);
        QCOMPARE(w.room, firstRooms.at(i));
        QCOMPARE(w.request, firstRequests.at(i));
        QCOMPARE(historyLocalTimestamp(w.calledAt), firstCalledAt.at(i));
        // The stored wait must equal the gap between the call and read timestamps, e.g. 10:06:10.5
        // to 10:07:40.5 is 90 000 ms.
        QCOMPARE(w.calledAt.msecsTo(w.readAt), qint64(w.waited * 1000));
    }
    QCOMPARE(QVector<int>(day.roomsOpenPerHour.begin(), day.roomsOpenPerHour.end()), openPerHour);
    QCOMPARE(day.peakRoomsOpen, 4);
    // Hours 10 and 21 both have three calls. Counting from hour 0 or from hour 6, hour 10 comes
    // first.
    QCOMPARE(historyBusiestHour(day.callsPerHour, startHour), 10);
}

// Calls 10h 3 and 21h 3: the tie goes to the hour that comes first in the
// day as it is counted.
void TestHistoryDay::busiestHourTies_data()
{
    QTest::addColumn<int>("startHour");
    QTest::addColumn<int>("busiest");
    QTest::newRow("from midnight") << 0 << 10;
    QTest::newRow("from 06:00") << 6 << 10;
    QTest::newRow("from 12:00") << 12 << 21;
    QTest::newRow("from 22:00") << 22 << 10;
}

void TestHistoryDay::busiestHourTies()
{
    QFETCH(int, startHour);
    QFETCH(int, busiest);
    // From 12:00 the hours run 12 … 23, 0 … 11, so 21 is met before 10; from 22:00 they run 22,
    // 23, 0 … 10, so 10 wins. Hour 14, with two calls, never ties.
    std::array<int, 24> calls {};
    calls[10] = 3;
    calls[21] = 3;
    calls[14] = 2;
    QCOMPARE(historyBusiestHour(calls, startHour), busiest);
    // An all-zero array has no busiest hour and yields −1 whatever the start.
    QCOMPARE(historyBusiestHour({}, startHour), -1);
}

void TestHistoryDay::timeline()
{
    const HistoryDay day = historyLoadDay(*m_store, fixture::kDay, QDate(2026, 4, 1).startOfDay());
    // end is the last second covered; with "now" after the day it is the full 86 400.
    QCOMPARE(day.end, 86400);
    // The expected order of the lines matches ascending account numbers, one line per room.
    QCOMPARE(day.rooms.size(), 4);

    // A101: open since the evening before, offline after its shut-down.
    const HistoryRoomLine &a101 = day.rooms.at(0);
    QCOMPARE(a101.account, 1001u);
    QCOMPARE(a101.room, QStringLiteral("A101"));
    // A101's band starts at 0 with the state carried over from the evening before. Neither the
    // reported state at 13:30 nor the room_shutdown at 23:10 splits it; only the room_offline at
    // 23:10:30 does.
    QCOMPARE(
        a101.bands,
        (QVector<HistoryBand> {{0, at(23, 10, 30), S::Open}, {at(23, 10, 30), 86400, S::Offline}}));
    // Call marks are floored to ten-minute slots and carry a count: the 21:55 call is marked at
    // 21:50, the cancelled call at 10:40 keeps its mark, and the call of the evening before has
    // none.
    QCOMPARE(a101.calls,
             (QVector<HistoryCallMark> {
                 {at(10, 40), 1}, {at(14, 10), 1}, {at(21, 0), 1}, {at(21, 50), 1}}));
    // A102: comes online locked, opened for two hours, locked by its timer.
    const HistoryRoomLine &a102 = day.rooms.at(1);
    QCOMPARE(a102.account, 1002u);
    // A102 has no known state before 10:00, so its first band starts when it comes online, in the
    // state given by the online event's detail.
    QCOMPARE(a102.bands,
             (QVector<HistoryBand> {{at(10, 0), at(10, 5), S::Locked},
                                    {at(10, 5), at(12, 5), S::Open},
                                    {at(12, 5), 86400, S::Locked}}));
    // 10:06:10 floors to 10:00 and 11:15 to 11:10.
    QCOMPARE(a102.calls, (QVector<HistoryCallMark> {{at(10, 0), 1}, {at(11, 10), 1}}));
    // B201: twenty minutes offline in the afternoon, locked in the evening.
    const HistoryRoomLine &b201 = day.rooms.at(2);
    QCOMPARE(b201.account, 1005u);
    // The crash event at 19:30 does not end B201's locked band.
    QCOMPARE(b201.bands,
             (QVector<HistoryBand> {{at(10, 0, 5), at(15, 0), S::Open},
                                    {at(15, 0), at(15, 20), S::Offline},
                                    {at(15, 20), at(19, 0), S::Open},
                                    {at(19, 0), 86400, S::Locked}}));
    // The VIP room was renamed at 13:00; its lock after midnight is the next day's.
    const HistoryRoomLine &vip = day.rooms.at(3);
    QCOMPARE(vip.account, 1008u);
    QCOMPARE(vip.room, QStringLiteral("VIP 东京"));
    // The rename leaves one unbroken band, and the line carries the name given by the rename.
    QCOMPARE(vip.bands, (QVector<HistoryBand> {{0, 86400, S::Open}}));
    QCOMPARE(vip.calls.size(), 4);
    // 23:58 floors to 23:50; the read after midnight does not move the mark.
    QCOMPARE(vip.calls.last(), (HistoryCallMark {at(23, 50), 1}));

    // The page's two steps give the same day.
    HistoryDay first
        = historyLoadDay(*m_store, fixture::kDay, QDate(2026, 4, 1).startOfDay(), false);
    // With false as the last argument the call marks are skipped, so the room lines come back
    // without them while callsPerHour is already filled; historyLoadCallMarks then adds the marks
    // to the same HistoryDay.
    for (const HistoryRoomLine &l : first.rooms)
        QVERIFY(l.calls.isEmpty());
    QCOMPARE(first.callsPerHour, day.callsPerHour);
    historyLoadCallMarks(*m_store, first);
    QCOMPARE(first.rooms.size(), day.rooms.size());
    for (int i = 0; i < day.rooms.size(); ++i) {
        QCOMPARE(first.rooms.at(i).account, day.rooms.at(i).account);
        QCOMPARE(first.rooms.at(i).calls, day.rooms.at(i).calls);
    }

    // The start and stop events form one alarm interval in day seconds, and the start's detail
    // becomes its source.
    QCOMPARE(day.alarms.size(), 1);
    QCOMPARE(day.alarms.at(0).from, at(20, 0));
    QCOMPARE(day.alarms.at(0).to, at(20, 3, 30));
    QCOMPARE(day.alarms.at(0).source, QStringLiteral("page"));

    // The next day: the VIP room is locked from 00:30, A101 stays offline,
    // the others keep their state of midnight.
    const HistoryDay next
        = historyLoadDay(*m_store, fixture::kDay.addDays(1), QDate(2026, 4, 1).startOfDay());
    QStringList rooms;
    for (const HistoryRoomLine &l : next.rooms)
        rooms << l.room;
    // A101 has been offline since the previous evening and has no event on this day, so it gets no
    // line at all.
    QCOMPARE(rooms, (QStringList {"A102", "B201", "VIP 东京"}));
    // The VIP room keeps its open state of midnight until the lock at 00:30, and that band runs to
    // the end of the day.
    QCOMPARE(next.rooms.at(2).bands,
             (QVector<HistoryBand> {{0, at(0, 30), S::Open}, {at(0, 30), 86400, S::Locked}}));
    QCOMPARE(next.rooms.at(0).bands, (QVector<HistoryBand> {{0, 86400, S::Locked}}));
    // Only the read at 00:02 and the lock at 00:30 fall on this day.
    QCOMPARE(next.eventCount, 2);
}

void TestHistoryDay::bandsFromEvents_data()
{
    // States are written as their integer values; the expected strings use 1 for open, 2 for
    // locked and 3 for offline.
    QTest::addColumn<int>("priorLock");
    QTest::addColumn<int>("priorOnline"); // -1 unknown
    QTest::addColumn<QStringList>("events"); // "HH:mm kind [detail]"
    QTest::addColumn<QString>("expected"); // "from-to:state …" in minutes

    // With neither a lock state nor an online flag known there is no band at all, not even an
    // unknown one.
    QTest::newRow("nothing known") << int(S::Unknown) << -1 << QStringList {} << "";
    QTest::newRow("open all day") << int(S::Open) << 1 << QStringList {} << "0-1440:1";
    QTest::newRow("lock known, online not") << int(S::Locked) << -1 << QStringList {} << "0-1440:2";
    // While the room is offline the lock at 08:00 is not shown, but it is remembered: the
    // room_online at 09:00, which has no detail, resumes as locked.
    QTest::newRow("offline hides the lock")
        << int(S::Open) << 0 << QStringList {"08:00 room_lock", "09:00 room_online"}
        << "0-540:3 540-1440:2";
    // room_open and room_reported_state both leave the room open, and equal consecutive states
    // merge into one band.
    QTest::newRow("same state twice is one band")
        << int(S::Open) << 1 << QStringList {"08:00 room_open 60", "09:00 room_reported_state x"}
        << "0-1440:1";
    // With nothing known before, the first band starts at the online event; a later online event
    // with detail "open" sets the state again.
    QTest::newRow("online tells the state")
        << int(S::Unknown) << -1
        << QStringList {"10:00 room_online locked", "11:00 room_offline", "12:00 room_online open"}
        << "600-660:2 660-720:3 720-1440:1";
    // call and room_rename events do not affect bands.
    QTest::newRow("other kinds ignored")
        << int(S::Locked) << 1 << QStringList {"08:00 call", "09:00 room_rename X"} << "0-1440:2";
}

void TestHistoryDay::bandsFromEvents()
{
    QFETCH(int, priorLock);
    QFETCH(int, priorOnline);
    QFETCH(QStringList, events);
    QFETCH(QString, expected);
    HistoryPriorState prior;
    prior.lock = S(priorLock);
    // A negative priorOnline leaves prior.online unset, which is how "unknown" reaches
    // historyBands.
    if (priorOnline >= 0)
        prior.online = priorOnline == 1;
    QVector<HistoryEvent> list;
    for (const QString &text : events) {
        // The text is split on single spaces, and w.value(2) gives an empty detail when the text
        // holds only a time and a kind.
        const QStringList w = text.split(QLatin1Char(' '));
        HistoryEvent e;
        e.ts = QDateTime(fixture::kDay, QTime::fromString(w.at(0), QStringLiteral("HH:mm")));
        e.kind = w.at(1);
        e.detail = w.value(2);
        list.append(e);
    }
    // Band limits are printed in minutes, so 540 is 09:00, and the state as its integer value.
    QStringList got;
    for (const HistoryBand &b : historyBands(prior, list, fixture::kDay, 86400))
        got << QStringLiteral("%1-%2:%3").arg(b.from / 60).arg(b.to / 60).arg(int(b.state));
    QCOMPARE(got.join(QLatin1Char(' ')), expected);
}

void TestHistoryDay::todayEndsNow()
{
    // A "now" inside the day, at 15:10, stands for today: no band may reach past it.
    const HistoryDay day
        = historyLoadDay(*m_store, fixture::kDay, QDateTime(fixture::kDay, QTime(15, 10)));
    QCOMPARE(day.end, at(15, 10));
    // B201 went offline at 15:00, so its last band is cut at now instead of running to midnight.
    QCOMPARE(day.rooms.at(2).bands.last(), (HistoryBand {at(15, 0), at(15, 10), S::Offline}));
    for (const HistoryRoomLine &l : day.rooms)
        for (const HistoryBand &b : l.bands)
            QVERIFY(b.to <= at(15, 10));
}

void TestHistoryDay::emptyDay()
{
    // A day without stored events gives empty results, not a failure.
    const HistoryDay day
        = historyLoadDay(*m_store, QDate(2027, 1, 1), QDate(2027, 2, 1).startOfDay());
    QCOMPARE(day.eventCount, 0);
    QVERIFY(day.rooms.isEmpty());
    QVERIFY(day.alarms.isEmpty());
    QCOMPARE(day.waiting.day.count, 0);
}

// The day the clocks go back (Berlin, 2026-10-25: 03:00 summer time becomes
// 02:00): 25 hours, and events of the repeated hour in the order they
// happened, not in the order of their wall-clock times.
void TestHistoryDay::dayTheClocksGoBack()
{
    const QByteArray oldTz = qgetenv("TZ");
    // tzset makes the C library read TZ again, so local-time conversions follow the Berlin rules.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // The guard restores the previous TZ, or unsets it when there was none, and calls tzset again,
    // even when a failed check ends the test early.
    const auto restoreTz = qScopeGuard([&] {
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        ::tzset();
    });
    const QDate day(2026, 10, 25);
    // The wall-clock times from 02:00 to 03:00 occur twice on this day and would be ambiguous in
    // local time, so the timestamps are built in UTC.
    const auto utc = [&](int h, int m) { return QDateTime(day, QTime(h, m), Qt::UTC); };
    const auto event = [](const QDateTime &ts, const char *kind, const char *detail = "") {
        HistoryEvent e;
        e.ts = ts;
        e.kind = QLatin1String(kind);
        e.account = 2001;
        e.room = QStringLiteral("B1");
        e.detail = QLatin1String(detail);
        return e;
    };
    QVector<HistoryEvent> events {
        event(utc(0, 30), HistoryKind::RoomOnline, "open"), // 02:30 summer time
        event(utc(0, 45), HistoryKind::RoomLock), // 02:45 summer time
        event(utc(1, 10), HistoryKind::RoomOpen, "always"), // 02:10 winter time
        event(utc(1, 20), HistoryKind::Call, "加冰块"), // 02:20 winter time
        event(utc(1, 50), HistoryKind::CallRead, "60"), // 02:50 winter time
        event(utc(22, 59), HistoryKind::Call, "结账"), // 23:59 winter time
    };
    // These events go into the store that already holds the fixture; they fall on a different day,
    // so the two sets do not mix.
    QVERIFY(m_store->append(events));

    const HistoryDay d = historyLoadDay(*m_store, day, QDateTime(day.addDays(2), QTime(12, 0)));
    // Local midnight is 22:00 UTC of the day before (summer time, UTC+2), and the next midnight is
    // 23:00 UTC (winter time, UTC+1), so the range is 25 hours long.
    QCOMPARE(d.range.seconds(), qint64(25 * 3600));
    QCOMPARE(d.end, 25 * 3600);
    QCOMPARE(d.range.from, QDateTime(day.addDays(-1), QTime(22, 0), Qt::UTC));
    const HistoryRoomLine *room = nullptr;
    for (const HistoryRoomLine &l : d.rooms)
        if (l.account == 2001)
            room = &l;
    QVERIFY(room);
    // Seconds since midnight as they passed: 02:30 summer time is 2.5 h in,
    // 02:10 winter time 3 h 10 min in.
    QCOMPARE(room->bands,
             (QVector<HistoryBand> {
                 {9000, 9900, S::Open}, {9900, 11400, S::Locked}, {11400, 25 * 3600, S::Open}}));
    // Both passes through two o'clock count in its hour; the last call
    // lies in the day's last hour.
    QCOMPARE(d.callsPerHour[2], 1);
    // 22:59 UTC is 23:59 winter time, so this call lands in hour 23 even on a 25-hour day.
    QCOMPARE(d.callsPerHour[23], 1);
    // The read at 01:50 UTC, which is 02:50 winter time, is also filed in hour 2.
    QCOMPARE(d.waiting.perHour[2].count, 1);
    QCOMPARE(d.eventCount, events.size());
    // The table, newest first, in the order they happened.
    const QVector<HistoryEvent> table = m_store->dayEvents({day, 2001u, {}, {}});
    QCOMPARE(table.size(), events.size());
    // Newest first in real time, index 3 is the room_open at 01:10 UTC and index 4 the room_lock
    // at 00:45 UTC, even though the lock's wall-clock time of 02:45 is later than the open's
    // 02:10.
    QCOMPARE(table.at(3).kind, QStringLiteral("room_open"));
    QCOMPARE(table.at(4).kind, QStringLiteral("room_lock"));
    QCOMPARE(table.at(4).ts.toLocalTime().time(), QTime(2, 45));
    QCOMPARE(table.at(3).ts.toLocalTime().time(), QTime(2, 10));
}

// Calls taken and finished on the floor phones, per phone and for
// everybody, by the hour of the take or finish:
//   小王 takes after 10, 20, 40 s and finishes after 60, 100, 200 s
//   阿杰 takes after 30 s and finishes after 90 s; a finish by a phone
//   that took nothing counts nowhere
// 小王: median 20, p90 rank 1.8 → 20 + 0.8 × 20 = 36; finish 100 and
//   100 + 0.8 × 100 = 180
// all: takes 10 20 30 40 → 25 and rank 2.7 → 37; finishes 60 90 100 200 →
//   95 and 170
void TestHistoryDay::staffFigures()
{
    // A database of its own, so the fixture's calls do not enter the staff figures.
    HistoryStore store;
    QVERIFY(store.open(m_dir.path() + QStringLiteral("/staff.db")));
    QVector<HistoryEvent> events;
    // Each event is stamped on the fixture day in local time; the room number serves as the
    // account and, as "R<number>", as the room name.
    const auto add = [&](int room, int h, int m, int s, const char *kind, const char *detail) {
        HistoryEvent e;
        e.ts = QDateTime(fixture::kDay, QTime(h, m, s));
        e.kind = QLatin1String(kind);
        e.account = quint32(room);
        e.room = QStringLiteral("R%1").arg(room);
        e.detail = QString::fromUtf8(detail);
        events.append(e);
    };
    const struct
    {
        int room;
        const char *phone;
        int take;
        int done;
    } calls[]
        = {{1, "小王", 10, 60}, {2, "小王", 20, 100}, {3, "小王", 40, 200}, {4, "阿杰", 30, 90}};
    int minute = 0;
    // The calls start five minutes apart, from 21:05. Take and done are offsets in seconds after
    // the call, so a done of 200 becomes minute + 3 and second 20.
    for (const auto &c : calls) {
        minute += 5;
        add(c.room, 21, minute, 0, HistoryKind::Call, "加冰块");
        add(c.room, 21, minute, c.take, HistoryKind::CallTaken, c.phone);
        add(c.room, 21, minute + c.done / 60, c.done % 60, HistoryKind::CallDone, c.phone);
        // The read carries the done offset as its wait in seconds, as the call_read details in the
        // fixture do.
        add(c.room, 21, minute + c.done / 60, c.done % 60, HistoryKind::CallRead,
            QByteArray::number(c.done).constData());
    }
    // A finish by a phone that took no call; it must not show up in any figure.
    add(5, 22, 0, 0, HistoryKind::Call, "结账");
    add(5, 22, 1, 0, HistoryKind::CallDone, "Lily");
    // Orders the events by time before storing them; being stable, the sort keeps each done before
    // its read when their timestamps are equal.
    std::stable_sort(events.begin(), events.end(),
                     [](const HistoryEvent &a, const HistoryEvent &b) { return a.ts < b.ts; });
    QVERIFY(store.append(events));

    // The business day from 06:00 holds all of the 21:xx events.
    const HistoryDay day = historyLoadRange(store, HistoryRange::localDayFrom(fixture::kDay, 6),
                                            QDate(2026, 4, 1).startOfDay());
    // Each entry holds the phone's name, the number of calls taken, then the take and finish stats
    // as count, median and p90. The stray finish at 22:01 adds nothing, so the phones have taken 3
    // and 1 calls.
    QCOMPARE(day.staff,
             (QVector<HistoryStaffFigures> {{"小王", 3, {3, 20, 36}, {3, 100, 180}},
                                            {"阿杰", 1, {1, 30, 30}, {1, 90, 90}}}));
    // staffAll pools every take and finish under an empty name.
    QCOMPARE(day.staffAll, (HistoryStaffFigures {"", 4, {4, 25, 37}, {4, 95, 170}}));
    // the day before has none
    const HistoryDay before
        = historyLoadRange(store, HistoryRange::localDayFrom(fixture::kDay.addDays(-1), 6),
                           QDate(2026, 4, 1).startOfDay());
    // The business day before ends at 06:00 on the fixture day, before any of these events, so no
    // phone has figures.
    QVERIFY(before.staff.isEmpty());
    QCOMPARE(before.staffAll.taken, 0);
}

QTEST_GUILESS_MAIN(TestHistoryDay)
#include "tst_historyday.moc"
