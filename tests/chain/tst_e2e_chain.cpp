// A chain end to end, inside the network sandbox with a second venue
// (scripts/sandbox --venues 1): the real broker (TLS, passwords, ACL) and
// PostgreSQL as the scripts start them, korvella-hq serve, all on the
// headquarters address of the first desk; the real manager as venue v1 with
// simulated rooms on the first desk, another real manager as venue v2 with
// simulated rooms of its own at the second venue, reaching headquarters over
// its own link; venues v3 and v4 played by mosquitto_pub and mosquitto_sub
// with their own credentials. Outages are shorter than in production
// (seconds, not a minute): what matters is that events are recorded while
// the link is down.
#include "e2esupport.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace e2e;

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("KORVELLA_SOURCE_DIR");
}

QString hqPath()
{
    return qEnvironmentVariable("KORVELLA_BINARY_DIR") + QStringLiteral("/korvella-hq");
}

// Runs a command to its end (at most 60 s); its standard output, and
// whether it succeeded.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << "failed:" << p.readAllStandardError();
        return false;
    }
    return true;
}

QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The second venue of the sandbox.
QString venueEnv(const char *name)
{
    return qEnvironmentVariable((QByteArray("KORVELLA_VENUE1_") + name).constData());
}

constexpr int v1Rooms = 16;
constexpr int v2Rooms = 8;

QByteArray eventJson(qint64 id, const QString &kind = QStringLiteral("call"))
{
    return QStringLiteral(R"({"id":%1,"ts":"2026-03-14T13:05:09.120Z","kind":"%2",)"
                          R"("account":1001,"room":"V1","detail":"x"})")
        .arg(id)
        .arg(kind)
        .toUtf8();
}

// What a mosquitto_sub started with -d printed, without its debug lines.
QByteArray receivedLines(const QByteArray &out)
{
    QByteArray kept;
    for (const QByteArray &line : out.split('\n'))
        if (!line.isEmpty() && !line.startsWith("Client ") && !line.startsWith("Subscribed"))
            kept += line + '\n';
    return kept;
}

} // namespace

class TstE2eChain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void callsAtThreeVenuesReachTheDatabase();
    void brokerOutage();
    void headquartersKilled();
    void managerKilledResumesFromOutbox();
    void aclRefusesAnotherVenuesTopic();
    void junkIsSkipped();
    void chainMessageReachesRooms();
    void venueBehindWhileCallsWait();
    void twoServeProcessesShareTheEvents();
    void historyIdsStartingAgain();
    void historyFileReplaced();
    void fireAlarmFromHeadquarters();

private:
    QString brokerDir() const { return m_dir.path() + "/broker"; }
    QString dbDir() const { return m_dir.path() + "/db"; }
    bool startBroker()
    {
        return run(sourceDir() + "/scripts/chain-broker",
                   {"start", brokerDir(), "--bind", m_hqAddr});
    }
    QString brokerUrl() const { return QStringLiteral("mqtts://%1:8883").arg(m_hqAddr); }
    // korvella-hq message with headquarters' credentials.
    bool sendChainMessage(const QString &text);
    // The venue's rooms (all of them) show the message; false after 10 s.
    static bool reachesEveryRoom(Simulator &sim, const QString &text, int rooms, int from);
    qint64 storedKind(const QString &venue, const QString &kind, const QString &detail);
    bool stopBroker() { return run(sourceDir() + "/scripts/chain-broker", {"stop", brokerDir()}); }
    bool startHq();
    void killHq();
    bool publishAs(const QString &venue, const QString &topic, const QByteArray &payload,
                   bool retained = false);
    // Starts mosquitto_sub as the venue and waits until the broker answered
    // its subscription.
    bool subscribeAs(QProcess &sub, const QString &venue, const QStringList &args);
    // Calls in the simulated rooms: n rounds of one call in every room.
    void calls(int rounds);
    // The ids a manager's history (v1's or v2's) holds up to its newest, and
    // how many of them headquarters has.
    qint64 historyMax(const QString &venue = QStringLiteral("v1"));
    qint64 historyCount(qint64 upTo, const QString &venue = QStringLiteral("v1"));
    qint64 storedCount(const QString &venue, qint64 upTo);
    qint64 storedTotal(const QString &venue);
    // Waits until every event of the manager's history up to its newest
    // one now is in the database; false after timeoutMs.
    bool waitAllArrived(int timeoutMs, const QString &venue = QStringLiteral("v1"));
    // The identity of the manager's history file (v1's or v2's).
    QString historyIdentity(const QString &venue = QStringLiteral("v1"));
    bool openHistory(QSqlDatabase &db, const QString &dir);
    // korvella-hq serve as another process, its stderr kept.
    bool startServe(QProcess &p, const QString &clientId);
    // The events a serve process says it stored, from its reports.
    static qint64 reportedStored(const QByteArray &errors);
    qint64 behindSince(const QString &venue);

    QTemporaryDir m_dir;
    testsupport::TempWorkDir m_work;
    QTemporaryDir m_work2; // the second venue's manager
    QString m_hqAddr;
    QString m_dbUrl;
    QHash<QString, QString> m_passwords;
    QProcess m_hq;
    Simulator m_sim;
    Program m_program;
    Simulator m_sim2;
    Program m_program2;
    QSqlDatabase m_pg;
    QSqlDatabase m_history;
    QSqlDatabase m_history2;
    int m_callSeq = 0;
    QByteArray m_subOut; // what a subscriber printed before its subscription was answered
};

void TstE2eChain::initTestCase()
{
    E2E_REQUIRE();
    if (QStandardPaths::findExecutable("mosquitto").isEmpty()
        || !QFile::exists("/usr/lib/postgresql/15/bin/initdb"))
        QFAIL("mosquitto and PostgreSQL 15 are needed (scripts/install-deps.sh)");
    QVERIFY(QFile::exists(hqPath()));
    m_hqAddr = qEnvironmentVariable("KORVELLA_HQ_ADDR");
    if (m_hqAddr.isEmpty() || venueEnv("NETNS_DESK").isEmpty())
        QFAIL("needs a second venue in the sandbox (scripts/sandbox --venues 1)");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_work2.isValid());
    // The broker and the database drop to users of their own.
    QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
    QVERIFY(startBroker());
    QByteArray out;
    QVERIFY(run(sourceDir() + "/scripts/chain-db", {"start", dbDir(), "--port", "5433"}, &out));
    m_dbUrl = QString::fromUtf8(out).trimmed();
    for (const char *v : {"v1", "v2", "v3", "v4"}) {
        QVERIFY(run(
            hqPath(),
            {"venue", "add", v, "--passwd", brokerDir() + "/passwd", "--acl", brokerDir() + "/acl"},
            &out));
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith("chainPassword="))
                m_passwords.insert(v, QString::fromUtf8(line.mid(14)));
    }
    QCOMPARE(m_passwords.size(), 4);
    QVERIFY(run(sourceDir() + "/scripts/chain-broker", {"reload", brokerDir()}));
    QVERIFY(startHq());

    const QUrl url(m_dbUrl);
    m_pg = QSqlDatabase::addDatabase("QPSQL", "pg");
    m_pg.setHostName(url.host());
    m_pg.setPort(url.port());
    m_pg.setUserName(url.userName());
    m_pg.setPassword(url.password());
    m_pg.setDatabaseName(url.path().mid(1));
    QVERIFY2(m_pg.open(), qPrintable(m_pg.lastError().text()));

    for (const auto &[dir, venue] : {qMakePair(m_work.path(), QStringLiteral("v1")),
                                     qMakePair(m_work2.path(), QStringLiteral("v2"))})
        QVERIFY(writeSettings(dir,
                              {{"chainBroker", brokerUrl()},
                               {"chainVenue", venue},
                               {"chainPassword", m_passwords.value(venue)},
                               {"chainCaFile", brokerDir() + "/tls/ca.crt"}}));
    QVERIFY(m_sim.start(
        {"--rooms", QString::number(v1Rooms), "--report-ms", "1000", "--cancel-share", "0"}));
    QVERIFY(m_program.start(m_work.path()));
    QVERIFY(m_sim2.start({"--rooms", QString::number(v2Rooms), "--report-ms", "1000",
                          "--cancel-share", "0", "--addresses", venueEnv("STB_ADDRS")},
                         venueEnv("NETNS_STB")));
    QVERIFY(m_program2.start(m_work2.path(), venueEnv("NETNS_DESK")));
    m_history = QSqlDatabase::addDatabase("QSQLITE", "history");
    m_history2 = QSqlDatabase::addDatabase("QSQLITE", "history2");
    QVERIFY(openHistory(m_history, m_work.path()));
    QVERIFY(openHistory(m_history2, m_work2.path()));
}

bool TstE2eChain::openHistory(QSqlDatabase &db, const QString &dir)
{
    const QString file = dir + "/config/history.db";
    db.close();
    db.setDatabaseName(file);
    db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000");
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(file) && t.elapsed() < 10000)
        m_sim.idle(100);
    if (!db.open())
        return false;
    // The manager gives a new file its identity when it makes it.
    while (historyIdentity(&db == &m_history2 ? "v2" : "v1").isEmpty() && t.elapsed() < 10000)
        m_sim.idle(100);
    return !historyIdentity(&db == &m_history2 ? "v2" : "v1").isEmpty();
}

void TstE2eChain::cleanupTestCase()
{
    m_program.stop();
    m_sim.stop();
    m_program2.stop();
    m_sim2.stop();
    killHq();
    m_pg.close();
    m_history.close();
    m_history2.close();
    stopBroker();
    run(sourceDir() + "/scripts/chain-db", {"stop", dbDir()});
}

bool TstE2eChain::startHq()
{
    m_hq.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_hq.start(hqPath(),
               {"serve", "--db", m_dbUrl, "--broker", brokerUrl(), "--ca-file",
                brokerDir() + "/tls/ca.crt", "--password-file", brokerDir() + "/hq.secret"});
    return m_hq.waitForStarted(5000) && !m_hq.waitForFinished(1000);
}

void TstE2eChain::killHq()
{
    if (m_hq.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_hq.processId()), SIGKILL);
    m_hq.waitForFinished(5000);
}

bool TstE2eChain::publishAs(const QString &venue, const QString &topic, const QByteArray &payload,
                            bool retained)
{
    QStringList args {"-h",       m_hqAddr,
                      "-p",       "8883",
                      "--cafile", brokerDir() + "/tls/ca.crt",
                      "-u",       venue,
                      "-P",       m_passwords.value(venue),
                      "-q",       "1",
                      "-t",       topic,
                      "-s"};
    if (retained)
        args << "-r";
    QProcess p;
    p.start("mosquitto_pub", args);
    p.write(payload);
    p.closeWriteChannel();
    if (p.waitForFinished(20000) && p.exitCode() == 0)
        return true;
    qWarning() << "mosquitto_pub as" << venue << "on" << topic << "failed:" << p.exitCode()
               << p.readAllStandardError();
    return false;
}

bool TstE2eChain::subscribeAs(QProcess &sub, const QString &venue, const QStringList &args)
{
    sub.start("stdbuf",
              QStringList {"-oL", "mosquitto_sub", "-d", "-h", m_hqAddr, "-p", "8883", "--cafile",
                           brokerDir() + "/tls/ca.crt", "-u", venue, "-P", m_passwords.value(venue)}
                  + args);
    if (!sub.waitForStarted(5000))
        return false;
    QByteArray seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        sub.waitForReadyRead(100);
        seen += sub.readAllStandardOutput();
        if (seen.contains("Subscribed")) {
            m_subOut = seen;
            return true;
        }
    }
    return false;
}

void TstE2eChain::calls(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        m_sim.control(QStringLiteral("service all call%1").arg(++m_callSeq));
    // Read what the simulator printed meanwhile; the calls are on their way.
    m_sim.idle(200);
}

qint64 TstE2eChain::historyMax(const QString &venue)
{
    QSqlQuery q(venue == QLatin1String("v2") ? m_history2 : m_history);
    return q.exec("SELECT max(id) FROM events") && q.next() ? q.value(0).toLongLong() : -1;
}

qint64 TstE2eChain::historyCount(qint64 upTo, const QString &venue)
{
    QSqlQuery q(venue == QLatin1String("v2") ? m_history2 : m_history);
    q.prepare("SELECT count(*) FROM events WHERE id <= ?");
    q.addBindValue(upTo);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

QString TstE2eChain::historyIdentity(const QString &venue)
{
    QSqlQuery q(venue == QLatin1String("v2") ? m_history2 : m_history);
    return q.exec("SELECT value FROM history_meta WHERE key = 'identity'") && q.next()
        ? q.value(0).toString()
        : QString();
}

qint64 TstE2eChain::storedCount(const QString &venue, qint64 upTo)
{
    // The events of the manager's history file as it is now.
    QSqlQuery q(m_pg);
    q.prepare("SELECT count(*) FROM events WHERE venue = ? AND history = ? AND id <= ?");
    q.addBindValue(venue);
    q.addBindValue(historyIdentity(venue));
    q.addBindValue(upTo);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

qint64 TstE2eChain::storedTotal(const QString &venue)
{
    QSqlQuery q(m_pg);
    q.prepare("SELECT count(*) FROM events WHERE venue = ?");
    q.addBindValue(venue);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

bool TstE2eChain::waitAllArrived(int timeoutMs, const QString &venue)
{
    const qint64 upTo = historyMax(venue);
    const qint64 want = historyCount(upTo, venue);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (storedCount(venue, upTo) == want)
            return true;
        m_sim.idle(100);
    }
    qWarning() << venue << "stored" << storedCount(venue, upTo) << "of" << want << "up to id"
               << upTo;
    if (m_hq.state() == QProcess::NotRunning)
        qWarning() << "korvella-hq ended:" << m_hq.exitStatus() << "exit code" << m_hq.exitCode();
    return false;
}

void TstE2eChain::callsAtThreeVenuesReachTheDatabase()
{
    // Every room comes online (recorded; a call counts only from a room the
    // desk knows); the first calls follow. The second venue's rooms are seen
    // at headquarters, through its own link.
    const auto roomsOnline = [this] {
        QSqlQuery h(m_history);
        return h.exec("SELECT count(DISTINCT account) FROM events WHERE kind = 'room_online'")
                && h.next()
            ? h.value(0).toInt()
            : -1;
    };
    const auto storedRoomsOnline = [this] {
        QSqlQuery q(m_pg);
        return q.exec("SELECT count(DISTINCT account) FROM events "
                      "WHERE venue = 'v2' AND kind = 'room_online'")
                && q.next()
            ? q.value(0).toInt()
            : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(roomsOnline(), v1Rooms, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(storedRoomsOnline(), v2Rooms, 20000);
    const qint64 before = historyMax();
    QElapsedTimer t;
    t.start();
    calls(1);
    m_sim2.control(QStringLiteral("service all call1"));
    const auto newCalls = [this, before] {
        QSqlQuery h(m_history);
        h.prepare("SELECT count(*) FROM events WHERE kind = 'call' AND id > ?");
        h.addBindValue(before);
        return h.exec() && h.next() ? h.value(0).toInt() : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(newCalls(), v1Rooms, 5000);
    QVERIFY(publishAs("v3", QStringLiteral("korvella/v3/events"), eventJson(1)));
    QVERIFY(waitAllArrived(5000));
    QTRY_COMPARE_WITH_TIMEOUT(storedKind("v2", "call", QString()), v2Rooms, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(storedTotal("v3"), 1, 5000);
    qInfo("calls at three venues stored %lld ms after they were made", qint64(t.elapsed()));
    QSqlQuery q(m_pg);
    QVERIFY(q.exec("SELECT count(*) FROM events WHERE venue = 'v1' AND kind = 'call' "
                   "AND ts > now() - interval '1 hour'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), v1Rooms);
    // The managers' state and online flags are there too.
    const auto onlineWithOpenRooms = [this](const QString &venue) {
        QSqlQuery s(m_pg);
        s.prepare("SELECT online, state->>'open' FROM venues WHERE venue = ?");
        s.addBindValue(venue);
        return s.exec() && s.next() && s.value(0).toBool() ? s.value(1).toInt() : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(onlineWithOpenRooms("v1"), v1Rooms, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(onlineWithOpenRooms("v2"), v2Rooms, 10000);
}

void TstE2eChain::brokerOutage()
{
    QVERIFY(waitAllArrived(10000));
    QVERIFY(waitAllArrived(10000, "v2"));
    QVERIFY(stopBroker());
    // 112 calls at v1 and 24 at v2 while the broker is away (each room well
    // within what the history keeps of one room a minute), headquarters
    // running throughout.
    const qint64 before = historyMax();
    const qint64 before2 = historyMax("v2");
    calls(7);
    for (int i = 0; i < 3; ++i)
        m_sim2.control(QStringLiteral("service all away%1").arg(i));
    QTRY_VERIFY_WITH_TIMEOUT(historyMax() >= before + 100, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(historyMax("v2") >= before2 + 20, 10000);
    m_sim.idle(3000);
    QVERIFY(startBroker());
    QVERIFY(waitAllArrived(30000));
    QVERIFY(waitAllArrived(30000, "v2"));
    // Every id once (the key forbids twice) and as many as the history has.
    QSqlQuery q(m_pg);
    QVERIFY(q.exec("SELECT count(*), count(DISTINCT (venue, id)) FROM events "
                   "WHERE venue IN ('v1', 'v2')"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), q.value(1).toLongLong());
}

void TstE2eChain::headquartersKilled()
{
    QVERIFY(waitAllArrived(10000));
    calls(5);
    // Killed while the calls come in, started again a little later.
    m_sim.idle(300);
    killHq();
    calls(2);
    m_sim.idle(1000);
    QVERIFY(startHq());
    QVERIFY(waitAllArrived(30000));
    QVERIFY(waitAllArrived(30000, "v2"));
}

void TstE2eChain::managerKilledResumesFromOutbox()
{
    QVERIFY(waitAllArrived(10000));
    // Events that only the history has when the manager dies: recorded
    // while the broker is away.
    QVERIFY(stopBroker());
    const qint64 before = historyMax();
    calls(2);
    QTRY_VERIFY_WITH_TIMEOUT(historyMax() >= before + 20, 10000);
    m_sim.idle(1000); // the history's writer commits within half a second
    const qint64 upTo = historyMax();
    m_program.kill();
    QVERIFY(startBroker());
    m_sim.idle(1000);
    QVERIFY(storedCount("v1", upTo) < historyCount(upTo));
    QVERIFY(m_program.start(m_work.path()));
    QVERIFY(waitAllArrived(30000));
}

void TstE2eChain::aclRefusesAnotherVenuesTopic()
{
    // v3's credentials: v4's events, v3's own replay topic and the
    // chain-wide messages are refused by the broker; v3's own events pass.
    const qint64 v4 = storedTotal("v4");
    QVERIFY(publishAs("v3", "korvella/v4/events", eventJson(2)));
    QProcess sub;
    QVERIFY(
        subscribeAs(sub, "v4", {"-t", "korvella/all/messages", "-t", "korvella/v4/replay", "-v"}));
    QVERIFY(publishAs("v3", "korvella/all/messages", R"({"text":"not from hq"})"));
    QVERIFY(publishAs("v3", "korvella/v4/replay", R"({"from":1})"));
    QVERIFY(publishAs("v3", "korvella/v3/events", eventJson(2)));
    QTRY_COMPARE_WITH_TIMEOUT(storedTotal("v3"), 2, 5000);
    m_sim.idle(500);
    QCOMPARE(storedTotal("v4"), v4);
    // A message that v4 may read goes through the same subscription.
    QVERIFY(sendChainMessage("all venues"));
    QTRY_VERIFY_WITH_TIMEOUT((m_subOut += sub.readAllStandardOutput()).contains("all venues"),
                             10000);
    sub.terminate();
    sub.waitForFinished();
    QCOMPARE(receivedLines(m_subOut),
             QByteArray(R"(korvella/all/messages {"text":"all venues"})"
                        "\n"));
}

void TstE2eChain::junkIsSkipped()
{
    const QString topic = "korvella/v3/events";
    const QList<QByteArray> junk {
        "not json",
        "[1,2]",
        R"({"id":"3"})",
        eventJson(0),
        eventJson(-5),
        QByteArray(R"({"id":3,"detail":")") + QByteArray(60000, 'x') + R"("})",
        eventJson(1), // backwards: stored already
        QByteArray(R"({"id":3,"ts":"2026-03-14T13:05:09","kind":"call"})"),
    };
    for (const QByteArray &j : junk)
        QVERIFY(publishAs("v3", topic, j));
    // A payload over the broker's limit is refused by the broker itself.
    publishAs("v3", topic, QByteArray(1 << 20, 'x'));
    QVERIFY(publishAs("v3", topic, eventJson(3)));
    QTRY_COMPARE_WITH_TIMEOUT(storedTotal("v3"), 3, 5000);
    QCOMPARE(m_hq.state(), QProcess::Running);
    QSqlQuery q(m_pg);
    QVERIFY(q.exec("SELECT max(length(detail)) FROM events WHERE venue = 'v3'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

bool TstE2eChain::sendChainMessage(const QString &text)
{
    return run(hqPath(),
               {"message", "--broker", brokerUrl(), "--ca-file", brokerDir() + "/tls/ca.crt",
                "--password-file", brokerDir() + "/hq.secret", text});
}

bool TstE2eChain::reachesEveryRoom(Simulator &sim, const QString &text, int rooms, int from)
{
    // The first copy the rooms take shows it in every one of them (copies
    // sent again are repeats, taken by none).
    const int got = sim.waitFor(
        [&](const QJsonObject &l) {
            return isCommand(l, 1) && l.value("content").toString().contains(text)
                && !l.value("repeat").toBool();
        },
        10000, from);
    if (got < 0) {
        for (const Simulator::Line &l : sim.lines())
            if (l.json.value("event").toString() == QLatin1String("command"))
                qWarning() << l.at << l.json;
        return false;
    }
    const QJsonArray applied = sim.lines().at(got).json.value("rooms").toArray();
    if (applied.size() != rooms) {
        qWarning() << "the message was shown in" << applied << "only";
        return false;
    }
    return true;
}

qint64 TstE2eChain::storedKind(const QString &venue, const QString &kind, const QString &detail)
{
    QSqlQuery q(m_pg);
    q.prepare(detail.isNull()
                  ? "SELECT count(*) FROM events WHERE venue = ? AND kind = ?"
                  : "SELECT count(*) FROM events WHERE venue = ? AND kind = ? AND detail = ?");
    q.addBindValue(venue);
    q.addBindValue(kind);
    if (!detail.isNull())
        q.addBindValue(detail);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

void TstE2eChain::chainMessageReachesRooms()
{
    // Two real venues with their rooms, and v4 played by a subscriber with
    // its credentials.
    QProcess sub;
    QVERIFY(subscribeAs(sub, "v4", {"-t", "korvella/all/messages"}));
    // A venue takes one message in 10 s: the test before sent one, and a
    // loaded machine may have handed it to v2's manager a moment late.
    m_sim.idle(12000);
    const qint64 recorded1 = storedKind("v1", "message_sent", "hq");
    const qint64 recorded2 = storedKind("v2", "message_sent", "hq");
    const int from1 = m_sim.lines().size();
    const int from2 = m_sim2.lines().size();
    QVERIFY(sendChainMessage("Last orders at two"));
    QVERIFY2(reachesEveryRoom(m_sim, "Last orders at two", v1Rooms, from1),
             "the chain-wide message did not reach every room of v1");
    QVERIFY2(reachesEveryRoom(m_sim2, "Last orders at two", v2Rooms, from2),
             "the chain-wide message did not reach every room of v2");
    QTRY_VERIFY_WITH_TIMEOUT((m_subOut += sub.readAllStandardOutput()).contains("Last orders"),
                             10000);
    QCOMPARE(receivedLines(m_subOut),
             QByteArray(R"({"text":"Last orders at two"})"
                        "\n"));
    sub.terminate();
    sub.waitForFinished();
    // Recorded at each venue, and from there at headquarters.
    QTRY_COMPARE_WITH_TIMEOUT(storedKind("v1", "message_sent", "hq"), recorded1 + 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(storedKind("v2", "message_sent", "hq"), recorded2 + 1, 10000);
}

qint64 TstE2eChain::behindSince(const QString &venue)
{
    // Seconds it has been behind, -1 when it is not.
    QSqlQuery q(m_pg);
    q.prepare("SELECT COALESCE(extract(epoch FROM now() - behind_since)::bigint, -1) "
              "FROM venues WHERE venue = ?");
    q.addBindValue(venue);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -2;
}

void TstE2eChain::venueBehindWhileCallsWait()
{
    // v4 has sent no event, and its state says a call has waited two
    // minutes: headquarters is missing its events, and says so.
    QVERIFY(publishAs("v4", "korvella/v4/online", "1", true));
    QVERIFY(publishAs("v4", "korvella/v4/state", R"({"waiting":1,"oldestWait":120})", true));
    QTRY_VERIFY_WITH_TIMEOUT(behindSince("v4") >= 115, 10000);
    QVERIFY(behindSince("v4") < 135);
    // A state without waiting calls is not behind.
    QVERIFY(publishAs("v4", "korvella/v4/state", R"({"waiting":0,"oldestWait":0})", true));
    QTRY_COMPARE_WITH_TIMEOUT(behindSince("v4"), -1, 10000);
    // Calls waiting a few seconds are not either; nor once their event came.
    QVERIFY(publishAs("v4", "korvella/v4/state", R"({"waiting":1,"oldestWait":120})", true));
    QTRY_VERIFY_WITH_TIMEOUT(behindSince("v4") >= 0, 10000);
    QVERIFY(publishAs("v4", "korvella/v4/events", eventJson(1)));
    QTRY_COMPARE_WITH_TIMEOUT(behindSince("v4"), -1, 10000);
    QSqlQuery q(m_pg);
    QVERIFY(q.exec("SELECT last_event_at > now() - interval '1 minute' FROM venues "
                   "WHERE venue = 'v4'"));
    QVERIFY(q.next() && q.value(0).toBool());
    // The busy venues are not behind.
    QCOMPARE(behindSince("v1"), -1);
    QCOMPARE(behindSince("v2"), -1);
}

bool TstE2eChain::startServe(QProcess &p, const QString &clientId)
{
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(hqPath(),
            {"serve", "--db", m_dbUrl, "--broker", brokerUrl(), "--ca-file",
             brokerDir() + "/tls/ca.crt", "--password-file", brokerDir() + "/hq.secret",
             "--client-id", clientId});
    return p.waitForStarted(5000) && !p.waitForFinished(1000);
}

qint64 TstE2eChain::reportedStored(const QByteArray &errors)
{
    qint64 stored = 0;
    for (const QByteArray &line : errors.split('\n'))
        if (line.startsWith("korvella-hq: stored "))
            stored = line.mid(20, line.indexOf(',') - 20).toLongLong();
    return stored;
}

void TstE2eChain::twoServeProcessesShareTheEvents()
{
    // Two serve processes on one database share the events (one shared
    // subscription); each event is stored once; one killed loses none.
    QVERIFY(waitAllArrived(10000));
    killHq();
    QProcess a, b;
    QByteArray errorsA, errorsB;
    const auto readErrors = [&] {
        errorsA += a.readAllStandardError();
        errorsB += b.readAllStandardError();
    };
    auto stopBoth = qScopeGuard([&] {
        for (QProcess *p : {&a, &b}) {
            p->kill();
            p->waitForFinished(5000);
        }
    });
    // a takes over headquarters' own session, b has one of its own.
    QVERIFY(startServe(a, "korvella-hq"));
    QVERIFY(startServe(b, "korvella-hq-b"));
    m_sim.idle(1000);
    for (int i = 0; i < 4; ++i) {
        calls(2);
        m_sim2.control(QStringLiteral("service all shared%1").arg(i));
        m_sim.idle(300);
    }
    QVERIFY(waitAllArrived(30000));
    QVERIFY(waitAllArrived(30000, "v2"));
    // Both stored some (each reports what it stored every 2 s).
    QElapsedTimer t;
    t.start();
    while ((reportedStored(errorsA) == 0 || reportedStored(errorsB) == 0) && t.elapsed() < 10000) {
        m_sim.idle(200);
        readErrors();
    }
    qInfo("stored by the two processes: %lld and %lld", reportedStored(errorsA),
          reportedStored(errorsB));
    QVERIFY2(reportedStored(errorsA) > 0 && reportedStored(errorsB) > 0,
             (errorsA + errorsB).constData());

    // One is killed while the calls come in: the other gets the rest, and
    // what the killed one had taken comes again by replay.
    calls(3);
    ::kill(pid_t(b.processId()), SIGKILL);
    b.waitForFinished(5000);
    calls(3);
    m_sim2.control(QStringLiteral("service all afterkill"));
    QVERIFY(waitAllArrived(40000));
    QVERIFY(waitAllArrived(40000, "v2"));
    readErrors();
    QCOMPARE(a.state(), QProcess::Running);
    // The broker keeps the killed one's session in the share, and with it
    // a part of what is published: started again, it gets them and stores
    // them; then its session goes (as when a serve process is retired) and
    // headquarters' own process takes over from a.
    QVERIFY(startServe(b, "korvella-hq-b"));
    m_sim.idle(2000);
    stopBoth.dismiss();
    for (QProcess *p : {&a, &b}) {
        p->terminate();
        QVERIFY(p->waitForFinished(10000));
    }
    QVERIFY(run("mosquitto_pub",
                {"-h", m_hqAddr, "-p", "8883", "--cafile", brokerDir() + "/tls/ca.crt", "-u", "hq",
                 "-P", QString::fromUtf8(fileText(brokerDir() + "/hq.secret")).trimmed(), "-i",
                 "korvella-hq-b", "-t", "korvella/retired/serve", "-n"}));
    QVERIFY(startHq());
    QVERIFY(waitAllArrived(20000));
}

void TstE2eChain::historyIdsStartingAgain()
{
    // The events of v1's history are all removed while it runs (as a
    // pruning that took everything would): the next ids start again at 1.
    // The venue says so and publishes them as a new history; headquarters
    // stores them all, beside the old history's.
    QVERIFY(waitAllArrived(10000));
    m_program.stop();
    m_program.setKeepErrors(true);
    QVERIFY(m_program.start(m_work.path()));
    QVERIFY(waitAllArrived(20000));
    const QString oldIdentity = historyIdentity();
    const qint64 oldStored = storedTotal("v1");
    QSqlDatabase rw = QSqlDatabase::addDatabase("QSQLITE", "history-rw");
    {
        rw.setDatabaseName(m_work.path() + "/config/history.db");
        rw.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
        QVERIFY(rw.open());
        QSqlQuery q(rw);
        QVERIFY2(q.exec("DELETE FROM events"), qPrintable(q.lastError().text()));
        rw.close();
    }
    rw = QSqlDatabase();
    QSqlDatabase::removeDatabase("history-rw");
    calls(2);
    QTRY_VERIFY_WITH_TIMEOUT(historyMax() >= 20, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(historyIdentity() != oldIdentity, 10000);
    QVERIFY(waitAllArrived(20000));
    QTRY_VERIFY_WITH_TIMEOUT(m_program.errors().contains("the history's event ids started again"),
                             5000);
    // The new history from 1, the old one untouched.
    QCOMPARE(storedCount("v1", 1), 1);
    QSqlQuery q(m_pg);
    q.prepare("SELECT count(*) FROM events WHERE venue = 'v1' AND history = ?");
    q.addBindValue(oldIdentity);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toLongLong(), oldStored);
    m_program.setKeepErrors(false);
}

void TstE2eChain::historyFileReplaced()
{
    // v1's history file is replaced by a new one while the manager is off:
    // a new identity, ids from 1 again. All of it reaches headquarters.
    QVERIFY(waitAllArrived(10000));
    const QString oldIdentity = historyIdentity();
    m_program.stop();
    m_history.close();
    const QString file = m_work.path() + "/config/history.db";
    for (const char *suffix : {"", "-wal", "-shm"})
        if (QFile::exists(file + suffix))
            QVERIFY(QFile::rename(file + suffix, file + ".old" + suffix));
    QVERIFY(m_program.start(m_work.path()));
    QVERIFY(openHistory(m_history, m_work.path()));
    QVERIFY(historyIdentity() != oldIdentity);
    calls(2);
    QTRY_VERIFY_WITH_TIMEOUT(historyMax() >= 2 * v1Rooms, 10000);
    QVERIFY(waitAllArrived(20000));
    QCOMPARE(storedCount("v1", 1), 1);
}

void TstE2eChain::fireAlarmFromHeadquarters()
{
    // Raised by headquarters at v1 alone (the last case: v1 stays in alarm
    // until staff end it at the desk): every room of v1 is told, v2's rooms
    // are not, and v1's history says where it came from.
    const int from1 = m_sim.lines().size();
    const int from2 = m_sim2.lines().size();
    QVERIFY(run(hqPath(),
                {"fire-alarm", "--venue", "v1", "--broker", brokerUrl(), "--ca-file",
                 brokerDir() + "/tls/ca.crt", "--password-file", brokerDir() + "/hq.secret"}));
    const auto fireAlarm = [](const QJsonObject &l) { return isCommand(l, 5); };
    QVERIFY2(m_sim.waitFor(fireAlarm, 10000, from1) >= 0, "v1's rooms were not told");
    QTRY_COMPARE_WITH_TIMEOUT(storedKind("v1", "fire_alarm_start", "hq"), 1, 10000);
    QCOMPARE(m_sim2.waitFor(fireAlarm, 1000, from2), -1);
    QCOMPARE(storedKind("v2", "fire_alarm_start", QString()), 0);
}

QTEST_GUILESS_MAIN(TstE2eChain)
#include "tst_e2e_chain.moc"
