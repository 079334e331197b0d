// The real main window with the real backend: log-in, language switch, the
// quit question and the device-log badge, driven by mouse clicks.
#include "cdebugmonitor.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "qmlsetup.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {
// The one application object for the whole run. main creates it before any case runs, and every
// case and window driver uses it, so what one case changes (language, log-in, badge counts) is
// still there for the next.
CMainApp *g_app = nullptr;
}

// QtTest runs the private slots below in the order they are declared, and each case starts from
// where the one before it left the window. Reordering or skipping cases changes what they see, for
// example whether the keypad is shown or the user is logged in.
class TstMainWindow : public QObject
{
    Q_OBJECT

private:
    // Opens the main window once in initTestCase and keeps it open for every case. Its engine is
    // also the one whose quit signal the quit cases watch.
    WindowDriver m_driver;
    QQuickWindow *m_window = nullptr;

    // Searches the whole window from its content item. A missing name is only logged and null is
    // returned, so the caller's next check or dereference is what stops the case.
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = find(m_window->contentItem(), name);
        if (!found)
            qWarning("no item named %s", qPrintable(name));
        return found;
    }

    // A static wrapper, so it can search under any item (a button, a badge, another window's root)
    // and not only this window.
    static QQuickItem *find(QQuickItem *parent, const QString &name)
    {
        return testsupport::findItem(parent, name);
    }

    // A real click in the middle of the named item.
    void click(const QString &name)
    {
        // Clicks at the item's own centre, mapped to scene coordinates, which for a QQuickWindow
        // are also the window coordinates QTest expects. For an 80×40 button at scene (100, 200)
        // the click lands at (140, 220). A hidden item fails the check first, so a click never
        // reaches whatever lies behind it.
        QQuickItem *target = item(name);
        QVERIFY(target);
        QVERIFY2(target->isVisible(), qPrintable(name + " is not visible"));
        const QPointF centre
            = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Each digit picks the keypad key named "key" plus that digit, so "123" clicks key1, key2 and
    // key3 in turn. The keypad must already be shown for the visibility check in click to pass.
    void typeOnKeypad(const QString &digits)
    {
        for (QChar digit : digits)
            click(QStringLiteral("key") + digit);
    }

    // Keys typed on the keyboard (not the on-screen keypad).
    void typeKeys(const QString &keys)
    {
        // toLatin1 keeps only Latin-1 characters, which is enough for the digits typed here.
        for (QChar key : keys)
            QTest::keyClick(m_window, key.toLatin1());
    }

    // Reads the QML "text" property of the named item. item() returning null here is not guarded.
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    QString password() const { return text(QStringLiteral("passwordInput")); }
    bool keypadShown() const { return item(QStringLiteral("keypad"))->isVisible(); }

    // The badge is looked for only under the navigation button, so an item with the same name
    // elsewhere in the window is not picked up. Null comes back when the button itself is missing.
    QQuickItem *errorBadge() const
    {
        QQuickItem *navButton = item(QStringLiteral("navButton2"));
        return navButton ? find(navButton, QStringLiteral("errorBadge")) : nullptr;
    }

    // Answers the shared question box with one of its buttons and waits
    // until it is gone.
    void answerQuestion(const QString &buttonName)
    {
        QQuickItem *box = item(QStringLiteral("dlgQuestionBox"));
        // Waiting for full opacity lets the box finish fading in before the click. An earlier
        // click could land while it is still appearing and miss the button.
        QTRY_COMPARE(box->opacity(), 1.0);
        click(buttonName);
        QTRY_VERIFY(!box->isVisible());
    }

    // Runs in a second window that the caller creates and destroys, so this window's already-built
    // pages do not hide whether the fresh one builds its pages only when they are first needed.
    // QTRY waits are used because the pages are created asynchronously after the clicks that need
    // them.
    void madeWhenFirstNeededIn(WindowDriver &fresh)
    {
        QVERIFY(fresh.open(*g_app, WindowDriver::Start::LogInOnDemand));
        QQuickItem *root = fresh.window()->contentItem();
        // None of these names may exist yet in a window that opens on the log-in page. find is
        // used rather than item() so an absent item raises no warning.
        for (const char *name : {"navigateBar", "roomStatusPage", "historyPage", "dlgQuestionBox",
                                 "dlgRoomStatus", "dlgPhones", "dlgSetRoomStatus"})
            QVERIFY2(!find(root, QLatin1String(name)), name);

        // A wrong password brings up the question box. This makes the box's first creation, while
        // the room and history pages stay uncreated.
        fresh.item("passwordInput")->setProperty("text", QStringLiteral("1"));
        fresh.click("loginButton");
        // (the answer comes from the check's thread)
        QTRY_VERIFY(find(root, QStringLiteral("dlgQuestionBox")));
        QTRY_COMPARE(fresh.item("dlgQuestionBox")->opacity(), 1.0);
        fresh.key(Qt::Key_Escape);
        QTRY_VERIFY(!fresh.item("dlgQuestionBox")->isVisible());

        // The password the other cases also log in with. It creates the room-status page, but the
        // history and messaging pages must still be absent.
        fresh.item("passwordInput")->setProperty("text", QStringLiteral("90586217"));
        fresh.click("loginButton");
        QTRY_VERIFY(find(root, QStringLiteral("roomStatusPage")));
        QTRY_COMPARE(fresh.item("roomStatusPage")->opacity(), 1.0);
        QVERIFY(!find(root, QStringLiteral("historyPage")));
        fresh.click("navButton3");
        QTRY_COMPARE(fresh.item("historyPage")->opacity(), 1.0);
        QVERIFY(!find(root, QStringLiteral("messagerPage")));

        // Opens a settings dialog through the menu to show that dialogs are also created on
        // demand. takeWarnings then confirms that none of this building logged a QML warning.
        fresh.click("settingsText");
        fresh.click("phonesMenuButton");
        QTRY_COMPARE(fresh.item("dlgPhones")->opacity(), 1.0);
        fresh.key(Qt::Key_Escape);
        QTRY_VERIFY(!fresh.item("dlgPhones")->isVisible());
        QVERIFY(fresh.takeWarnings().isEmpty());
    }

private slots:
    // Opens the window on the log-in page and confirms that the home page is fully shown and the
    // title is the Chinese one before any case changes the language.
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        QVERIFY2(m_driver.open(*g_app, WindowDriver::Start::LogIn),
                 "the main window loads without warnings");
        m_window = m_driver.window();
        QCOMPARE(item(QStringLiteral("homePage"))->opacity(), 1.0);
        QCOMPARE(m_window->title(), QStringLiteral("Hasmeer消息管理器"));
    }

    // The password field has the keyboard from the start: typed digits go
    // into it and Enter logs in. A wrong password's box closes with Escape
    // (Enter does not log in again behind it) and gives the keyboard back.
    void keyboardLogIn()
    {
        // The field must hold focus without being clicked first. The keys go to the window and
        // reach the field only through that focus.
        QQuickItem *input = item(QStringLiteral("passwordInput"));
        QTRY_VERIFY(input->hasActiveFocus());
        typeKeys(QStringLiteral("12"));
        QCOMPARE(password(), QStringLiteral("12"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QQuickItem *box = item(QStringLiteral("dlgQuestionBox"));
        QTRY_COMPARE(box->opacity(), 1.0);
        QCOMPARE(text(QStringLiteral("questionTip")), QStringLiteral("密码错误"));
        // This Return arrives while the wrong-password box is open. If it logged in again or
        // reached the field, Escape below would not close the only box and the text would change.
        QTest::keyClick(m_window, Qt::Key_Return);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!box->isVisible());
        QVERIFY(input->hasActiveFocus());
        QCOMPARE(password(), QStringLiteral("12"));
        input->setProperty("text", QString());
        typeKeys(QStringLiteral("90586217"));
        // Enter on the numeric keypad (Key_Enter), not Return, is checked to log in as well.
        QTest::keyClick(m_window, Qt::Key_Enter);
        QTRY_COMPARE(item(QStringLiteral("navigateBar"))->opacity(), 1.0);
        QVERIFY(!box->isVisible());
        // back to the log-in page, as at the start, for the cases below
        QMetaObject::invokeMethod(item(QStringLiteral("navigateBar")), "hide");
        QMetaObject::invokeMethod(
            item(QStringLiteral("mainForm")), "showOtherPage",
            Q_ARG(QVariant, QVariant::fromValue<QObject *>(item(QStringLiteral("homePage")))));
        QTRY_COMPARE(item(QStringLiteral("homePage"))->opacity(), 1.0);
        QTRY_VERIFY(!item(QStringLiteral("navigateBar"))->isVisible());
        QVERIFY(input->hasActiveFocus());
        input->setProperty("text", QString());
    }

    void wrongPasswordKeepsText()
    {
        // The keypad starts hidden, and a click on the key area is what shows it.
        QVERIFY(!keypadShown());
        click(QStringLiteral("keyArea"));
        QVERIFY(keypadShown());
        typeOnKeypad(QStringLiteral("123"));
        QCOMPARE(password(), QStringLiteral("123"));
        click(QStringLiteral("loginButton"));
        QQuickItem *box = item(QStringLiteral("dlgQuestionBox"));
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(text(QStringLiteral("questionTitle")), QStringLiteral("提示"));
        QCOMPARE(text(QStringLiteral("questionTip")), QStringLiteral("密码错误"));
        QVERIFY(!item(QStringLiteral("questionCancel"))->isVisible());
        // OK closes the error but keeps "123". The next case depends on that text and on the
        // keypad still being shown.
        answerQuestion(QStringLiteral("questionOk"));
        QCOMPARE(password(), QStringLiteral("123"));
        QVERIFY(item(QStringLiteral("homePage"))->isVisible());
        QVERIFY(!item(QStringLiteral("navigateBar"))->isVisible());
    }

    void backspaceOnlyWhileKeypadShows()
    {
        // Continues from "123" with the keypad up. A click on the key area while the keypad shows
        // deletes one character, so "123" becomes "12".
        QVERIFY(keypadShown());
        click(QStringLiteral("keyArea"));
        QCOMPARE(password(), QStringLiteral("12"));
        // a click on the background hides the keypad
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        QVERIFY(!keypadShown());
        // With the keypad hidden, the same area only shows it again and deletes nothing, so the
        // text stays "12".
        click(QStringLiteral("keyArea"));
        QVERIFY(keypadShown());
        QCOMPARE(password(), QStringLiteral("12"));
        // Three deletions on two characters: "12" to "1" to "" and then nothing more, so deleting
        // from an empty field leaves it empty.
        click(QStringLiteral("keyArea"));
        click(QStringLiteral("keyArea"));
        click(QStringLiteral("keyArea"));
        QCOMPARE(password(), QString());
    }

    void defaultPasswordOpensRoomStatus()
    {
        // Typed onto an empty field left by the previous case, with the keypad still shown from
        // there.
        typeOnKeypad(QStringLiteral("90586217"));
        QVERIFY(!item(QStringLiteral("roomStatusPage"))->isVisible());
        click(QStringLiteral("loginButton"));
        QTRY_COMPARE(item(QStringLiteral("navigateBar"))->opacity(), 1.0);
        QTRY_COMPARE(item(QStringLiteral("roomStatusPage"))->opacity(), 1.0);
        QTRY_VERIFY(!item(QStringLiteral("homePage"))->isVisible());
        QVERIFY(!keypadShown());
        // Navigation index 0 is the room-status button, navButton0.
        QCOMPARE(item(QStringLiteral("navigateBar"))->property("navigation").toInt(), 0);
        QVERIFY(!item(QStringLiteral("dlgQuestionBox"))->isVisible());
    }

    void englishAndBack()
    {
        // Kept so the switch back can be compared with the exact Chinese header, whatever version
        // text it carries.
        const QString headerZh = text(QStringLiteral("headerTitle"));
        QCOMPARE(headerZh, QStringLiteral("消息管理器 V2.3.23"));
        QCOMPARE(text(QStringLiteral("languageText")), QStringLiteral("中文"));

        click(QStringLiteral("languageBox"));
        QQuickItem *chooser = item(QStringLiteral("comboLanguge"));
        QTRY_COMPARE(chooser->opacity(), 1.0);
        // The arrow image shows its pressed form while the chooser is open and returns to its
        // default form once a row is chosen.
        QCOMPARE(item(QStringLiteral("languageDrop"))->property("source").toString(),
                 QStringLiteral("qrc:/images/drop_pressed.png"));
        click(QStringLiteral("languageRow_EN"));
        QTRY_VERIFY(!chooser->isVisible());
        QCOMPARE(item(QStringLiteral("languageDrop"))->property("source").toString(),
                 QStringLiteral("qrc:/images/drop_default.png"));

        QCOMPARE(text(QStringLiteral("headerTitle")), QStringLiteral("Korvella V2.3.23"));
        QCOMPARE(text(QStringLiteral("quitButton")), QStringLiteral("Quit"));
        QCOMPARE(text(QStringLiteral("languageText")), QStringLiteral("English"));
        QCOMPARE(text(QStringLiteral("navButton0")), QStringLiteral("Rooms"));
        QCOMPARE(m_window->title(), QStringLiteral("Hasmeer Korvella"));
        QCOMPARE(g_app->messager()->language(), QStringLiteral("EN"));
        // Relative to the temporary working directory that main creates, so the case reads this
        // run's own config file. The language must be saved under korvellaConfig, then korvella,
        // then language.
        QFile file(QStringLiteral("config/korvella.conf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(root.value("korvellaConfig")
                     .toObject()
                     .value("korvella")
                     .toObject()
                     .value("language")
                     .toString(),
                 QStringLiteral("EN"));

        click(QStringLiteral("languageBox"));
        QTRY_COMPARE(chooser->opacity(), 1.0);
        click(QStringLiteral("languageRow_ZH"));
        QTRY_VERIFY(!chooser->isVisible());
        QCOMPARE(text(QStringLiteral("headerTitle")), headerZh);
        QCOMPARE(text(QStringLiteral("quitButton")), QStringLiteral("退出"));
        QCOMPARE(text(QStringLiteral("languageText")), QStringLiteral("中文"));
    }

    void tipsFromTheBackendArePlainText()
    {
        // Markup in both strings must come out exactly as sent, as text, and not as bold text or
        // an image.
        const QString title = QStringLiteral("<b>x</b>");
        const QString tip = QStringLiteral("<img src=\"qrc:/images/LOGO.png\">");
        // The signal is emitted directly from the backend object, the way backend code would raise
        // a tip without any click.
        emit g_app->messager()->sendDlgTip(title, tip);
        QTRY_VERIFY(item(QStringLiteral("dlgQuestionBox"))->isVisible());
        for (const char *name : {"questionTitle", "questionTip"}) {
            QQuickItem *label = item(QLatin1String(name));
            // textFormat 0 is checked on each label, since a label that rendered rich text would
            // also fail the text comparisons.
            QCOMPARE(label->property("textFormat").toInt(), 0); // Text.PlainText
        }
        QCOMPARE(text(QStringLiteral("questionTitle")), title);
        QCOMPARE(text(QStringLiteral("questionTip")), tip);
        answerQuestion(QStringLiteral("questionOk"));
    }

    void badgeCountsErrors()
    {
        QQuickItem *badge = errorBadge();
        QVERIFY(badge);
        QQuickItem *page = item(QStringLiteral("debugMonitorPage"));
        CDebugMonitor *monitor = g_app->debugMonitor();
        // The monitor is opened and the page's model is set to receiving, because the badge counts
        // errors only while logs are being received.
        monitor->openDebugMOnitor();
        QObject *stbModel = page->property("stbModel").value<QObject *>();
        QVERIFY(stbModel);
        stbModel->setProperty("receiving", true);
        QVERIFY(page->property("debugReceiving").toBool());
        QVERIFY(!badge->isVisible()); // no errors yet

        // A log line at level 3. The case relies on that level being counted as an error by the
        // badge.
        const QString error = QStringLiteral(
            R"({"file":"a.c","level":3,"line":1,"module":"m","text":"fault","ver":"1"})");
        // 99 lines show "99". The 100th switches the text to "99+" rather than "100".
        for (int i = 0; i < 99; ++i)
            monitor->addLog(QStringLiteral("10.0.0.5"), error);
        QTRY_VERIFY(badge->isVisible());
        QCOMPARE(find(badge, QStringLiteral("errorBadgeText"))->property("text").toString(),
                 QStringLiteral("99"));
        monitor->addLog(QStringLiteral("10.0.0.5"), error);
        QTRY_COMPARE(find(badge, QStringLiteral("errorBadgeText"))->property("text").toString(),
                     QStringLiteral("99+"));

        // Opening the debug page hides the badge, and navigation becomes 2 for navButton2.
        click(QStringLiteral("navButton2"));
        QTRY_COMPARE(page->opacity(), 1.0);
        QVERIFY(!badge->isVisible());
        QCOMPARE(item(QStringLiteral("navigateBar"))->property("navigation").toInt(), 2);

        click(QStringLiteral("navButton0"));
        QTRY_VERIFY(!page->isVisible());
        // Leaving the page shows the badge again with its count, while turning reception off hides
        // it at once.
        QVERIFY(badge->isVisible());
        stbModel->setProperty("receiving", false);
        QVERIFY(!badge->isVisible());
    }

    // The settings menu closes as soon as one of its entries is clicked. The venue page gets
    // navigation index 4, and the room-status button brings that page back.
    void settingsMenuOpensVenuePages()
    {
        click(QStringLiteral("settingsText"));
        QVERIFY(item(QStringLiteral("settingsMenu"))->isVisible());
        click(QStringLiteral("houseMenuButton"));
        QVERIFY(!item(QStringLiteral("settingsMenu"))->isVisible());
        QTRY_COMPARE(item(QStringLiteral("houseTypeManagementPage"))->opacity(), 1.0);
        QCOMPARE(item(QStringLiteral("navigateBar"))->property("navigation").toInt(), 4);
        QTRY_VERIFY(!item(QStringLiteral("roomStatusPage"))->isVisible());
        click(QStringLiteral("navButton0"));
        QTRY_COMPARE(item(QStringLiteral("roomStatusPage"))->opacity(), 1.0);
    }

    // A click anywhere outside the settings menu closes it and does nothing
    // else; a dialog that comes up while it is open lies over it.
    void settingsMenuClosesOnAClickOutside()
    {
        QQuickItem *menu = item(QStringLiteral("settingsMenu"));
        QQuickItem *navigateBar = item(QStringLiteral("navigateBar"));
        click(QStringLiteral("settingsText"));
        QVERIFY(menu->isVisible());
        // navButton1 lies outside the open menu. The click only closes the menu, so the navigation
        // index stays 0 instead of moving to the messaging page.
        click(QStringLiteral("navButton1")); // outside: the page stays
        QVERIFY(!menu->isVisible());
        QCOMPARE(navigateBar->property("navigation").toInt(), 0);
        click(QStringLiteral("settingsText"));
        QVERIFY(menu->isVisible());
        click(QStringLiteral("settingsText")); // the title again: closes
        QVERIFY(!menu->isVisible());

        click(QStringLiteral("settingsText"));
        // A tip raised while the menu is open must show above it.
        emit g_app->messager()->sendDlgTip(QStringLiteral("提示"), QStringLiteral("x"));
        QQuickItem *box = item(QStringLiteral("dlgQuestionBox"));
        QTRY_COMPARE(box->opacity(), 1.0);
        // the dimmed overlay takes the click meant for the menu's entry
        click(QStringLiteral("areaMenuButton"));
        // A fixed wait, because what is checked is that nothing happens. The clean-up below copes
        // with either state of the box and the menu, so later cases start with both closed.
        QTest::qWait(300);
        QCOMPARE(navigateBar->property("navigation").toInt(), 0);
        if (box->isVisible())
            answerQuestion(QStringLiteral("questionOk"));
        QTRY_VERIFY(!box->isVisible());
        if (menu->isVisible())
            click(QStringLiteral("settingsText"));
        QVERIFY(!menu->isVisible());
    }

    // Escape closes the dialog on top, one at a time, as its Cancel would.
    void escapeClosesTheTopDialog()
    {
        // Watches the engine's quit signal. An Escape that reached the quit question's OK would
        // count here.
        QSignalSpy quit(m_driver.engine(), &QQmlEngine::quit);
        click(QStringLiteral("languageBox"));
        QQuickItem *chooser = item(QStringLiteral("comboLanguge"));
        QTRY_COMPARE(chooser->opacity(), 1.0);
        emit g_app->messager()->sendDlgTip(QStringLiteral("提示"), QStringLiteral("x"));
        QQuickItem *box = item(QStringLiteral("dlgQuestionBox"));
        QTRY_COMPARE(box->opacity(), 1.0);
        // With the box over the open language chooser, the first Escape closes only the box and
        // the second closes the chooser.
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!box->isVisible());
        QVERIFY(chooser->isVisible());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!chooser->isVisible());

        // Escape on the quit question acts like Cancel. The short wait gives a quit that was
        // wrongly queued time to show up in the spy.
        click(QStringLiteral("quitButton"));
        QTRY_COMPARE(box->opacity(), 1.0);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!box->isVisible());
        QTest::qWait(50);
        QCOMPARE(quit.count(), 0);
    }

    // What the desk does not show is made when first needed: the log-in
    // page's window holds no page or dialog yet; the question box, the
    // board, another page and a settings dialog come when they open.
    void madeWhenFirstNeeded()
    {
        {
            // The scope destroys the second window before the remaining cases run.
            WindowDriver fresh;
            madeWhenFirstNeededIn(fresh);
        }
        // The fresh window took activation, so this window is activated again so that later clicks
        // and key presses reach it.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void quitThenCancelKeepsRunning()
    {
        // The quit question's buttons carry their own text: Cancel and the act itself on OK.
        QSignalSpy quit(m_driver.engine(), &QQmlEngine::quit);
        click(QStringLiteral("quitButton"));
        QTRY_VERIFY(item(QStringLiteral("dlgQuestionBox"))->isVisible());
        QCOMPARE(text(QStringLiteral("questionTitle")), QStringLiteral("退出消息管理器？"));
        QCOMPARE(text(QStringLiteral("questionCancel")), QStringLiteral("取消"));
        // the button carries the act
        QCOMPARE(text(QStringLiteral("questionOk")), QStringLiteral("退出"));
        answerQuestion(QStringLiteral("questionCancel"));
        // Waits briefly so a quit that was wrongly queued would be counted before the check.
        QTest::qWait(50);
        QCOMPARE(quit.count(), 0);
        QVERIFY(m_window->isVisible());
    }

    // Last: OK ends the program (the quit request is only observed here).
    void quitThenOkQuits()
    {
        // Must stay the last case, because the engine is asked to quit here. The count is checked
        // right after the box closes, without a QTRY wait.
        QSignalSpy quit(m_driver.engine(), &QQmlEngine::quit);
        click(QStringLiteral("quitButton"));
        answerQuestion(QStringLiteral("questionOk"));
        QCOMPARE(quit.count(), 1);
    }
};

// Order matters. The temporary directory exists before CMainApp is built, so the config the app
// writes goes there and is removed with workDir when main returns.
int main(int argc, char *argv[])
{
    testsupport::TempWorkDir workDir; // holds config/ for this run
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    TstMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
