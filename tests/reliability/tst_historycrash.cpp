// Crash safety of the history file: korvella_historycrashdriver writes
// events through the writer thread, committed every 20 ms, and this test
// kills it with SIGKILL at random moments, many times, each new run going on
// from the file the last one left. After every kill the file must pass
// SQLite's integrity check, and it must hold exactly the events 1 … M with
// no gap, where M is at least the last event the driver saw committed.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

#include "historystore.h"

namespace {

QByteArray readLog(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The last "committed k" of a complete line, 0 when none.
quint64 lastCommitted(const QByteArray &log)
{
    quint64 last = 0;
    const QList<QByteArray> lines = log.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines.at(i).startsWith("committed "))
            last = lines.at(i).mid(10).toULongLong();
    return last;
}

} // namespace

class TestHistoryCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileWriting();
};

void TestHistoryCrash::killedWhileWriting()
{
    const QString driver
        = QCoreApplication::applicationDirPath() + QStringLiteral("/korvella_historycrashdriver");
    QVERIFY2(QFile::exists(driver), qPrintable(driver));
    QTemporaryDir dir;
    const QString db = dir.path() + QStringLiteral("/config/history.db");
    const QString logPath = dir.path() + QStringLiteral("/driver.log");
    const quint32 seed = qEnvironmentVariableIsSet("KORVELLA_CRASH_SEED")
        ? quint32(qEnvironmentVariableIntValue("KORVELLA_CRASH_SEED"))
        : QRandomGenerator::global()->generate();
    qInfo("seed %u (KORVELLA_CRASH_SEED repeats the kill times)", seed);
    QRandomGenerator rng(seed);

    const int wantKills = 150;
    const qint64 budgetMs = 50000;
    QElapsedTimer clock;
    clock.start();
    int kills = 0, inStartUp = 0;
    quint64 held = 0; // events in the file after the last kill

    while (kills < wantKills && clock.elapsed() < budgetMs) {
        QFile::remove(logPath);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(driver,
                {QStringLiteral("--db"), db, QStringLiteral("--from"), QString::number(held + 1),
                 QStringLiteral("--log"), logPath});
        QVERIFY(p.waitForStarted());
        // One kill in ten lands in the start-up (opening the file, the
        // schema); the others up to 100 ms into the writing.
        const bool early = rng.bounded(10) == 0;
        QElapsedTimer since;
        since.start();
        qint64 killAt = early ? rng.bounded(60) : -1;
        while (true) {
            if (killAt < 0 && readLog(logPath).contains("started\n")) {
                since.restart();
                killAt = rng.bounded(100);
            }
            if (killAt >= 0 && since.elapsed() >= killAt)
                break;
            QVERIFY2(p.state() == QProcess::Running, "the driver ended by itself");
            QVERIFY2(since.elapsed() < 20000, "the driver does not start");
            QThread::usleep(200);
        }
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(10000));
        ++kills;
        const QByteArray log = readLog(logPath);
        if (!log.contains("started\n"))
            ++inStartUp;
        const quint64 committed = lastCommitted(log);

        if (!QFile::exists(db))
            continue; // killed before the file was made
        HistoryStore store;
        QVERIFY2(store.open(db, HistoryStore::OpenMode::Existing),
                 qPrintable(QStringLiteral("kill %1: %2").arg(kills).arg(store.errorString())));
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")));
        QStringList problems;
        while (q.next())
            problems << q.value(0).toString();
        QVERIFY2(problems == QStringList {QStringLiteral("ok")},
                 qPrintable(QStringLiteral("kill %1: %2").arg(kills).arg(problems.join('\n'))));
        QVERIFY(q.exec(QStringLiteral("SELECT count(*), min(CAST(detail AS INTEGER)), "
                                      "max(CAST(detail AS INTEGER)), "
                                      "count(DISTINCT CAST(detail AS INTEGER)) FROM events")));
        QVERIFY(q.next());
        const quint64 count = q.value(0).toULongLong();
        const quint64 max = q.value(2).toULongLong();
        QVERIFY2(count == 0
                     || (q.value(1).toULongLong() == 1 && max == count
                         && q.value(3).toULongLong() == count),
                 qPrintable(QStringLiteral("kill %1: events 1 … %2 are not all there once "
                                           "(%3 events)")
                                .arg(kills)
                                .arg(max)
                                .arg(count)));
        QVERIFY2(max >= committed,
                 qPrintable(QStringLiteral("kill %1: event %2 was committed, the file ends at %3")
                                .arg(kills)
                                .arg(committed)
                                .arg(max)));
        QVERIFY(max >= held);
        held = max;
    }
    QStringList files = QDir(dir.path() + QStringLiteral("/config")).entryList(QDir::Files);
    qInfo("%d kills in %.1f s (%d in start-up); %llu events in the file; files: %s", kills,
          clock.elapsed() / 1000.0, inStartUp, held, qPrintable(files.join(QLatin1Char(' '))));
    QVERIFY2(kills >= 50, "too few kills in the time given");
    QVERIFY(held > 0);
}

QTEST_GUILESS_MAIN(TestHistoryCrash)
#include "tst_historycrash.moc"
