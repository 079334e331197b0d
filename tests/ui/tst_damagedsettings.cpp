// The real main window started on a settings file that does not parse: the
// log-in page says so under the password field (and standard error too), the
// damaged file is kept aside, the factory password works, and the notice
// goes once a save has written the file again.
#include "cmainapp.h"
#include "cmessager.h"
#include "qmlsetup.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

namespace {

// The application object, made in main after the damaged file is written and the handler
// installed.
CMainApp *g_app = nullptr;
// Cut off in the middle of an object, so it cannot parse. Its loginPassword "day-1" is later shown
// to be ignored.
const QByteArray damagedFile = R"({"korvellaConfig": {"loginPassword": "day-1", )";
// Text of every warning logged since the handler was installed in main.
QStringList g_warnings;

// Reads below the current working directory, which is the temporary one. A missing file yields an
// empty array, so it compares unequal to damagedFile.
QByteArray fileAt(const QString &relativePath)
{
    QFile file(QDir::currentPath() + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
QtMessageHandler g_previousHandler = nullptr;

// Keeps only the warning texts but forwards every message to the previous handler, so output still
// appears. main installs it before the app starts.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
    g_previousHandler(type, context, text);
}

} // namespace

class TstDamagedSettings : public QObject
{
    Q_OBJECT

private:
    WindowDriver m_driver;
    QQuickWindow *m_window = nullptr;

    QQuickItem *item(const QString &name) const
    {
        return testsupport::findItem(m_window->contentItem(), name);
    }

    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY(target);
        QVERIFY2(target->isVisible(), qPrintable(name + " is not visible"));
        const QPointF centre
            = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    QQuickItem *notice() const { return item(QStringLiteral("settingsDamagedText")); }

private slots:
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        // Starts on the log-in page; homePage at full opacity means it is shown.
        QVERIFY2(m_driver.open(*g_app, WindowDriver::Start::LogIn),
                 "the main window loads without warnings");
        m_window = m_driver.window();
        QTRY_COMPARE(item(QStringLiteral("homePage"))->opacity(), 1.0);
    }

    // The notice must lie below the password field frame (passwordInput's parent), above the
    // log-in button, and within the field's width.
    void noticeUnderThePasswordField()
    {
        QVERIFY(notice());
        QVERIFY(notice()->isVisible());
        QCOMPARE(
            notice()->property("text").toString(),
            QStringLiteral("设置文件已损坏，已另存为 korvella.conf.unreadable，当前使用出厂设置"));
        QQuickItem *field = item(QStringLiteral("passwordInput"))->parentItem();
        QVERIFY(field);
        const QRectF fieldRect
            = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        const QRectF noticeRect
            = notice()->mapRectToScene(QRectF(0, 0, notice()->width(), notice()->height()));
        const QQuickItem *button = item(QStringLiteral("loginButton"));
        const QRectF buttonRect
            = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        QVERIFY(noticeRect.top() >= fieldRect.bottom());
        QVERIFY(noticeRect.bottom() <= buttonRect.top());
        QVERIFY(noticeRect.left() >= fieldRect.left() && noticeRect.right() <= fieldRect.right());

        // Standard error said the same at start.
        const QString said = g_warnings.join('\n');
        // The startup warnings must name both the damaged file and its kept copy.
        QVERIFY2(said.contains("korvella.conf is damaged")
                     && said.contains("korvella.conf.unreadable"),
                 qPrintable(said));
        // The damaged file is kept aside and, until a save, left in place.
        QCOMPARE(fileAt("config/korvella.conf.unreadable"), damagedFile);
        QCOMPARE(fileAt("config/korvella.conf"), damagedFile);
    }

    void noticeInEnglish()
    {
        CMessager *messager = g_app->messager();
        // The translator is loaded and languageChanged is emitted directly, so the bindings
        // re-evaluate. ZH is restored afterwards for the next function.
        QVERIFY(messager->loadTranslator("EN"));
        emit messager->languageChanged();
        QCOMPARE(notice()->property("text").toString(),
                 QStringLiteral("The settings file is damaged and was kept as "
                                "korvella.conf.unreadable; factory settings are in use"));
        QVERIFY(messager->loadTranslator("ZH"));
        emit messager->languageChanged();
    }

    // Only the factory password is accepted. Any save, here setCopyrightPayment, rewrites the file
    // and clears settingsDamaged, while the kept copy stays. The factory password then logs in
    // through the on-screen keypad.
    void factoryPasswordThenSaveEndsTheNotice()
    {
        CMessager *messager = g_app->messager();
        // Not the password of the damaged file: the factory one.
        QVERIFY(messager->checkLoginPassword("90586217"));
        QVERIFY(!messager->checkLoginPassword("day-1"));
        QVERIFY(notice()->isVisible());

        messager->setCopyrightPayment(1); // saves
        QVERIFY(!messager->settingsDamaged());
        QTRY_VERIFY(!notice()->isVisible());
        QCOMPARE(fileAt("config/korvella.conf.unreadable"), damagedFile);

        click(QStringLiteral("keyArea")); // opens the keypad
        // Each digit is a separate item named key<digit>.
        for (QChar digit : QStringLiteral("90586217"))
            click(QStringLiteral("key") + digit);
        click(QStringLiteral("loginButton"));
        QTRY_COMPARE(item(QStringLiteral("roomStatusPage"))->opacity(), 1.0);
    }
};

int main(int argc, char *argv[])
{
    testsupport::TempWorkDir workDir;
    workDir.writeFile("config/korvella.conf", damagedFile);
    // Installed before the app is made so that the warnings at start are captured; the returned
    // handler is kept for forwarding.
    g_previousHandler = qInstallMessageHandler(recordWarnings);
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    TstDamagedSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_damagedsettings.moc"
