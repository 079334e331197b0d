// korvella_soak SECONDS
//
// The program as main() starts it (application object, backend, the real
// main window from the resources), with the hands of a member of staff for
// the soak run of scripts/soak: it logs in, turns the debug monitor's
// receiving on (start clicked twice on the debug page, which then stays in
// the background while the room board is shown), and every 60 s marks the
// service calls read and clears them, as the front desk does during a shift.
//
// Every second it prints one line:
//   t=<s> rss_kb=<resident memory> stall_ms=<longest stall in that second>
//   rooms=<room table> calls=<service-call list> stbs=<STBs in the debug
//   monitor> logs=<log records stored since start>
// A stall is the time the event loop came late to a 10 ms heartbeat timer;
// for the longest one the end line also gives how much of it the thread
// spent running (the rest it waited for a processor).
// After SECONDS it compares the configuration files with what they held at
// start ("config settings=... kept=... lost=..."), prints "end" with the
// run's figures (memory, stalls, records, and the datagrams the kernel
// dropped on the log and report ports because the receive queue was full)
// and exits.
#include "cdebugmonitor.h"
#include "chistory.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "historywriter.h"
#include "qmlsetup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QObject *findObject(QQmlApplicationEngine &engine, const char *name)
{
    for (QObject *root : engine.rootObjects()) {
        if (root->objectName() == QLatin1String(name))
            return root;
        if (QObject *found = root->findChild<QObject *>(QLatin1String(name)))
            return found;
    }
    return nullptr;
}

// Processor time of the calling thread, in milliseconds.
// CPU time of the whole process (every thread), user and system.
qint64 processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

qint64 threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Datagrams the kernel dropped for want of room in the receive queues of
// this process's UDP sockets bound to port (from /proc/net/udp of the
// network namespace the process runs in).
long long udpDrops(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    long long drops = 0;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 12 && f.at(1).endsWith(local))
            drops += f.last().toLongLong();
    }
    return drops;
}

// Every leaf (string, number, array, ...) of the two configuration files
// by its key path.
void flatten(const QJsonObject &object, const QString &prefix, QMap<QString, QJsonValue> &out)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString path = prefix + QLatin1Char('/') + it.key();
        if (it.value().isObject())
            flatten(it.value().toObject(), path, out);
        else
            out.insert(path, it.value());
    }
}

QMap<QString, QJsonValue> configLeaves()
{
    QMap<QString, QJsonValue> leaves;
    for (const char *name : {"korvella.conf", "roomData.conf"}) {
        QFile file(QStringLiteral("config/") + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            flatten(QJsonDocument::fromJson(file.readAll()).object(), QLatin1String(name), leaves);
    }
    return leaves;
}

quint64 storedRecords(const StbLogStore &store)
{
    quint64 n = 0;
    for (int row = 0; row < store.stbCount(); ++row)
        n += store.entryAt(row)->version;
    return n;
}

} // namespace

int main(int argc, char *argv[])
{
    const QMap<QString, QJsonValue> configBefore = configLeaves();
    auto *app = new CMainApp(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 600;

    auto *engine = new QQmlApplicationEngine;
    setupQmlEngine(*engine, *app);
    engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    if (engine->rootObjects().isEmpty()) {
        std::fprintf(stderr, "soak: the main window did not load\n");
        return 1;
    }

    // The program makes its pages and dialogs when they are first needed;
    // the soak finds them by name from the start.
    if (QObject *form = findObject(*engine, "mainForm"))
        QMetaObject::invokeMethod(form, "makeAllPages");
    // Log in with the stored password (the factory one unless changed).
    QObject *home = findObject(*engine, "homePage");
    QObject *debugPage = findObject(*engine, "debugMonitorPage");
    if (!home || !debugPage) {
        std::fprintf(stderr, "soak: log-in page or debug page not found\n");
        return 1;
    }
    home->setProperty("password", QStringLiteral("90586217"));
    QMetaObject::invokeMethod(home, "logIn");
    // The first click opens the listener, the second starts receiving.
    QMetaObject::invokeMethod(debugPage, "toggleReceiving");
    QMetaObject::invokeMethod(debugPage, "toggleReceiving");
    if (!debugPage->property("debugReceiving").toBool()) {
        std::fprintf(stderr, "soak: the debug monitor does not receive\n");
        return 1;
    }

    CMessager *messager = app->messager();
    CDebugMonitor *monitor = app->debugMonitor();

    // The heartbeat: how late the event loop comes to a 10 ms timer, and
    // how much of that time the thread spent running (the rest it waited
    // for a processor the machine gave to others).
    QElapsedTimer beat;
    beat.start();
    qint64 lastCpu = threadCpuMs();
    qint64 worstThisSecond = 0, worstOverall = 0, worstOverallCpu = 0, stallsOver200 = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 late = beat.restart() - 10;
        const qint64 cpu = threadCpuMs();
        const qint64 ran = cpu - lastCpu;
        lastCpu = cpu;
        worstThisSecond = qMax(worstThisSecond, late);
        if (late > worstOverall) {
            worstOverall = late;
            worstOverallCpu = qMin(ran, late + 10);
        }
        if (late > 200)
            ++stallsOver200;
    });
    heartbeat.start();

    QElapsedTimer run;
    run.start();
    const long startKb = residentKb();
    const qint64 startCpuMs = processCpuMs();
    long peakKb = startKb;
    int tick = 0;
    QTimer report;
    report.setInterval(1000);
    QObject::connect(&report, &QTimer::timeout, [&] {
        ++tick;
        const long kb = residentKb();
        peakKb = qMax(peakKb, kb);
        std::printf("t=%d rss_kb=%ld stall_ms=%lld rooms=%d calls=%d stbs=%d logs=%llu\n", tick, kb,
                    static_cast<long long>(worstThisSecond), messager->rooms().size(),
                    int(messager->serviceCalls().calls().size()), monitor->store().stbCount(),
                    static_cast<unsigned long long>(storedRecords(monitor->store())));
        std::fflush(stdout);
        worstThisSecond = 0;
        if (tick % 60 == 0) {
            messager->setAlread();
            messager->clearServerMsg();
        }
        if (tick >= seconds) {
            // Nothing the files held at start may be lost (changes the run
            // made on its own, such as a due timed lock, would show here).
            const QMap<QString, QJsonValue> after = configLeaves();
            int lost = 0;
            for (auto it = configBefore.begin(); it != configBefore.end(); ++it) {
                if (after.value(it.key()) != it.value()) {
                    ++lost;
                    std::printf("config: %s changed or lost\n", qPrintable(it.key()));
                }
            }
            std::printf("config settings=%d kept=%d lost=%d\n", int(configBefore.size()),
                        int(configBefore.size()) - lost, lost);
            const HistoryWriter *history = app->history()->writer();
            std::printf("end seconds=%d start_rss_kb=%ld peak_rss_kb=%ld end_rss_kb=%ld "
                        "longest_stall_ms=%lld longest_stall_running_ms=%lld "
                        "stalls_over_200ms=%lld logs=%llu rooms=%d "
                        "log_drops=%lld report_drops=%lld cpu_ms=%lld "
                        "history_events=%llu history_dropped=%llu\n",
                        tick, startKb, peakKb, kb, static_cast<long long>(worstOverall),
                        static_cast<long long>(worstOverallCpu),
                        static_cast<long long>(stallsOver200),
                        static_cast<unsigned long long>(storedRecords(monitor->store())),
                        messager->rooms().size(), udpDrops(14531), udpDrops(19262),
                        static_cast<long long>(processCpuMs() - startCpuMs),
                        history ? static_cast<unsigned long long>(history->committedCount()) : 0ULL,
                        history ? static_cast<unsigned long long>(history->droppedCount()) : 0ULL);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    });
    report.start();
    std::printf("ready\n");
    std::fflush(stdout);

    const int rc = app->exec();
    // Like the program, nothing is torn down: every setting was saved when
    // it changed.
    std::_Exit(rc);
}
