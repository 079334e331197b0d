// The phone server over loopback inside the sandbox, with hooks standing in
// for the manager: what a browser without a token gets, pairing, the Origin
// check on actions, the size limits, the connections one address may hold,
// the ten seconds a connection without a token has, HTTPS, the states a
// slow phone keeps waiting, and the connections within the process's limit
// of open files.
#include "phoneserver.h"
#include "requestpolicy.h"
#include "testsupport.h"

#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <sys/resource.h>

namespace {

struct Answer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Reads one response (Content-Length bodies only, as the server sends).
Answer readAnswer(QTcpSocket &s, int timeoutMs = 5000)
{
    QByteArray bytes;
    QElapsedTimer t;
    t.start();
    Answer a;
    while (t.elapsed() < timeoutMs) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(200)) {
            if (s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == 0)
                break;
            continue;
        }
        bytes += s.readAll();
        const int end = bytes.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        a.head = bytes.left(end);
        const int length = [&] {
            for (const QByteArray &line : a.head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    return line.mid(15).trimmed().toInt();
            return 0;
        }();
        if (bytes.size() - end - 4 < length)
            continue;
        a.body = bytes.mid(end + 4, length);
        a.status = a.head.mid(9, 3).toInt();
        return a;
    }
    return a;
}

QByteArray request(const QByteArray &method, const QByteArray &target,
                   const QByteArray &extraHeaders = {}, const QByteArray &body = {})
{
    QByteArray r
        = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + "PORT" + "\r\n" + extraHeaders;
    if (!body.isEmpty() || method == "POST")
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// The whole text messages in bytes (server frames: unmasked, maybe
// fragmented); an unfinished one at the end is left out.
QList<QByteArray> messagesIn(const QByteArray &bytes)
{
    QList<QByteArray> messages;
    QByteArray message;
    int at = 0;
    while (bytes.size() - at >= 2) {
        const auto b0 = quint8(bytes[at]);
        quint64 length = quint8(bytes[at + 1]) & 0x7f;
        int head = 2;
        if (length >= 126) {
            const int n = length == 126 ? 2 : 8;
            if (bytes.size() - at < 2 + n)
                break;
            length = 0;
            for (int i = 0; i < n; ++i)
                length = (length << 8) | quint8(bytes[at + 2 + i]);
            head += n;
        }
        if (quint64(bytes.size() - at - head) < length)
            break;
        const int opcode = b0 & 0x0f;
        if (opcode == 0 || opcode == 1) {
            message += bytes.mid(at + head, int(length));
            if (b0 & 0x80) {
                messages.append(message);
                message.clear();
            }
        }
        at += head + int(length);
    }
    return messages;
}

} // namespace

class TestPhoneServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void withoutTokenNothingButPairing();
    void pairingAndActions();
    void sizeLimits_data();
    void sizeLimits();
    void connectionsPerAddress();
    void unauthenticatedConnectionsEnd();
    void https();
    void slowPhoneKeepsTheNewestCompleteState();
    // Last: it lowers the process's limit of open files for good.
    void connectionsStopShortOfTheFileLimit();

private:
    std::unique_ptr<QTcpSocket> connectTo(bool tls = false);
    Answer ask(QTcpSocket &s, QByteArray raw);
    bool newConnectionServedWithin(int ms);
    std::unique_ptr<PhoneServer> m_server;
    QMutex m_mutex;
    QList<QPair<QString, QByteArray>> m_actions;
};

void TestPhoneServer::init()
{
    PhoneServer::Hooks hooks;
    hooks.phoneOfToken = [](const QString &token) {
        return token == QLatin1String("good-token") ? QStringLiteral("小王") : QString();
    };
    hooks.redeem = [](const QString &code, QString *token) {
        if (code != QLatin1String("goodcode"))
            return QString();
        *token = QStringLiteral("good-token");
        return QStringLiteral("小王");
    };
    hooks.action = [this](const QString &phone, const QByteArray &message) {
        QMutexLocker lock(&m_mutex);
        m_actions.append({phone, message});
    };
    hooks.snapshot = [] { return QByteArray("{\"type\":\"state\",\"calls\":[]}"); };
    hooks.asset = [](const QByteArray &path, QByteArray *type) {
        *type = "text/plain";
        if (path == "/")
            return QByteArray("the page with room 808");
        return path == "/phone.js" ? QByteArray("script") : QByteArray();
    };
    m_server = std::make_unique<PhoneServer>(std::move(hooks));
    m_actions.clear();
}

void TestPhoneServer::cleanup()
{
    m_server.reset();
}

std::unique_ptr<QTcpSocket> TestPhoneServer::connectTo(bool tls)
{
    if (tls) {
        auto s = std::make_unique<QSslSocket>();
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        s->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->port());
        if (!s->waitForEncrypted(5000))
            return nullptr;
        return s;
    }
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, m_server->port());
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}

// Whether a new connection gets the script within ms, tried again while
// the server is refusing. (Not a QTRY: its final check would open one more
// connection while the server may still count the one just closed.)
bool TestPhoneServer::newConnectionServedWithin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        auto next = connectTo();
        if (next && ask(*next, request("GET", "/phone.js")).status == 200)
            return true;
        QTest::qWait(50);
    }
    return false;
}

Answer TestPhoneServer::ask(QTcpSocket &s, QByteArray raw)
{
    raw.replace("PORT", QByteArray::number(m_server->port()));
    s.write(raw);
    s.flush();
    return readAnswer(s);
}

void TestPhoneServer::withoutTokenNothingButPairing()
{
    KORVELLA_REQUIRE_SANDBOX();
    QString error;
    QVERIFY2(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, &error), qPrintable(error));
    auto s = connectTo();
    QVERIFY(s);
    Answer a = ask(*s, request("GET", "/"));
    QCOMPARE(a.status, 401);
    QVERIFY(!a.body.contains("808"));
    QVERIFY(a.body.contains("scan the pairing code"));
    QCOMPARE(ask(*s, request("GET", "/phone.js")).status, 200);
    QCOMPARE(
        ask(*s, request("GET", "/live", "Upgrade: websocket\r\nConnection: Upgrade\r\n")).status,
        401);
    QCOMPARE(ask(*s, request("POST", "/take", "Origin: http://127.0.0.1:PORT\r\n", "1")).status,
             401);
    QCOMPARE(ask(*s, request("GET", "/pair?code=wrong")).status, 403);
    QCOMPARE(ask(*s, request("GET", "/", "Cookie: korvella_phone=bad-token\r\n")).status, 401);
    QMutexLocker lock(&m_mutex);
    QVERIFY(m_actions.isEmpty());
}

void TestPhoneServer::pairingAndActions()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    auto s = connectTo();
    QVERIFY(s);
    const Answer paired = ask(*s, request("GET", "/pair?code=goodcode"));
    QCOMPARE(paired.status, 303);
    QVERIFY(paired.head.contains("\r\nLocation: /"));
    QVERIFY(paired.head.contains("Set-Cookie: korvella_phone=good-token; Path=/; HttpOnly; "
                                 "SameSite=Strict"));
    QVERIFY(!paired.head.contains("Secure"));
    const QByteArray cookie = "Cookie: korvella_phone=good-token\r\n";
    const Answer page = ask(*s, request("GET", "/", cookie));
    QCOMPARE(page.status, 200);
    QCOMPARE(page.body, QByteArray("the page with room 808"));
    QCOMPARE(ask(*s, request("POST", "/take", cookie, "{\"id\":\"7\"}")).status, 403);
    QCOMPARE(
        ask(*s, request("POST", "/take", cookie + "Origin: http://evil.example\r\n", "7")).status,
        403);
    QCOMPARE(ask(*s,
                 request("POST", "/done", cookie + "Origin: http://127.0.0.1:PORT\r\n",
                         "{\"id\":\"7\"}"))
                 .status,
             202);
    QMutexLocker lock(&m_mutex);
    QCOMPARE(m_actions.size(), 1);
    QCOMPARE(m_actions.first().first, QStringLiteral("小王"));
    QCOMPARE(m_actions.first().second, QByteArray("{\"op\":\"done\",\"id\":\"7\"}"));
}

void TestPhoneServer::sizeLimits_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    const QByteArray cookie
        = "Cookie: korvella_phone=good-token\r\nOrigin: http://127.0.0.1:PORT\r\n";
    QTest::newRow("headers within 8 KB")
        << request("GET", "/phone.js", "X-Pad: " + QByteArray(7000, 'a') + "\r\n") << 200;
    QTest::newRow("headers over 8 KB")
        << request("GET", "/phone.js", "X-Pad: " + QByteArray(9000, 'a') + "\r\n") << 431;
    QTest::newRow("body of 4 KB") << request("POST", "/take", cookie, QByteArray(4096, '1')) << 202;
    QTest::newRow("body over 4 KB")
        << request("POST", "/take", cookie, QByteArray(4097, '1')) << 413;
}

void TestPhoneServer::sizeLimits()
{
    KORVELLA_REQUIRE_SANDBOX();
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    auto s = connectTo();
    QVERIFY(s);
    QCOMPARE(ask(*s, raw).status, status);
}

void TestPhoneServer::connectionsPerAddress()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < phonepolicy::MaxConnectionsPerAddress; ++i) {
        open.push_back(connectTo());
        QVERIFY(open.back());
    }
    // One more is accepted by the system and closed by the server at once.
    auto extra = connectTo();
    QVERIFY(extra);
    QVERIFY(extra->state() == QAbstractSocket::UnconnectedState
            || extra->waitForDisconnected(3000));
    // Those already open still work; one closed makes room for another.
    QCOMPARE(ask(*open.front(), request("GET", "/phone.js")).status, 200);
    open.front()->disconnectFromHost();
    open.erase(open.begin());
    QVERIFY(newConnectionServedWithin(15000));
}

void TestPhoneServer::unauthenticatedConnectionsEnd()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    QElapsedTimer since;
    since.start();
    auto idle = connectTo(); // sends nothing at all
    auto anonymous = connectTo(); // fetches the script, then stays
    auto paired = connectTo(); // brings a valid token
    QVERIFY(idle && anonymous && paired);
    QCOMPARE(ask(*anonymous, request("GET", "/phone.js")).status, 200);
    QCOMPARE(ask(*paired, request("GET", "/", "Cookie: korvella_phone=good-token\r\n")).status,
             200);
    QSignalSpy idleGone(idle.get(), &QTcpSocket::disconnected);
    QSignalSpy anonymousGone(anonymous.get(), &QTcpSocket::disconnected);
    QVERIFY(idleGone.wait(phonepolicy::UnauthenticatedSeconds * 1000 + 3000));
    QTRY_COMPARE_WITH_TIMEOUT(anonymousGone.count(), 1, 2000);
    QVERIFY(since.elapsed() >= phonepolicy::UnauthenticatedSeconds * 1000 - 200);
    QCOMPARE(paired->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(ask(*paired, request("GET", "/phone.js")).status, 200);
}

void TestPhoneServer::https()
{
    KORVELLA_REQUIRE_SANDBOX();
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS in this Qt");
    testsupport::TempWorkDir dir;
    const QString cert = dir.path() + QStringLiteral("/cert.pem");
    const QString key = dir.path() + QStringLiteral("/key.pem");
    QString error;
    QVERIFY(!m_server->start(QStringLiteral("127.0.0.1"), 0, cert, key, &error));
    QVERIFY(error.contains(QStringLiteral("certificate")));
    const int made
        = QProcess::execute(QStringLiteral("openssl"),
                            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                             "/CN=127.0.0.1", "-keyout", key, "-out", cert});
    if (made != 0)
        QSKIP("the openssl command is missing");
    init(); // a server that was refused stays unstarted: a new one
    QVERIFY2(m_server->start(QStringLiteral("127.0.0.1"), 0, cert, key, &error), qPrintable(error));
    QVERIFY(m_server->https());
    auto s = connectTo(true);
    QVERIFY(s);
    const Answer paired = ask(*s, request("GET", "/pair?code=goodcode"));
    QCOMPARE(paired.status, 303);
    QVERIFY(paired.head.contains("; Secure"));
    // Plain HTTP on the HTTPS port gets nothing.
    auto plain = connectTo();
    QVERIFY(plain);
    QCOMPARE(ask(*plain, request("GET", "/phone.js")).status, 0);
}

void TestPhoneServer::slowPhoneKeepsTheNewestCompleteState()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    auto s = connectTo();
    QVERIFY(s);
    QByteArray open = request("GET", "/live",
                              "Cookie: korvella_phone=good-token\r\n"
                              "Origin: http://127.0.0.1:PORT\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n");
    s->write(open.replace("PORT", QByteArray::number(m_server->port())));
    QByteArray bytes;
    QTRY_VERIFY_WITH_TIMEOUT((s->waitForReadyRead(10), bytes += s->readAll(),
                              bytes.contains("\r\n\r\n") && bytes.contains("\"calls\"")),
                             5000);
    QVERIFY(bytes.startsWith("HTTP/1.1 101"));
    bytes.clear();

    // The phone reads nothing while a big state is on its way: the states
    // after it wait. A newer complete one replaces the older, one without
    // the unchanged parts (the rooms) only another such.
    const QByteArray big = "{\"type\":\"state\",\"rooms\":\"" + QByteArray(32 << 20, 'r') + "\"}";
    m_server->broadcast(big, true);
    m_server->broadcast("{\"type\":\"state\",\"rooms\":1}", true);
    m_server->broadcast("{\"type\":\"state\",\"rooms\":2}", true);
    m_server->broadcast("{\"type\":\"state\",\"calls\":1}", false);
    m_server->broadcast("{\"type\":\"state\",\"calls\":2}", false);
    // (The big one cannot finish before the phone reads: the others are
    // queued behind it by then.)

    QTRY_VERIFY_WITH_TIMEOUT((s->waitForReadyRead(10), bytes += s->readAll(),
                              bytes.endsWith("{\"type\":\"state\",\"calls\":2}")),
                             20000);
    QList<QByteArray> messages = messagesIn(bytes);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0).size(), big.size());
    QCOMPARE(messages.at(1), QByteArray("{\"type\":\"state\",\"rooms\":2}"));
    QCOMPARE(messages.at(2), QByteArray("{\"type\":\"state\",\"calls\":2}"));
}

void TestPhoneServer::connectionsStopShortOfTheFileLimit()
{
    KORVELLA_REQUIRE_SANDBOX();
    // A process that may open few files (soft and hard limit alike): the
    // server leaves the reserve to the rest of the program.
    constexpr int allowed = 20;
    const rlimit files {PhoneServer::ReservedFiles + allowed, PhoneServer::ReservedFiles + allowed};
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &files), 0);
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    QCOMPARE(m_server->connectionLimit(), allowed);
    rlimit now {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &now), 0);
    QCOMPARE(int(now.rlim_cur), PhoneServer::ReservedFiles + allowed);

    // From three addresses, within the share of each: those over the limit
    // are closed at once, the others stay.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 2 * allowed; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QVERIFY(s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i / 16)), 0));
        s->connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(s->waitForConnected(5000));
        clients.push_back(std::move(s));
    }
    const auto stillOpen = [&] {
        int n = 0;
        for (const auto &s : clients) {
            s->waitForReadyRead(1);
            n += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        }
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(stillOpen(), allowed, 5000);
    // One of them closed makes room for another.
    clients.front()->disconnectFromHost();
    clients.erase(clients.begin());
    QVERIFY(newConnectionServedWithin(10000));
}

QTEST_GUILESS_MAIN(TestPhoneServer)
#include "tst_phoneserver.moc"
