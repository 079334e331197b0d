// Crash safety of the configuration files: the real application object and
// messenger (korvella_crashdriver) save settings, timed messages, timed
// locks and venue changes one after another while this test kills the
// process with SIGKILL at random moments, hundreds of times, each new run
// going on from the files the last one left. After every kill both files in
// config/ must be complete JSON objects holding the state either before or
// after the save that was under way: the state after the last step the
// driver finished, or exactly what that step writes when it is replayed on
// a copy of the files it started from.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <optional>

#include "testsupport.h"

namespace {

using Content = std::optional<QByteArray>; // nullopt: no file

const char *const fileNames[2] = {"korvella.conf", "roomData.conf"};

struct Files
{
    Content file[2];
    bool operator==(const Files &o) const { return file[0] == o.file[0] && file[1] == o.file[1]; }
};

Content decodeField(const QByteArray &field, const Content &previous)
{
    if (field == "=")
        return previous;
    if (field == "-")
        return std::nullopt;
    return QByteArray::fromBase64(field);
}

Files readFiles(const QString &dir)
{
    Files f;
    for (int i = 0; i < 2; ++i) {
        QFile file(dir + QStringLiteral("/config/") + QLatin1String(fileNames[i]));
        if (file.open(QIODevice::ReadOnly))
            f.file[i] = file.readAll();
    }
    return f;
}

void writeFiles(const QString &dir, const Files &f)
{
    QDir(dir).mkpath(QStringLiteral("config"));
    for (int i = 0; i < 2; ++i) {
        const QString path = dir + QStringLiteral("/config/") + QLatin1String(fileNames[i]);
        QFile::remove(path);
        if (!f.file[i])
            continue;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*f.file[i]) != f.file[i]->size())
            qFatal("cannot write %s", qPrintable(path));
    }
}

// What one run of the driver printed, complete lines only.
struct Transcript
{
    bool started = false; // "state" seen
    Files atStart;
    Files lastDone; // valid when doneSteps > 0
    int doneSteps = 0;
    std::optional<quint32> inFlight; // begun, not done
    quint32 next = 0; // first step the next run takes
};

Transcript parse(const QByteArray &output, quint32 from)
{
    Transcript t;
    t.next = from;
    Files shown; // the files as the last line showed them
    const QList<QByteArray> lines = output.split('\n');
    // The last piece has no line end: it was being written (or is empty).
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> w = lines.at(i).split(' ');
        if (w.at(0) == "state" && w.size() == 3) {
            t.started = true;
            for (int f = 0; f < 2; ++f)
                shown.file[f] = decodeField(w.at(1 + f), shown.file[f]);
            t.atStart = shown;
        } else if (w.at(0) == "begin" && w.size() == 2) {
            t.inFlight = w.at(1).toUInt();
            t.next = *t.inFlight + 1;
        } else if (w.at(0) == "done" && w.size() == 4) {
            for (int f = 0; f < 2; ++f)
                shown.file[f] = decodeField(w.at(2 + f), shown.file[f]);
            t.lastDone = shown;
            ++t.doneSteps;
            t.inFlight.reset();
        } else {
            qFatal("driver said: %s", lines.at(i).constData());
        }
    }
    return t;
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileSaving();

private:
    static QByteArray readLog(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString driver() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/korvella_crashdriver");
    }
    void startDriver(QProcess &p, const QString &dir, const QString &log, quint32 seed,
                     quint32 from, bool only)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args {QStringLiteral("--seed"), QString::number(seed),
                          QStringLiteral("--from"), QString::number(from),
                          QStringLiteral("--log"),  log};
        if (only)
            args << QStringLiteral("--only");
        p.start(driver(), args);
    }
    // The files step k writes when it starts from the given files.
    Files replay(const Files &before, quint32 seed, quint32 k)
    {
        QTemporaryDir scratch;
        writeFiles(scratch.path(), before);
        QProcess p;
        const QString log = scratch.path() + QStringLiteral("/steps.log");
        startDriver(p, scratch.path(), log, seed, k, true);
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            qFatal("replay of step %u failed", k);
        const Transcript t = parse(readLog(log), k);
        if (t.doneSteps != 1 || !(t.atStart == before))
            qFatal("replay of step %u did not run", k);
        return t.lastDone;
    }
};

void TestCrashSafety::killedWhileSaving()
{
    QVERIFY2(QFile::exists(driver()), qPrintable(driver()));
    testsupport::TempWorkDir work;
    QTemporaryDir logDir;
    const QString logPath = logDir.path() + QStringLiteral("/steps.log");
    const quint32 seed = qEnvironmentVariableIsSet("KORVELLA_CRASH_SEED")
        ? quint32(qEnvironmentVariableIntValue("KORVELLA_CRASH_SEED"))
        : QRandomGenerator::global()->generate();
    qInfo("seed %u (KORVELLA_CRASH_SEED repeats a run)", seed);
    QRandomGenerator rng(seed);

    const int wantKills = 400;
    const qint64 budgetMs = 45000;
    QElapsedTimer clock;
    clock.start();
    int kills = 0, filesChecked = 0, killedInStartUp = 0, beforeState = 0, afterState = 0,
        betweenSteps = 0;
    quint32 stepsDone = 0;
    Files known; // what the files hold: nothing at first
    quint32 next = 0;

    while (kills < wantKills && clock.elapsed() < budgetMs) {
        QFile::remove(logPath);
        QProcess p;
        startDriver(p, work.path(), logPath, seed, next, false);
        QVERIFY(p.waitForStarted());
        // One kill in ten lands anywhere in the start-up; the others a
        // random time (up to 40 ms) into the saving.
        const bool inStartUp = rng.bounded(10) == 0;
        QElapsedTimer since;
        since.start();
        qint64 killAt = inStartUp ? rng.bounded(150) : -1;
        while (true) {
            if (killAt < 0 && QFileInfo(logPath).size() > 0) {
                since.restart();
                killAt = rng.bounded(40);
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

        const Transcript t = parse(readLog(logPath), next);
        if (!t.started)
            ++killedInStartUp;
        else
            QVERIFY2(t.atStart == known, "the files changed between two runs");
        Files before = t.doneSteps ? t.lastDone : known;
        stepsDone += quint32(t.doneSteps);

        const Files now = readFiles(work.path());
        for (int i = 0; i < 2; ++i) {
            if (!now.file[i])
                continue;
            QJsonParseError error {};
            const QJsonDocument doc = QJsonDocument::fromJson(*now.file[i], &error);
            QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(),
                     qPrintable(QStringLiteral("%1 after kill %2 is not a complete JSON object: %3")
                                    .arg(QLatin1String(fileNames[i]))
                                    .arg(kills)
                                    .arg(error.errorString())));
            if (i == 0)
                QVERIFY(doc.object().value(QLatin1String("korvellaConfig")).isObject());
            ++filesChecked;
        }
        if (now == before) {
            t.inFlight ? ++beforeState : ++betweenSteps;
        } else {
            QVERIFY2(t.inFlight, "the files changed outside a step");
            const Files after = replay(before, seed, *t.inFlight);
            for (int i = 0; i < 2; ++i)
                QVERIFY2(now.file[i] == before.file[i] || now.file[i] == after.file[i],
                         qPrintable(QStringLiteral("%1 after kill %2 in step %3 holds neither "
                                                   "the state before nor after the save")
                                        .arg(QLatin1String(fileNames[i]))
                                        .arg(kills)
                                        .arg(*t.inFlight)));
            QVERIFY2(now == after, "the two files hold a state no step left");
            ++afterState;
        }
        known = now;
        next = t.next;
    }

    QStringList leftovers = QDir(work.configDir()).entryList(QDir::Files);
    leftovers.removeAll(QLatin1String(fileNames[0]));
    leftovers.removeAll(QLatin1String(fileNames[1]));
    qInfo("%d kills in %.1f s (%d in start-up), %u steps saved; %d files checked: %d before a "
          "save under way, %d after it, %d between steps; other files in config/: %s",
          kills, clock.elapsed() / 1000.0, killedInStartUp, stepsDone, filesChecked, beforeState,
          afterState, betweenSteps, qPrintable(leftovers.join(QLatin1Char(' '))));
    QVERIFY2(kills >= 100, "too few kills in the time given");
    QVERIFY(stepsDone > 0);
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
