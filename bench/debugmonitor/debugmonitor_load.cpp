// Network load on the debug monitor, across the sandbox only:
//   scripts/sandbox -n 250 build/bench/debugmonitor/debugmonitor_load [seconds] [records/s per STB]
// Every address of the STB host (KORVELLA_STB_ADDRS) sends records to
// 224.0.0.7:14531 at the given rate; the program receives them through the
// real models and event loop and reports memory, refresh gaps and the cost
// per record.
#include "cdebugmonitor.h"
#include "cmainapp.h"
#include "cmessagelogmodel.h"
#include "cstbclientipmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The kB figure is read from the status line that starts with field, e.g. "VmRSS:   51234 kB"
// gives 51234. It returns -1 if the file can't be read or has no such line.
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

// This is the CPU time of the calling thread only. main calls it on the GUI thread, so the sender
// thread's work is left out.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The sender thread and main share this. The counters are atomic; error is written before done is
// set and is read only after the join.
struct SenderResult
{
    std::atomic<long long> sent {0};
    std::atomic<long long> failed {0};
    std::atomic<bool> done {false};
    std::string error;
};

// Runs on its own thread, switched into the STB host's namespace: the
// sockets it makes belong there, so every datagram stays in the sandbox.
void sendRecords(const std::string &stbNamespace, const QStringList &addresses, double seconds,
                 int ratePerStb, SenderResult *result)
{
    // setns switches only the calling thread's network namespace, which is why this runs on a
    // thread of its own.
    const std::string path = "/run/netns/" + stbNamespace;
    const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        result->error = "cannot enter " + path;
        result->done = true;
        return;
    }
    ::close(ns);
    std::vector<int> sockets;
    // Each address gets one socket bound to it with port 0, so each datagram's source is a single
    // STB. The first failure to create or bind aborts the sender.
    for (const QString &a : addresses) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, a.toLatin1().constData(), &local.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            result->error = "cannot bind " + a.toStdString();
            result->done = true;
            return;
        }
        sockets.push_back(fd);
    }
    sockaddr_in group {};
    group.sin_family = AF_INET;
    group.sin_port = htons(CStbClientIpModel::LogPort);
    ::inet_pton(AF_INET, "224.0.0.7", &group.sin_addr);

    const auto start = std::chrono::steady_clock::now();
    // Total records = rate × STBs × seconds, e.g. 100 × 250 × 60 = 1,500,000.
    const double total = double(ratePerStb) * double(sockets.size()) * seconds;
    long long n = 0;
    char text[256];
    while (n < total) {
        const double elapsed
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The due count follows elapsed time, so after a slow round the next one catches up
        // instead of dropping records. It never exceeds total.
        const long long due = std::min<long long>(
            (long long)total, (long long)(elapsed * ratePerStb * sockets.size()));
        for (; n < due; ++n) {
            const int level = int(n % 5);
            // Every 20,000th record (n = 19999, 39999, …) gets a different text prefix.
            const bool crash = n % 20000 == 19999;
            const int len = std::snprintf(
                text, sizeof text,
                "{\"file\":\"player.cpp\",\"level\":%d,\"line\":%lld,\"module\":\"ktv_player\","
                "\"text\":\"%s%lld decoded, buffer at %lld%%\",\"ver\":230}",
                level, n % 900, crash ? "ktv_device started. " : "frame ", n, n % 100);
            // Sockets take turns by n, so with 250 addresses each STB sends every 250th record.
            const int fd = sockets[size_t(n % (long long)sockets.size())];
            // A failed or short send is counted and not retried.
            if (::sendto(fd, text, size_t(len), 0, reinterpret_cast<sockaddr *>(&group),
                         sizeof group)
                == len)
                ++result->sent;
            else
                ++result->failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int fd : sockets)
        ::close(fd);
    result->done = true;
}

} // namespace

int main(int argc, char **argv)
{
    // The namespace and address list come from the sandbox's environment.
    const QByteArray stbNamespace = qgetenv("KORVELLA_NETNS_STB");
    if (stbNamespace.isEmpty()) {
        std::fprintf(stderr,
                     "run inside the sandbox: scripts/sandbox -n 250 %s [seconds] "
                     "[records/s per STB]\n",
                     argv[0]);
        return 2;
    }
    // Defaults are 60 seconds at 100 records a second per STB.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 100;
    const QStringList addresses
        = QString::fromLatin1(qgetenv("KORVELLA_STB_ADDRS")).split(' ', Qt::SkipEmptyParts);

    // The temporary directory becomes the working directory, so anything the app writes lands
    // there and is removed when workDir is destroyed.
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    // The platform is set before the application exists, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application sees only the program name, not the benchmark's arguments.
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    CDebugMonitor *monitor = app.debugMonitor();
    CStbClientIpModel stbs;
    CMessageLogModel log;
    long long crashes = 0;
    QObject::connect(&log, &CMessageLogModel::crashMessage, [&] { ++crashes; });

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    long long ticks = 0;
    // The first tick only starts the stopwatch; every later tick records the gap since the
    // previous one.
    QObject::connect(&stbs.refreshTimer(), &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.start();
        ++ticks;
    });

    monitor->openDebugMOnitor();
    stbs.setReceiving(true);
    // Memory and CPU baselines are taken before the sender starts.
    const long rssBefore = statusKb("VmRSS:");
    const long peakBefore = statusKb("VmHWM:");
    const double cpuBefore = threadCpuSeconds();

    SenderResult result;
    std::thread sender(sendRecords, stbNamespace.toStdString(), addresses, seconds, rate, &result);
    QTimer poll;
    // Every 50 ms this checks the sender. Once it is done, a stopwatch started once (it is static)
    // lets one more second pass before quitting.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        static QElapsedTimer drain;
        if (!result.done)
            return;
        if (!drain.isValid())
            drain.start();
        if (drain.elapsed() > 1000) // the last datagrams in flight
            app.quit();
    });
    poll.start(50);
    app.exec();
    // The join returns at once in the normal case, since the event loop quits only after done is
    // set.
    sender.join();
    if (!result.error.empty()) {
        std::fprintf(stderr, "sender: %s\n", result.error.c_str());
        return 1;
    }

    const double cpu = threadCpuSeconds() - cpuBefore;
    const StbLogStore &store = monitor->store();
    long long stored = 0;
    size_t mostRecords = 0;
    // stored sums each listed STB's version field, and mostRecords is the longest record list,
    // printed beside MaxRecords.
    for (int row = 0; row < store.stbCount(); ++row) {
        stored += (long long)store.entryAt(row)->version;
        mostRecords = std::max(mostRecords, store.entryAt(row)->records.size());
    }
    std::printf("STBs:                 %d sending, %d listed (%d records/s each, %.0f s)\n",
                int(addresses.size()), store.stbCount(), rate, seconds);
    std::printf("datagrams:            %lld sent, %lld send failures, %lld stored (%.2f%%)\n",
                result.sent.load(), result.failed.load(), stored,
                result.sent ? 100.0 * double(stored) / double(result.sent) : 0.0);
    std::printf("records per STB:      at most %zu (limit %d)\n", mostRecords,
                StbLogStore::MaxRecords);
    std::printf("RSS:                  %ld kB before, %ld kB after\n", rssBefore,
                statusKb("VmRSS:"));
    std::printf("peak RSS:             %ld kB before, %ld kB after\n", peakBefore,
                statusKb("VmHWM:"));
    std::printf("refresh ticks:        %lld, longest gap %lld ms (interval 100 ms)\n", ticks,
                (long long)longestGap);
    std::printf("crash reports:        %lld\n", crashes);
    // The CPU time is spread over stored records, e.g. 3 s over 1,500,000 gives 2 us; with nothing
    // stored it prints 0.
    std::printf("GUI thread CPU:       %.2f s, %.2f us per stored record (reading, storing, "
                "refreshing)\n",
                cpu, stored ? cpu * 1e6 / double(stored) : 0.0);
    return 0;
}
