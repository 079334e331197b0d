// The whole receive path of a room report (datagram bytes in, room table
// updated) for a venue of 256 bound rooms reporting in turn, beside the bare
// JSON parse of the same datagrams.
//
// Opens the room link socket, so run it inside the sandbox:
//   scripts/sandbox build/bench/roomlink/bench_receive
// Instruction counts instead of time (repeatable on a busy machine):
//   bench/roomlink/ratio-callgrind.sh build
#include "cmainapp.h"
#include "cmessager.h"
#include "manualclock.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int rooms = 256;

struct Venue
{
    QList<QByteArray> datagrams;
    QList<QHostAddress> senders;
    Venue()
    {
        for (int i = 0; i < rooms; ++i) {
            const QJsonObject o {
                {"query", "stbInfo"},
                {"account", 1000 + i},
                {"roomName", QStringLiteral("VIP%1").arg(100 + i)},
                {"isServer", 0},
                {"isCloseRoom", i % 3 == 0 ? 1 : 0},
                {"musicVolume", 60},
                {"cprtQrCode", QStringLiteral("https://pay.example/room/%1?k=abcdef").arg(i)},
                {"cprtPayStatus", 1},
                {"cprtSigned", 1}};
            datagrams << QJsonDocument(o).toJson(QJsonDocument::Compact);
            senders << QHostAddress(quint32(0x0AD50700u + quint32(i % 250) + 1));
        }
    }
};

const Venue &venue()
{
    static Venue v;
    return v;
}

class BenchMessager : public CMessager
{
public:
    using CMessager::CMessager;
    using CMessager::handleDatagram;
};

ManualClock g_clock;

void BM_BareParse(benchmark::State &state)
{
    const Venue &v = venue();
    int i = 0;
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(v.datagrams.at(i));
        benchmark::DoNotOptimize(doc);
        i = (i + 1) % rooms;
    }
}
// KORVELLA_BENCH_ITERATIONS fixes the iteration count, so that callgrind
// can compare instruction counts of both benchmarks exactly.
int fixedIterations()
{
    return qEnvironmentVariableIntValue("KORVELLA_BENCH_ITERATIONS");
}
BENCHMARK(BM_BareParse)->Apply([](benchmark::internal::Benchmark *b) {
    if (fixedIterations() > 0)
        b->Iterations(fixedIterations());
});

BenchMessager *g_messager = nullptr;

// Set up outside the measured functions: the messenger with every room
// bound in the room data file, and the datagrams.
void setUp()
{
    venue();
    g_messager = new BenchMessager(CMainApp::instance());
    for (int i = 0; i < rooms; ++i)
        g_messager->bindRoom(quint32(1000 + i), QStringLiteral("V%1").arg(i), i, QString(),
                             QString());
}

void BM_ReceivePath(benchmark::State &state)
{
    BenchMessager *messager = g_messager;
    const Venue &v = venue();
    int i = 0;
    for (auto _ : state) {
        // each room reports every 3 s: rooms follow each other ~12 ms apart
        g_clock.setTick(g_clock.tick() + 12);
        benchmark::DoNotOptimize(messager->handleDatagram(v.datagrams.at(i), v.senders.at(i)));
        i = (i + 1) % rooms;
    }
    state.counters["rooms"] = messager->rooms().size();
}
BENCHMARK(BM_ReceivePath)->Apply([](benchmark::internal::Benchmark *b) {
    if (fixedIterations() > 0)
        b->Iterations(fixedIterations());
});

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Clock::setCurrent(&g_clock);
    CMainApp app(argc, argv);
    setUp();
    benchmark::Initialize(&argc, argv);
    std::vector<benchmark::BenchmarkReporter::Run> runs;

    class Collect : public benchmark::ConsoleReporter
    {
    public:
        std::map<std::string, double> ns;
        void ReportRuns(const std::vector<Run> &r) override
        {
            for (const Run &run : r)
                ns[run.benchmark_name()] = run.GetAdjustedCPUTime();
            ConsoleReporter::ReportRuns(r);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.ns["BM_BareParse"];
    const double whole = reporter.ns["BM_ReceivePath"];
    if (bare > 0 && whole > 0)
        std::printf("receive path / bare parse (CPU time) = %.2f (goal: at most 2.00)\n",
                    whole / bare);
    return 0;
}
