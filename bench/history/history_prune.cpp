// history_prune [FILE_MB [CAP_MB]]   (defaults 1024 and 512)
//
// The time the history writer needs to bring a large history file down to
// its size cap, and the longest stall of an event loop that records events
// meanwhile (as the window does). Builds FILE_MB of history (a busy venue's
// events, about 230 bytes each) in a temporary directory
// (KORVELLA_BENCH_DIR=DIR keeps it there between runs; the pruned copy is
// always a fresh one), then starts the writer with CAP_MB and measures
// until the file and its write-ahead log are under the cap. Prints one line
// of figures.
#include "clock.h"
#include "historystore.h"
#include "historywriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

bool build(const QString &path, qint64 bytes)
{
    HistoryStore store;
    if (!store.open(path))
        return false;
    const QString filler(150, QLatin1Char('x'));
    QDateTime ts = QDateTime::currentDateTime().addDays(-30);
    quint64 n = 0;
    while (store.usedBytes() < bytes) {
        QVector<HistoryEvent> batch;
        for (int i = 0; i < 50000; ++i, ++n) {
            HistoryEvent e;
            e.ts = ts = ts.addMSecs(250);
            e.kind = QLatin1String(n % 5 ? HistoryKind::RoomOpen : HistoryKind::Call);
            e.account = quint32(1001 + n % 256);
            e.room = QStringLiteral("Room %1").arg(n % 256);
            e.detail = QString::number(n) + filler.left(int(n % 100));
            batch.append(e);
        }
        if (!store.append(batch))
            return false;
    }
    store.checkpoint();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 fileMB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 capMB = argc > 2 ? QByteArray(argv[2]).toLongLong() : 512;
    QTemporaryDir temp;
    const QByteArray keep = qgetenv("KORVELLA_BENCH_DIR");
    const QString dir = keep.isEmpty() ? temp.path() : QString::fromLocal8Bit(keep);
    const QString source = dir + QStringLiteral("/prune-source-%1.db").arg(fileMB);
    if (!QFile::exists(source)) {
        std::fprintf(stderr, "building %lld MB of history...\n", fileMB);
        if (!build(source, fileMB * 1024 * 1024))
            return 1;
    }
    const QString path = temp.path() + QStringLiteral("/history.db");
    QFile::remove(path);
    if (!QFile::copy(source, path))
        return 1;
    const qint64 before = QFileInfo(path).size();

    HistoryWriter::Options options {path};
    options.retentionDays = 3650;
    options.maxBytes = capMB * 1024 * 1024;
    HistoryWriter writer(Clock::current(), options);
    QElapsedTimer elapsed;
    elapsed.start();
    if (!writer.start())
        return 2;
    const qint64 startMs = elapsed.elapsed();

    // The event loop: an event recorded every millisecond, the longest gap
    // between two turns noted.
    qint64 last = elapsed.elapsed(), stall = 0, doneMs = -1;
    quint64 recorded = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = elapsed.elapsed();
        stall = qMax(stall, now - last);
        last = now;
        writer.record(QLatin1String(HistoryKind::Call), 1001u, QStringLiteral("A101"),
                      QStringLiteral("call %1").arg(++recorded));
        const qint64 disk = QFileInfo(path).size() + QFileInfo(path + "-wal").size();
        if (doneMs < 0 && writer.prunedForSize() > 0 && disk <= options.maxBytes) {
            doneMs = now;
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
        }
        if (now > 30 * 60 * 1000)
            app.quit();
    });
    tick.start(1);
    app.exec();
    writer.flush();
    const qint64 after = QFileInfo(path).size() + QFileInfo(path + "-wal").size();
    std::printf("history_prune: %lld MB file -> cap %lld MB: start (open) %lld ms, under the cap "
                "after %lld ms, %llu events removed, longest event-loop stall %lld ms, "
                "%llu events recorded meanwhile (%llu dropped), file+log %.1f MB (was %.1f MB)\n",
                fileMB, capMB, startMs, doneMs, writer.prunedForSize(), stall, recorded,
                writer.droppedCount(), after / 1048576.0, before / 1048576.0);
    return doneMs >= 0 ? 0 : 3;
}
