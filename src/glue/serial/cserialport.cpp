/*
 * Drives one QSerialPort from the backend's settings. The constructor fills in a missing baud rate
 * and alarm codes, lowercases stored codes and reopens the stored port. open() stores the choice
 * and emits curPortNameChanged whether or not the port opened. Bytes read are judged against both
 * codes and passed to the messager as a serial start or stop, and the start and stop calls write
 * the parsed codes out.
 */
#include "cserialport.h"

#include "alarmcodes.h"
#include "backend.h"
#include "cconfigfile.h"
#include "cmessager.h"
#include "settings.h"

CSerialPort::CSerialPort(QObject *parent) : QObject(parent)
{
    m_backend = Backend::instance();
    connect(&m_port, &QSerialPort::readyRead, this, &CSerialPort::onReadyRead);
    // Without a backend the codes stay empty, so writeCode() never sends, and no port is opened
    // here.
    if (!m_backend)
        return;
    Settings settings(m_backend->config());

    if (!settings.hasBaudRate())
        settings.setBaudRate(Settings::defaultBaudRate);

    QString code = settings.stopFireAlarm();
    if (code.isEmpty()) {
        m_stopCode = Settings::defaultStopCode;
        settings.setStopFireAlarm(m_stopCode);
    } else {
        m_stopCode = code.toLower();
    }
    code = settings.startFireAlarm();
    if (code.isEmpty()) {
        m_startCode = Settings::defaultStartCode;
        settings.setStartFireAlarm(m_startCode);
    } else {
        m_startCode = code.toLower();
    }
    if (!settings.damaged())
        settings.save();

    m_starting = true;
    open(curPortName());
    m_starting = false;
}

CSerialPort::~CSerialPort()
{
    m_port.close();
}

QString CSerialPort::curPortName() const
{
    return m_backend ? Settings(m_backend->config()).serialPort() : Settings::noSerialPort;
}

int CSerialPort::baudRate() const
{
    return m_backend ? Settings(m_backend->config()).baudRate() : Settings::defaultBaudRate;
}

bool CSerialPort::open(const QString &strPort)
{
    // Closing first means a failed open leaves no port open, not even the one used before.
    m_port.close();
    bool result = true;
    if (strPort != Settings::noSerialPort) {
        m_port.setPortName(strPort);
        if (m_port.open(QIODevice::ReadWrite)) {
            m_port.setBaudRate(baudRate(), QSerialPort::AllDirections);
            m_port.setDataBits(QSerialPort::Data8);
            m_port.setStopBits(QSerialPort::OneStop);
            m_port.setParity(QSerialPort::NoParity);
            m_port.setFlowControl(QSerialPort::NoFlowControl);
        } else {
            result = false;
        }
    }
    if (m_backend) {
        Settings settings(m_backend->config());
        settings.setSerialPort(strPort);
        if (!m_starting || !settings.damaged())
            settings.save();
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
    // When parseHexCode yields no bytes, nothing is written.
    if (!m_port.isOpen() || code.isEmpty())
        return;
    const QByteArray bytes = firealarm::parseHexCode(code);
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

void CSerialPort::onReadyRead()
{
    // The buffer is drained even without a backend so unread bytes do not pile up; each readAll()
    // chunk is judged on its own.
    const QByteArray bytes = m_port.readAll();
    if (!m_backend)
        return;
    switch (firealarm::judgeBurst(bytes, m_startCode, m_stopCode)) {
    case firealarm::Burst::Stop:
        m_backend->messager()->udpStopFireAlarm(QStringLiteral("serial"));
        break;
    case firealarm::Burst::Start:
        m_backend->messager()->udpStartFireAlarm(QStringLiteral("serial"));
        break;
    case firealarm::Burst::Other: break;
    }
}
