// Encode time of one symbol (level M, byte mode, fixed version, the most
// bytes the version holds): ours beside libqrencode, then the ratio.

#include "qrcode.h"

#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int capacity(int version)
{
    // Any version other than 5 gets the second count, which is enough here because only versions 5
    // and 12 are registered below.
    return version == 5 ? 84 : 287; // versions 5 and 12 at level M
}

std::vector<uint8_t> payload(int version)
{
    std::vector<uint8_t> data(static_cast<size_t>(capacity(version)));
    // A xorshift sequence from a fixed seed gives both encoders the same varied bytes on every
    // run, so their timings stay comparable.
    uint32_t x = 2463534242u;
    for (uint8_t &b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The low byte of each new state becomes the next data byte.
        b = static_cast<uint8_t>(x);
    }
    return data;
}

void BM_Ours(benchmark::State &state)
{
    const int version = static_cast<int>(state.range(0));
    const std::vector<uint8_t> data = payload(version);
    for (auto _ : state) {
        // A fresh encoder and setup in each iteration, so its setup cost is timed just as
        // libqrencode's single call includes its own.
        BarCode::Qrcode qr;
        qr.setEcLevel('M');
        qr.setVersion(version);
        qr.setMode('B');
        int size = 0;
        BarCode::QrMatrix matrix = qr.encode(data.data(), static_cast<int>(data.size()), size);
        benchmark::DoNotOptimize(matrix);
        // A version v symbol is 17 + 4v modules wide, e.g. 37 for version 5 and 65 for version 12;
        // any other size counts as a failed encode.
        if (size != 17 + 4 * version) {
            state.SkipWithError("encode failed (are the QR tables in the resources?)");
            break;
        }
    }
}

void BM_Libqrencode(benchmark::State &state)
{
    const int version = static_cast<int>(state.range(0));
    const std::vector<uint8_t> data = payload(version);
    for (auto _ : state) {
        QRcode *code
            = QRcode_encodeData(static_cast<int>(data.size()), data.data(), version, QR_ECLEVEL_M);
        benchmark::DoNotOptimize(code);
        // A different version in the result means the data was not encoded at the version asked
        // for.
        if (!code || code->version != version) {
            state.SkipWithError("libqrencode failed");
            QRcode_free(code);
            break;
        }
        QRcode_free(code);
    }
}

BENCHMARK(BM_Ours)->Arg(5)->Arg(12);
BENCHMARK(BM_Libqrencode)->Arg(5)->Arg(12);

// Console output as usual, plus the CPU time of each run kept for the ratios
// (CPU time, since the machine may be shared with other work).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Colour only when standard output is a terminal, so piped output carries no escape codes.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Aggregate rows and failed runs are skipped, so only a clean per-iteration time lands
        // under a name such as "BM_Ours/5".
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Flags that Initialize did not consume end the program with status 1 before any benchmark
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int version : {5, 12}) {
        const auto ours = reporter.times.find("BM_Ours/" + std::to_string(version));
        const auto theirs = reporter.times.find("BM_Libqrencode/" + std::to_string(version));
        // A filtered-out or failed benchmark leaves its name absent, so that version prints no
        // ratio; e.g. 12 µs against 10 µs prints 1.20x.
        if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
            std::printf("version %d: ours / libqrencode = %.2fx CPU time (goal: at most 1.0x)\n",
                        version, ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}
