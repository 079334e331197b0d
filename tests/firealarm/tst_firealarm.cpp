/*
 * Tests the fire alarm link between a serial panel and the rooms, with CSerialPort opened on a
 * pseudo-terminal PanelLine. Opening a port stores its name in korvella.conf, and a new
 * CSerialPort reopens the stored one. The start and stop buttons write the configured codes to the
 * panel. Codes coming from the panel make the program send command datagrams of type 5 for start
 * and 6 for stop, which a socket listening like a set-top box in the sandbox catches through
 * takeCommands. All tests share one CMainApp and one configuration file, so order matters:
 * defaultsAreWrittenBack needs the empty file, and each test that opens a PanelLine ends by
 * choosing "None" again.
 */
#include "alarmcodes.h"
#include "clistmodelserialport.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "cserialport.h"
#include "panelline.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using testsupport::Sandbox;

namespace {

struct Command
{
    // The JSON type of the datagram, 0 when it has none that converts to a number.
    int type = 0;
    // The destination, which tells the broadcast copy from the command group copy.
    QHostAddress destination;
};

} // namespace

class TestFireAlarm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultsAreWrittenBack();
    void parseHexCode_data();
    void parseHexCode();
    void portList();
    void choosingNoneClosesAndStores();
    void missingPortFailsButIsStored();
    void restartReopensStoredPort();
    void panelCodes_data();
    void panelCodes();
    void configuredCodesAreLowerCased();
    void networkButtons();

private:
    QList<Command> takeCommands(int atLeast, int quietMs);

    // Stays null without the sandbox. The tests that read it first require the sandbox or check
    // Sandbox::available().
    std::unique_ptr<QUdpSocket> m_stb;
};

void TestFireAlarm::initTestCase()
{
    // Without the sandbox the test case still runs, so the tests that need no network are not
    // skipped.
    if (!Sandbox::available())
        return;
    // The STB host listens like a set-top box: port 18108, command group.
    m_stb = std::make_unique<QUdpSocket>();
    // Bound inside the set-top box namespace, on the command port and group, the socket receives
    // what a room would. The results of bind and join are not checked one by one; the bound state
    // below is.
    const bool entered = testsupport::inNamespace(Sandbox::stbNamespace(), [&] {
        m_stb->bind(QHostAddress::AnyIPv4, roomlink::stbCommandPort,
                    QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        m_stb->joinMulticastGroup(QHostAddress(QString::fromLatin1(roomlink::commandGroup())));
    });
    QVERIFY(entered);
    QCOMPARE(m_stb->state(), QAbstractSocket::BoundState);
}

// Waits for at least atLeast command datagrams (up to 5 s), then for
// quietMs more so that extra or unwanted ones would show.
QList<Command> TestFireAlarm::takeCommands(int atLeast, int quietMs)
{
    QList<Command> commands;
    auto drain = [&] {
        while (m_stb->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_stb->receiveDatagram();
            const QJsonObject object = QJsonDocument::fromJson(datagram.data()).object();
            commands.append(
                Command {object.value("type").toVariant().toInt(), datagram.destinationAddress()});
        }
    };
    // With atLeast 0 the first wait is skipped, so takeCommands(0, 0) only empties what is
    // pending. Tests call it this way to drop leftovers before a step.
    if (atLeast > 0) {
        testsupport::waitFor([&] {
            drain();
            return commands.size() >= atLeast;
        });
    }
    // The quiet phase always runs for quietMs. A third datagram arriving within 100 ms after the
    // expected two is therefore still returned and fails the count.
    QElapsedTimer quiet;
    quiet.start();
    testsupport::waitFor([&] {
        drain();
        return quiet.elapsed() >= quietMs;
    });
    return commands;
}

void TestFireAlarm::defaultsAreWrittenBack()
{
    // Runs first, on the empty configuration of this run.
    CSerialPort port;
    // A port built with nothing stored stays closed on "None".
    QCOMPARE(port.curPortName(), QStringLiteral("None"));
    QVERIFY(!port.isOpen());
    // A fresh CConfigFile reads what was written to the file, so each of the four defaults must be
    // present there with its value.
    CConfigFile written("korvella.conf", "korvellaConfig");
    QString value;
    for (auto [key, expected] :
         {std::pair {"baudRate", "9600"}, std::pair {"startFireAlarm", "ff"},
          std::pair {"stopFireAlarm", "cc"}, std::pair {"serialPort", "None"}}) {
        QVERIFY2(written.getString(key, value), key);
        QCOMPARE(value, QLatin1String(expected));
    }
}

// The rows show the parsing rules. Tokens are split on '_' and empty ones are skipped. Each token
// is read as hex, with an optional 0x and leading blanks, and reading stops at the first non-hex
// character. A token with no hex digits ("zz", bare "0x") gives 0. Only the low 8 bits are kept,
// so "1ff" and "-1" give 0xff and a 17-digit number gives 0x42.
void TestFireAlarm::parseHexCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ff") << "ff" << QByteArray("\xff", 1);
    QTest::newRow("upper case") << "CC" << QByteArray("\xcc", 1);
    QTest::newRow("three tokens") << "aa_55_01" << QByteArray("\xaa\x55\x01", 3);
    QTest::newRow("low 8 bits") << "1ff" << QByteArray("\xff", 1);
    QTest::newRow("empty tokens") << "__aa___55_" << QByteArray("\xaa\x55", 2);
    QTest::newRow("only separators") << "___" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("0x prefix") << "0xff_0X1f" << QByteArray("\xff\x1f", 2);
    QTest::newRow("bare 0x") << "0x" << QByteArray("\x00", 1);
    QTest::newRow("leading blanks") << " \t7f" << QByteArray("\x7f", 1);
    QTest::newRow("trailing junk") << "12zz_34" << QByteArray("\x12\x34", 2);
    QTest::newRow("nothing converts") << "zz_ab" << QByteArray("\x00\xab", 2);
    QTest::newRow("minus") << "-1" << QByteArray("\xff", 1);
    QTest::newRow("long number") << "123456789abcdef42" << QByteArray("\x42", 1);
}

void TestFireAlarm::parseHexCode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(firealarm::parseHexCode(text), bytes);
}

void TestFireAlarm::portList()
{
    CListModelSerialPort ports;
    QCOMPARE(ports.itemCount(), 1); // the system is asked when the list opens
    QSignalSpy counted(&ports, &CListModelSerialPort::itemCountChanged);
    QSignalSpy reset(&ports, &QAbstractItemModel::modelReset);
    // The first refresh signals once, and only when the system has ports besides "None".
    // modelReset fires exactly as often as itemCountChanged.
    ports.refresh();
    QCOMPARE(counted.count(), ports.itemCount() > 1 ? 1 : 0);
    QCOMPARE(reset.count(), counted.count());
    ports.refresh(); // the same ports: the views are left alone
    QCOMPARE(reset.count(), counted.count());
    QVERIFY(ports.itemCount() >= 1);
    QCOMPARE(ports.rowCount(), ports.itemCount());
    QCOMPARE(ports.property("itemCount").toInt(), ports.itemCount());
    // Row 0 is "None", under the portName role only, with no display text.
    QCOMPARE(ports.data(ports.index(0), Qt::UserRole).toString(), QStringLiteral("None"));
    QCOMPARE(ports.roleNames().value(Qt::UserRole), QByteArray("portName"));
    QVERIFY(!ports.data(ports.index(0), Qt::DisplayRole).isValid());
}

void TestFireAlarm::choosingNoneClosesAndStores()
{
    testsupport::PanelLine line;
    QVERIFY(line.ok());
    CSerialPort port;
    // Opening the line and then "None" make two name changes.
    QSignalSpy changed(&port, &CSerialPort::curPortNameChanged);
    QVERIFY(port.open(line.path()));
    QVERIFY(port.isOpen());
    QCOMPARE(port.curPortName(), line.path());

    QVERIFY(port.open("None"));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.curPortName(), QStringLiteral("None"));
    QCOMPARE(changed.count(), 2);
    CConfigFile written("korvella.conf", "korvellaConfig");
    QString stored;
    written.getString("serialPort", stored);
    QCOMPARE(stored, QStringLiteral("None"));
    // Closed: the buttons write nothing.
    port.startFireAlarm();
    // receive waits up to 300 ms for one byte; with the port closed, none may come.
    QCOMPARE(line.receive(1, 300), QByteArray());
}

void TestFireAlarm::missingPortFailsButIsStored()
{
    const QString missing = QStringLiteral("/dev/korvella-no-such-port");
    CSerialPort port;
    QSignalSpy changed(&port, &CSerialPort::curPortNameChanged);
    // The open fails, yet the name is set, signalled once and stored like any other.
    QVERIFY(!port.open(missing));
    QVERIFY(!port.isOpen());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(port.curPortName(), missing);
    CConfigFile written("korvella.conf", "korvellaConfig");
    QString stored;
    written.getString("serialPort", stored);
    QCOMPARE(stored, missing);
}

void TestFireAlarm::restartReopensStoredPort()
{
    testsupport::PanelLine line;
    QVERIFY(line.ok());
    {
        CSerialPort first;
        // The first port stores the line's path and is destroyed at the end of the block.
        QVERIFY(first.open(line.path()));
    }
    CSerialPort next;
    // Built while the path is stored, the next port opens it on construction.
    QCOMPARE(next.curPortName(), line.path());
    QVERIFY(next.isOpen());
    next.stopFireAlarm();
    // The default stop code "cc" reaches the panel as the byte 0xcc.
    QCOMPARE(line.receive(1), QByteArray("\xcc", 1));
    // Storing "None" again keeps later CSerialPort objects from starting on this test's line.
    next.open("None");
}

void TestFireAlarm::panelCodes_data()
{
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<int>("type"); // 0: nothing is sent
    // The default codes are "ff" and "cc". The panel's raw byte and the same code as lower-case
    // text both act; upper-case text does not. Only the start of a burst is judged, so a burst
    // beginning with 0xFF, or with "ff" followed by a zero byte, still starts the alarm.
    QTest::newRow("byte 0xFF") << QByteArray("\xff", 1) << 5;
    QTest::newRow("byte 0xCC") << QByteArray("\xcc", 1) << 6;
    QTest::newRow("text ff") << QByteArray("ff") << 5;
    QTest::newRow("text cc") << QByteArray("cc") << 6;
    QTest::newRow("text FF") << QByteArray("FF") << 0;
    QTest::newRow("first byte 0xFF") << QByteArray("\xff\x01\x02", 3) << 5;
    QTest::newRow("text ff, zero, junk") << QByteArray("ff\0xyz", 6) << 5;
    QTest::newRow("other byte") << QByteArray("\x0f", 1) << 0;
}

void TestFireAlarm::panelCodes()
{
    KORVELLA_REQUIRE_SANDBOX();
    QFETCH(QByteArray, burst);
    QFETCH(int, type);
    testsupport::PanelLine line;
    QVERIFY(line.ok());
    CSerialPort port;
    QVERIFY(port.open(line.path()));
    // Drops any leftover datagrams so only this burst's reaction is counted.
    takeCommands(0, 0);

    QVERIFY(line.send(burst));
    // For ignored bursts, waiting until the bytes are taken makes the 300 ms quiet window follow
    // the judgment instead of coming before the read.
    if (!type)
        QVERIFY(line.waitUntilTaken()); // read and judged
    const QList<Command> commands = takeCommands(type ? 2 : 0, type ? 100 : 300);
    if (!type) {
        QCOMPARE(commands.size(), 0);
        // The stop code that follows has its effect, and only it: the stop
        // command, once.
        QVERIFY(line.send("cc"));
        // Exactly two type 6 datagrams: the ignored burst left nothing that adds to or changes the
        // next code.
        const QList<Command> after = takeCommands(2, 100);
        QCOMPARE(after.size(), 2);
        for (const Command &c : after)
            QCOMPARE(c.type, 6);
    } else {
        // One datagram to all rooms: the broadcast copy and the group copy.
        QCOMPARE(commands.size(), 2);
        QList<QHostAddress> destinations;
        for (const Command &c : commands) {
            // Both copies carry the expected type; one goes to the broadcast address and one to
            // the command group.
            QCOMPARE(c.type, type);
            destinations << c.destination;
        }
        QVERIFY(destinations.contains(Sandbox::broadcast()));
        QVERIFY(destinations.contains(QHostAddress(QString::fromLatin1(roomlink::commandGroup()))));
    }
    // The reaction goes to the rooms only, never back to the panel.
    QCOMPARE(line.receive(1, 300), QByteArray());
    // Storing "None" again closes the port before the line goes away.
    port.open("None");
}

void TestFireAlarm::configuredCodesAreLowerCased()
{
    // The codes are stored in upper case, yet the outgoing bytes still parse as 0xaa 0x55 and
    // 0x0c.
    CMainApp::instance()->config().setString("startFireAlarm", "AA_55");
    CMainApp::instance()->config().setString("stopFireAlarm", "0C");
    testsupport::PanelLine line;
    QVERIFY(line.ok());
    CSerialPort port;
    QVERIFY(port.open(line.path()));

    port.startFireAlarm();
    QCOMPARE(line.receive(2), QByteArray("\xaa\x55", 2));
    port.stopFireAlarm();
    QCOMPARE(line.receive(1), QByteArray("\x0c", 1));

    if (Sandbox::available()) {
        // Traced: incoming bursts are compared with the stored code's lower-case text. So "AA_55"
        // and the raw bytes aa 55 do nothing, while the text "aa_55" starts the alarm. Likewise
        // the raw byte 0x0c does nothing and the text "0c" stops it.
        takeCommands(0, 0);
        for (const QByteArray &ignored : {QByteArray("AA_55"), QByteArray("\xaa\x55", 2)}) {
            QVERIFY(line.send(ignored));
            QVERIFY(line.waitUntilTaken()); // read and judged
            // Waiting until the burst is taken, before the 300 ms window, makes an empty result
            // mean the burst was judged and ignored.
            QCOMPARE(takeCommands(0, 300).size(), 0);
        }
        // Only the code as stored in lower case has an effect: one start.
        QVERIFY(line.send("aa_55"));
        QList<Command> commands = takeCommands(2, 100);
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands.first().type, 5);
        QCOMPARE(commands.last().type, 5);
        // "0c" written with its leading zero never matches the raw byte.
        QVERIFY(line.send(QByteArray("\x0c", 1)));
        QVERIFY(line.waitUntilTaken());
        QCOMPARE(takeCommands(0, 300).size(), 0);
        QVERIFY(line.send("0c"));
        commands = takeCommands(2, 100);
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands.first().type, 6);
        QCOMPARE(commands.last().type, 6);
    }
    // The stored codes keep the administrator's spelling.
    QString stored;
    CMainApp::instance()->config().getString("startFireAlarm", stored);
    QCOMPARE(stored, QStringLiteral("AA_55"));
    port.open("None");
}

void TestFireAlarm::networkButtons()
{
    KORVELLA_REQUIRE_SANDBOX();
    takeCommands(0, 0);
    // The network buttons send the same commands as the panel codes: two type 5 datagrams, then
    // two type 6.
    CMainApp::instance()->messager()->udpStartFireAlarm();
    QList<Command> commands = takeCommands(2, 100);
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0).type, 5);
    QCOMPARE(commands.at(1).type, 5);
    CMainApp::instance()->messager()->udpStopFireAlarm();
    commands = takeCommands(2, 100);
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0).type, 6);
}

int main(int argc, char **argv)
{
    // The work directory comes first, so CMainApp and its configuration start empty in a temporary
    // directory, as defaultsAreWrittenBack expects.
    testsupport::TempWorkDir workDir;
    // CMainApp sees only the program name, while qExec gets all arguments, so test options reach
    // QTest alone. appArgc lives as long as app.
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    TestFireAlarm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firealarm.moc"
