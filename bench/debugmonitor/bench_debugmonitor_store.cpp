// Cost of storing and showing STB log records, without the network.
// 256 STBs (every last address number there can be) each filled past the
// 650-record limit, so the trimming is part of the measured cost.
#include "cdebugmonitor.h"
#include "clock.h"
#include "cmessagelogmodel.h"
#include "manualclock.h"
#include "stblogstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

long statusKb(const char *field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QStringList makeAddresses()
{
    QStringList list;
    for (int i = 0; i < 256; ++i)
        list << QStringLiteral("10.213.7.%1").arg(i);
    return list;
}

QList<QByteArray> makeRecords()
{
    QList<QByteArray> list;
    for (int i = 0; i < 100; ++i) {
        list << QStringLiteral("{\"file\":\"player.cpp\",\"level\":%1,\"line\":%2,\"module\":"
                               "\"ktv_player\",\"text\":\"frame %3 decoded in %4 ms, buffer "
                               "at %5%\",\"ver\":230}")
                    .arg(i % 5)
                    .arg(100 + i)
                    .arg(i * 37)
                    .arg(i % 17)
                    .arg(i % 100)
                    .toUtf8();
    }
    return list;
}

void BM_AddLog(benchmark::State &state)
{
    const QStringList addresses = makeAddresses();
    const QList<QByteArray> records = makeRecords();
    ManualClock clock;
    const long rssBefore = statusKb("VmRSS:");
    StbLogStore store(&clock);
    qint64 n = 0;
    for (auto _ : state) {
        // Decoded per record, as each datagram is: no two records share text.
        store.addLog(addresses[int(n % 256)], QString::fromUtf8(records[int((n / 256) % 100)]));
        ++n;
    }
    state.SetItemsProcessed(n);
    state.counters["stbs"] = store.stbCount();
    state.counters["rss_before_kB"] = double(rssBefore);
    state.counters["rss_after_kB"] = double(statusKb("VmRSS:"));
    state.counters["peak_rss_kB"] = double(statusKb("VmHWM:"));
    state.counters["time_per_record"]
        = benchmark::Counter(double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 256 x 700 records: every STB passes the limit at least once.
BENCHMARK(BM_AddLog)->Iterations(256 * 700)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddLog)->Iterations(256 * 7000)->Unit(benchmark::kMillisecond);

void BM_LevelScan(benchmark::State &state)
{
    QStringList records;
    for (const QByteArray &r : makeRecords())
        records << QString::fromUtf8(r);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StbLogStore::scanLevel(records[i++ % 100]));
}
BENCHMARK(BM_LevelScan);

// One row of the record list as a delegate reads it: all four roles.
void BM_RecordRow(benchmark::State &state)
{
    ManualClock clock;
    CDebugMonitor monitor(nullptr);
    monitor.setClock(&clock);
    const QList<QByteArray> records = makeRecords();
    for (int i = 0; i < 650; ++i)
        monitor.addLog("10.213.7.2", QString::fromUtf8(records[i % 100]));
    CMessageLogModel model(&monitor);
    model.onTimerCheck();
    int row = 0;
    for (auto _ : state) {
        const QModelIndex index = model.index(row++ % 650);
        for (int role = CMessageLogModel::StrMsgRole; role <= CMessageLogModel::LevelRole; ++role)
            benchmark::DoNotOptimize(model.data(index, role));
    }
}
BENCHMARK(BM_RecordRow);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // no window, no socket
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
