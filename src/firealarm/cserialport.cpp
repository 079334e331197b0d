/*
 * Links the front desk to a fire-alarm panel over a serial port. The constructor fills in missing
 * settings (baud rate, start and stop codes) and opens the saved port. writeCode sends a code's
 * bytes, and onReadyRead turns each burst received into a fire-alarm start or stop datagram.
 * Without an app instance the constructor opens no port and received bursts are dropped.
 */
#include "cserialport.h"

#include "cmainapp.h"
#include "cmessager.h"

namespace {

// "None" means no port: opening it only closes the current one and saves "None" as the choice.
const QString noPort = QStringLiteral("None");
constexpr int defaultBaudRate = 9600;

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

} // namespace

CSerialPort::CSerialPort(QObject *parent) : QObject(parent)
{
    m_app = CMainApp::instance();
    connect(&m_port, &QSerialPort::readyRead, this, &CSerialPort::onReadyRead);
    if (!m_app)
        return;
    CConfigFile &config = m_app->config;

    int rate = 0;
    // A missing or non-positive baud rate is written back as 9600, so the setting is present for
    // the next read.
    if (!config.getInt("baudRate", rate) || rate < 1)
        config.setInt("baudRate", defaultBaudRate);

    QString code;
    config.getString("stopFireAlarm", code);
    // Empty codes default to "cc" to stop and "ff" to start, and are written back. Stored codes
    // are lowercased because bursts are compared with lower-case hex text.
    if (code.isEmpty()) {
        m_stopCode = QStringLiteral("cc");
        config.setString("stopFireAlarm", m_stopCode);
    } else {
        m_stopCode = code.toLower();
    }
    config.getString("startFireAlarm", code);
    if (code.isEmpty()) {
        m_startCode = QStringLiteral("ff");
        config.setString("startFireAlarm", m_startCode);
    } else {
        m_startCode = code.toLower();
    }
    config.save();

    // The port opens only after the codes are loaded, so the first bursts are judged against them.
    open(curPortName());
}

CSerialPort::~CSerialPort()
{
    m_port.close();
}

QString CSerialPort::curPortName() const
{
    QString name;
    // A stored empty name also reads as "None".
    if (m_app)
        m_app->config.getString("serialPort", name, noPort);
    return name.isEmpty() ? noPort : name;
}

int CSerialPort::baudRate() const
{
    int rate = 0;
    if (!m_app || !m_app->config.getInt("baudRate", rate) || rate < 1)
        return defaultBaudRate;
    return rate;
}

bool CSerialPort::open(const QString &strPort)
{
    // Closing first means a failed open leaves no port open. The name is saved and
    // curPortNameChanged emitted even on failure, so a failed port stays the choice.
    m_port.close();
    bool result = true;
    if (strPort != noPort) {
        m_port.setPortName(strPort);
        if (m_port.open(QIODevice::ReadWrite)) {
            // Line settings are applied after the port is open: the baud rate from the config, 8
            // data bits, one stop bit, no parity, no flow control.
            m_port.setBaudRate(baudRate(), QSerialPort::AllDirections);
            m_port.setDataBits(QSerialPort::Data8);
            m_port.setStopBits(QSerialPort::OneStop);
            m_port.setParity(QSerialPort::NoParity);
            m_port.setFlowControl(QSerialPort::NoFlowControl);
        } else {
            result = false;
        }
    }
    if (m_app) {
        m_app->config.setString("serialPort", strPort);
        m_app->config.save();
    }
    emit curPortNameChanged();
    return result;
}

void CSerialPort::close()
{
    m_port.close();
}

void CSerialPort::writeCode(const QString &code)
{
    // A closed port or an empty code writes nothing, and a code made only of underscores parses to
    // no bytes.
    if (!m_port.isOpen() || code.isEmpty())
        return;
    const QByteArray bytes = parseHexCode(code);
    if (!bytes.isEmpty())
        m_port.write(bytes);
}

void CSerialPort::startFireAlarm()
{
    writeCode(m_startCode);
}

void CSerialPort::stopFireAlarm()
{
    writeCode(m_stopCode);
}

QByteArray CSerialPort::parseHexCode(const QString &text)
{
    QByteArray bytes;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        if (text.at(i) == QLatin1Char('_')) {
            ++i;
            continue;
        }
        // One token, read the way scanf("%x") reads it.
        int j = i;
        while (j < n && isBlank(text.at(j)))
            ++j;
        bool negative = false;
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-'))) {
            negative = text.at(j) == QLatin1Char('-');
            ++j;
        }
        if (j + 1 < n && text.at(j) == QLatin1Char('0')
            && (text.at(j + 1) == QLatin1Char('x') || text.at(j + 1) == QLatin1Char('X')))
            j += 2; // "0x" alone reads as 0
        quint32 value = 0;
        while (j < n && isHexDigit(text.at(j))) {
            // Each token keeps only its low 8 bits: "ff" gives 0xFF, "100" gives 0x00 and "-1"
            // gives 0xFF.
            value = value * 16 + quint32(QString(text.at(j)).toUInt(nullptr, 16));
            ++j;
        }
        if (negative)
            value = 0u - value;
        bytes.append(char(value & 0xFF));
        while (i < n && text.at(i) != QLatin1Char('_'))
            ++i;
    }
    return bytes;
}

void CSerialPort::onReadyRead()
{
    // readAll takes whatever has arrived so far, so a code that arrives in two pieces is judged
    // piece by piece.
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return;
    // Judged burst by burst: the text up to the first zero byte, and the
    // first byte as lower-case hex without leading zeros (0x0c is "c").
    const QString text = QString::fromLatin1(bytes.constData(),
                                             int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    const QString first = QString::number(quint8(bytes.at(0)), 16);
    // The app is checked only after decoding; without it the burst is dropped.
    if (!m_app)
        return;
    // Stop is tested first, so a burst matching both codes stops the alarm; with the default codes
    // a lone 0xCC byte reads as "cc" and sends the stop command.
    if (text == m_stopCode || first == m_stopCode)
        m_app->messager()->sendStbDatagram(roomlink::CmdFireAlarmStop, QString(), 1, QString());
    else if (text == m_startCode || first == m_startCode)
        m_app->messager()->sendStbDatagram(roomlink::CmdFireAlarmStart, QString(), 1, QString());
}
