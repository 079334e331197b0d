// Both ends of the chain keep reconnecting after the broker connection ends
// in an error the MQTT library treats as final (here a reply that is not
// MQTT, as from a broker killed halfway): a fake broker answers the
// client's CONNECT with junk, then the real broker takes over its port and
// the client must connect to it after its back-off.
#include "cchainlink.h"
#include "chainsettings.h"
#include "clock.h"
#include "historystore.h"
#include "mqttclient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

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
};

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

QTEST_GUILESS_MAIN(TestMqttReconnect)
#include "tst_mqttreconnect.moc"
