// The shift history under the load of a big venue: 256 rooms, guests calling
// twice a second the whole time the venue is open, every call read (or, one
// in twenty, withdrawn), rooms opened and locked a few times each, a few
// STBs dropping off, messages, log-ins and a fire alarm. Two such days are
// written (so the second has a day before it), then:
//   BM_OpenDay/H       what the history page reads and computes on opening a
//                      day (timeline bands, calls per hour, waiting times,
//                      alarms, the event count and the first page of the table)
//   BM_CallMarks/H     the calls of every room by ten-minute slot, which the
//                      page adds to the timeline right after
//   BM_SearchDay/H     the table filtered by a search text (count + first page)
//   BM_NextTablePage/H one more page of 200 rows, deep in the day
//   BM_Record          the cost of record() on the caller's thread
//   BM_OpenBusinessDay what the page reads on opening the busiest business
//                      day (06:00 to 06:00, calls all 24 hours): the above
//                      with the summary, the longest waits, rooms open per
//                      hour and the first page of the table; goal 100 ms CPU
//   BM_NextBusinessPage one more page of that day's table; goal 10 ms CPU
//   BM_NextCallPage/S  one more page of the day's calls (one row per call)
//                      in the order S: 0 newest first (read along the
//                      calls' index), 1 longest wait first (the order made
//                      once when the header is clicked); goal 10 ms CPU
//   BM_SortCalls       making that order (a click on a column head)
// H is the number of hours the venue is open (24: calls around the clock).
// The two goal benchmarks print cpu_ms (CPU time of the process per
// iteration), goal_ms and their ratio (<= 1 meets the goal).
// Counters: events and database bytes per day (after a checkpoint).
#include "clock.h"
#include "historyday.h"
#include "historystore.h"
#include "historywriter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>

namespace {

const QDate kDay(2026, 3, 14);
constexpr int kRooms = 256;

QString roomName(int i)
{
    return QStringLiteral("%1%2").arg(QChar(u'A' + i / 64)).arg(101 + i % 64);
}

// One day of the venue, sorted by time.
QVector<HistoryEvent> venueDay(const QDate &day, int openHours, quint32 seed, int startHour = -1)
{
    QRandomGenerator rng(seed);
    QVector<HistoryEvent> out;
    const QDateTime opening(day,
                            QTime(startHour >= 0        ? startHour
                                      : openHours >= 24 ? 0
                                                        : 24 - openHours - 2,
                                  0));
    const qint64 openMs = qint64(openHours) * 3600 * 1000;
    const auto add = [&](qint64 ms, const char *kind, int room, const QString &detail) {
        HistoryEvent e;
        e.ts = opening.addMSecs(ms);
        e.kind = QLatin1String(kind);
        if (room >= 0) {
            e.account = quint32(1001 + room);
            e.room = roomName(room);
        }
        e.detail = detail;
        out.append(e);
    };
    static const char *const requests[] = {"加冰块", "需要纸巾", "送果盘", "结账", "换麦克风"};
    // Calls, twice a second; a third of them taken and finished on one of
    // twelve floor phones.
    for (qint64 ms = 0; ms < openMs; ms += 500) {
        const int room = int(rng.bounded(kRooms));
        add(ms, HistoryKind::Call, room, QString::fromUtf8(requests[rng.bounded(5)]));
        if (rng.bounded(20) == 0) {
            add(ms + 20000, HistoryKind::CallCancelled, room, QString());
        } else {
            const int wait = 10 + int(rng.bounded(590));
            if (rng.bounded(3) == 0) {
                const QString phone = QStringLiteral("phone %1").arg(rng.bounded(12) + 1);
                const int take = 1 + int(rng.bounded(wait - 5));
                add(ms + take * 1000, HistoryKind::CallTaken, room, phone);
                add(ms + wait * 1000 - 1, HistoryKind::CallDone, room, phone);
            }
            add(ms + wait * 1000, HistoryKind::CallRead, room, QString::number(wait));
        }
    }
    // Each room opened and locked three times.
    for (int room = 0; room < kRooms; ++room) {
        for (int i = 0; i < 3; ++i) {
            const qint64 at = openMs / 3 * i + rng.bounded(int(openMs / 6));
            add(at, HistoryKind::RoomOpen, room, QStringLiteral("120"));
            add(at + 2 * 3600 * 1000, HistoryKind::RoomTimedLockFired, room, QString());
        }
        if (room % 13 == 0) {
            const qint64 at = rng.bounded(int(openMs - 3600000));
            add(at, HistoryKind::RoomOffline, room, QString());
            add(at + 600000, HistoryKind::RoomOnline, room, QStringLiteral("locked"));
        }
    }
    for (int i = 0; i < 50; ++i)
        add(rng.bounded(int(openMs)), HistoryKind::MessageSent, -1,
            QStringLiteral("欢迎光临，今晚八点大厅有抽奖活动; 全部包厢"));
    for (int i = 0; i < 10; ++i)
        add(rng.bounded(int(openMs)), HistoryKind::Login, -1, QString());
    add(openMs / 2, HistoryKind::FireAlarmStart, -1, QStringLiteral("page"));
    add(openMs / 2 + 180000, HistoryKind::FireAlarmStop, -1, QStringLiteral("page"));
    std::stable_sort(out.begin(), out.end(),
                     [](const HistoryEvent &a, const HistoryEvent &b) { return a.ts < b.ts; });
    return out;
}

struct Venue
{
    QTemporaryDir dir;
    std::unique_ptr<HistoryStore> store;
    qint64 eventsPerDay = 0;
    double bytesPerDay = 0;
};

// The two days of a venue open `hours` a day (from startHour, or ending at
// 22:00 / around the clock from midnight), made once per process.
// (closed in main() while the application object still exists: a database
// connection closed after it crashes the process at exit)
std::map<std::pair<int, int>, std::unique_ptr<Venue>> g_venues;

Venue &venue(int hours, int startHour = -1)
{
    std::unique_ptr<Venue> &v = g_venues[{hours, startHour}];
    if (v)
        return *v;
    v = std::make_unique<Venue>();
    // KORVELLA_BENCH_DIR keeps the files for the next run (and for a look
    // with the sqlite3 shell).
    const QString keep = qEnvironmentVariable("KORVELLA_BENCH_DIR");
    const QString path = (keep.isEmpty() ? v->dir.path() : keep)
        + (startHour < 0 ? QStringLiteral("/history-%1h.db").arg(hours)
                         : QStringLiteral("/history-%1h-from%2.db").arg(hours).arg(startHour));
    const bool kept = QFileInfo::exists(path);
    v->store = std::make_unique<HistoryStore>();
    if (!v->store->open(path))
        qFatal("cannot open %s", qPrintable(path));
    if (kept) {
        v->eventsPerDay = v->store->countDayEvents({kDay, std::nullopt, {}, {}});
        v->bytesPerDay = double(QFileInfo(path).size()) / 2;
        return *v;
    }
    // Every room online and locked before the first day.
    QVector<HistoryEvent> start;
    for (int room = 0; room < kRooms; ++room)
        start.append({0, QDateTime(kDay.addDays(-2), QTime(23, 0)), HistoryKind::RoomOnline,
                      quint32(1001 + room), roomName(room), QStringLiteral("locked")});
    v->store->append(start);
    for (int d = 1; d >= 0; --d) {
        QVector<HistoryEvent> day = venueDay(kDay.addDays(-d), hours, quint32(d + 7), startHour);
        v->eventsPerDay = day.size();
        for (int at = 0; at < day.size(); at += 50000) {
            QVector<HistoryEvent> chunk = day.mid(at, 50000);
            if (!v->store->append(chunk))
                qFatal("append: %s", qPrintable(v->store->errorString()));
        }
    }
    QSqlQuery(v->store->database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    v->bytesPerDay = double(QFileInfo(path).size()) / 2;
    return *v;
}

void counters(benchmark::State &state, const Venue &v)
{
    state.counters["events_per_day"] = double(v.eventsPerDay);
    state.counters["db_MB_per_day"] = v.bytesPerDay / 1e6;
}

void BM_OpenDay(benchmark::State &state)
{
    Venue &v = venue(int(state.range(0)));
    const QDateTime later(kDay.addDays(1), QTime(12, 0));
    int rooms = 0;
    for (auto _ : state) {
        const HistoryDay day = historyLoadDay(*v.store, kDay, later, false);
        const HistoryFilter all {kDay, std::nullopt, {}, {}};
        const QVector<HistoryEvent> page = v.store->dayEvents(all, 200);
        benchmark::DoNotOptimize(page.size());
        rooms = day.rooms.size();
    }
    counters(state, v);
    state.counters["rooms"] = rooms;
}
BENCHMARK(BM_OpenDay)->Arg(24)->Arg(12)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_CallMarks(benchmark::State &state)
{
    Venue &v = venue(int(state.range(0)));
    const HistoryDay opened
        = historyLoadDay(*v.store, kDay, QDateTime(kDay.addDays(1), QTime(12, 0)), false);
    int marks = 0;
    for (auto _ : state) {
        HistoryDay day = opened;
        historyLoadCallMarks(*v.store, day);
        marks = 0;
        for (const HistoryRoomLine &l : day.rooms)
            marks += l.calls.size();
    }
    counters(state, v);
    state.counters["marks"] = marks;
}
BENCHMARK(BM_CallMarks)->Arg(24)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_SearchDay(benchmark::State &state)
{
    Venue &v = venue(int(state.range(0)));
    const HistoryFilter filter {kDay, std::nullopt, {}, QStringLiteral("果盘")};
    int found = 0;
    for (auto _ : state) {
        found = v.store->countDayEvents(filter);
        benchmark::DoNotOptimize(v.store->dayEvents(filter, 200).size());
    }
    counters(state, v);
    state.counters["found"] = found;
}
BENCHMARK(BM_SearchDay)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_NextTablePage(benchmark::State &state)
{
    Venue &v = venue(int(state.range(0)));
    const HistoryFilter all {kDay, std::nullopt, {}, {}};
    // A row in the middle of the day: the page after it.
    HistoryEvent middle;
    middle.ts = QDateTime(kDay, QTime(12, 0));
    middle.id = std::numeric_limits<qint64>::max();
    for (auto _ : state)
        benchmark::DoNotOptimize(v.store->dayEvents(all, 200, &middle).size());
    counters(state, v);
}
BENCHMARK(BM_NextTablePage)->Arg(24)->Unit(benchmark::kMicrosecond);

void BM_Record(benchmark::State &state)
{
    QTemporaryDir dir;
    SystemClock clock;
    HistoryWriter::Options options {dir.path() + QStringLiteral("/history.db")};
    options.maxQueued = 1 << 30;
    options.maxQueuedChars = 1 << 30;
    HistoryWriter writer(clock, options);
    if (!writer.start())
        qFatal("cannot start the writer");
    const QString room = QStringLiteral("A101");
    const QString text = QStringLiteral("加冰块");
    for (auto _ : state)
        writer.record(QLatin1String(HistoryKind::Call), 1001u, room, text);
    writer.flush();
    state.counters["dropped"] = double(writer.droppedCount());
}
BENCHMARK(BM_Record)->Unit(benchmark::kNanosecond)->Iterations(200000);

// CPU time of the process (every thread), in milliseconds.
double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void goal(benchmark::State &state, double cpuMs, double goalMs)
{
    const double perIteration = cpuMs / double(state.iterations());
    state.counters["cpu_ms"] = perIteration;
    state.counters["goal_ms"] = goalMs;
    state.counters["cpu_over_goal"] = perIteration / goalMs;
}

constexpr int kBusinessDayStart = 6;

void BM_OpenBusinessDay(benchmark::State &state)
{
    Venue &v = venue(24, kBusinessDayStart);
    const QDateTime later(kDay.addDays(2), QTime(12, 0));
    const HistoryRange range = HistoryRange::localDayFrom(kDay, kBusinessDayStart);
    HistoryDay day;
    const double start = processCpuMs();
    for (auto _ : state) {
        day = historyLoadRange(*v.store, range, later, false);
        const int busiest = historyBusiestHour(day.callsPerHour, kBusinessDayStart);
        const HistoryFilter all {kDay, std::nullopt, {}, {}, kBusinessDayStart};
        const QVector<HistoryEvent> page = v.store->dayEvents(all, 200);
        const int calls = v.store->countDayCalls(all);
        const QVector<HistoryCallRow> callPage = v.store->dayCalls(all, 200);
        benchmark::DoNotOptimize(page.size() + busiest + calls + callPage.size());
    }
    goal(state, processCpuMs() - start, 100);
    counters(state, v);
    int calls = 0;
    for (int n : day.callsPerHour)
        calls += n;
    state.counters["calls"] = calls;
    state.counters["rooms"] = day.rooms.size();
    state.counters["peak_open"] = day.peakRoomsOpen;
    state.counters["longest_wait_s"]
        = day.longestWaits.isEmpty() ? 0 : day.longestWaits.first().waited;
    state.counters["staff"] = day.staff.size();
    state.counters["taken"] = day.staffAll.taken;
}
BENCHMARK(BM_OpenBusinessDay)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_NextBusinessPage(benchmark::State &state)
{
    Venue &v = venue(24, kBusinessDayStart);
    const HistoryFilter all {kDay, std::nullopt, {}, {}, kBusinessDayStart};
    // A row deep in the night (after midnight): the page after it.
    HistoryEvent deep;
    deep.ts = QDateTime(kDay.addDays(1), QTime(2, 0)).toUTC();
    deep.id = std::numeric_limits<qint64>::max();
    const double start = processCpuMs();
    for (auto _ : state)
        benchmark::DoNotOptimize(v.store->dayEvents(all, 200, &deep).size());
    goal(state, processCpuMs() - start, 10);
    counters(state, v);
}
BENCHMARK(BM_NextBusinessPage)->Unit(benchmark::kMicrosecond);

void BM_NextCallPage(benchmark::State &state)
{
    Venue &v = venue(24, kBusinessDayStart);
    const HistoryFilter all {kDay, std::nullopt, {}, {}, kBusinessDayStart};
    const bool byWait = state.range(0) == 1;
    // Deep in the day: the page after row 100,000.
    HistoryCallRow deep;
    deep.calledAt = QDateTime(kDay.addDays(1), QTime(2, 0)).toUTC();
    deep.id = std::numeric_limits<qint64>::max();
    const QVector<qint64> order
        = byWait ? v.store->dayCallOrder(all, HistoryCallSort::Waited, true) : QVector<qint64>();
    const int from = qMin(100000, qMax(0, order.size() - 200));
    int rows = 0;
    const double start = processCpuMs();
    for (auto _ : state) {
        rows = byWait ? v.store->callsById(order.mid(from, 200)).size()
                      : v.store->dayCalls(all, 200, &deep).size();
        benchmark::DoNotOptimize(rows);
    }
    goal(state, processCpuMs() - start, 10);
    state.counters["rows"] = rows;
    counters(state, v);
}
BENCHMARK(BM_NextCallPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SortCalls(benchmark::State &state)
{
    Venue &v = venue(24, kBusinessDayStart);
    const HistoryFilter all {kDay, std::nullopt, {}, {}, kBusinessDayStart};
    int calls = 0;
    for (auto _ : state)
        calls = v.store->dayCallOrder(all, HistoryCallSort::Waited, true).size();
    state.counters["calls"] = calls;
    counters(state, v);
}
BENCHMARK(BM_SortCalls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_venues.clear();
    return 0;
}
