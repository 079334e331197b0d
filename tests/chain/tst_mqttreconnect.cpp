// Both ends of the chain keep reconnecting after the broker connection ends
// in an error the MQTT library treats as final (here a reply that is not
// MQTT, as from a broker killed halfway): a fake broker answers the
// client's CONNECT with junk, then the real broker takes over its port and
// the client must connect to it after its back-off. Both connect and
// reconnect with their sockets numbered above 1024 (the library's select()
// loop cannot); every attempt, the name lookup included, is made on the
// network thread; the back-off starts again only after a connection held
// 30 s.
#include "cchainlink.h"
#include "chainsettings.h"
#include "clock.h"
#include "historystore.h"
#include "mqttclient.h"
#include "mqttconnection.h"
#include "reconnectbackoff.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Answers every CONNECT with a packet of the reserved type 0, which the
// library refuses as a protocol error.
class JunkBroker : public QObject
{
    Q_OBJECT
public:
    bool listen(quint16 port)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    s->write(QByteArray("\x00\x00", 2));
                    ++answered;
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    void close()
    {
        m_server.close();
        for (QTcpSocket *s : findChildren<QTcpSocket *>())
            s->abort();
    }
    int answered = 0;

private:
    QTcpServer m_server;
};

// mosquitto on 127.0.0.1:port, anyone may connect.
class RealBroker
{
public:
    explicit RealBroker(const QString &dir) : m_dir(dir) { }
    ~RealBroker()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start(quint16 port)
    {
        const QString conf = m_dir + QStringLiteral("/mosquitto.conf");
        QFile f(conf);
        const QByteArray text = "listener " + QByteArray::number(port)
            + " 127.0.0.1\nallow_anonymous true\npersistence false\n";
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.flush())
            return false;
        f.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf});
        return m_process.waitForStarted(5000);
    }

private:
    QString m_dir;
    QProcess m_process;
};

} // namespace

class TestMqttReconnect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void reconnectsAfterFatalError_data();
    void reconnectsAfterFatalError();
    void socketsAbove1024_data();
    void socketsAbove1024();
    void attemptsOnTheNetworkThread();
    void backoffResetsAfterAHeldConnection_data();
    void backoffResetsAfterAHeldConnection();
};

namespace {

// The file numbers of the process's sockets.
QList<int> socketNumbers()
{
    QList<int> out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(name));
        if (::readlink(path.constData(), target, sizeof target - 1) > 0
            && QByteArray(target).startsWith("socket:"))
            out << name.toInt();
    }
    return out;
}

// Either client, as something that says whether it is connected.
struct Client
{
    std::unique_ptr<QObject> object;
    std::function<bool()> connected;
    QString error;
};

Client startClient(bool venue, quint16 port, const QString &dir)
{
    Client c;
    if (venue) {
        HistoryStore history;
        const QString path = dir + QStringLiteral("/history.db");
        if (!history.open(path)) {
            c.error = history.errorString();
            return c;
        }
        history.close();
        const ChainSettings settings = ChainSettings::parse(
            QStringLiteral("mqtt://127.0.0.1:%1").arg(port), QStringLiteral("v1"),
            QStringLiteral("v1"), QStringLiteral("secret"), QString());
        auto *link = new CChainLink(Clock::current());
        c.object.reset(link);
        if (!link->start(settings, path))
            c.error = link->errorString();
        c.connected = [link] { return link->isConnected(); };
    } else {
        BrokerOptions options;
        options.url = QUrl(QStringLiteral("mqtt://127.0.0.1:%1").arg(port));
        options.password = QStringLiteral("secret");
        auto *mqtt = new MqttClient;
        c.object.reset(mqtt);
        if (!mqtt->start(options, {QStringLiteral("korvella/+/online")}))
            c.error = mqtt->errorString();
        c.connected = [mqtt] { return mqtt->isConnected(); };
    }
    return c;
}

} // namespace

void TestMqttReconnect::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty()
        && QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                          {QStringLiteral("/usr/sbin")})
               .isEmpty())
        QFAIL("mosquitto is not installed (scripts/install-deps.sh)");
}

void TestMqttReconnect::reconnectsAfterFatalError_data()
{
    QTest::addColumn<bool>("venue");
    QTest::newRow("headquarters") << false;
    QTest::newRow("venue") << true;
}

void TestMqttReconnect::reconnectsAfterFatalError()
{
    QFETCH(bool, venue);
    const quint16 port = venue ? 18831 : 18830;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    JunkBroker junk;
    QVERIFY(junk.listen(port));

    // Either client, as something that says whether it is connected.
    std::unique_ptr<QObject> client;
    std::function<bool()> connected;
    if (venue) {
        HistoryStore history;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        QVERIFY2(history.open(path), qPrintable(history.errorString()));
        history.close();
        const ChainSettings settings = ChainSettings::parse(
            QStringLiteral("mqtt://127.0.0.1:%1").arg(port), QStringLiteral("v1"),
            QStringLiteral("v1"), QStringLiteral("secret"), QString());
        auto *link = new CChainLink(Clock::current());
        client.reset(link);
        QVERIFY2(link->start(settings, path), qPrintable(link->errorString()));
        connected = [link] { return link->isConnected(); };
    } else {
        BrokerOptions options;
        options.url = QUrl(QStringLiteral("mqtt://127.0.0.1:%1").arg(port));
        options.password = QStringLiteral("secret");
        auto *mqtt = new MqttClient;
        client.reset(mqtt);
        QVERIFY2(mqtt->start(options, {QStringLiteral("korvella/+/online")}),
                 qPrintable(mqtt->errorString()));
        connected = [mqtt] { return mqtt->isConnected(); };
    }

    // The junk ends the library's own network loop.
    QTRY_VERIFY_WITH_TIMEOUT(junk.answered > 0, 10000);
    junk.close();
    RealBroker broker(dir.path());
    QVERIFY(broker.start(port));
    // Back-off from 1 s, doubling while the real broker starts.
    QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
    client.reset();
}

void TestMqttReconnect::socketsAbove1024_data()
{
    QTest::addColumn<bool>("venue");
    QTest::newRow("headquarters") << false;
    QTest::newRow("venue") << true;
}

void TestMqttReconnect::socketsAbove1024()
{
    // A process with many files open (a flood of phones at the desk):
    // the client's sockets get numbers above 1024.
    QFETCH(bool, venue);
    const quint16 port = venue ? 18833 : 18832;
    rlimit limit {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    const rlimit saved = limit;
    limit.rlim_cur = qMin<rlim_t>(limit.rlim_max, 4096);
    QVERIFY2(limit.rlim_cur >= 1400, "the hard limit of open files is too low for the test");
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
    QList<int> dummies;
    while (dummies.isEmpty() || dummies.last() < 1100) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        dummies << fd;
    }
    const auto closeDummies = qScopeGuard([&] {
        for (int fd : qAsConst(dummies))
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    });

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RealBroker broker(dir.path());
    QVERIFY(broker.start(port));
    const QList<int> before = socketNumbers();
    Client client = startClient(venue, port, dir.path());
    QVERIFY2(client.error.isEmpty(), qPrintable(client.error));
    QTRY_VERIFY_WITH_TIMEOUT(client.connected(), 15000);
    QList<int> mine;
    for (int fd : socketNumbers())
        if (!before.contains(fd))
            mine << fd;
    QVERIFY2(!mine.isEmpty() && *std::min_element(mine.begin(), mine.end()) >= 1024,
             qPrintable(QStringLiteral("sockets %1").arg([&] {
                 QStringList t;
                 for (int fd : mine)
                     t << QString::number(fd);
                 return t.join(' ');
             }())));

    // The broker restarts: the client connects again.
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!client.connected(), 10000);
    QVERIFY(broker.start(port));
    QTRY_VERIFY_WITH_TIMEOUT(client.connected(), 15000);
    client.object.reset();
}

void TestMqttReconnect::attemptsOnTheNetworkThread()
{
    // The first attempt too: a broker's name that takes long to look up
    // never holds the thread that starts the connection.
    MqttConnection connection;
    MqttConnectionOptions o;
    o.logName = "tst_mqttreconnect";
    o.clientId = "attempts";
    o.host = "broker.invalid";
    o.port = 18834;
    o.tls = false;
    std::mutex lock;
    std::vector<std::thread::id> threads;
    MqttConnection::Handlers h;
    h.attempting = [&] {
        std::lock_guard<std::mutex> g(lock);
        threads.push_back(std::this_thread::get_id());
    };
    std::string error;
    QVERIFY2(connection.start(o, std::move(h), error), error.c_str());
    const auto attempts = [&] {
        std::lock_guard<std::mutex> g(lock);
        return threads;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!attempts().empty(), 10000);
    for (const std::thread::id &id : attempts())
        QVERIFY(id != std::this_thread::get_id());
    connection.stop();
}

void TestMqttReconnect::backoffResetsAfterAHeldConnection_data()
{
    // Each step: the time (ms) and what happens: 'c' connected, 'f' failed
    // (with the wait it must give).
    QTest::addColumn<QString>("steps");
    QTest::newRow("failures double up to the most") << "0f1 1000f2 3000f4 7000f8 15000f8 23000f8";
    QTest::newRow("a connection dropped at once keeps doubling")
        << "0f1 1000f2 3000c 3100f4 7000c 7050f8 15000c 15001f8";
    QTest::newRow("held 30 s: back to the least")
        << "0f1 1000f2 3000c 33000f1 34000f2 36000c 65999f4 70000c 100000f1";
}

void TestMqttReconnect::backoffResetsAfterAHeldConnection()
{
    QFETCH(QString, steps);
    ReconnectBackoff backoff(1, 8);
    for (const QString &step : steps.split(' ')) {
        const int at = step.indexOf(QRegularExpression(QStringLiteral("[cf]")));
        const qint64 ms = step.left(at).toLongLong();
        if (step[at] == QLatin1Char('c')) {
            backoff.connected(ms);
        } else {
            QCOMPARE(int(backoff.failed(ms)), step.mid(at + 1).toInt());
        }
    }
}

QTEST_GUILESS_MAIN(TestMqttReconnect)
#include "tst_mqttreconnect.moc"
