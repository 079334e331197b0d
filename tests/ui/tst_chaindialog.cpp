// The chain dialog of the real main window, started on settings that name a
// plain mqtt:// broker while the history is off (historyDays 0): the dialog,
// opened from the settings menu, says the link is off because of the
// history and warns that mqtt:// is unencrypted, in Chinese and English.
// What the dialog shows for other settings comes from CChainStatus, checked
// here on a table of settings.
#include "chainsettings.h"
#include "chainsetup.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// The application object, made in main after the settings file is written.
CMainApp *g_app = nullptr;
const QByteArray settingsFile
    = "{\"korvellaConfig\": {\"historyDays\": \"0\", "
      "\"chainBroker\": \"mqtt://127.0.0.1:1883\", \"chainVenue\": \"harbour-3\", "
      "\"chainPassword\": \"secret\"}}";

} // namespace

class TstChainDialog : public QObject
{
    Q_OBJECT

private:
    WindowDriver m_driver;
    QQuickWindow *m_window = nullptr;

    // A depth-first search below the window's content item by objectName. It gives null when
    // nothing matches.
    QQuickItem *item(const QString &name) const
    {
        return testsupport::findItem(m_window->contentItem(), name);
    }

    // Clicks the item's centre, mapped to scene coordinates. A missing or hidden item fails the
    // test instead of clicking whatever lies at that point.
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY(target);
        QVERIFY2(target->isVisible(), qPrintable(name + " is not visible"));
        const QPointF centre
            = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    QString text(const QString &name) const { return item(name)->property("text").toString(); }

private slots:
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        QVERIFY2(m_driver.open(*g_app), "the main window loads without warnings");
        m_window = m_driver.window();
    }

    // Checks the status the app derived from the file, then opens the dialog through settingsText
    // and chainMenuButton. It checks the texts in Chinese and then in English, and leaves the
    // language on ZH with the dialog hidden.
    void historyOffAndUnencryptedFromTheSettingsMenu()
    {
        CChainStatus *status = g_app->chainStatus();
        QVERIFY(status->configured());
        QVERIFY(status->historyOff());
        QVERIFY(status->unencrypted());
        QVERIFY(!status->running());

        click(QStringLiteral("settingsText"));
        click(QStringLiteral("chainMenuButton"));
        QTRY_VERIFY(item(QStringLiteral("dlgChain"))->isVisible());
        // Each line is waited for, since the dialog's content can appear after the dialog itself.
        for (const char *name : {"chainHistoryOff", "chainUnencrypted", "chainBroker"})
            QTRY_VERIFY2(item(QLatin1String(name))->isVisible(), name);
        QVERIFY(!item(QStringLiteral("chainNotConfigured"))->isVisible());
        QVERIFY(!item(QStringLiteral("chainProblem"))->isVisible());
        QCOMPARE(text(QStringLiteral("chainBroker")), QStringLiteral("mqtt://127.0.0.1:1883"));
        QCOMPARE(text(QStringLiteral("chainVenue")), QStringLiteral("harbour-3"));
        QCOMPARE(text(QStringLiteral("chainState")), QStringLiteral("已关闭"));
        QVERIFY(text(QStringLiteral("chainHistoryOff")).contains(QStringLiteral("历史记录已关闭")));
        QVERIFY(text(QStringLiteral("chainUnencrypted")).contains(QStringLiteral("VPN")));

        // Switching the language retranslates the bound texts, so QTRY waits for the new ones.
        g_app->messager()->switchLanguage(QStringLiteral("EN"));
        QTRY_COMPARE(text(QStringLiteral("chainState")), QStringLiteral("Off"));
        QVERIFY(
            text(QStringLiteral("chainHistoryOff"))
                .startsWith(QStringLiteral("The chain link is off because the history is off")));
        QVERIFY(text(QStringLiteral("chainUnencrypted")).contains(QStringLiteral("plain text")));
        QVERIFY(text(QStringLiteral("chainUnencrypted")).contains(QStringLiteral("same host")));
        g_app->messager()->switchLanguage(QStringLiteral("ZH"));
        QMetaObject::invokeMethod(item(QStringLiteral("dlgChain")), "hide");
    }

    void statusFromSettings_data()
    {
        QTest::addColumn<QString>("broker");
        QTest::addColumn<QString>("venue");
        QTest::addColumn<bool>("historyOn");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("historyOff");
        QTest::addColumn<bool>("unencrypted");
        QTest::addColumn<bool>("problem");
        QTest::newRow("not in a chain") << ""
                                        << "" << false << false << false << false << false;
        QTest::newRow("mqtts, history on") << "mqtts://hq.example:8883"
                                           << "north-1" << true << true << false << false << false;
        QTest::newRow("mqtts, history off") << "mqtts://hq.example"
                                            << "north-1" << false << true << true << false << false;
        QTest::newRow("mqtt, history on") << "mqtt://10.8.0.1"
                                          << "north-1" << true << true << false << true << false;
        // an address that cannot be read has no scheme to warn of
        QTest::newRow("unreadable broker") << "mqtt//10.8.0.1"
                                           << "north-1" << true << true << false << false << true;
        QTest::newRow("bad venue id") << "mqtt://10.8.0.1"
                                      << "North 1" << true << true << false << true << true;
    }

    // A fresh CChainStatus for each row. describe must emit changed exactly once, and the broker
    // is reported trimmed.
    void statusFromSettings()
    {
        QFETCH(QString, broker);
        QFETCH(QString, venue);
        QFETCH(bool, historyOn);
        CChainStatus status;
        QSignalSpy changed(&status, &CChainStatus::changed);
        // The three remaining parse arguments stay empty for every row.
        status.describe(ChainSettings::parse(broker, venue, QString(), QString(), QString()),
                        historyOn);
        QCOMPARE(changed.count(), 1);
        QTEST(status.configured(), "configured");
        QTEST(status.historyOff(), "historyOff");
        QTEST(status.unencrypted(), "unencrypted");
        QTEST(!status.problem().isEmpty(), "problem");
        QVERIFY(!status.running());
        QCOMPARE(status.broker(), broker.trimmed());
    }
};

int main(int argc, char *argv[])
{
    testsupport::TempWorkDir workDir;
    // The settings file must exist before CMainApp is made, so the app reads it at start.
    workDir.writeFile("config/korvella.conf", settingsFile);
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    TstChainDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chaindialog.moc"
