#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class CConfigFile;

// Every setting of the application's file (config/korvella.conf, root object
// "korvellaConfig"), each key named once here, with its type and default.
// The file form is the store's: strings, numbers as decimal strings, nested
// objects for the "/" of a key path. Setters change the store's cache only;
// save() writes the file (merged with other writers' changes).
class Settings
{
public:
    static constexpr const char *fileName = "korvella.conf";
    static constexpr const char *rootKey = "korvellaConfig";

    static constexpr int defaultBaudRate = 9600;
    static const QString noSerialPort; // "None"
    static const QString defaultStartCode; // "ff"
    static const QString defaultStopCode; // "cc"

    explicit Settings(CConfigFile &store) : m_store(&store) { }
    CConfigFile &store() const { return *m_store; }
    bool save() const;
    bool refresh() const;
    bool damaged() const;

    // ---- interface: language code ("" or "ZH" Chinese, "EN" English), "".
    QString language() const;
    void setLanguage(const QString &code);
    // ---- room board switches (0 or 1): automatic room-state sync 1, the
    // sync feature offered 0, copyright-fee display 0.
    int autoSyncRoomState() const;
    void setAutoSyncRoomState(int value);
    int enableSyncRoomState() const;
    void setEnableSyncRoomState(int value);
    int copyrightPayment() const;
    void setCopyrightPayment(int value);

    // ---- full room table: an unbound room silent for this many minutes
    // may give its place to a new room; 30 when missing or below 1.
    static constexpr int defaultRoomForgetMinutes = 30;
    int roomForgetMinutes() const;
    void setRoomForgetMinutes(int minutes);

    // ---- timed locks: "account,yyyy-MM-dd hh:mm:ss" joined by "^", "".
    QString timedLocks() const;
    void setTimedLocks(const QString &text);

    // ---- fire-alarm serial line
    // The last chosen port, noSerialPort when unset or empty.
    QString serialPort() const;
    void setSerialPort(const QString &name);
    // Whether a line speed of at least 1 is stored.
    bool hasBaudRate() const;
    // The stored line speed, defaultBaudRate when missing or below 1.
    int baudRate() const;
    void setBaudRate(int rate);
    // The stored codes as written (hex bytes joined by "_"), "" when missing.
    QString startFireAlarm() const;
    void setStartFireAlarm(const QString &code);
    QString stopFireAlarm() const;
    void setStopFireAlarm(const QString &code);

    // ---- a fire alarm in progress: when it was raised (UTC, ISO 8601,
    // "2026-03-14T21:05:09Z"); invalid (the key empty or missing) when none.
    QDateTime fireAlarmRaisedAt() const;
    void setFireAlarmRaisedAt(const QDateTime &at);
    // Where it was raised: "serial" (the panel on the serial line), "page"
    // (this desk) or "hq" (headquarters); "" when not stored.
    QString fireAlarmSource() const;
    void setFireAlarmSource(const QString &source);
    // What staff are to do, shown on the alarm layer and said with the
    // alarm: the venue's words, defaultFireAlarmInstructions when missing
    // or blank.
    static const QString defaultFireAlarmInstructions; // "引导客人从最近的安全出口撤离"
    QString fireAlarmInstructions() const;
    void setFireAlarmInstructions(const QString &text);

    // ---- floor staff's phones: the phone service's TCP port, 8686 (0
    // switches the service off; a value that is not a number reads as 0).
    static constexpr int defaultPhonePort = 8686;
    int phonePort() const;
    void setPhonePort(int port);
    // Seconds a call may wait untaken before every phone is alerted again,
    // 60.
    static constexpr int defaultPhoneEscalateSeconds = 60;
    int phoneEscalateSeconds() const;
    void setPhoneEscalateSeconds(int seconds);
    // The certificate and key (PEM files) for HTTPS, "" when missing (both
    // given: HTTPS).
    QString phoneCertFile() const;
    void setPhoneCertFile(const QString &path);
    QString phoneKeyFile() const;
    void setPhoneKeyFile(const QString &path);

    // ---- guests' phones: the guest listener's TCP port, 0 (off; a value
    // that is not a number reads as 0), the IPv4 address it listens on
    // ("": the phone service's), and the requests the guest page offers as
    // buttons, in the order shown (the stored text separates them by ";").
    int guestPort() const;
    void setGuestPort(int port);
    QString guestAddress() const;
    void setGuestAddress(const QString &address);
    static QString defaultGuestRequests(); // "加冰块;要纸巾;送果盘;调音/话筒;买单"
    QStringList guestRequests() const;
    void setGuestRequests(const QStringList &requests);

    // ---- log-in password: a digest (or a plain password typed into the
    // file). Without the key, out is the factory password and the result
    // false.
    bool loginPassword(QString &out) const;
    void setLoginPassword(const QString &value);
    static QString factoryPassword(); // "90586217"

    // ---- saved timed messages: "msg/count" and "msg/info<i>/..." fields.
    struct StoredMessage
    {
        int times = 0; // "count"
        int interval = 0; // "interval", seconds
        QString beginTime; // "beginTime"
        QString endTime; // "endTime"
        QString msg; // "msg"
        QString accounts; // "accounts"
    };
    // The stored count; 0 when missing.
    unsigned storedMessageCount() const;
    void setStoredMessageCount(int count);
    // Whether any field of message index is stored.
    bool hasStoredMessage(int index) const;
    // Missing fields read as 0 or "".
    StoredMessage storedMessage(int index) const;
    void setStoredMessage(int index, const StoredMessage &message);

private:
    CConfigFile *m_store;
};
