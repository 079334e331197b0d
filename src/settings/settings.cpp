/*
 * Maps each setting to a key path of the CConfigFile it points at. Values are read through the
 * store's getters with a default and written through its setters. Several getters repair what they
 * read: a number below 1 or an empty name falls back to its default, a date is parsed into UTC,
 * and text is trimmed or cut. Setters touch only the store's cache, while save() and refresh()
 * forward to the store, which merges with other writers of the file. Settings holds no values of
 * its own, so several instances over one store see the same data.
 */
#include "settings.h"

#include "cconfigfile.h"

namespace {

// The keys of the file, each in one place.
const char *const languageKey = "korvella/language";
const char *const autoSyncRoomStateKey = "autoSyncRoomState";
const char *const enableSyncRoomStateKey = "enableSyncRoomState";
const char *const copyrightPaymentKey = "copyrightPayment";
const char *const timedLocksKey = "atuoCloseRoom";
const char *const roomForgetMinutesKey = "roomForgetMinutes";
const char *const serialPortKey = "serialPort";
const char *const baudRateKey = "baudRate";
const char *const startFireAlarmKey = "startFireAlarm";
const char *const stopFireAlarmKey = "stopFireAlarm";
const char *const loginPasswordKey = "loginPassword";
const char *const fireAlarmRaisedAtKey = "fireAlarmRaisedAt";
const char *const fireAlarmSourceKey = "fireAlarmSource";
const char *const fireAlarmInstructionsKey = "fireAlarmInstructions";
// A path with "/": the file holds it as member count of a nested object msg, beside the info<i>
// objects that messageKey builds.
const char *const messageCountKey = "msg/count";
const char *const phonePortKey = "phonePort";
const char *const phoneEscalateSecondsKey = "phoneEscalateSeconds";
const char *const phoneCertFileKey = "phoneCertFile";
const char *const phoneKeyFileKey = "phoneKeyFile";
const char *const guestPortKey = "guestPort";
const char *const guestAddressKey = "guestAddress";
const char *const guestRequestsKey = "guestRequests";

// "msg/info<index>/<field>"
QByteArray messageKey(int index, const char *field)
{
    // messageKey(3, "interval") gives "msg/info3/interval". Callers pass constData() of the
    // result, and that temporary lives until the end of the call's full expression.
    return "msg/info" + QByteArray::number(index) + '/' + field;
}

// The six fields written by setStoredMessage. hasStoredMessage probes them in this order and stops
// at the first one found.
const char *const messageFields[]
    = {"count", "interval", "beginTime", "endTime", "msg", "accounts"};

} // namespace

const QString Settings::noSerialPort = QStringLiteral("None");
const QString Settings::defaultStartCode = QStringLiteral("ff");
const QString Settings::defaultStopCode = QStringLiteral("cc");

bool Settings::save() const
{
    // Returns whether a write was attempted, not whether it succeeded.
    return m_store->save();
}

bool Settings::refresh() const
{
    // True when values were read from disk again.
    return m_store->refresh();
}

bool Settings::damaged() const
{
    return m_store->damaged();
}

QString Settings::language() const
{
    QString value;
    m_store->getString(languageKey, value, QString());
    return value;
}

void Settings::setLanguage(const QString &code)
{
    m_store->setString(languageKey, code);
}

int Settings::autoSyncRoomState() const
{
    int value = 1;
    // A missing key reads as 1, which leaves automatic sync on.
    m_store->getInt(autoSyncRoomStateKey, value, 1);
    return value;
}

void Settings::setAutoSyncRoomState(int value)
{
    m_store->setInt(autoSyncRoomStateKey, value);
}

int Settings::enableSyncRoomState() const
{
    int value = 0;
    m_store->getInt(enableSyncRoomStateKey, value, 0);
    return value;
}

void Settings::setEnableSyncRoomState(int value)
{
    m_store->setInt(enableSyncRoomStateKey, value);
}

int Settings::copyrightPayment() const
{
    int value = 0;
    m_store->getInt(copyrightPaymentKey, value, 0);
    return value;
}

void Settings::setCopyrightPayment(int value)
{
    m_store->setInt(copyrightPaymentKey, value);
}

int Settings::roomForgetMinutes() const
{
    int value = defaultRoomForgetMinutes;
    m_store->getInt(roomForgetMinutesKey, value, defaultRoomForgetMinutes);
    // A stored 0 or -5 reads as defaultRoomForgetMinutes, 30, the same as a missing key.
    return value < 1 ? defaultRoomForgetMinutes : value;
}

void Settings::setRoomForgetMinutes(int minutes)
{
    m_store->setInt(roomForgetMinutesKey, minutes);
}

QString Settings::timedLocks() const
{
    QString value;
    m_store->getString(timedLocksKey, value, QString());
    return value;
}

void Settings::setTimedLocks(const QString &text)
{
    m_store->setString(timedLocksKey, text);
}

QString Settings::serialPort() const
{
    QString name;
    m_store->getString(serialPortKey, name, noSerialPort);
    // An empty stored name, as from setSerialPort(""), also reads as noSerialPort, so callers
    // compare against that one constant.
    return name.isEmpty() ? noSerialPort : name;
}

void Settings::setSerialPort(const QString &name)
{
    m_store->setString(serialPortKey, name);
}

bool Settings::hasBaudRate() const
{
    int rate = 0;
    // True only when getInt succeeds and the rate is at least 1. baudRate falls back to its
    // default in exactly the other cases.
    return m_store->getInt(baudRateKey, rate) && rate >= 1;
}

int Settings::baudRate() const
{
    int rate = 0;
    // A stored 0, or a key getInt cannot read, gives defaultBaudRate, 9600.
    if (!m_store->getInt(baudRateKey, rate) || rate < 1)
        return defaultBaudRate;
    return rate;
}

void Settings::setBaudRate(int rate)
{
    m_store->setInt(baudRateKey, rate);
}

QString Settings::startFireAlarm() const
{
    QString code;
    // No default here: a missing code reads as "", not defaultStartCode, and the caller picks the
    // fallback.
    m_store->getString(startFireAlarmKey, code);
    return code;
}

void Settings::setStartFireAlarm(const QString &code)
{
    m_store->setString(startFireAlarmKey, code);
}

QString Settings::stopFireAlarm() const
{
    QString code;
    m_store->getString(stopFireAlarmKey, code);
    return code;
}

void Settings::setStopFireAlarm(const QString &code)
{
    m_store->setString(stopFireAlarmKey, code);
}

QDateTime Settings::fireAlarmRaisedAt() const
{
    QString text;
    m_store->getString(fireAlarmRaisedAtKey, text);
    const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    // Empty or malformed text gives an invalid QDateTime. A valid one is turned to UTC, whatever
    // offset it was written with.
    return at.isValid() ? at.toUTC() : QDateTime();
}

void Settings::setFireAlarmRaisedAt(const QDateTime &at)
{
    // An invalid time stores "" instead of removing the key. The getter reads that back as
    // invalid.
    m_store->setString(fireAlarmRaisedAtKey,
                       at.isValid() ? at.toUTC().toString(Qt::ISODate) : QString());
}

QString Settings::fireAlarmSource() const
{
    QString text;
    m_store->getString(fireAlarmSourceKey, text);
    return text;
}

void Settings::setFireAlarmSource(const QString &source)
{
    m_store->setString(fireAlarmSourceKey, source);
}

const QString Settings::defaultFireAlarmInstructions
    = QStringLiteral("引导客人从最近的安全出口撤离");

QString Settings::fireAlarmInstructions() const
{
    QString text;
    m_store->getString(fireAlarmInstructionsKey, text);
    // shown large and said aloud: a few sentences at most
    text = text.trimmed().left(300);
    return text.isEmpty() ? defaultFireAlarmInstructions : text;
}

void Settings::setFireAlarmInstructions(const QString &text)
{
    m_store->setString(fireAlarmInstructionsKey, text);
}

int Settings::phonePort() const
{
    int value = defaultPhonePort;
    m_store->getInt(phonePortKey, value, defaultPhonePort);
    return value;
}

void Settings::setPhonePort(int port)
{
    m_store->setInt(phonePortKey, port);
}

int Settings::phoneEscalateSeconds() const
{
    int value = defaultPhoneEscalateSeconds;
    m_store->getInt(phoneEscalateSecondsKey, value, defaultPhoneEscalateSeconds);
    return value;
}

void Settings::setPhoneEscalateSeconds(int seconds)
{
    m_store->setInt(phoneEscalateSecondsKey, seconds);
}

QString Settings::phoneCertFile() const
{
    QString value;
    m_store->getString(phoneCertFileKey, value, QString());
    return value;
}

void Settings::setPhoneCertFile(const QString &path)
{
    m_store->setString(phoneCertFileKey, path);
}

QString Settings::phoneKeyFile() const
{
    QString value;
    m_store->getString(phoneKeyFileKey, value, QString());
    return value;
}

void Settings::setPhoneKeyFile(const QString &path)
{
    m_store->setString(phoneKeyFileKey, path);
}

int Settings::guestPort() const
{
    int value = 0;
    m_store->getInt(guestPortKey, value, 0);
    return value;
}

void Settings::setGuestPort(int port)
{
    m_store->setInt(guestPortKey, port);
}

QString Settings::guestAddress() const
{
    QString value;
    m_store->getString(guestAddressKey, value, QString());
    // Trimmed on read only; the setter stores the text as given.
    return value.trimmed();
}

void Settings::setGuestAddress(const QString &address)
{
    m_store->setString(guestAddressKey, address);
}

QString Settings::defaultGuestRequests()
{
    return QStringLiteral("加冰块;要纸巾;送果盘;调音/话筒;买单");
}

QStringList Settings::guestRequests() const
{
    QString value = defaultGuestRequests();
    m_store->getString(guestRequestsKey, value, defaultGuestRequests());
    QStringList out;
    // Split on ";", trim each part, and drop the empty ones. "a; ;b;" gives ["a", "b"], and a text
    // of only separators gives an empty list rather than the default.
    for (const QString &part : value.split(QLatin1Char(';'))) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

void Settings::setGuestRequests(const QStringList &requests)
{
    // The requests are joined back with ";". An entry that itself holds ";" comes back as two
    // buttons.
    m_store->setString(guestRequestsKey, requests.join(QLatin1Char(';')));
}

QString Settings::factoryPassword()
{
    return QStringLiteral("90586217");
}

bool Settings::loginPassword(QString &out) const
{
    // Returns the store's answer for whether the key is present. When it is absent, out holds the
    // factory password.
    return m_store->getString(loginPasswordKey, out, factoryPassword());
}

void Settings::setLoginPassword(const QString &value)
{
    m_store->setString(loginPasswordKey, value);
}

unsigned Settings::storedMessageCount() const
{
    unsigned count = 0;
    // A missing key reads as 0.
    m_store->getUInt(messageCountKey, count, 0);
    return count;
}

void Settings::setStoredMessageCount(int count)
{
    m_store->setInt(messageCountKey, count);
}

bool Settings::hasStoredMessage(int index) const
{
    QString probe;
    for (const char *field : messageFields) {
        // getString also finds the numeric fields count and interval, because the store keeps
        // numbers as decimal strings. Only the return value matters; probe is discarded.
        if (m_store->getString(messageKey(index, field).constData(), probe))
            return true;
    }
    return false;
}

Settings::StoredMessage Settings::storedMessage(int index) const
{
    StoredMessage m;
    // The message's "count" field fills times. Each missing field leaves its member at 0 or "".
    m_store->getInt(messageKey(index, "count").constData(), m.times, 0);
    m_store->getInt(messageKey(index, "interval").constData(), m.interval, 0);
    m_store->getString(messageKey(index, "beginTime").constData(), m.beginTime, QString());
    m_store->getString(messageKey(index, "endTime").constData(), m.endTime, QString());
    m_store->getString(messageKey(index, "msg").constData(), m.msg, QString());
    m_store->getString(messageKey(index, "accounts").constData(), m.accounts, QString());
    return m;
}

void Settings::setStoredMessage(int index, const StoredMessage &m)
{
    // Every field is written, so an empty string replaces an older value. Nothing reaches the file
    // until save().
    m_store->setInt(messageKey(index, "count").constData(), m.times);
    m_store->setInt(messageKey(index, "interval").constData(), m.interval);
    m_store->setString(messageKey(index, "beginTime").constData(), m.beginTime);
    m_store->setString(messageKey(index, "endTime").constData(), m.endTime);
    m_store->setString(messageKey(index, "msg").constData(), m.msg);
    m_store->setString(messageKey(index, "accounts").constData(), m.accounts);
}
