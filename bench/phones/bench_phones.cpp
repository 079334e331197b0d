// The phone service's work on the GUI thread, for N calls waiting: the
// 100-ms sync of the board with an unchanged desk list (the common case),
// the calls as JSON (sent only when something changed), and a token check
// among 64 paired phones (every request and every new channel).

#include "phonecallboard.h"
#include "manualclock.h"
#include "pairingstore.h"
#include "servicecalls.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void fill(ServiceCallList &desk, int n)
{
    for (int i = 0; i < n; ++i)
        desk.addServiceCall(quint32(1000 + i % 256), QStringLiteral("A%1").arg(100 + i % 256),
                            QStringLiteral("两瓶矿泉水，一个果盘"));
}

void BM_SyncUnchanged(benchmark::State &state)
{
    ManualClock clock;
    ServiceCallList desk(clock);
    fill(desk, int(state.range(0)));
    PhoneCallBoard board(clock);
    board.sync(desk.calls());
    for (auto _ : state)
        benchmark::DoNotOptimize(board.sync(desk.calls()));
}
BENCHMARK(BM_SyncUnchanged)->Arg(1)->Arg(20)->Arg(500);

void BM_CallsJson(benchmark::State &state)
{
    ManualClock clock;
    ServiceCallList desk(clock);
    fill(desk, int(state.range(0)));
    PhoneCallBoard board(clock);
    board.sync(desk.calls());
    for (auto _ : state)
        benchmark::DoNotOptimize(board.toJson());
}
BENCHMARK(BM_CallsJson)->Arg(1)->Arg(20)->Arg(500);

void BM_TokenCheck(benchmark::State &state)
{
    QTemporaryDir dir;
    ManualClock clock;
    PairingStore store(clock, dir.path() + QStringLiteral("/phones.json"));
    QString token;
    for (int i = 0; i < PairingStore::MaxPhones; ++i)
        store.redeem(store.createCode(QStringLiteral("p%1").arg(i)), &token);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.phoneOfToken(token));
}
BENCHMARK(BM_TokenCheck);

} // namespace

BENCHMARK_MAIN();
