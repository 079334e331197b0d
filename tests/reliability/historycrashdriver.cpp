// korvella_historycrashdriver --db FILE --from N --log FILE
//
// Writes events into the history file through the real writer thread as
// fast as a busy venue never would (about ten thousand a second, committed
// every 20 ms) so that the crash-safety test can kill it with SIGKILL in the
// middle of a batch. Event k (k = N, N+1, …) carries the detail "k" followed
// by a filler of varying length, so batches span many pages.
//
// Written to FILE, one line each, straight to the file:
//   started                  the file is open, events are being queued
//   committed <k>            every event up to k is committed
#include "clock.h"
#include "historywriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace {

int logFd = -1;

void emitLine(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    qint64 at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(logFd, text.constData() + at, size_t(text.size() - at));
        if (n <= 0)
            _exit(3);
        at += n;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption dbOption(QStringLiteral("db"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption fromOption(QStringLiteral("from"), QString(), QStringLiteral("N"));
    const QCommandLineOption logOption(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    parser.addOptions({dbOption, fromOption, logOption});
    parser.process(app);
    logFd = ::open(QFile::encodeName(parser.value(logOption)).constData(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (logFd < 0)
        return 2;
    const quint64 from = parser.value(fromOption).toULongLong();

    HistoryWriter::Options options {parser.value(dbOption)};
    options.commitIntervalMs = 20;
    options.maxQueued = 10000000; // nothing may be dropped here
    options.maxQueuedChars = 1 << 30;
    HistoryWriter writer(Clock::current(), options);
    writer.setCommitObserver([from](quint64 committed) {
        emitLine("committed " + QByteArray::number(from + committed - 1));
    });
    if (!writer.start())
        return 4;
    emitLine("started");
    const QString filler(400, QLatin1Char('x'));
    for (quint64 k = from;; ++k) {
        writer.record(QLatin1String(k % 7 ? HistoryKind::Call : HistoryKind::CallRead),
                      quint32(1001 + k % 256), QStringLiteral("R%1").arg(k % 256),
                      QString::number(k) + QLatin1Char(' ') + filler.left(int(k * 37 % 401)));
        if (writer.droppedCount() != 0)
            return 5;
        if (k % 10 == 0)
            QThread::usleep(1000);
    }
}
