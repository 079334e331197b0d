#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class Backend;

// The serial line to a fire-alarm panel. The panel's start code raises the
// fire alarm in every room and its stop code ends it; the staff's alarm
// buttons write the codes out to the panel. Settings ("serialPort",
// "baudRate", "startFireAlarm", "stopFireAlarm") live in the application's
// configuration file.
class CSerialPort : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString curPortName READ curPortName NOTIFY curPortNameChanged)
public:
    // Writes the missing defaults back to the configuration and reopens the
    // port chosen last time.
    explicit CSerialPort(QObject *parent = nullptr);
    ~CSerialPort() override;

    // The stored port choice, "None" when there is none.
    QString curPortName() const;
    bool isOpen() const { return m_port.isOpen(); }

    // Chooses a port ("None" for none) and opens it with the stored speed,
    // 8N1, no flow control. The choice is stored even when opening fails,
    // so it is tried again at the next start.
    Q_INVOKABLE bool open(const QString &strPort);
    Q_INVOKABLE void close();
    // Write the start / stop code to the open port.
    Q_INVOKABLE void startFireAlarm();
    Q_INVOKABLE void stopFireAlarm();

signals:
    void curPortNameChanged();

public slots:
    void onReadyRead();

private:
    int baudRate() const;
    void writeCode(const QString &code);

    Backend *m_backend = nullptr;
    QSerialPort m_port;
    QString m_stopCode;
    QString m_startCode;
    // In the constructor: its writes are saved only when the settings file
    // was readable, so a damaged file stays reported until staff change
    // something.
    bool m_starting = false;
};
