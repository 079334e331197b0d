// Floods of hostile traffic on the room link, across the sandbox only:
//   scripts/sandbox build/bench/roomlink/roomlink_flood [seconds per flood] [kinds...]
// The real messenger on the front desk (application object, socket, event
// loop) with automatic room-state control, a real room it holds locked and
// an open room; one sender on the STB host floods it as fast as one socket
// can, one kind after the other (default: 60 KB service calls, 20 KB new
// queries, reports from new accounts, then service calls and new queries
// just under the size limit; kinds are numbered 0 to 4 in that order).
// For each flood it prints the datagrams sent, read by the program and
// dropped by the kernel, the resident memory at idle and at its peak, the
// longest event-loop stall, the tables afterwards, and how long the real
// room waited for its answer when it contradicted the front desk right
// after the flood (reporting again every 250 ms while its reports meet a
// receive queue the flood still fills). Goal: peak within idle + 150 MB, no
// stall over 200 ms, the answer within a second of the flood's end.
#include "cmainapp.h"
#include "cmessager.h"
#include "floodsender.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <limits>
#include <thread>

using namespace testsupport;

namespace {

constexpr quint32 realRoom = 1001;
constexpr quint32 openRoom = 2002;

// One counter of /proc/net/snmp (of this network namespace), e.g.
// ("Udp:", "RcvbufErrors").
long long snmp(const char *table, const char *name)
{
    QFile f(QStringLiteral("/proc/net/snmp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines.at(i).startsWith(table) || !lines.at(i + 1).startsWith(table))
            continue;
        const QList<QByteArray> names = lines.at(i).simplified().split(' ');
        const QList<QByteArray> values = lines.at(i + 1).simplified().split(' ');
        const int at = names.indexOf(name);
        return at >= 0 && at < values.size() ? values.at(at).toLongLong() : -1;
    }
    return -1;
}

struct Counters
{
    long long delivered = snmp("Udp:", "InDatagrams");
    long long queueFull = snmp("Udp:", "RcvbufErrors");
    long long reassembly = snmp("Ip:", "ReasmFails");
};

// Bytes waiting in the receive queues of the UDP sockets bound to port in
// this network namespace (from /proc/net/udp).
long long receiveQueueBytes(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    long long bytes = 0;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 4 && f.at(1).endsWith(local))
            bytes += f.at(4).split(':').value(1).toLongLong(nullptr, 16);
    }
    return bytes;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char **argv)
{
    if (!Sandbox::available()) {
        std::fprintf(stderr, "run inside the sandbox: scripts/sandbox %s [seconds] [kinds...]\n",
                     argv[0]);
        return 2;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    QList<FloodKind> kinds;
    for (int i = 2; i < argc; ++i)
        kinds << allFloodKinds[qBound(0, std::atoi(argv[i]), 4)];
    if (kinds.isEmpty())
        kinds = QList<FloodKind>(std::begin(allFloodKinds), std::end(allFloodKinds));

    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KORVELLA_NO_SPEECH", "1");
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    CMessager *messager = app.messager();
    messager->setEnableSyncRoomState(1);
    messager->setAutoSyncRoomState(1);

    // The event loop's heartbeat: how late it comes to a 10 ms timer.
    QElapsedTimer beat;
    beat.start();
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { longestStall = qMax(longestStall, beat.restart() - 10); });
    heartbeat.start();

    const QList<QHostAddress> stbs = Sandbox::stbAddresses();
    auto real = stbSocket(stbs.at(0), 18108);
    auto other = stbSocket(stbs.at(1), 0);
    const QHostAddress group(QStringLiteral("224.0.0.8"));
    real->writeDatagram(testsupport::stbInfoReport(realRoom, 1), group, 19262);
    other->writeDatagram(testsupport::stbInfoReport(openRoom, 0), group, 19262);
    if (!waitFor(
            [&] { return messager->rooms().find(realRoom) && messager->rooms().find(openRoom); })) {
        std::fprintf(stderr, "the rooms' first reports did not arrive\n");
        return 1;
    }

    std::printf("one sender, %d s per flood; the real room contradicts the front desk right "
                "after each flood\n\n",
                seconds);
    bool allMet = true;
    for (FloodKind kind : kinds) {
        spin(1500); // the real room's last report is no repeat any more
        const long idleKb = statusKb("VmRSS:");
        resetPeakRss();
        const Counters before;
        longestStall = 0;
        beat.restart();

        std::atomic<bool> done {false};
        FloodStats stats;
        std::thread sender([&] {
            stats = sendFlood(kind, stbs.at(2), openRoom, qint64(seconds) * 1000,
                              std::numeric_limits<qint64>::max());
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        sender.join();

        // Right after the flood: the real room reports itself open. A
        // report that meets the receive queue still full of the flood is
        // dropped by the kernel before the program can see it; the room then
        // reports again (every 250 ms here, to time the recovery closely).
        while (real->hasPendingDatagrams())
            real->receiveDatagram();
        QElapsedTimer sinceFlood;
        sinceFlood.start();
        qint64 answeredMs = -1;
        qint64 drainedMs = -1;
        int reports = 0;
        qint64 nextReport = 0;
        waitFor(
            [&] {
                if (drainedMs < 0 && receiveQueueBytes(19262) == 0)
                    drainedMs = sinceFlood.elapsed();
                while (real->hasPendingDatagrams()) {
                    const QJsonObject o
                        = QJsonDocument::fromJson(real->receiveDatagram().data()).object();
                    if (o.value(QLatin1String("type")).toString() == QLatin1String("4")) {
                        answeredMs = sinceFlood.elapsed();
                        return true;
                    }
                }
                if (sinceFlood.elapsed() >= nextReport) {
                    real->writeDatagram(testsupport::stbInfoReport(realRoom, 0), group, 19262);
                    ++reports;
                    nextReport += 250;
                }
                return false;
            },
            5000);
        spin(300);
        const Counters after;
        const long peakKb = statusKb("VmHWM:");
        const bool met = peakKb - idleKb <= 150 * 1024 && longestStall <= 200 && answeredMs >= 0
            && answeredMs <= 1000;
        allMet = allMet && met && stats.opened;

        std::printf("%s\n", floodName(kind));
        std::printf("  datagrams:     %lld sent in %.1f s (%.0f/s), %lld read by the program, "
                    "%lld dropped by the kernel (receive queue full %lld, fragments lost %lld)\n",
                    (long long)stats.sent, double(stats.elapsedMs) / 1000.0,
                    stats.elapsedMs ? double(stats.sent) * 1000.0 / double(stats.elapsedMs) : 0.0,
                    after.delivered - before.delivered,
                    (after.queueFull - before.queueFull) + (after.reassembly - before.reassembly),
                    after.queueFull - before.queueFull, after.reassembly - before.reassembly);
        std::printf(
            "  memory:        %ld kB idle, %ld kB peak (%+ld kB; goal at most +153600 kB)\n",
            idleKb, peakKb, peakKb - idleKb);
        std::printf("  longest stall: %lld ms (goal at most 200 ms)\n", (long long)longestStall);
        std::printf("  tables:        %d rooms (%lld reports from new accounts dropped so far), %d "
                    "service calls\n",
                    messager->rooms().size(), (long long)messager->rooms().droppedReports(),
                    int(messager->serviceCalls().calls().size()));
        std::printf("  backlog:       the receive queue emptied %lld ms after the flood\n",
                    (long long)drainedMs);
        if (answeredMs >= 0)
            std::printf("  real room:     answered with its lock command %lld ms after the flood, "
                        "at its report number %d (goal: 1000 ms)\n",
                        (long long)answeredMs, reports);
        else
            std::printf("  real room:     not answered within 5 s (%d reports)\n", reports);
        std::printf("  goal:          %s\n\n", met ? "met" : "NOT met");
        std::fflush(stdout);
    }
    std::printf("all goals %s\n", allMet ? "met" : "NOT met");
    return allMet ? 0 : 1;
}
