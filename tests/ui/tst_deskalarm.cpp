// The desk's fire-alarm layer and the calls on the board, on the real main
// window with the real backend: the layer over the log-in page, the
// password to end the alarm from there, the shrunk bar coming back in full
// (time driven by the manual clock), the calling rooms' tiles, Done and
// Undo in the call list, the venue-wide switches and the room-state dialog
// opening on the room's time left.
#include "cmainapp.h"
#include "cmessager.h"
#include "fakespeechengine.h"
#include "manualclock.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace testsupport;

namespace {
CMainApp *g_app = nullptr;
ManualClock *g_clock = nullptr;
const QString factoryPassword = QStringLiteral("90586217");
} // namespace

class TstDeskAlarm : public QObject
{
    Q_OBJECT

    WindowDriver m_driver;
    QQuickWindow *m_window = nullptr;
    FakeSpeechEngine *m_speech = nullptr;

    CMessager *messager() const { return g_app->messager(); }
    QQuickItem *item(const QString &name) const { return m_driver.item(name); }
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    void click(const QString &name) const { WindowDriver::click(item(name)); }

    QQuickItem *tile(quint32 account) const
    {
        return findItem(item(QStringLiteral("roomGrid")),
                        QStringLiteral("roomTile_%1").arg(account));
    }

    // Past the log-in page, on the room status board.
    void showBoard()
    {
        QQuickItem *navigateBar = item(QStringLiteral("navigateBar"));
        if (!navigateBar->isVisible())
            QMetaObject::invokeMethod(item(QStringLiteral("mainForm")), "showOtherPage",
                                      Q_ARG(QVariant, QVariant::fromValue<QObject *>(navigateBar)));
        QTRY_COMPARE(navigateBar->opacity(), 1.0);
        click(QStringLiteral("navButton0"));
        QTRY_COMPARE(item(QStringLiteral("roomStatusPage"))->opacity(), 1.0);
    }

    // A room's STB at address i reports (a second after the last report).
    void report(int i, quint32 account, const QString &name)
    {
        g_clock->advance(1100);
        auto s = stbSocket(Sandbox::stbAddresses().at(i), 0);
        s->writeDatagram(QJsonDocument(QJsonObject {{"query", "stbInfo"},
                                                    {"account", qint64(account)},
                                                    {"roomName", name},
                                                    {"isServer", 0},
                                                    {"isCloseRoom", 0},
                                                    {"musicVolume", 50},
                                                    {"cprtQrCode", "qr"},
                                                    {"cprtPayStatus", 1},
                                                    {"cprtSigned", 1}})
                             .toJson(QJsonDocument::Compact),
                         QHostAddress("224.0.0.8"), 19262);
        QTRY_VERIFY(tile(account));
    }

    void serviceCall(int i, quint32 account, const QString &name, const QString &request)
    {
        g_clock->advance(1100);
        auto s = stbSocket(Sandbox::stbAddresses().at(i), 0);
        s->writeDatagram(QJsonDocument(QJsonObject {{"query", "service"},
                                                    {"account", qint64(account)},
                                                    {"roomName", name},
                                                    {"strParam", request}})
                             .toJson(QJsonDocument::Compact),
                         QHostAddress("224.0.0.8"), 19262);
    }

    int unreadCalls(quint32 account) const
    {
        int n = 0;
        for (const ServiceCall &c : messager()->serviceCalls().calls())
            n += c.account == account && c.read == 0 ? 1 : 0;
        return n;
    }

    static qreal area(QQuickItem *i) { return i->width() * i->height(); }

private slots:
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        QVERIFY2(m_driver.open(*g_app, WindowDriver::Start::LogIn),
                 "the main window loads without warnings");
        m_window = m_driver.window();
        auto speech = std::make_unique<FakeSpeechEngine>();
        m_speech = speech.get();
        messager()->setSpeechEngine(std::move(speech));
    }

    // Raised by the panel on the serial line while the desk shows its log-in
    // page: a red layer over nearly all of the window says what, when, from
    // where and what to do; it flashes in steps of a timer and the desk
    // says it aloud.
    void layerTakesOverTheLogInPage()
    {
        QQuickItem *layer = item(QStringLiteral("fireAlarmLayer"));
        QVERIFY(!layer->isVisible());
        m_speech->said.clear();
        messager()->udpStartFireAlarm(QStringLiteral("serial"));
        QTRY_VERIFY(layer->isVisible());
        QCOMPARE(messager()->fireAlarmSource(), QStringLiteral("serial"));
        QCOMPARE(messager()->fireAlarmInstructions(),
                 QStringLiteral("引导客人从最近的安全出口撤离"));
        QQuickItem *panel = item(QStringLiteral("fireAlarmPanel"));
        QVERIFY(item(QStringLiteral("fireAlarmFull"))->isVisible());
        QVERIFY(area(panel) >= 0.8 * m_window->width() * m_window->height());
        QCOMPARE(text(QStringLiteral("fireAlarmTitle")), QStringLiteral("火警"));
        QCOMPARE(text(QStringLiteral("fireAlarmTime")),
                 QStringLiteral("发布时间 %1 · 来源：火警主机（串口）")
                     .arg(messager()->fireAlarmTime()));
        QCOMPARE(text(QStringLiteral("fireAlarmInstructions")),
                 QStringLiteral("引导客人从最近的安全出口撤离"));
        // stepped by a timer of at least 500 ms, red at its bright step
        auto *flash = layer->findChild<QObject *>(QStringLiteral("fireAlarmFlash"));
        QVERIFY(flash);
        QVERIFY(flash->property("running").toBool());
        QVERIFY(flash->property("interval").toInt() >= 500);
        const QColor first = panel->property("color").value<QColor>();
        QTRY_VERIFY(panel->property("color").value<QColor>() != first);
        QTRY_COMPARE(panel->property("color").value<QColor>(), QColor("#e00000"));
        // said at once
        QTRY_COMPARE(m_speech->said.size(), 1);
        QVERIFY(m_speech->said.first().contains(QStringLiteral("火警")));
        // the log-in page beneath takes no click
        QQuickItem *login = item(QStringLiteral("loginButton"));
        item(QStringLiteral("passwordInput"))->setProperty("text", factoryPassword);
        WindowDriver::click(login);
        QTest::qWait(100);
        QCOMPARE(item(QStringLiteral("homePage"))->opacity(), 1.0);
        item(QStringLiteral("passwordInput"))->setProperty("text", QString());
    }

    // Ending it from the log-in page takes the password: a wrong one and
    // Cancel leave the alarm on.
    void endingFromTheLogInPageTakesThePassword()
    {
        if (!messager()->fireAlarmActive())
            messager()->udpStartFireAlarm(QStringLiteral("serial"));
        QQuickItem *prompt = item(QStringLiteral("fireAlarmPassword"));
        QQuickItem *input = item(QStringLiteral("fireAlarmPasswordInput"));
        click(QStringLiteral("fireAlarmEnd"));
        QTRY_VERIFY(prompt->isVisible());
        QTRY_VERIFY(input->hasActiveFocus());
        m_driver.type(QStringLiteral("1234"));
        m_driver.key(Qt::Key_Return);
        QVERIFY(item(QStringLiteral("fireAlarmWrongPassword"))->isVisible());
        // the Enter went to the password, not to the log-in beneath
        QTest::qWait(100);
        QVERIFY(!item(QStringLiteral("dlgQuestionBox"))->isVisible());
        QVERIFY(messager()->fireAlarmActive());
        QCOMPARE(input->property("text").toString(), QString());
        click(QStringLiteral("fireAlarmPasswordCancel"));
        QVERIFY(!prompt->isVisible());
        QVERIFY(messager()->fireAlarmActive());

        click(QStringLiteral("fireAlarmEnd"));
        QTRY_VERIFY(input->hasActiveFocus());
        m_driver.type(factoryPassword);
        click(QStringLiteral("fireAlarmPasswordOk"));
        QTRY_VERIFY(!messager()->fireAlarmActive());
        QTRY_VERIFY(!item(QStringLiteral("fireAlarmLayer"))->isVisible());
        // still on the log-in page: ending the alarm is no log-in
        QCOMPARE(item(QStringLiteral("homePage"))->opacity(), 1.0);
        QVERIFY(!item(QStringLiteral("navigateBar"))->isVisible());
    }

    // Shrunk, the layer is a bar of at least 96 px across the top, staff
    // keep working beneath it and the announcement stops; every 5 minutes
    // it comes back in full while the alarm lasts.
    void shrunkBarComesBackEveryFiveMinutes()
    {
        showBoard();
        m_speech->said.clear();
        messager()->udpStartFireAlarm();
        QTRY_COMPARE(m_speech->said.size(), 1);
        QCOMPARE(text(QStringLiteral("fireAlarmTime")),
                 QStringLiteral("发布时间 %1 · 来源：本前台").arg(messager()->fireAlarmTime()));
        g_clock->advance(30 * 1000);
        QTRY_COMPARE(m_speech->said.size(), 2);

        click(QStringLiteral("fireAlarmShrink"));
        QTRY_VERIFY(messager()->fireAlarmShrunk());
        QQuickItem *bar = item(QStringLiteral("fireAlarmBar"));
        QQuickItem *panel = item(QStringLiteral("fireAlarmPanel"));
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(!item(QStringLiteral("fireAlarmFull"))->isVisible());
        QVERIFY(panel->height() >= 96);
        QCOMPARE(panel->mapToScene(QPointF(0, 0)).y(), 0.0);
        QVERIFY(panel->width() >= 0.7 * m_window->width());
        // work goes on: the pages beneath take clicks
        click(QStringLiteral("navButton1"));
        QTRY_COMPARE(item(QStringLiteral("messagerPage"))->opacity(), 1.0);
        click(QStringLiteral("navButton0"));
        QTRY_COMPARE(item(QStringLiteral("roomStatusPage"))->opacity(), 1.0);

        // acknowledged: no more announcements
        const int said = m_speech->said.size();
        g_clock->advance(200 * 1000);
        QTest::qWait(1200); // a step of the alarm's one-second timer
        QCOMPARE(m_speech->said.size(), said);
        QVERIFY(messager()->fireAlarmShrunk());
        g_clock->advance(99 * 1000);
        QTest::qWait(1200);
        QVERIFY(messager()->fireAlarmShrunk());
        g_clock->advance(2 * 1000);
        QTRY_VERIFY(!messager()->fireAlarmShrunk());
        QTRY_VERIFY(item(QStringLiteral("fireAlarmFull"))->isVisible());
        QCOMPARE(m_speech->said.size(), said);

        // shrunk again, ended from the bar (with the password)
        click(QStringLiteral("fireAlarmShrink"));
        QTRY_VERIFY(bar->isVisible());
        click(QStringLiteral("fireAlarmBarEnd"));
        QTRY_VERIFY(item(QStringLiteral("fireAlarmPassword"))->isVisible());
        item(QStringLiteral("fireAlarmPasswordInput"))->setProperty("text", factoryPassword);
        click(QStringLiteral("fireAlarmPasswordOk"));
        QTRY_VERIFY(!item(QStringLiteral("fireAlarmLayer"))->isVisible());
        QVERIFY(!messager()->fireAlarmActive());
    }

    // The messaging page's own button ends the alarm with the password too.
    void messagingPageStopTakesThePassword()
    {
        messager()->udpStartFireAlarm();
        messager()->shrinkFireAlarm();
        click(QStringLiteral("navButton1"));
        QTRY_COMPARE(item(QStringLiteral("messagerPage"))->opacity(), 1.0);
        click(QStringLiteral("stopAlarmButton"));
        QTRY_VERIFY(item(QStringLiteral("fireAlarmPassword"))->isVisible());
        QVERIFY(!item(QStringLiteral("dlgQuestionBox"))->isVisible());
        click(QStringLiteral("fireAlarmPasswordCancel"));
        QVERIFY(messager()->fireAlarmActive());
        QVERIFY(!messager()->endFireAlarm(QStringLiteral("0000")));
        QVERIFY(messager()->fireAlarmActive());
        QVERIFY(messager()->endFireAlarm(factoryPassword));
        QTRY_VERIFY(!item(QStringLiteral("fireAlarmLayer"))->isVisible());
        click(QStringLiteral("navButton0"));
        QTRY_COMPARE(item(QStringLiteral("roomStatusPage"))->opacity(), 1.0);
    }

    // A calling room's tile changes colour and shows its oldest wait on a
    // chip that flashes in the board's steps; it is back to normal when the calls are read. The
    // call list: a click selects, Done reads after its Undo has passed, and
    // a call without words reads as a service call.
    void callingTilesAndDone()
    {
        showBoard();
        report(0, 2101, QStringLiteral("A201"));
        report(1, 2102, QStringLiteral("A202"));
        QQuickItem *calling = tile(2101);
        QQuickItem *quiet = tile(2102);
        const QColor normal = quiet->property("color").value<QColor>();
        QCOMPARE(calling->property("color").value<QColor>(), normal);
        QVERIFY(!findItem(calling, QStringLiteral("callChip"))->isVisible());

        serviceCall(0, 2101, QStringLiteral("A201"), QString());
        QTRY_VERIFY(calling->property("calling").toBool());
        QQuickItem *chip = findItem(calling, QStringLiteral("callChip"));
        QVERIFY(chip->isVisible());
        QCOMPARE(findItem(calling, QStringLiteral("callChipText"))->property("text").toString(),
                 QStringLiteral("呼叫 0:00"));
        QVERIFY(calling->property("color").value<QColor>() != normal);
        QVERIFY(!quiet->property("calling").toBool());
        // one timer of the board steps it, at most twice a second
        auto *timer = item(QStringLiteral("roomStatusPage"))
                          ->findChild<QObject *>(QStringLiteral("blinkTimer"));
        QVERIFY(timer);
        QTRY_VERIFY(timer->property("running").toBool());
        QVERIFY(timer->property("interval").toInt() >= 500);
        // the tile keeps its calling colour, its wait chip flashes
        const QColor calledColour = calling->property("color").value<QColor>();
        const QColor step = chip->property("color").value<QColor>();
        QTRY_VERIFY(chip->property("color").value<QColor>() != step);
        QTRY_VERIFY(chip->property("color").value<QColor>() == step);
        QCOMPARE(calling->property("color").value<QColor>(), calledColour);
        // the oldest wait, amber from 2 min, red from 5 min
        g_clock->advance(125 * 1000);
        QTRY_COMPARE(findItem(calling, QStringLiteral("callChipText"))->property("text").toString(),
                     QStringLiteral("呼叫 2:05"));
        QCOMPARE(calling->property("callLateness").toInt(), 1);
        g_clock->advance(180 * 1000);
        QTRY_COMPARE(calling->property("callLateness").toInt(), 2);
        // the rooms report again (silent for 5 minutes, they went offline)
        report(0, 2101, QStringLiteral("A201"));
        report(1, 2102, QStringLiteral("A202"));
        messager()->updateMsgData();
        QTRY_COMPARE(quiet->property("color").value<QColor>(), normal);

        // the call list: no words read as a service call
        messager()->updateMsgData();
        QTRY_VERIFY(item(QStringLiteral("callText0")));
        QCOMPARE(text(QStringLiteral("callText0")), QStringLiteral("呼叫服务"));
        // a click selects, reads nothing
        click(QStringLiteral("callRow0"));
        QTRY_COMPARE(item(QStringLiteral("callRow0"))->property("color").value<QColor>(),
                     QColor("#d2dff8"));
        QCOMPARE(unreadCalls(2101), 1);
        // Done, then Undo: nothing read
        click(QStringLiteral("callDone0"));
        QTRY_VERIFY(item(QStringLiteral("callUndoBar"))->isVisible());
        QCOMPARE(unreadCalls(2101), 1);
        auto *undoTimer = item(QStringLiteral("roomStatusPage"))
                              ->findChild<QObject *>(QStringLiteral("callUndoTimer"));
        QVERIFY(undoTimer->property("running").toBool());
        QCOMPARE(undoTimer->property("interval").toInt(), 5000);
        click(QStringLiteral("callUndo"));
        QVERIFY(!item(QStringLiteral("callUndoBar"))->isVisible());
        QVERIFY(!undoTimer->property("running").toBool());
        QCOMPARE(unreadCalls(2101), 1);
        QVERIFY(calling->property("calling").toBool());
        // Done without Undo: read once the 5 s have passed, the tile normal again
        click(QStringLiteral("callDone0"));
        QCOMPARE(unreadCalls(2101), 1);
        QTRY_VERIFY_WITH_TIMEOUT(unreadCalls(2101) == 0, 8000);
        QTRY_VERIFY(!calling->property("calling").toBool());
        QTRY_COMPARE(calling->property("color").value<QColor>(), normal);
        QVERIFY(!chip->isVisible());
        QVERIFY(!item(QStringLiteral("callUndoBar"))->isVisible());

        // a withdrawn call ends the mark too
        serviceCall(1, 2102, QStringLiteral("A202"), QStringLiteral("加冰块"));
        QTRY_VERIFY(quiet->property("calling").toBool());
        messager()->cancelServiceCalls(2102);
        QTRY_VERIFY(!quiet->property("calling").toBool());
        QVERIFY(m_driver.takeWarnings().isEmpty());
    }

    // Auto / Manual: each side sets its own state, the side already on does
    // nothing. The copyright-fee switch asks first; Cancel changes nothing.
    void venueWideSwitches()
    {
        showBoard();
        messager()->setEnableSyncRoomState(1);
        messager()->setAutoSyncRoomState(1);
        QTRY_VERIFY(item(QStringLiteral("syncSwitch"))->isVisible());
        click(QStringLiteral("syncAuto"));
        QCOMPARE(messager()->autoSyncRoomState(), 1);
        click(QStringLiteral("syncManual"));
        QCOMPARE(messager()->autoSyncRoomState(), 0);
        click(QStringLiteral("syncManual"));
        QCOMPARE(messager()->autoSyncRoomState(), 0);
        click(QStringLiteral("syncAuto"));
        QCOMPARE(messager()->autoSyncRoomState(), 1);

        messager()->setCopyrightPayment(0);
        click(QStringLiteral("feeSwitch"));
        m_driver.answerQuestion("questionCancel");
        QCOMPARE(messager()->copyrightPayment(), 0);
        click(QStringLiteral("feeSwitch"));
        QCOMPARE(text(QStringLiteral("questionTitle")), QStringLiteral("开启版权支付？"));
        m_driver.answerQuestion("questionOk");
        QCOMPARE(messager()->copyrightPayment(), 1);
        click(QStringLiteral("feeSwitch"));
        m_driver.answerQuestion("questionCancel");
        QCOMPARE(messager()->copyrightPayment(), 1);
        click(QStringLiteral("feeSwitch"));
        m_driver.answerQuestion("questionOk");
        QCOMPARE(messager()->copyrightPayment(), 0);
    }

    // The room-state dialog opens on the room's time left (95 minutes: 1 h
    // 35 min), follows it while open and adds 30 min or 1 h.
    void roomStateDialogOpensOnTheTimeLeft()
    {
        showBoard();
        report(2, 2103, QStringLiteral("A203"));
        messager()->setRoomState(QStringLiteral("2103"), 0, 95);
        messager()->updateMsgData();
        QTRY_COMPARE(findItem(tile(2103), QStringLiteral("timeText"))->property("text").toString(),
                     QStringLiteral("剩 1小时35分"));
        WindowDriver::click(tile(2103));
        QQuickItem *dialog = item(QStringLiteral("dlgSetRoomStatus"));
        QTRY_COMPARE(dialog->opacity(), 1.0);
        QCOMPARE(dialog->property("alwaysOpen").toBool(), false);
        QCOMPARE(dialog->property("locked").toBool(), false);
        QCOMPARE(dialog->property("hours").toInt(), 1);
        QCOMPARE(dialog->property("minutes").toInt(), 35);
        QVERIFY(text(QStringLiteral("stateNow"))
                    .startsWith(QStringLiteral("当前：已开，剩 1小时35分")));
        // a minute later
        g_clock->advance(60 * 1000);
        QTRY_COMPARE(dialog->property("minutes").toInt(), 34);
        click(QStringLiteral("extend30"));
        QCOMPARE(dialog->property("hours").toInt(), 2);
        QCOMPARE(dialog->property("minutes").toInt(), 4);
        click(QStringLiteral("extend60"));
        QCOMPARE(dialog->property("hours").toInt(), 3);
        QCOMPARE(dialog->property("minutes").toInt(), 4);
        // changed by hand: no longer follows the clock
        g_clock->advance(60 * 1000);
        QTest::qWait(1200);
        QCOMPARE(dialog->property("minutes").toInt(), 4);
        click(QStringLiteral("setRoomCancel"));
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(messager()->lockMinutesLeft(QStringLiteral("2103")), 93);
        QVERIFY(m_driver.takeWarnings().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    TempWorkDir workDir; // holds config/ for this run
    // The manual clock must be in place before the messenger is made.
    static ManualClock clock(1000);
    Clock::setCurrent(&clock);
    g_clock = &clock;
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    TstDeskAlarm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deskalarm.moc"
