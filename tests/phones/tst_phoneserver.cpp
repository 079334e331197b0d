// The phone server over loopback inside the sandbox, with hooks standing in
// for the manager: what a browser without a token gets, pairing, the Origin
// check on actions, the size limits, the connections one address may hold,
// the ten seconds a connection without a token has, HTTPS, the states a
// slow phone keeps waiting, HEAD, a handler that throws, the live-phone
// limit in a burst, the budget of actions, channels of tokens no longer
// paired, an answer to one channel, and the connections within the
// process's limit of open files and below select()'s ceiling.
#include "clock.h"
#include "pairingstore.h"
#include "phoneserver.h"
#include "requestpolicy.h"
#include "testsupport.h"
#include "wsclient.h"

#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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
    void headAnswersCarryNoBody_data();
    void headAnswersCarryNoBody();
    void anExceptionEndsOnlyItsConnection();
    void liveLimitHoldsInABurst();
    void aChannelOverItsBudgetIsClosedAndTold();
    void postedActionsHaveABudget();
    void channelsOfTokensNoLongerPairedAreClosed();
    void anAnswerReachesOnlyItsChannel();
    void connectionsKeepTheFilesBelowTheCeiling();
    // Last: it lowers the process's limit of open files for good.
    void connectionsStopShortOfTheFileLimit();

private:
    std::unique_ptr<QTcpSocket> connectTo(bool tls = false);
    Answer ask(QTcpSocket &s, QByteArray raw);
    bool newConnectionServedWithin(int ms);
    std::unique_ptr<PhoneServer> m_server;
    QMutex m_mutex;
    QList<QPair<QString, QByteArray>> m_actions;
    QList<PhoneServer::Hooks::Action> m_fullActions;
    // token -> phone (under m_mutex)
    QHash<QString, QString> m_tokens;
};

void TestPhoneServer::init()
{
    PhoneServer::Hooks hooks;
    m_tokens = {{QStringLiteral("good-token"), QStringLiteral("小王")}};
    hooks.phoneOfToken = [this](const QString &token) {
        if (token == QLatin1String("boom-token"))
            throw std::runtime_error("a fault in the server");
        if (token.startsWith(QLatin1String("phone-"))) // a phone of its own
            return token;
        QMutexLocker lock(&m_mutex);
        return m_tokens.value(token);
    };
    hooks.redeem = [](const QString &code, QString *token) {
        if (code != QLatin1String("goodcode"))
            return QString();
        *token = QStringLiteral("good-token");
        return QStringLiteral("小王");
    };
    hooks.action = [this](const PhoneServer::Hooks::Action &action) {
        QMutexLocker lock(&m_mutex);
        m_actions.append({action.phone, action.message});
        m_fullActions.append(action);
    };
    hooks.snapshot = [] { return QByteArray("{\"type\":\"state\",\"calls\":[]}"); };
    hooks.asset = [](const QByteArray &path, QByteArray *type) {
        *type = "text/plain";
        if (path == "/")
            return QByteArray("the page with room 808");
        return path == "/phone.js" ? QByteArray("script") : QByteArray();
    };
    m_server = std::make_unique<PhoneServer>(std::move(hooks), Clock::current());
    m_actions.clear();
    m_fullActions.clear();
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
    if (made == -2) // could not be started
        QSKIP("the openssl command is missing");
    QCOMPARE(made, 0); // any other failure is one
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

void TestPhoneServer::headAnswersCarryNoBody_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    const QByteArray cookie = "Cookie: korvella_phone=good-token\r\n";
    QTest::newRow("public file") << QByteArray("/phone.js") << QByteArray() << 200;
    QTest::newRow("page without a token") << QByteArray("/") << QByteArray() << 401;
    QTest::newRow("page") << QByteArray("/") << cookie << 200;
    QTest::newRow("unknown code") << QByteArray("/pair?code=wrong") << QByteArray() << 403;
    QTest::newRow("nothing there") << QByteArray("/calls") << cookie << 404;
    QTest::newRow("action by HEAD") << QByteArray("/take") << cookie << 405;
}

// HEAD gets the headers a GET would get and nothing after them: the next
// answer on the connection follows at once.
void TestPhoneServer::headAnswersCarryNoBody()
{
    KORVELLA_REQUIRE_SANDBOX();
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    auto s = connectTo();
    QVERIFY(s);
    QByteArray both = request("HEAD", target, headers) + request("GET", "/phone.js");
    s->write(both.replace("PORT", QByteArray::number(m_server->port())));
    QByteArray bytes;
    QTRY_VERIFY_WITH_TIMEOUT((s->waitForReadyRead(10), bytes += s->readAll(),
                              bytes.count("\r\n\r\n") >= 2 && bytes.endsWith("script")),
                             5000);
    const int end = bytes.indexOf("\r\n\r\n");
    QCOMPARE(bytes.mid(9, 3).toInt(), status);
    QVERIFY2(bytes.mid(end + 4).startsWith("HTTP/1.1 200"), bytes.constData());
    QVERIFY(!bytes.contains("808"));
}

// A handler that throws ends its own connection; the server serves on.
void TestPhoneServer::anExceptionEndsOnlyItsConnection()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    auto before = connectTo();
    QVERIFY(before);
    QCOMPARE(ask(*before, request("GET", "/phone.js")).status, 200);
    for (int i = 0; i < 3; ++i) {
        auto s = connectTo();
        QVERIFY(s);
        QCOMPARE(ask(*s, request("GET", "/", "Cookie: korvella_phone=boom-token\r\n")).status, 0);
    }
    QVERIFY(m_server->running());
    QCOMPARE(ask(*before, request("GET", "/phone.js")).status, 200);
    QVERIFY(newConnectionServedWithin(5000));
}

// Upgrades sent all at once: no more channels open than the limit, however
// many were in their handshake together.
void TestPhoneServer::liveLimitHoldsInABurst()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    const int tries = phonepolicy::MaxConnectedPhones + 3 * phonepolicy::MaxConnectionsPerAddress;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < tries; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QVERIFY(s->bind(
            QHostAddress(
                QStringLiteral("127.0.1.%1").arg(1 + i / phonepolicy::MaxConnectionsPerAddress)),
            0));
        s->connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(s->waitForConnected(5000));
        sockets.push_back(std::move(s));
    }
    // Every request goes out before any answer is read.
    // (Each phone its own: one phone's budget would stop it first.)
    for (size_t i = 0; i < sockets.size(); ++i) {
        sockets[i]->write(WsClient::upgradeRequest(QHostAddress::LocalHost, m_server->port(),
                                                   "phone-" + QByteArray::number(int(i))));
        sockets[i]->flush();
    }
    int open = 0, refused = 0;
    QElapsedTimer t;
    t.start();
    std::vector<QByteArray> heads(sockets.size());
    while (open + refused < tries && t.elapsed() < 10000) {
        for (size_t i = 0; i < sockets.size(); ++i) {
            if (heads[i].contains("\r\n\r\n"))
                continue;
            sockets[i]->waitForReadyRead(1);
            heads[i] += sockets[i]->readAll();
            if (heads[i].contains("\r\n\r\n")) {
                open += heads[i].startsWith("HTTP/1.1 101") ? 1 : 0;
                refused += heads[i].startsWith("HTTP/1.1 503") ? 1 : 0;
            }
        }
    }
    QCOMPARE(open, phonepolicy::MaxConnectedPhones);
    QCOMPARE(refused, tries - phonepolicy::MaxConnectedPhones);
    QTRY_COMPARE(m_server->liveChannels(), phonepolicy::MaxConnectedPhones);
    // One gone makes room for another.
    for (size_t i = 0; i < sockets.size(); ++i)
        if (heads[i].startsWith("HTTP/1.1 101")) {
            sockets[i]->abort();
            break;
        }
    QTRY_COMPARE(m_server->liveChannels(), phonepolicy::MaxConnectedPhones - 1);
    WsClient again;
    QCOMPARE(again.open(QHostAddress::LocalHost, m_server->port(), "phone-again",
                        QHostAddress(QStringLiteral("127.0.2.1"))),
             101);
}

// A phone flooding its channel: the burst goes through, then the channel
// is closed with the reason the page shows, and the phone cannot open it
// again at once; the server stays.
void TestPhoneServer::aChannelOverItsBudgetIsClosedAndTold()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    WsClient phone;
    QCOMPARE(phone.open(QHostAddress::LocalHost, m_server->port(), "good-token"), 101);
    QList<QByteArray> flood;
    for (int i = 0; i < 3 * phonepolicy::ActionBurst; ++i)
        flood.append("{\"op\":\"take\",\"id\":\"" + QByteArray::number(i) + "\"}");
    phone.sendMany(flood);
    const WsClient::Frame close = phone.closed(5000);
    QCOMPARE(close.opcode, 8);
    QCOMPARE(close.closeCode(), phonepolicy::CloseTooManyActions);
    QCOMPARE(close.closeReason(), QByteArray("too many actions"));
    {
        QMutexLocker lock(&m_mutex);
        // The burst less the opening, and what the rate gave back while
        // the flood was read.
        QVERIFY2(m_actions.size() >= phonepolicy::ActionBurst - 1
                     && m_actions.size() < phonepolicy::ActionBurst + 10,
                 QByteArray::number(m_actions.size()).constData());
    }
    // Opening the channel again does not refill the budget.
    WsClient again;
    QCOMPARE(again.open(QHostAddress::LocalHost, m_server->port(), "good-token"), 429);
    // Within the budget, a phone keeps its channel.
    WsClient calm;
    QCOMPARE(calm.open(QHostAddress::LocalHost, m_server->port(), "phone-calm"), 101);
    QVERIFY(!calm.nextText(2000).isEmpty()); // hello
    QVERIFY(!calm.nextText(2000).isEmpty()); // the state
    for (int i = 0; i < 5; ++i)
        calm.send("{\"op\":\"take\",\"id\":\"1\"}");
    m_server->broadcast("{\"type\":\"state\",\"after\":1}");
    QCOMPARE(calm.nextText(3000), QByteArray("{\"type\":\"state\",\"after\":1}"));
}

void TestPhoneServer::postedActionsHaveABudget()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    auto s = connectTo();
    QVERIFY(s);
    const QByteArray post
        = request("POST", "/take",
                  "Cookie: korvella_phone=good-token\r\nOrigin: http://127.0.0.1:PORT\r\n", "7");
    int accepted = 0, refused = 0;
    for (int i = 0; i < 2 * phonepolicy::ActionBurst; ++i) {
        const int status = ask(*s, post).status;
        accepted += status == 202 ? 1 : 0;
        refused += status == 429 ? 1 : 0;
    }
    QVERIFY2(accepted >= phonepolicy::ActionBurst && accepted < phonepolicy::ActionBurst + 20,
             QByteArray::number(accepted).constData());
    QCOMPARE(accepted + refused, 2 * phonepolicy::ActionBurst);
}

// The manager says which tokens are paired: channels opened with another
// are closed and told, the others stay.
void TestPhoneServer::channelsOfTokensNoLongerPairedAreClosed()
{
    KORVELLA_REQUIRE_SANDBOX();
    {
        QMutexLocker lock(&m_mutex);
        m_tokens.insert(QStringLiteral("new-token"), QStringLiteral("小王"));
        m_tokens.insert(QStringLiteral("amy-token"), QStringLiteral("Amy"));
    }
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    WsClient old, renewed, amy;
    QCOMPARE(old.open(QHostAddress::LocalHost, m_server->port(), "good-token"), 101);
    QCOMPARE(renewed.open(QHostAddress::LocalHost, m_server->port(), "new-token"), 101);
    QCOMPARE(amy.open(QHostAddress::LocalHost, m_server->port(), "amy-token"), 101);
    QTRY_COMPARE(m_server->liveChannels(), 3);
    QElapsedTimer t;
    t.start();
    m_server->keepOnly({PairingStore::hashOf(QStringLiteral("new-token")),
                        PairingStore::hashOf(QStringLiteral("amy-token"))});
    const WsClient::Frame close = old.closed(2000);
    QCOMPARE(close.opcode, 8);
    QCOMPARE(close.closeCode(), phonepolicy::CloseUnpaired);
    QVERIFY(t.elapsed() < 2000);
    m_server->broadcast("{\"type\":\"state\",\"after\":1}");
    for (WsClient *c : {&renewed, &amy})
        QVERIFY(c->textArrives("{\"type\":\"state\",\"after\":1}", 3000));
    // A token no longer paired opens nothing.
    {
        QMutexLocker lock(&m_mutex);
        m_tokens.remove(QStringLiteral("amy-token"));
    }
    WsClient late;
    QCOMPARE(late.open(QHostAddress::LocalHost, m_server->port(), "amy-token"), 401);
}

// What the server sends one channel (the answer to its action) reaches that
// channel alone.
void TestPhoneServer::anAnswerReachesOnlyItsChannel()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    WsClient a, b;
    QCOMPARE(a.open(QHostAddress::LocalHost, m_server->port(), "good-token"), 101);
    QCOMPARE(b.open(QHostAddress::LocalHost, m_server->port(), "good-token"), 101);
    for (WsClient *c : {&a, &b}) {
        QVERIFY(c->nextText(3000).contains("hello"));
        QVERIFY(c->nextText(3000).contains("calls"));
    }
    a.send("{\"op\":\"take\",\"id\":\"99\"}");
    const auto channelOfAction = [this] {
        QMutexLocker lock(&m_mutex);
        return m_fullActions.isEmpty() ? quint64(0) : m_fullActions.first().channel;
    };
    QTRY_VERIFY(channelOfAction() != 0);
    const quint64 channel = channelOfAction();
    m_server->sendTo(channel, "{\"type\":\"state\",\"answer\":1}");
    QCOMPARE(a.nextText(3000), QByteArray("{\"type\":\"state\",\"answer\":1}"));
    m_server->broadcast("{\"type\":\"state\",\"everyone\":1}");
    QCOMPARE(b.nextText(3000), QByteArray("{\"type\":\"state\",\"everyone\":1}"));
    QCOMPARE(a.nextText(3000), QByteArray("{\"type\":\"state\",\"everyone\":1}"));
}

// However high the process's limit of open files, the phones' connections
// leave the rest of the process files numbered below FileCeiling (where
// select() can watch them). The clients are another process, so only the
// server's files count here.
void TestPhoneServer::connectionsKeepTheFilesBelowTheCeiling()
{
    KORVELLA_REQUIRE_SANDBOX();
    rlimit files {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 4096)
        QSKIP("the hard limit of open files is below 4096");
    files.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &files), 0);
    QVERIFY(m_server->start(QStringLiteral("127.0.0.1"), 0, {}, {}, nullptr));
    const int limit = m_server->connectionLimit();
    QCOMPARE(limit, PhoneServer::FileCeiling - PhoneServer::ReservedFiles);

    // More clients than the ceiling, 16 from each address.
    const int clients = PhoneServer::FileCeiling + 100;
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString script = QStringLiteral(R"(
import resource, socket, sys
port, n = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, n + 64) if hard > 0 else n + 64, hard))
held = []
for i in range(n):
    s = socket.socket()
    s.bind(('127.0.3.%d' % (1 + i // 16), 0))
    s.connect(('127.0.0.1', port))
    held.append(s)
print('connected', flush=True)
while sys.stdin.readline().strip() == 'count':
    open_now = 0
    for s in held:
        try:
            open_now += 1 if s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) else 0
        except BlockingIOError:
            open_now += 1
        except OSError:
            pass
    print(open_now, flush=True)
)");
    flood.start(QStringLiteral("python3"),
                {QStringLiteral("-c"), script, QString::number(m_server->port()),
                 QString::number(clients)});
    QVERIFY(flood.waitForReadyRead(30000));
    QCOMPARE(flood.readLine().trimmed(), QByteArray("connected"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connections(), limit, 10000);
    // A file the process opens now is one select() can watch.
    const int fresh = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(fresh >= 0);
    ::close(fresh);
    QVERIFY2(fresh < PhoneServer::FileCeiling, QByteArray::number(fresh).constData());
    // The clients beyond the limit were closed: exactly the limit stayed.
    int stayed = -1;
    QElapsedTimer t;
    t.start();
    while (stayed != limit && t.elapsed() < 10000) {
        flood.write("count\n");
        while (!flood.canReadLine() && flood.waitForReadyRead(5000)) { }
        stayed = flood.readLine().trimmed().toInt();
    }
    QCOMPARE(stayed, limit);
    flood.write("end\n");
    QVERIFY(flood.waitForFinished(10000));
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
