// korvella-stbsim itself, as the scenarios rely on it: commands are carried
// out once and the new state is reported at once; a reboot is a pause in
// the reports that ends with a start record; a room that is off carries
// nothing out; datagrams that are no command are still printed.
#include "e2esupport.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using namespace e2e;
using testsupport::Sandbox;

namespace {

// Builds a command datagram as the desk sends it: clientIP is the desk's sandbox address, and type
// and times go in as JSON strings, not numbers. The content is placed into the text as it stands,
// so the callers here pass only content that needs no JSON escaping.
QByteArray command(int type, const QString &content, int times)
{
    return QStringLiteral(R"({"clientIP":"%1","type":"%2","content":"%3","times":"%4"})")
        .arg(Sandbox::deskAddress().toString())
        .arg(type)
        .arg(content)
        .arg(times)
        .toUtf8();
}

// One datagram as received: the parsed object (empty when the bytes are no JSON object), the raw
// bytes for text matching, the sender, and the local time it was drained. reportsOf compares that
// time with a start time.
struct Heard
{
    QJsonObject json;
    QByteArray text;
    QHostAddress from;
    QDateTime at;
};

} // namespace

class TstStbSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commandsAreCarriedOutOnceAndReported();
    void rebootPausesTheReports();
    void otherDatagramsArePrinted();

private:
    // Sends a command as the front desk does: twice to the room.
    void sendTwice(const QByteArray &bytes);
    void listen(int ms);
    QVector<Heard> reportsOf(quint32 account, const QDateTime &since) const;

    // The simulator process. Its lines() only grow, so each test notes lines().size() first and
    // searches only the lines after it.
    Simulator m_sim;
    QUdpSocket m_reports;
    QUdpSocket m_logs;
    QUdpSocket m_sender;
    // Both lists keep everything heard since initTestCase and are never cleared, so tests pick
    // their part by receipt time or by a start index.
    QVector<Heard> m_heard;
    QVector<Heard> m_logRecords;
};

void TstStbSim::initTestCase()
{
    E2E_REQUIRE();
    // The listeners join their groups before the simulator starts, so its first reports are not
    // lost. With reports every 1000 ms and no jitter, listening 1500 ms hears each of the two
    // rooms at least once. The 2500 ms reboot length sets the windows used by
    // rebootPausesTheReports.
    QVERIFY(m_reports.bind(QHostAddress::AnyIPv4, 19262, QUdpSocket::ShareAddress));
    QVERIFY(m_reports.joinMulticastGroup(QHostAddress("224.0.0.8")));
    QVERIFY(m_logs.bind(QHostAddress::AnyIPv4, 14531, QUdpSocket::ShareAddress));
    QVERIFY(m_logs.joinMulticastGroup(QHostAddress("224.0.0.7")));
    QVERIFY(m_sim.start(
        {"--rooms", "2", "--report-ms", "1000", "--jitter", "0", "--reboot-ms", "2500"}));
    listen(1500);
    QVERIFY(!reportsOf(1001, QDateTime()).isEmpty());
    QVERIFY(!reportsOf(1002, QDateTime()).isEmpty());
}

void TstStbSim::sendTwice(const QByteArray &bytes)
{
    // Both copies go to the first room's address, which the tests expect to belong to account
    // 1001. The second copy is the one the simulator must mark as a repeat.
    const QHostAddress room = Sandbox::stbAddresses().first();
    m_sender.writeDatagram(bytes, room, 18108);
    m_sender.writeDatagram(bytes, room, 18108);
}

void TstStbSim::listen(int ms)
{
    // Drains both sockets over and over until ms have passed, so a call always takes about ms. The
    // extra 1000 ms on the timeout only bounds a stalled wait.
    QElapsedTimer timer;
    timer.start();
    testsupport::waitFor(
        [&] {
            for (QUdpSocket *s : {&m_reports, &m_logs}) {
                while (s->hasPendingDatagrams()) {
                    const QNetworkDatagram d = s->receiveDatagram();
                    const Heard h {QJsonDocument::fromJson(d.data()).object(), d.data(),
                                   d.senderAddress(), QDateTime::currentDateTime()};
                    (s == &m_reports ? m_heard : m_logRecords).append(h);
                }
            }
            return timer.elapsed() >= ms;
        },
        ms + 1000);
}

QVector<Heard> TstStbSim::reportsOf(quint32 account, const QDateTime &since) const
{
    QVector<Heard> result;
    for (const Heard &h : m_heard) {
        // Keeps the stbInfo reports of one account heard at or after since. The account is read as
        // a JSON double and cast. Callers pass QDateTime() to ask for all reports heard so far.
        if (h.json.value("query") == QLatin1String("stbInfo")
            && quint32(h.json.value("account").toDouble()) == account && h.at >= since)
            result.append(h);
    }
    return result;
}

void TstStbSim::commandsAreCarriedOutOnceAndReported()
{
    const int from = m_sim.lines().size();
    const QDateTime sent = QDateTime::currentDateTime();
    // Traced by the checks below: type 19 with times 75 must show as musicVolume 75, type 18 sets
    // roomName to its content, and type 17 sets discoOff.
    sendTwice(command(19, "", 75));
    sendTwice(command(18, "K歌101", 1));
    sendTwice(command(17, "", 1));
    listen(1800);
    for (int type : {19, 18, 17}) {
        // Each command was sent twice. The first line lists room 1001 and is no repeat; the second
        // is marked repeat and acts on no room. So every command is carried out once.
        const auto lines = m_sim.commands(type, 1001, from);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).json.value("rooms").toArray(), QJsonArray {1001});
        QVERIFY(!lines.at(0).json.value("repeat").toBool());
        QVERIFY(lines.at(1).json.value("repeat").toBool());
        QCOMPARE(lines.at(1).json.value("rooms").toArray(), QJsonArray {});
    }
    // The new state is in the next report, from the room's own address.
    const auto reports = reportsOf(1001, sent.addMSecs(200));
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().from, Sandbox::stbAddresses().first());
    QCOMPARE(reports.last().json.value("musicVolume").toInt(), 75);
    QCOMPARE(reports.last().json.value("roomName").toString(), QStringLiteral("K歌101"));
    const auto states = m_sim.states();
    QVERIFY(states.value(1001).value("discoOff").toBool());
    QVERIFY(!states.value(1002).value("discoOff").toBool());
    // The other room was not addressed and kept its volume.
    QCOMPARE(states.value(1002).value("musicVolume").toInt(),
             reportsOf(1002, QDateTime()).first().json.value("musicVolume").toInt());
}

void TstStbSim::rebootPausesTheReports()
{
    const int from = m_sim.lines().size();
    const QDateTime rebooted = QDateTime::currentDateTime();
    const int logsBefore = m_logRecords.size();
    // Timing: the reboot command, 600 ms, then a volume of 10 while the room is off, then 1600 ms
    // more. That is about 2200 ms in all, so still inside the 2500 ms reboot.
    sendTwice(command(11, "", 1));
    listen(600);
    // Off while it reboots: commands reach it but change nothing.
    sendTwice(command(19, "", 10));
    listen(1600);
    QCOMPARE(m_sim.commands(11, 1001, from).first().json.value("rooms").toArray(),
             QJsonArray {1001});
    for (const auto &line : m_sim.commands(19, 1001, from))
        QCOMPARE(line.json.value("rooms").toArray(), QJsonArray {});
    // From 300 ms after the reboot command, no report of room 1001 may come, while room 1002 keeps
    // reporting.
    QCOMPARE(reportsOf(1001, rebooted.addMSecs(300)).size(), 0);
    QVERIFY(!reportsOf(1002, rebooted.addMSecs(300)).isEmpty()); // the others go on

    // Another 2500 ms runs well past the reboot. The first report after it must not show volume
    // 10, because the command sent while the room was off was dropped.
    listen(2500);
    const auto after = reportsOf(1001, rebooted.addMSecs(2400));
    QVERIFY(!after.isEmpty());
    QVERIFY(after.first().json.value("musicVolume").toInt() != 10);
    // The start record, in the compact form the debug monitor looks for.
    bool started = false;
    // Only log records heard after the reboot command and sent from the room's address count. The
    // match is on the compact JSON text, with no space after the colon.
    for (int i = logsBefore; i < m_logRecords.size(); ++i) {
        if (m_logRecords.at(i).from == Sandbox::stbAddresses().first()
            && m_logRecords.at(i).text.contains("\"text\":\"ktv_device started."))
            started = true;
    }
    QVERIFY(started);
}

void TstStbSim::otherDatagramsArePrinted()
{
    const int from = m_sim.lines().size();
    // Each datagram is sent once here. The test treats a negative index from waitFor as no
    // matching line after from within 3000 ms.
    m_sender.writeDatagram("not json", Sandbox::stbAddresses().first(), 18108);
    m_sender.writeDatagram(command(99, "", 1), Sandbox::stbAddresses().first(), 18108);
    const int junk = m_sim.waitFor(
        [](const QJsonObject &l) { return l.value("raw") == QLatin1String("not json"); }, 3000,
        from);
    QVERIFY(junk >= 0);
    // A datagram that is not JSON is still printed, with its raw text and type 0.
    QCOMPARE(m_sim.lines().at(junk).json.value("type").toInt(), 0);
    const int unknown
        = m_sim.waitFor([](const QJsonObject &l) { return isCommand(l, 99, 1001); }, 3000, from);
    QVERIFY(unknown >= 0);
    // The unknown type 99 is printed as a command named unknown, addressed to no room.
    QCOMPARE(m_sim.lines().at(unknown).json.value("rooms").toArray(), QJsonArray {});
    QCOMPARE(m_sim.lines().at(unknown).json.value("name").toString(), QStringLiteral("unknown"));
}

QTEST_GUILESS_MAIN(TstStbSim)
#include "tst_stbsim.moc"
