// The typed settings over the application's file: each accessor's key path,
// default and file form, and how hand-written values read.
#include "cconfigfile.h"
#include "settings.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

namespace {

using Read = std::function<QString(const Settings &)>;
using Write = std::function<void(Settings &)>;

// One table entry per settings key: read and write go through the typed accessors, while the other
// fields are compared with strings in the file or with what the accessors return.
struct Row
{
    const char *path; // key path in the root object
    Read read;
    QString readDefault; // read on a file without the key
    Write write;
    QString written; // the string the write leaves in the file
    QString hand; // a value typed into the file
    QString handRead; // how it reads
};

// Turns the numeric accessors' results into text, so every row's read can be compared as a
// QString.
QString num(int n)
{
    return QString::number(n);
}

// One stored message whose six fields each come back as a different string, so each msg/info1 row
// can find its own field in the file.
const Settings::StoredMessage message {3, 60, "10:00", "11:30", "你好", "1001,1002"};

// Rows where the hand value and its reading differ show the rules the accessors keep: a hand "0"
// for roomForgetMinutes reads as the default 30, "x" for autoSyncRoomState reads 0 rather than its
// default 1, an empty serialPort reads "None", a hand "0" for baudRate counts as absent, a
// guestAddress is trimmed, and guestRequests drops blank entries.
const Row rows[] = {
    {"korvella/language", [](const Settings &s) { return s.language(); }, "",
     [](Settings &s) { s.setLanguage("EN"); }, "EN", "ZH", "ZH"},
    {"autoSyncRoomState", [](const Settings &s) { return num(s.autoSyncRoomState()); }, "1",
     [](Settings &s) { s.setAutoSyncRoomState(0); }, "0", "x", "0"},
    {"enableSyncRoomState", [](const Settings &s) { return num(s.enableSyncRoomState()); }, "0",
     [](Settings &s) { s.setEnableSyncRoomState(1); }, "1", "1", "1"},
    {"copyrightPayment", [](const Settings &s) { return num(s.copyrightPayment()); }, "0",
     [](Settings &s) { s.setCopyrightPayment(1); }, "1", "-5", "-5"},
    {"roomForgetMinutes", [](const Settings &s) { return num(s.roomForgetMinutes()); }, "30",
     [](Settings &s) { s.setRoomForgetMinutes(45); }, "45", "0", "30"},
    {"atuoCloseRoom", [](const Settings &s) { return s.timedLocks(); }, "",
     [](Settings &s) { s.setTimedLocks("1001,2026-01-01 10:00:00"); }, "1001,2026-01-01 10:00:00",
     "7,x", "7,x"},
    {"serialPort", [](const Settings &s) { return s.serialPort(); }, "None",
     [](Settings &s) { s.setSerialPort("/dev/ttyS3"); }, "/dev/ttyS3", "", "None"},
    {"baudRate",
     [](const Settings &s) { return num(s.baudRate()) + (s.hasBaudRate() ? "" : " (default)"); },
     "9600 (default)", [](Settings &s) { s.setBaudRate(4800); }, "4800", "0", "9600 (default)"},
    {"startFireAlarm", [](const Settings &s) { return s.startFireAlarm(); }, "",
     [](Settings &s) { s.setStartFireAlarm("AA_55"); }, "AA_55", "ff", "ff"},
    {"stopFireAlarm", [](const Settings &s) { return s.stopFireAlarm(); }, "",
     [](Settings &s) { s.setStopFireAlarm("cc"); }, "cc", "0c", "0c"},
    {"loginPassword",
     [](const Settings &s) {
         // The password accessor fills an out value and returns whether the key was present, so
         // the factory value is marked when it is only a fallback.
         QString value;
         const bool present = s.loginPassword(value);
         return value + (present ? "" : " (factory)");
     },
     "90586217 (factory)", [](Settings &s) { s.setLoginPassword("pbkdf2-sha256$1$a$b"); },
     "pbkdf2-sha256$1$a$b", "open-1", "open-1"},
    {"fireAlarmRaisedAt",
     [](const Settings &s) { return s.fireAlarmRaisedAt().toString(Qt::ISODate); }, "",
     [](Settings &s) {
         // A local time at one hour east of UTC; the row expects the file to hold the same instant
         // in UTC, so 22:05:09+01:00 is written as 21:05:09Z, and a hand-written offset time reads
         // back the same way.
         s.setFireAlarmRaisedAt(
             QDateTime(QDate(2026, 3, 14), QTime(22, 5, 9), Qt::OffsetFromUTC, 3600));
     },
     "2026-03-14T21:05:09Z", "2026-03-14T22:05:09+01:00", "2026-03-14T21:05:09Z"},
    {"phonePort", [](const Settings &s) { return num(s.phonePort()); }, "8686",
     [](Settings &s) { s.setPhonePort(0); }, "0", "off", "0"},
    {"phoneEscalateSeconds", [](const Settings &s) { return num(s.phoneEscalateSeconds()); }, "60",
     [](Settings &s) { s.setPhoneEscalateSeconds(30); }, "30", "90", "90"},
    {"phoneCertFile", [](const Settings &s) { return s.phoneCertFile(); }, "",
     [](Settings &s) { s.setPhoneCertFile("/etc/korvella/phone.crt"); }, "/etc/korvella/phone.crt",
     "cert.pem", "cert.pem"},
    {"phoneKeyFile", [](const Settings &s) { return s.phoneKeyFile(); }, "",
     [](Settings &s) { s.setPhoneKeyFile("/etc/korvella/phone.key"); }, "/etc/korvella/phone.key",
     "key.pem", "key.pem"},
    {"guestPort", [](const Settings &s) { return num(s.guestPort()); }, "0",
     [](Settings &s) { s.setGuestPort(8687); }, "8687", "off", "0"},
    {"guestAddress", [](const Settings &s) { return s.guestAddress(); }, "",
     [](Settings &s) { s.setGuestAddress("192.168.50.1"); }, "192.168.50.1", " 10.1.2.3 ",
     "10.1.2.3"},
    {"guestRequests", [](const Settings &s) { return s.guestRequests().join('|'); },
     "加冰块|要纸巾|送果盘|调音/话筒|买单",
     [](Settings &s) {
         // Two requests go in as a list and come out in the file as one string joined with ';'.
         s.setGuestRequests({"加冰块", "Water"});
     },
     "加冰块;Water", "茶水; ;毛巾;", "茶水|毛巾"},
    {"msg/count", [](const Settings &s) { return num(int(s.storedMessageCount())); }, "0",
     [](Settings &s) { s.setStoredMessageCount(2); }, "2", "abc", "0"},
    {"msg/info1/count", [](const Settings &s) { return num(s.storedMessage(1).times); }, "0",
     [](Settings &s) { s.setStoredMessage(1, message); }, "3", "4", "4"},
    {"msg/info1/interval", [](const Settings &s) { return num(s.storedMessage(1).interval); }, "0",
     [](Settings &s) { s.setStoredMessage(1, message); }, "60", "90", "90"},
    {"msg/info1/beginTime", [](const Settings &s) { return s.storedMessage(1).beginTime; }, "",
     [](Settings &s) { s.setStoredMessage(1, message); }, "10:00", "08:00", "08:00"},
    {"msg/info1/endTime", [](const Settings &s) { return s.storedMessage(1).endTime; }, "",
     [](Settings &s) { s.setStoredMessage(1, message); }, "11:30", "09:00", "09:00"},
    {"msg/info1/msg", [](const Settings &s) { return s.storedMessage(1).msg; }, "",
     [](Settings &s) { s.setStoredMessage(1, message); }, "你好", "hi", "hi"},
    {"msg/info1/accounts", [](const Settings &s) { return s.storedMessage(1).accounts; }, "",
     [](Settings &s) { s.setStoredMessage(1, message); }, "1001,1002", "7", "7"},
};

// Reads the file the settings were saved to, relative to the current directory, and returns the
// object under the root key; a missing or unreadable file gives an empty object, so every later
// lookup is undefined.
QJsonObject rootObject()
{
    QFile file(QStringLiteral("config/korvella.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object().value("korvellaConfig").toObject();
}

// Walks every path part but the last as a nested object. For "msg/info1/count" it takes
// root["msg"]["info1"]["count"]; a missing level becomes an empty object, so the result is
// undefined rather than an error.
QJsonValue valueAt(QJsonObject object, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i + 1 < parts.size(); ++i)
        object = object.value(parts.at(i)).toObject();
    return object.value(parts.last());
}

// Builds the nesting from the innermost key outward: "msg/info1/count" with "4" gives
// {"msg":{"info1":{"count":"4"}}}.
QJsonObject objectWith(const QString &path, const QString &value)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    QJsonValue inner = value;
    for (int i = parts.size() - 1; i >= 0; --i)
        inner = QJsonObject {{parts.at(i), inner}};
    return inner.toObject();
}

} // namespace

class TstSettingsKeys : public QObject
{
    Q_OBJECT
private slots:
    // One data row per table entry, named by its key path, so a failure names the key.
    void everyKey_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(rows)); ++i)
            QTest::newRow(rows[i].path) << i;
    }

    // For each key: the default on an empty file, then a write and save, then the exact string in
    // the file, then a fresh read of a file written by hand.
    void everyKey()
    {
        QFETCH(int, row);
        const Row &r = rows[row];

        // Makes a temporary directory current, so the relative config path used by both the store
        // and rootObject() lands inside it.
        testsupport::TempWorkDir dir;
        {
            // The inner block ends this store and its settings before the file is inspected and
            // overwritten by hand, so only the second store below reads the hand-written file.
            CConfigFile store(Settings::fileName, Settings::rootKey);
            Settings settings(store);
            QCOMPARE(r.read(settings), r.readDefault);
            QVERIFY(!settings.save()); // reading writes nothing
            r.write(settings);
            QVERIFY(settings.save());
            // Only proves the write changed what is read; the exact form is checked in the file.
            QVERIFY(r.read(settings) != r.readDefault);
        }
        // The file form: a string at the key path inside the root object.
        const QJsonValue stored = valueAt(rootObject(), QString::fromLatin1(r.path));
        // Every key, numbers included, is held as a JSON string.
        QVERIFY(stored.isString());
        QCOMPARE(stored.toString(), r.written);

        // A value typed into the file by hand.
        dir.writeFile("config/korvella.conf",
                      QJsonDocument(QJsonObject {{"korvellaConfig",
                                                  objectWith(QString::fromLatin1(r.path), r.hand)}})
                          .toJson());
        // A new store over the rewritten file, so the value comes from the file and not from
        // anything cached by the first store.
        CConfigFile store(Settings::fileName, Settings::rootKey);
        QCOMPARE(r.read(Settings(store)), r.handRead);
    }

    // Stored messages are numbered from 0, and having one index set says nothing about the next:
    // index 1 stays absent after index 0 is written.
    void storedMessagesEndAtTheFirstMissingOne()
    {
        testsupport::TempWorkDir dir;
        CConfigFile store(Settings::fileName, Settings::rootKey);
        Settings settings(store);
        QVERIFY(!settings.hasStoredMessage(0));
        settings.setStoredMessage(0, message);
        QVERIFY(settings.hasStoredMessage(0));
        QVERIFY(!settings.hasStoredMessage(1));
        const Settings::StoredMessage back = settings.storedMessage(0);
        QCOMPARE(back.times, 3);
        QCOMPARE(back.accounts, QStringLiteral("1001,1002"));
    }
};

QTEST_GUILESS_MAIN(TstSettingsKeys)
#include "tst_settingskeys.moc"
