#include "cserialport.h"

#include "alarmcodes.h"
#include "backend.h"
#include "cconfigfile.h"
#include "cmessager.h"

namespace {

const QString noPort = QStringLiteral("None");
constexpr int defaultBaudRate = 9600;

} // namespace

CSerialPort::CSerialPort(QObject *parent) : QObject(parent)
{
    m_backend = Backend::instance();
    connect(&m_port, &QSerialPort::readyRead, this, &CSerialPort::onReadyRead);
    if (!m_backend)
        return;
    CConfigFile &config = m_backend->config();

    int rate = 0;
    if (!config.getInt("baudRate", rate) || rate < 1)
        config.setInt("baudRate", defaultBaudRate);

    QString code;
    config.getString("stopFireAlarm", code);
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
    if (!config.damaged())
        config.save();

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
    QString name;
    if (m_backend)
        m_backend->config().getString("serialPort", name, noPort);
    return name.isEmpty() ? noPort : name;
}

int CSerialPort::baudRate() const
{
    int rate = 0;
    if (!m_backend || !m_backend->config().getInt("baudRate", rate) || rate < 1)
        return defaultBaudRate;
    return rate;
}

bool CSerialPort::open(const QString &strPort)
{
    m_port.close();
    bool result = true;
    if (strPort != noPort) {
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
        m_backend->config().setString("serialPort", strPort);
        if (!m_starting || !m_backend->config().damaged())
            m_backend->config().save();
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
    const QByteArray bytes = m_port.readAll();
    if (!m_backend)
        return;
    switch (firealarm::judgeBurst(bytes, m_startCode, m_stopCode)) {
    case firealarm::Burst::Stop: m_backend->messager()->udpStopFireAlarm(); break;
    case firealarm::Burst::Start: m_backend->messager()->udpStartFireAlarm(); break;
    case firealarm::Burst::Other: break;
    }
}
