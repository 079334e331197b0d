#include "cmainapp.h"
#include "cmessager.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QString configPath()
{
    return QDir::currentPath() + QStringLiteral("/config/korvella.conf");
}

// The settings object of the file on disk (empty when there is no file).
QJsonObject fileSettings()
{
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object().value("korvellaConfig").toObject();
}

QString storedLanguage()
{
    const QJsonValue value = fileSettings().value("korvella").toObject().value("language");
    return value.isUndefined() ? QStringLiteral("<none>") : value.toString();
}

// A text of the messenger's translation context.
QString sendMessageTitle()
{
    return QCoreApplication::translate("CMessager", "发送消息");
}

} // namespace

// One application and one configuration file for the whole run: the
// functions run in order, each starting from the state the previous one left.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void firstStartWritesNothing();
    void switchWritesOnlyChanges();
    void chineseChosenWhileEmptyIsStored();
    void englishTranslatesAndIsStored();
    void unknownCodeKeepsLanguage();
    void nextStartUsesStoredLanguage();
    void followsOtherWriters();
};

void TestSettings::firstStartWritesNothing()
{
    CMessager messager;
    QCOMPARE(messager.language(), QString());
    QCOMPARE(messager.autoSyncRoomState(), 1);
    QCOMPARE(messager.enableSyncRoomState(), 0);
    QCOMPARE(messager.copyrightPayment(), 0);
    QCOMPARE(messager.softVersion(), QStringLiteral("V2.3.23"));
    QCOMPARE(messager.emptyString(), QString());
    QCOMPARE(messager.property("autoSyncRoomState").toInt(), 1);
    QCOMPARE(sendMessageTitle(), QStringLiteral("发送消息"));
    const QJsonObject settings = fileSettings();
    for (const char *key :
         {"korvella", "autoSyncRoomState", "enableSyncRoomState", "copyrightPayment"})
        QVERIFY2(!settings.contains(QLatin1String(key)), key);
}

void TestSettings::switchWritesOnlyChanges()
{
    CMessager messager;
    QSignalSpy autoSync(&messager, &CMessager::autoSyncRoomStateChanged);
    QSignalSpy enable(&messager, &CMessager::enableSyncRoomStateChanged);
    QSignalSpy copyright(&messager, &CMessager::copyrightPaymentChanged);

    messager.setAutoSyncRoomState(1);
    messager.setEnableSyncRoomState(0);
    messager.setCopyrightPayment(0);
    QCOMPARE(autoSync.count() + enable.count() + copyright.count(), 0);
    QVERIFY(!fileSettings().contains("autoSyncRoomState"));

    // Written the way the page does it, through the property.
    QVERIFY(messager.setProperty("autoSyncRoomState", 0));
    messager.setCopyrightPayment(1);
    QCOMPARE(autoSync.count(), 1);
    QCOMPARE(copyright.count(), 1);
    QCOMPARE(fileSettings().value("autoSyncRoomState").toString(), QStringLiteral("0"));
    QCOMPARE(fileSettings().value("copyrightPayment").toString(), QStringLiteral("1"));

    // The same value again: no signal, and the file is not written (a
    // removed file stays removed).
    QVERIFY(QFile::remove(configPath()));
    messager.setAutoSyncRoomState(0);
    messager.setCopyrightPayment(1);
    QCOMPARE(autoSync.count(), 1);
    QCOMPARE(copyright.count(), 1);
    QVERIFY(!QFile::exists(configPath()));

    // Read back at the next start.
    messager.setEnableSyncRoomState(1);
    CMessager next;
    QCOMPARE(next.autoSyncRoomState(), 0);
    QCOMPARE(next.enableSyncRoomState(), 1);
    QCOMPARE(next.copyrightPayment(), 1);
    next.setAutoSyncRoomState(1);
    next.setEnableSyncRoomState(0);
    next.setCopyrightPayment(0);
}

void TestSettings::chineseChosenWhileEmptyIsStored()
{
    CMessager messager;
    QCOMPARE(messager.language(), QString());
    QSignalSpy changed(&messager, &CMessager::languageChanged);
    messager.switchLanguage("ZH");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(messager.language(), QStringLiteral("ZH"));
    QCOMPARE(storedLanguage(), QStringLiteral("ZH"));
    QCOMPARE(sendMessageTitle(), QStringLiteral("发送消息"));
    messager.switchLanguage("ZH");
    QCOMPARE(changed.count(), 1);
}

void TestSettings::englishTranslatesAndIsStored()
{
    CMessager messager;
    QSignalSpy changed(&messager, &CMessager::languageChanged);
    messager.switchLanguage("EN");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(messager.language(), QStringLiteral("EN"));
    QCOMPARE(storedLanguage(), QStringLiteral("EN"));
    QCOMPARE(sendMessageTitle(), QStringLiteral("Send message"));
    QCOMPARE(QCoreApplication::translate("CListModelRoom", "已锁房"), QStringLiteral("Locked"));
}

void TestSettings::unknownCodeKeepsLanguage()
{
    CMessager messager; // comes up in English
    QCOMPARE(sendMessageTitle(), QStringLiteral("Send message"));
    QSignalSpy changed(&messager, &CMessager::languageChanged);
    QVERIFY(QFile::remove(configPath()));
    messager.switchLanguage("en");
    QCOMPARE(changed.count(), 0);
    QCOMPARE(messager.language(), QStringLiteral("EN"));
    QCOMPARE(sendMessageTitle(), QStringLiteral("发送消息"));
    QVERIFY(!QFile::exists(configPath()));
    // Back to English for the next start (the file is written whole again).
    messager.setLanguage(QString());
    messager.switchLanguage("EN");
    QCOMPARE(storedLanguage(), QStringLiteral("EN"));
}

void TestSettings::nextStartUsesStoredLanguage()
{
    QCOMPARE(sendMessageTitle(), QStringLiteral("发送消息")); // no messenger, no translator
    auto messager = std::make_unique<CMessager>();
    QCOMPARE(messager->language(), QStringLiteral("EN"));
    QCOMPARE(sendMessageTitle(), QStringLiteral("Send message"));
    messager->switchLanguage("ZH");
    QCOMPARE(sendMessageTitle(), QStringLiteral("发送消息"));
    messager.reset();
    CMessager chinese;
    QCOMPARE(chinese.language(), QStringLiteral("ZH"));
    QCOMPARE(sendMessageTitle(), QStringLiteral("发送消息"));
}

// An administrator edits the file while the program runs: once the file is
// read again (at a log-in or before a save) the switches and the language
// follow it, and the program's next save keeps the edit.
void TestSettings::followsOtherWriters()
{
    CMessager messager;
    QCOMPARE(messager.language(), QStringLiteral("ZH"));
    QSignalSpy language(&messager, &CMessager::languageChanged);
    QSignalSpy payment(&messager, &CMessager::copyrightPaymentChanged);
    QSignalSpy sync(&messager, &CMessager::autoSyncRoomStateChanged);
    QJsonObject edited = fileSettings();
    edited.insert("copyrightPayment", "1");
    edited.insert("korvella", QJsonObject {{"language", "EN"}});
    edited.insert("custom", "kept");
    QFile file(configPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonObject {{"korvellaConfig", edited}}).toJson());
    file.close();

    QVERIFY(!messager.checkLoginPassword("wrong")); // reads the file again
    QCOMPARE(messager.copyrightPayment(), 1);
    QCOMPARE(payment.count(), 1);
    QCOMPARE(messager.language(), QStringLiteral("EN"));
    QCOMPARE(language.count(), 1);
    QCOMPARE(sendMessageTitle(), QStringLiteral("Send message"));
    QCOMPARE(sync.count(), 0);

    messager.setAutoSyncRoomState(0);
    QCOMPARE(fileSettings().value("custom").toString(), QStringLiteral("kept"));
    QCOMPARE(fileSettings().value("copyrightPayment").toString(), QStringLiteral("1"));
    QCOMPARE(fileSettings().value("autoSyncRoomState").toString(), QStringLiteral("0"));
    QCOMPARE(storedLanguage(), QStringLiteral("EN"));
    QCOMPARE(language.count(), 1);
    messager.switchLanguage("ZH");
}

int main(int argc, char **argv)
{
    testsupport::TempWorkDir workDir;
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
