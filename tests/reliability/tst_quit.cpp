// Quitting the manager in the middle of a stream of events (the window's
// quit, SIGTERM at log-out or shut-down, SIGINT): every event recorded
// before the quit is in the history file, and the file is closed cleanly
// (its write-ahead log checkpointed and removed).
#include "historystore.h"
#include "testsupport.h"

#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>

using testsupport::TempWorkDir;

class TestQuit : public QObject
{
    Q_OBJECT
private slots:
    void quitMidStream_data();
    void quitMidStream();
};

void TestQuit::quitMidStream_data()
{
    QTest::addColumn<int>("signal"); // 0: the program quits by itself
    QTest::newRow("window quit") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestQuit::quitMidStream()
{
    QFETCH(int, signal);
    const QString driver
        = QCoreApplication::applicationDirPath() + QStringLiteral("/korvella_quitdriver");
    QVERIFY2(QFile::exists(driver), qPrintable(driver));
    TempWorkDir dir;
    QProcess p;
    p.setProgram(driver);
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (signal == 0)
        env.insert(QStringLiteral("KORVELLA_QUIT_AFTER"), QStringLiteral("3000"));
    p.setProcessEnvironment(env);
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray out;
    // Mid-stream: well into the events, with a batch waiting for its commit.
    while (p.state() == QProcess::Running && out.count('\n') < 3000) {
        p.waitForReadyRead(1000);
        out += p.readAllStandardOutput();
    }
    if (signal != 0) {
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), signal);
    }
    QVERIFY(p.waitForFinished(60000));
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    const QList<QByteArray> lines = out.trimmed().split('\n');
    const qint64 last = lines.last().toLongLong();
    QVERIFY(last >= 3000);
    const QString db = dir.path() + QStringLiteral("/config/history.db");
    QVERIFY2(!QFile::exists(db + QStringLiteral("-wal")), "the file was not closed cleanly");
    HistoryStore store;
    QVERIFY2(store.open(db, HistoryStore::OpenMode::Existing), qPrintable(store.errorString()));
    QSqlQuery q(store.database());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*), min(CAST(detail AS INTEGER)), "
                                  "max(CAST(detail AS INTEGER)) FROM events "
                                  "WHERE kind = 'message_sent'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), last);
    QCOMPARE(q.value(1).toLongLong(), 1);
    QCOMPARE(q.value(2).toLongLong(), last);
}

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quit.moc"
