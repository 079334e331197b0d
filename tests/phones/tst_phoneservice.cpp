// The phone service inside the program, over the sandbox's network: the
// real pairing store with korvella-phones beside it, the messenger's calls
// and fire alarm. A phone paired again or revoked loses its channel within
// 2 s and its old token acts no more; an action that cannot be done answers
// that phone alone; the state carries the fire alarm; the service stops
// when the program closes down.
#include "cmainapp.h"
#include "cmessager.h"
#include "cphoneservice.h"
#include "requestpolicy.h"
#include "testsupport.h"
#include "wsclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

namespace {

QString toolPath()
{
    return qEnvironmentVariable("KORVELLA_BINARY_DIR")
        + QStringLiteral("/tools/phones/korvella-phones");
}

// Runs korvella-phones in the program's directory: whether it succeeded,
// its standard output in out.
bool tool(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(toolPath(), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

} // namespace

class TestPhoneService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void replacedOrRevokedPhonesAreOut();
    void anActionThatCannotBeDoneAnswersOnlyThatPhone();
    void theStateCarriesTheFireAlarm();
    // Last: the program closes down.
    void closingDownStopsTheService();

private:
    // The token a browser gets for code.
    QByteArray redeem(const QString &code);
    QByteArray pair(const QString &name);
    int post(const QByteArray &token, const QByteArray &path, const QByteArray &body);
    quint64 addCall(quint32 account, const QString &room);
    CPhoneService *m_service = nullptr;
    QHostAddress m_host;
    quint16 m_port = 0;
};

void TestPhoneService::initTestCase()
{
    KORVELLA_REQUIRE_SANDBOX();
    QVERIFY2(QFile::exists(toolPath()), qPrintable(toolPath()));
    m_service = CMainApp::instance()->phones();
    QVERIFY2(m_service->running(), qPrintable(m_service->status()));
    m_host = QHostAddress(m_service->address());
    m_port = m_service->port();
}

QByteArray TestPhoneService::redeem(const QString &code)
{
    QTcpSocket s;
    s.connectToHost(m_host, m_port);
    if (!s.waitForConnected(5000))
        return QByteArray();
    s.write("GET /pair?code=" + code.toLatin1() + " HTTP/1.1\r\nHost: "
            + m_host.toString().toLatin1() + "\r\nConnection: close\r\n\r\n");
    QByteArray bytes;
    while (s.waitForReadyRead(5000))
        bytes += s.readAll();
    const QByteArray key = "korvella_phone=";
    const int at = bytes.indexOf(key);
    if (!bytes.startsWith("HTTP/1.1 303") || at < 0)
        return QByteArray();
    const int end = bytes.indexOf(';', at);
    return bytes.mid(at + key.size(), end - at - key.size());
}

QByteArray TestPhoneService::pair(const QString &name)
{
    return redeem(m_service->newPairing(name).value(QStringLiteral("code")).toString());
}

int TestPhoneService::post(const QByteArray &token, const QByteArray &path, const QByteArray &body)
{
    QTcpSocket s;
    s.connectToHost(m_host, m_port);
    if (!s.waitForConnected(5000))
        return 0;
    const QByteArray authority = m_host.toString().toLatin1() + ':' + QByteArray::number(m_port);
    s.write("POST " + path + " HTTP/1.1\r\nHost: " + authority + "\r\nOrigin: http://" + authority
            + "\r\nCookie: korvella_phone=" + token + "\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray bytes;
    while (s.waitForReadyRead(5000))
        bytes += s.readAll();
    return bytes.mid(9, 3).toInt();
}

// Adds a guest's call at the desk and waits for the phones' board to have
// it; its id.
quint64 TestPhoneService::addCall(quint32 account, const QString &room)
{
    CMainApp::instance()->messager()->addServiceCall(account, room, QStringLiteral("水"));
    quint64 id = 0;
    (void)QTest::qWaitFor(
        [&] {
            for (const BoardCall &c : m_service->board().calls())
                if (c.roomName == room && c.takenBy.isEmpty())
                    id = c.callId;
            return id != 0;
        },
        5000);
    return id;
}

void TestPhoneService::replacedOrRevokedPhonesAreOut()
{
    const QByteArray first = pair(QStringLiteral("小王"));
    QVERIFY(!first.isEmpty());
    WsClient old;
    QCOMPARE(old.open(m_host, m_port, first), 101);
    QVERIFY(old.nextText(3000).contains("hello"));

    // Paired again (the phone was lost, a new one took its name): the lost
    // one's channel closes within 2 s and its token is refused.
    QByteArray out;
    QVERIFY(tool({QStringLiteral("pair"), QStringLiteral("--name"), QStringLiteral("小王")}, &out));
    const QByteArray code = out.trimmed().split('\n').last();
    QVERIFY(!code.isEmpty());
    QElapsedTimer t;
    t.start();
    const QByteArray second = redeem(QString::fromLatin1(code));
    QVERIFY(!second.isEmpty());
    const WsClient::Frame closed = old.closed(2000);
    QCOMPARE(closed.opcode, 8);
    QCOMPARE(closed.closeCode(), phonepolicy::CloseUnpaired);
    QVERIFY(t.elapsed() < 2000);
    const quint64 call = addCall(1, QStringLiteral("808"));
    QVERIFY(call != 0);
    QCOMPARE(post(first, "/take", QByteArray::number(call)), 401);
    WsClient again;
    QCOMPARE(again.open(m_host, m_port, first), 401);

    // Revoked by korvella-phones (the file changed under the program): an
    // action sent before the program read the file again is checked against
    // the token, and the channel closes within 2 s.
    // The current phone watches the states meanwhile.
    WsClient current;
    QCOMPARE(current.open(m_host, m_port, second), 101);
    QVERIFY(current.nextText(3000).contains("hello"));
    const QByteArray amy = pair(QStringLiteral("Amy"));
    WsClient amyPhone;
    QCOMPARE(amyPhone.open(m_host, m_port, amy), 101);
    QVERIFY(amyPhone.nextText(3000).contains("hello"));
    QVERIFY(tool({QStringLiteral("revoke"), QStringLiteral("Amy")}));
    t.restart();
    amyPhone.send("{\"op\":\"take\",\"id\":\"" + QByteArray::number(call) + "\"}");
    const WsClient::Frame amyClosed = amyPhone.closed(2000);
    QCOMPARE(amyClosed.opcode, 8);
    QCOMPARE(amyClosed.closeCode(), phonepolicy::CloseUnpaired);
    QVERIFY(t.elapsed() < 2000);
    // The current phone's take goes through; no state ever said Amy had it.
    current.send("{\"op\":\"take\",\"id\":\"" + QByteArray::number(call) + "\"}");
    QByteArray state;
    bool amyTook = false;
    while (!(state = current.nextText(3000)).isEmpty() && !state.contains("\"takenBy\":\"小王\""))
        amyTook = amyTook || state.contains("\"takenBy\":\"Amy\"");
    QVERIFY(state.contains("\"takenBy\":\"小王\""));
    QVERIFY(!amyTook);
    QCOMPARE(m_service->board().find(call)->takenBy, QStringLiteral("小王"));

    // Revoked by the tool: its channel closes within 2 s.
    QVERIFY(tool({QStringLiteral("revoke"), QStringLiteral("小王")}));
    t.restart();
    const WsClient::Frame currentClosed = current.closed(2000);
    QCOMPARE(currentClosed.opcode, 8);
    QCOMPARE(currentClosed.closeCode(), phonepolicy::CloseUnpaired);
    QVERIFY(t.elapsed() < 2000);
    QTRY_COMPARE(m_service->board().find(call)->takenBy, QString()); // free again
    CMainApp::instance()->messager()->setCallRead(call);
}

void TestPhoneService::anActionThatCannotBeDoneAnswersOnlyThatPhone()
{
    const QByteArray a = pair(QStringLiteral("A1")), b = pair(QStringLiteral("B1"));
    WsClient busy, other;
    QCOMPARE(busy.open(m_host, m_port, a), 101);
    QCOMPARE(other.open(m_host, m_port, b), 101);
    for (WsClient *c : {&busy, &other}) {
        QVERIFY(c->nextText(3000).contains("hello"));
        QVERIFY(c->nextText(3000).contains("\"calls\""));
    }
    // Calls that are gone, within the phone's budget, in three rounds: the
    // phone gets the state again each time.
    for (int round = 0; round < 3; ++round) {
        QList<QByteArray> gone;
        for (int i = 0; i < 10; ++i)
            gone.append("{\"op\":\"take\",\"id\":\"" + QByteArray::number(900000 + i) + "\"}");
        busy.sendMany(gone);
        QVERIFY(busy.nextText(3000).contains("\"calls\""));
    }
    // The other phone hears nothing of it: the next state it gets is the
    // next change (at most one periodic state before it).
    QVERIFY(addCall(2, QStringLiteral("809")) != 0);
    int before = 0;
    QByteArray text;
    while (!(text = other.nextText(3000)).isEmpty() && !text.contains("809"))
        ++before;
    QVERIFY(text.contains("809"));
    QVERIFY2(before <= 1, QByteArray::number(before).constData());
}

void TestPhoneService::theStateCarriesTheFireAlarm()
{
    // Where the alarm came from and the venue's instructions: the
    // messenger's own properties when it has them, else set here.
    CMessager *messager = CMainApp::instance()->messager();
    const bool ownSource = messager->metaObject()->indexOfProperty("fireAlarmSource") >= 0;
    const bool ownInstructions
        = messager->metaObject()->indexOfProperty("fireAlarmInstructions") >= 0;
    if (!ownSource)
        messager->setProperty("fireAlarmSource", QStringLiteral("serial"));
    if (!ownInstructions)
        messager->setProperty("fireAlarmInstructions", QStringLiteral("走楼梯 <b>B</b>"));
    messager->udpStartFireAlarm(QStringLiteral("serial"));
    QJsonObject alarm;
    QTRY_VERIFY_WITH_TIMEOUT((alarm = QJsonDocument::fromJson(m_service->stateBody())
                                          .object()
                                          .value(QStringLiteral("alarm"))
                                          .toObject())
                                 .value(QStringLiteral("active"))
                                 .toBool(),
                             5000);
    QCOMPARE(alarm.value(QStringLiteral("fireAlarmSource")).toString(),
             messager->property("fireAlarmSource").toString());
    QCOMPARE(alarm.value(QStringLiteral("fireAlarmInstructions")).toString(),
             messager->property("fireAlarmInstructions").toString());
    if (!ownInstructions)
        QCOMPARE(alarm.value(QStringLiteral("fireAlarmInstructions")).toString(),
                 QStringLiteral("走楼梯 <b>B</b>"));
    QCOMPARE(alarm.value(QStringLiteral("raisedAt")).toString(),
             QString::number(messager->fireAlarmRaisedAt().toMSecsSinceEpoch()));
    QVERIFY(!alarm.value(QStringLiteral("time")).toString().isEmpty());
    messager->udpStopFireAlarm(QStringLiteral("serial"));
    QTRY_VERIFY_WITH_TIMEOUT(!QJsonDocument::fromJson(m_service->stateBody())
                                  .object()
                                  .value(QStringLiteral("alarm"))
                                  .toObject()
                                  .value(QStringLiteral("active"))
                                  .toBool(),
                             5000);
}

void TestPhoneService::closingDownStopsTheService()
{
    const QByteArray token = pair(QStringLiteral("C1"));
    WsClient phone;
    QCOMPARE(phone.open(m_host, m_port, token), 101);
    QVERIFY(phone.nextText(3000).contains("hello"));
    CMainApp::instance()->closeDown();
    QVERIFY(!m_service->running());
    // The open channel ends, and nobody is let in any more.
    QCOMPARE(phone.closed(3000).opcode, -1);
    QTRY_COMPARE(phone.socket->state(), QAbstractSocket::UnconnectedState);
    QTcpSocket late;
    late.connectToHost(m_host, m_port);
    QVERIFY(!late.waitForConnected(3000));
    QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
}

int main(int argc, char **argv)
{
    testsupport::TempWorkDir workDir;
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    TestPhoneService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_phoneservice.moc"
