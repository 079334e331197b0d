// The room status page with the real main window and the real backend:
// STBs on the STB host of the network sandbox report their rooms, the test
// clicks through the page and its dialogs, and the STB host receives the
// commands. Time is a manual clock installed before the messenger exists,
// so "silent for 15 s" and "minutes left" are driven, never waited for.
#include "clock.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "manualclock.h"
#include "qmlsetup.h"
#include "qrreader.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QUdpSocket>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

CMainApp *g_app = nullptr;
ManualClock *g_clock = nullptr;

struct Report
{
    quint32 account = 0;
    QString name;
    int closed = 0;
    int payStatus = 1;
    int signedUp = 1;
    QString qrCode = QStringLiteral("qr");
};

QByteArray stbInfo(const Report &r)
{
    return QJsonDocument(QJsonObject {{"query", "stbInfo"},
                                      {"account", qint64(r.account)},
                                      {"roomName", r.name},
                                      {"isServer", 0},
                                      {"isCloseRoom", r.closed},
                                      {"musicVolume", 50},
                                      {"cprtQrCode", r.qrCode},
                                      {"cprtPayStatus", r.payStatus},
                                      {"cprtSigned", r.signedUp}})
        .toJson(QJsonDocument::Compact);
}

// Command codes ("type") of what arrived, after a short quiet period.
QStringList commandsAt(QUdpSocket &s, int expected)
{
    QStringList types;
    waitFor(
        [&] {
            while (s.hasPendingDatagrams())
                types << QJsonDocument::fromJson(s.receiveDatagram().data())
                             .object()
                             .value("type")
                             .toString();
            return types.size() >= expected;
        },
        3000);
    QTest::qWait(150);
    while (s.hasPendingDatagrams())
        types << QJsonDocument::fromJson(s.receiveDatagram().data())
                     .object()
                     .value("type")
                     .toString();
    return types;
}

} // namespace

class TstRoomStatus : public QObject
{
    Q_OBJECT

    WindowDriver m_driver;
    QQuickWindow *m_window = nullptr;

    CMessager *messager() const { return g_app->messager(); }
    QHostAddress stb(int i) const { return Sandbox::stbAddresses().at(i); }

    static QQuickItem *find(QQuickItem *parent, const QString &name)
    {
        return testsupport::findItem(parent, name);
    }

    QQuickItem *item(const QString &name) const { return find(m_window->contentItem(), name); }
    QQuickItem *tile(quint32 account) const
    {
        QQuickItem *grid = item(QStringLiteral("roomGrid"));
        return grid ? find(grid, QStringLiteral("roomTile_%1").arg(account)) : nullptr;
    }
    QString tileText(quint32 account, const char *name) const
    {
        QQuickItem *t = tile(account);
        QQuickItem *label = t ? find(t, QLatin1String(name)) : nullptr;
        return label ? label->property("text").toString() : QStringLiteral("<none>");
    }
    bool shown(const QString &dialog) const
    {
        return item(dialog)->property("state").toString() == QLatin1String("show");
    }
    int gridCount() const { return item(QStringLiteral("roomGrid"))->property("count").toInt(); }

    void clickItem(QQuickItem *target)
    {
        QVERIFY(target);
        QVERIFY2(target->isVisible(), qPrintable(target->objectName() + " is not visible"));
        const QPointF centre
            = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void click(const QString &name) { clickItem(item(name)); }

    void typeText(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(m_window, *c);
    }

    // Waits until a dialog has faded in completely.
    void waitShown(const QString &name)
    {
        QQuickItem *dialog = item(name);
        QTRY_COMPARE(dialog->opacity(), 1.0);
    }

    void answerQuestion(const QString &buttonName)
    {
        waitShown(QStringLiteral("dlgQuestionBox"));
        click(buttonName);
        QTRY_VERIFY(!item(QStringLiteral("dlgQuestionBox"))->isVisible());
    }

    // The STB at address i reports its room (a second later than the last
    // report, so it is never taken for a repeat).
    void report(int i, const Report &r)
    {
        g_clock->advance(1100);
        auto s = stbSocket(stb(i), 0);
        s->writeDatagram(stbInfo(r), QHostAddress("224.0.0.8"), 19262);
    }

    int rowOf(quint32 account) const
    {
        const auto &records = messager()->rooms().records();
        for (int i = 0; i < records.size(); ++i)
            if (records.at(i).account == account)
                return i;
        return -1;
    }

    // Reports and waits until the room is on the board.
    void reportAndShow(int i, const Report &r)
    {
        report(i, r);
        QTRY_VERIFY(tile(r.account));
    }

    // What a phone reads off the payment dialog: the white box as drawn on
    // the screen, decoded by ZXing.
    QString decodedPaymentCode()
    {
        QQuickItem *image = item(QStringLiteral("qrImage"));
        if (!QTest::qWaitFor([&] { return image->property("status").toInt() == 1; })) // Ready
            return QStringLiteral("<image not ready>");
        QTest::qWait(50); // drawn
        const QImage screen = m_window->screen()->grabWindow(m_window->winId()).toImage();
        QQuickItem *box = item(QStringLiteral("qrBox"));
        const QPointF topLeft = box->mapToScene(QPointF(0, 0));
        const QImage shot = screen.copy(QRectF(topLeft, box->size()).toRect());
        if (shot.size() != QSize(200, 200))
            return QStringLiteral("<no 200 x 200 box on the screen>");
        bool ok = false;
        const QByteArray bytes = qrtest::decode(shot, &ok);
        return ok ? QString::fromUtf8(bytes) : QStringLiteral("<no QR code>");
    }

    // A guest's call from the room's STB at address i.
    void serviceCall(int i, quint32 account, const QString &name, const QString &text)
    {
        g_clock->advance(1100);
        auto s = stbSocket(stb(i), 0);
        s->writeDatagram(QJsonDocument(QJsonObject {{"query", "service"},
                                                    {"account", qint64(account)},
                                                    {"roomName", name},
                                                    {"strParam", text}})
                             .toJson(QJsonDocument::Compact),
                         QHostAddress("224.0.0.8"), 19262);
    }

    // Every item below item in the order the scene graph draws them.
    static void paintOrder(QQuickItem *item, QList<QQuickItem *> &out)
    {
        out << item;
        QList<QQuickItem *> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        for (QQuickItem *child : qAsConst(children))
            paintOrder(child, out);
    }

    static QRectF sceneRect(QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // The payment code of the room as the messenger knows it, on the board
    // or hidden by its filters ("<unknown>" when it knows no such room).
    QString knownQrCode(quint32 account) const
    {
        const RoomRecord *r = messager()->rooms().known(account);
        return r ? r->cprtQrCode : QStringLiteral("<unknown>");
    }

    // The board's 3 s refresh, done at once.
    void refresh() { messager()->updateMsgData(); }

    // A blinking mark takes the steps of the board's one timer: its
    // opacity is only ever off, half or full, and the window draws at most
    // one frame a step (no animation between them).
    void blinksInSteps(QQuickItem *mark)
    {
        QVERIFY(mark);
        QObject *page = item(QStringLiteral("roomStatusPage"));
        QVERIFY(page);
        QObject *timer = page->findChild<QObject *>(QStringLiteral("blinkTimer"));
        QVERIFY(timer);
        QVERIFY(timer->property("running").toBool());
        QCOMPARE(timer->property("interval").toInt(), 500);
        QList<qreal> opacities;
        connect(mark, &QQuickItem::opacityChanged, this,
                [&] { opacities.append(mark->opacity()); });
        QSignalSpy steps(page, SIGNAL(blinkStepChanged()));
        QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
        // a whole cycle: the mark comes and goes
        QTRY_VERIFY_WITH_TIMEOUT(steps.count() >= 10, 10000);
        const int stepsTaken = steps.count();
        const int framesDrawn = frames.count();
        disconnect(mark, &QQuickItem::opacityChanged, this, nullptr);
        QVERIFY(opacities.contains(1.0));
        QVERIFY(opacities.contains(0.0));
        for (qreal o : qAsConst(opacities))
            QVERIFY2(o == 0.0 || o == 0.5 || o == 1.0, qPrintable(QString::number(o)));
        QVERIFY2(
            framesDrawn <= stepsTaken + 1,
            qPrintable(QStringLiteral("%1 frames in %2 steps").arg(framesDrawn).arg(stepsTaken)));
    }

    // Empties the board: every room is forgotten.
    void clearBoard()
    {
        messager()->rooms().clearBoard();
        QTRY_COMPARE(gridCount(), 0);
    }

private slots:
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        QVERIFY2(m_driver.open(*g_app, WindowDriver::Start::LogIn),
                 "the main window loads without warnings");
        m_window = m_driver.window();
        // past the log-in page
        QMetaObject::invokeMethod(
            item(QStringLiteral("mainForm")), "showOtherPage",
            Q_ARG(QVariant, QVariant::fromValue<QObject *>(item(QStringLiteral("navigateBar")))));
        QTRY_COMPARE(item(QStringLiteral("roomStatusPage"))->opacity(), 1.0);
    }

    void init() { clearBoard(); }

    void cleanup()
    {
        QVERIFY2(m_driver.takeWarnings().isEmpty(), "no QML warnings");
        // leave no dialog open and no filter in force for the next case
        const char *dialogs[] = {"dlgSetRoomStatus", "dlgCopyrightpayment", "dlgRoomScreen",
                                 "dlgRoomStatus",    "dlgQuestionBox",      "dlgTuner",
                                 "dlgModifyRoomName"};
        for (const char *name : dialogs)
            if (shown(QLatin1String(name)))
                QMetaObject::invokeMethod(item(QLatin1String(name)), "hide");
        for (const char *name : dialogs)
            QTRY_VERIFY(!item(QLatin1String(name))->isVisible());
        QQuickItem *page = item(QStringLiteral("roomStatusPage"));
        for (const char *flag : {"checkOpen", "checkLock", "checkOff"})
            page->setProperty(flag, true);
        item(QStringLiteral("dlgRoomScreen"))->setProperty("bScreen", false);
        messager()->onSearchArea(QString(), QString(), QString());
        messager()->onRoomState(true, true);
        messager()->onOffLine(true);
        messager()->setCopyrightPayment(0);
        messager()->selectAllStb(false);
    }

    void stateFiltersEmptyAndRefillTheGrid()
    {
        reportAndShow(0, {101, "101", 0});
        reportAndShow(1, {102, "102", 1});
        refresh();
        QTRY_COMPARE(item(QStringLiteral("checkOpenedCount"))->property("text").toString(),
                     QStringLiteral("1"));
        QCOMPARE(item(QStringLiteral("checkLockedCount"))->property("text").toString(),
                 QStringLiteral("1"));

        click(QStringLiteral("checkOpened"));
        click(QStringLiteral("checkLocked"));
        QTRY_COMPARE(gridCount(), 0);
        QVERIFY(!item(QStringLiteral("checkOpened"))->property("bChecked").toBool());
        // nothing passes while both are unticked: the reports arrive (the
        // rooms' records take their new codes) and the grid stays empty
        report(0, {101, "101", 0, 1, 1, "qr-101"});
        report(1, {102, "102", 1, 1, 1, "qr-102"});
        QTRY_VERIFY(knownQrCode(101) == QLatin1String("qr-101")
                    && knownQrCode(102) == QLatin1String("qr-102"));
        refresh();
        QCOMPARE(gridCount(), 0);
        QVERIFY(!tile(101) && !tile(102));

        // the filters only hid them: open rooms come back at once, locked
        // ones stay out until their box is ticked again
        click(QStringLiteral("checkOpened"));
        QTRY_VERIFY(tile(101));
        QCOMPARE(gridCount(), 1);
        report(1, {102, "102", 1, 1, 1, "qr-102b"});
        QTRY_COMPARE(knownQrCode(102), QStringLiteral("qr-102b"));
        refresh();
        QVERIFY(!tile(102));
        QCOMPARE(gridCount(), 1);

        click(QStringLiteral("checkLocked"));
        QTRY_VERIFY(tile(102));
        QCOMPARE(gridCount(), 2);
    }

    void silentRoomTurnsGreyAndInert()
    {
        reportAndShow(2, {201, "201", 0});
        QCOMPARE(tileText(201, "stateText"), QStringLiteral("已开"));
        QCOMPARE(tile(201)->property("color").value<QColor>(), QColor("#1f5fdb"));

        g_clock->advance(15001);
        refresh();
        QTRY_COMPARE(tileText(201, "stateText"), QStringLiteral("离线"));
        QCOMPARE(tile(201)->property("roomState").toInt(), -1);
        // white on the offline grey: a contrast of at least 4.5:1
        const QColor grey = tile(201)->property("color").value<QColor>();
        const auto linear
            = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        const qreal luminance = 0.2126 * linear(grey.redF()) + 0.7152 * linear(grey.greenF())
            + 0.0722 * linear(grey.blueF());
        QVERIFY2((1.05 / (luminance + 0.05)) >= 4.5, qPrintable(grey.name()));
        // an offline room's payment is not known: no mark
        QVERIFY(!find(tile(201), "payBadge")->isVisible());
        QCOMPARE(find(tile(201), "stateDot")->property("color").value<QColor>(), QColor("#ADADAD"));
        QCOMPARE(item(QStringLiteral("checkOfflineCount"))->property("text").toString(),
                 QStringLiteral("1"));

        clickItem(tile(201));
        QTest::qWait(300);
        QVERIFY(!shown(QStringLiteral("dlgSetRoomStatus")));
        QVERIFY(!item(QStringLiteral("dlgSetRoomStatus"))->isVisible());
    }

    void openingForNinetyMinutesSendsOpenAndCountsDown()
    {
        auto at = stbSocket(stb(3), 18108);
        auto other = stbSocket(stb(4), 18108);
        reportAndShow(3, {301, "301", 1});
        reportAndShow(4, {302, "302", 0});
        QCOMPARE(tileText(301, "timeText"), QString());
        QVERIFY(find(tile(301), "lockIcon")->isVisible());

        clickItem(tile(301));
        waitShown(QStringLiteral("dlgSetRoomStatus"));
        QCOMPARE(item(QStringLiteral("roomTitle"))->property("text").toString(),
                 QStringLiteral("房号：301"));
        QQuickItem *dialog = item(QStringLiteral("dlgSetRoomStatus"));
        QVERIFY(dialog->property("locked").toBool());
        // the time choice is disabled while the room is to be locked
        click(QStringLiteral("hourKey2"));
        QCOMPARE(dialog->property("hours").toInt(), 0);
        click(QStringLiteral("lockToggle"));
        QVERIFY(!dialog->property("locked").toBool());
        QVERIFY(dialog->property("alwaysOpen").toBool());

        // 1 h with the plus of the hour spinner, 30 min with three steps
        clickItem(find(item(QStringLiteral("hourSpinner")), "plus"));
        for (int i = 0; i < 3; ++i)
            clickItem(find(item(QStringLiteral("minuteSpinner")), "plus"));
        QCOMPARE(dialog->property("hours").toInt(), 1);
        QCOMPARE(dialog->property("minutes").toInt(), 30);
        QVERIFY(!dialog->property("alwaysOpen").toBool());
        click(QStringLiteral("setRoomOk"));

        QCOMPARE(commandsAt(*at, 2), (QStringList {"3", "3"}));
        QCOMPARE(commandsAt(*other, 0), QStringList());
        QTRY_VERIFY(!dialog->isVisible());

        refresh();
        QTRY_COMPARE(tileText(301, "timeText"), QStringLiteral("剩 1小时30分"));
        QCOMPARE(tileText(302, "timeText"), QStringLiteral("不限时"));
        QVERIFY(!tile(301)->property("reminderRunning").toBool());

        // ten minutes before the lock the clock picture starts pulsing
        report(3, {301, "301", 0});
        g_clock->advance(80 * 60 * 1000);
        report(3, {301, "301", 0});
        QTest::qWait(200);
        refresh();
        QTRY_COMPARE(tileText(301, "timeText"), QStringLiteral("剩 10分钟"));
        QVERIFY(tile(301)->property("reminderRunning").toBool());
        QTRY_VERIFY(find(tile(301), "almostTimeImage")->opacity() > 0);
    }

    // The room dialog says where the room stands; OK on "不限时" for a room
    // with a pending timed lock asks first, and Cancel keeps the lock.
    void keepingOpenAsksBeforeDroppingTheTimedLock()
    {
        auto at = stbSocket(stb(6), 18108);
        reportAndShow(6, {1901, "A103", 0});
        messager()->setRoomState(QStringLiteral("1901"), 0, 95);
        commandsAt(*at, 2);
        const QString lockAt = g_clock->now().addSecs(95 * 60).toString(QStringLiteral("hh:mm"));
        refresh();
        QTRY_COMPARE(tileText(1901, "timeText"), QStringLiteral("剩 1小时35分"));
        clickItem(tile(1901));
        waitShown(QStringLiteral("dlgSetRoomStatus"));
        QCOMPARE(item(QStringLiteral("stateNow"))->property("text").toString(),
                 QStringLiteral("当前：已开，剩 1小时35分（%1 锁房）").arg(lockAt));
        QCOMPARE(find(item(QStringLiteral("dlgSetRoomStatus")), QStringLiteral("accountText"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("账号：1901"));
        QVERIFY(item(QStringLiteral("ipText"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("IP：")));
        const auto askKeepOpen = [&] {
            click(QStringLiteral("setRoomOk"));
            waitShown(QStringLiteral("dlgQuestionBox"));
            QCOMPARE(item(QStringLiteral("questionTitle"))->property("text").toString(),
                     QStringLiteral("改为不限时？"));
            QCOMPARE(item(QStringLiteral("questionTip"))->property("text").toString(),
                     QStringLiteral("A103 将在 %1 锁房。改为不限时？").arg(lockAt));
        };
        // the dialog opens on the time left; "不限时" is a choice away
        QQuickItem *roomDialog = item(QStringLiteral("dlgSetRoomStatus"));
        QCOMPARE(roomDialog->property("hours").toInt(), 1);
        QCOMPARE(roomDialog->property("minutes").toInt(), 35);
        QVERIFY(!roomDialog->property("alwaysOpen").toBool());
        click(QStringLiteral("alwaysOpenKey"));
        QVERIFY(roomDialog->property("alwaysOpen").toBool());
        askKeepOpen();
        answerQuestion(QStringLiteral("questionCancel"));
        QCOMPARE(commandsAt(*at, 0), QStringList());
        QVERIFY(!messager()->rooms().lockTime(1901).isEmpty());
        QVERIFY(shown(QStringLiteral("dlgSetRoomStatus")));
        askKeepOpen();
        answerQuestion(QStringLiteral("questionOk"));
        QCOMPARE(commandsAt(*at, 2), (QStringList {"3", "3"}));
        QTRY_VERIFY(messager()->rooms().lockTime(1901).isEmpty());
        QTRY_VERIFY(!item(QStringLiteral("dlgSetRoomStatus"))->isVisible());
    }

    // An empty board says why, with where the reports are listened for.
    void emptyBoardSaysWhy()
    {
        messager()->rooms().clearBoard();
        refresh();
        QQuickItem *text = item(QStringLiteral("emptyBoardText"));
        QTRY_VERIFY(text->isVisible());
        QCOMPARE(text->property("text").toString(),
                 QStringLiteral("尚未收到包房上报 — 检查网线和机顶盒"));
        QVERIFY(item(QStringLiteral("emptyBoardAddress"))
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("224.0.0.8:19262")));
        reportAndShow(0, {1902, "1902"});
        QTRY_VERIFY(!text->isVisible());
    }

    void paymentDialogFollowsThePaymentStatus()
    {
        const QString qr
            = QStringLiteral("https://pay.example.com/cprt?room=401&amount=12.50&sign=Zx9 Q");
        reportAndShow(5, {401, "401", 0, 0, 1, qr});
        QVERIFY(!find(tile(401), "payBadge")->isVisible()); // the fee switch is off

        // the venue-wide switch asks first; Cancel leaves it off
        click(QStringLiteral("feeSwitch"));
        answerQuestion(QStringLiteral("questionCancel"));
        QCOMPARE(messager()->copyrightPayment(), 0);
        click(QStringLiteral("feeSwitch"));
        answerQuestion(QStringLiteral("questionOk"));
        QCOMPARE(messager()->copyrightPayment(), 1);
        QVERIFY(find(tile(401), "payBadge")->isVisible());
        QCOMPARE(find(tile(401), "payBadge")->property("paid").toBool(), false);

        clickItem(tile(401));
        waitShown(QStringLiteral("dlgSetRoomStatus"));
        click(QStringLiteral("setRoomOk"));
        waitShown(QStringLiteral("dlgCopyrightpayment"));
        QQuickItem *image = item(QStringLiteral("qrImage"));
        // the text travels percent-encoded; the provider decodes it in full
        const QUrl source = image->property("source").toUrl();
        QCOMPARE(source.scheme(), QStringLiteral("image"));
        QCOMPARE(source.host(), QStringLiteral("qrimage"));
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(
                     source.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1).toUtf8())),
                 qr);
        QCOMPARE(image->property("smooth").toBool(), false);
        QCOMPARE(image->property("cache").toBool(), false);
        QCOMPARE(image->width(), 178.0);

        QCOMPARE(decodedPaymentCode(), qr);

        // paid: the dialog closes by itself
        report(5, {401, "401", 0, 1, 1, qr});
        QTest::qWait(200);
        refresh();
        QTRY_VERIFY(!item(QStringLiteral("dlgCopyrightpayment"))->isVisible());
        QCOMPARE(find(tile(401), "payBadge")->property("paid").toBool(), true);

        // renewal due: the renew picture pulses until the fee switch goes off
        QVERIFY(!tile(401)->property("renewRunning").toBool());
        report(5, {401, "401", 0, 2, 1, qr});
        QTest::qWait(200);
        refresh();
        QTRY_VERIFY(tile(401)->property("renewRunning").toBool());
        QTRY_VERIFY(find(tile(401), "renewImage")->opacity() > 0);
        blinksInSteps(find(tile(401), "renewImage"));
        click(QStringLiteral("feeSwitch"));
        answerQuestion(QStringLiteral("questionOk"));
        QCOMPARE(messager()->copyrightPayment(), 0);
        QVERIFY(!tile(401)->property("renewRunning").toBool());
        QCOMPARE(find(tile(401), "renewImage")->opacity(), 0.0);
        QVERIFY(!find(tile(401), "payBadge")->isVisible());
    }

    void paymentCodeReadsBackExactly_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("url") << QStringLiteral("https://pay.example.com/c?r=1&a=2.50");
        QTest::newRow("spaces") << QStringLiteral("pay  room 8 ");
        QTest::newRow("percent escapes")
            << QStringLiteral("https://p.example/x?n=%E4%B8%AD&s=%41%2F");
        QTest::newRow("lone percent") << QStringLiteral("100% paid");
        QTest::newRow("fragment") << QStringLiteral("https://p.example/#/pay?id=7");
        QTest::newRow("chinese") << QStringLiteral("包厢808版权费");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }

    void paymentCodeReadsBackExactly()
    {
        QFETCH(QString, code);
        QQuickItem *dialog = item(QStringLiteral("dlgCopyrightpayment"));
        QMetaObject::invokeMethod(dialog, "setQrCodeMessage", Q_ARG(QVariant, code),
                                  Q_ARG(QVariant, 999), Q_ARG(QVariant, 0), Q_ARG(QVariant, "999"),
                                  Q_ARG(QVariant, "10.0.0.9"), Q_ARG(QVariant, 0),
                                  Q_ARG(QVariant, 1));
        QMetaObject::invokeMethod(dialog, "show");
        waitShown(QStringLiteral("dlgCopyrightpayment"));
        // The image URL reaches the QR provider in its percent-encoded
        // form: '%' and '\\' arrive escaped and valid %XX sequences decoded,
        // so such codes come out changed.
        QCOMPARE(decodedPaymentCode(), code);
    }

    void paymentDialogFollowsANewCode()
    {
        messager()->setCopyrightPayment(1);
        reportAndShow(6, {402, "402", 0, 0, 1, "first"});
        clickItem(tile(402));
        waitShown(QStringLiteral("dlgSetRoomStatus"));
        click(QStringLiteral("setRoomOk"));
        waitShown(QStringLiteral("dlgCopyrightpayment"));
        QCOMPARE(item(QStringLiteral("qrImage"))->property("source").toUrl(),
                 QUrl(QStringLiteral("image://QrImage/first")));
        report(6, {402, "402", 0, 0, 1, "second"});
        QTest::qWait(200);
        refresh();
        QTRY_COMPARE(item(QStringLiteral("qrImage"))->property("source").toUrl(),
                     QUrl(QStringLiteral("image://QrImage/second")));
        QVERIFY(shown(QStringLiteral("dlgCopyrightpayment")));
        // a locked room's dialog closes too
        messager()->setRoomState(QStringLiteral("402"), 1, 0);
        refresh();
        QTRY_VERIFY(!item(QStringLiteral("dlgCopyrightpayment"))->isVisible());
    }

    void resetForgetsTheChosenArea()
    {
        messager()->addVenueEntry(QStringLiteral("一楼"), 1, 1);
        messager()->addVenueEntry(QStringLiteral("二楼"), 2, 1);
        messager()->bindRoom(501, QStringLiteral("A1"), 1, QStringLiteral("一楼"), QString());
        messager()->bindRoom(502, QStringLiteral("B2"), 2, QStringLiteral("二楼"), QString());
        QQuickItem *panel = item(QStringLiteral("dlgRoomScreen"));
        QMetaObject::invokeMethod(panel, "addAreaList");
        reportAndShow(7, {501, "501"});
        reportAndShow(8, {502, "502"});

        click(QStringLiteral("filterButton"));
        waitShown(QStringLiteral("dlgRoomScreen"));
        QQuickItem *areaCombo = item(QStringLiteral("screenAreaCombo"));
        QCOMPARE(areaCombo->property("currentText").toString(), QStringLiteral("选择区域"));
        areaCombo->setProperty("currentIndex", 1);
        QMetaObject::invokeMethod(areaCombo, "activated", Q_ARG(int, 1));
        QCOMPARE(panel->property("chosenArea").toString(), QStringLiteral("一楼"));
        click(QStringLiteral("searchButton"));
        QTRY_VERIFY(!panel->isVisible());
        QTRY_COMPARE(gridCount(), 1);
        QVERIFY(tile(501));
        QVERIFY(panel->property("bScreen").toBool());

        // the tip lies over the filter button; a click on it opens the panel
        QVERIFY(item(QStringLiteral("filterTip"))->isVisible());
        click(QStringLiteral("filterTip"));
        waitShown(QStringLiteral("dlgRoomScreen"));
        QVERIFY(!item(QStringLiteral("filterTip"))->isVisible());
        click(QStringLiteral("resetButton"));
        QTRY_VERIFY(!panel->isVisible());
        QVERIFY(!panel->property("bScreen").toBool());
        QCOMPARE(areaCombo->property("currentIndex").toInt(), 0);
        QVERIFY(!item(QStringLiteral("filterTip"))->isVisible());
        reportAndShow(8, {502, "502"});

        // a search with only a room code: 502 stays although it is not in 一楼
        click(QStringLiteral("filterButton"));
        waitShown(QStringLiteral("dlgRoomScreen"));
        QVERIFY(item(QStringLiteral("searchPlaceholder"))->isVisible());
        click(QStringLiteral("searchInput"));
        QVERIFY(!item(QStringLiteral("searchPlaceholder"))->isVisible());
        typeText("b2");
        click(QStringLiteral("searchButton"));
        QTRY_VERIFY(!panel->isVisible());
        QTRY_COMPARE(gridCount(), 1);
        QVERIFY(tile(502));
        QVERIFY(!tile(501));
        QCOMPARE(item(QStringLiteral("searchInput"))->property("text").toString(), QString());

        click(QStringLiteral("filterButton"));
        waitShown(QStringLiteral("dlgRoomScreen"));
        click(QStringLiteral("resetButton"));
        QTRY_VERIFY(!panel->isVisible());
    }

    // Reboot and shut down always ask first, naming the room; the question
    // about the other selected rooms follows only when there are some.
    void roomMenuAsksOnlyWhenOtherRoomsAreSelected()
    {
        std::vector<std::unique_ptr<QUdpSocket>> at;
        for (int i = 0; i < 4; ++i) {
            at.push_back(stbSocket(stb(9 + i), 18108));
            reportAndShow(9 + i, {quint32(601 + i), QString::number(601 + i)});
        }
        QQuickItem *menu = item(QStringLiteral("dlgRoomStatus"));
        auto openMenu = [&] {
            menu->setProperty("nIndex", rowOf(601));
            menu->setProperty("strIp", stb(9).toString());
            menu->setProperty("oldRoomName", QStringLiteral("601"));
            QMetaObject::invokeMethod(menu, "show", Q_ARG(QVariant, 300), Q_ARG(QVariant, 200));
            QTRY_COMPARE(menu->opacity(), 1.0);
        };
        // the box turns into the three-button question (laid out anew)
        auto waitApplyQuestion = [&] {
            QTRY_COMPARE(item(QStringLiteral("questionTip"))->property("text").toString(),
                         QStringLiteral("对其他已选包房也执行此操作吗？"));
            QQuickItem *no = item(QStringLiteral("questionNo"));
            QQuickItem *ok = item(QStringLiteral("questionOk"));
            QTRY_VERIFY(no->isVisible() && ok->x() >= no->x() + no->width());
        };
        auto confirm = [&](const QString &question) {
            waitShown(QStringLiteral("dlgQuestionBox"));
            QCOMPARE(item(QStringLiteral("questionTitle"))->property("text").toString(),
                     question.contains(QStringLiteral("重新启动"))
                         ? QStringLiteral("重启机顶盒？")
                         : QStringLiteral("关闭机顶盒？"));
            QCOMPARE(item(QStringLiteral("questionTip"))->property("text").toString(), question);
            QVERIFY(!item(QStringLiteral("questionNo"))->isVisible());
            click(QStringLiteral("questionOk"));
        };

        // nothing selected: reboot this room once confirmed
        openMenu();
        click(QStringLiteral("menuReboot"));
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(commandsAt(*at[0], 0), QStringList()); // not before the answer
        confirm(QStringLiteral("601 的机顶盒将重新启动。"));
        QTRY_VERIFY(!item(QStringLiteral("dlgQuestionBox"))->isVisible());
        QCOMPARE(commandsAt(*at[0], 2), (QStringList {"11", "11"}));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(commandsAt(*at[i], 0), QStringList());

        // 602 and 603 selected: asked, and 是 reboots them too
        messager()->selectStb(rowOf(602), true);
        messager()->selectStb(rowOf(603), true);
        openMenu();
        click(QStringLiteral("menuReboot"));
        confirm(QStringLiteral("601 的机顶盒将重新启动。"));
        waitApplyQuestion();
        waitShown(QStringLiteral("dlgQuestionBox"));
        QCOMPARE(item(QStringLiteral("questionTitle"))->property("text").toString(),
                 QStringLiteral("应用到其他包房？"));
        QCOMPARE(item(QStringLiteral("questionOk"))->property("text").toString(),
                 QStringLiteral("是"));
        QVERIFY(item(QStringLiteral("questionNo"))->isVisible());
        answerQuestion(QStringLiteral("questionOk"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(commandsAt(*at[i], 2), (QStringList {"11", "11"}));
        QCOMPARE(commandsAt(*at[3], 0), QStringList());

        // 否: this room only
        openMenu();
        click(QStringLiteral("menuShutdown"));
        confirm(QStringLiteral("601 的机顶盒将关机，之后须到包房里重新打开电源。"));
        waitApplyQuestion();
        answerQuestion(QStringLiteral("questionNo"));
        QCOMPARE(commandsAt(*at[0], 2), (QStringList {"20", "20"}));
        QCOMPARE(commandsAt(*at[1], 0), QStringList());
    }

    void sortMenuOrdersTheBoard()
    {
        for (quint32 i = 0; i < 3; ++i)
            messager()->bindRoom(801 + i, QString(), int(3 - i) * 10, QString(), QString());
        for (int i = 0; i < 3; ++i)
            reportAndShow(14, {quint32(801 + i), QString::number(801 + i)});
        QVERIFY(!item(QStringLiteral("sortTip"))->isVisible());
        click(QStringLiteral("sortButton"));
        QVERIFY(item(QStringLiteral("sortMenu"))->isVisible());
        click(QStringLiteral("sortEntry6")); // 排序号顺序
        QVERIFY(!item(QStringLiteral("sortMenu"))->isVisible());
        QCOMPARE(rowOf(803), 0);
        QCOMPARE(rowOf(801), 2);
        // the tip now lies over the sort button and opens the menu again
        QVERIFY(item(QStringLiteral("sortTip"))->isVisible());
        click(QStringLiteral("sortTip"));
        QVERIFY(item(QStringLiteral("sortMenu"))->isVisible());
        QVERIFY(!item(QStringLiteral("sortTip"))->isVisible());
        click(QStringLiteral("sortEntry7"));
        QCOMPARE(rowOf(801), 0);
        QCOMPARE(item(QStringLiteral("roomStatusPage"))->property("sortOrder").toInt(), 7);
    }

    // The sort and filter tips hang over the tiles of the first row and are
    // drawn above them.
    void tipsLieOverTheTiles_data()
    {
        QTest::addColumn<QString>("tip");
        QTest::newRow("sorted") << QStringLiteral("sortTip");
        QTest::newRow("filtered") << QStringLiteral("filterTip");
    }
    void tipsLieOverTheTiles()
    {
        QFETCH(QString, tip);
        for (quint32 i = 0; i < 5; ++i)
            reportAndShow(int(i), {1401 + i, QString::number(1401 + i)});
        QQuickItem *page = item(QStringLiteral("roomStatusPage"));
        if (tip == QLatin1String("sortTip")) {
            click(QStringLiteral("sortButton"));
            click(QStringLiteral("sortEntry2"));
        } else {
            item(QStringLiteral("dlgRoomScreen"))->setProperty("bScreen", true);
            QMetaObject::invokeMethod(page, "updateFilterTip");
        }
        QQuickItem *hotSpot = item(tip);
        QTRY_VERIFY(hotSpot->isVisible());
        QTest::mouseMove(m_window, sceneRect(hotSpot).center().toPoint());
        QQuickItem *box = find(hotSpot, QStringLiteral("tipBox"));
        QTRY_VERIFY(box->isVisible());
        QList<QQuickItem *> order;
        paintOrder(m_window->contentItem(), order);
        int covered = 0;
        for (quint32 i = 0; i < 5; ++i) {
            QQuickItem *t = tile(1401 + i);
            if (!sceneRect(t).intersects(sceneRect(box)))
                continue;
            ++covered;
            QVERIFY2(order.indexOf(box) > order.indexOf(t),
                     qPrintable(QStringLiteral("tile %1 is drawn over the tip").arg(1401 + i)));
        }
        QVERIFY(covered > 0);
        QTest::mouseMove(m_window, QPoint(2, 2));
        page->setProperty("sortOrder", 0);
        page->setProperty("filterTipShown", false);
    }

    // A full board: the counters keep their width, so the tool bar's
    // buttons never move; the grid's scroll bar shows only once the tiles
    // overflow it.
    void fullBoardKeepsTheToolBarStill()
    {
        QQuickItem *slider = item(QStringLiteral("roomSlider"));
        reportAndShow(0, {1501, QStringLiteral("1501")});
        refresh();
        QVERIFY(!slider->isVisible());
        const qreal sortX = sceneRect(item(QStringLiteral("sortButton"))).x();
        const qreal filterX = sceneRect(item(QStringLiteral("filterButton"))).x();
        const qreal lockedX = sceneRect(item(QStringLiteral("checkLocked"))).x();
        for (quint32 i = 1; i < 30; ++i)
            reportAndShow(int(i % 16), {1501 + i, QString::number(1501 + i), int(i % 3 == 0)});
        refresh();
        QTRY_VERIFY(messager()->openRoomCount() >= 10);
        QVERIFY(messager()->offLineRoomCount() >= 10); // the first fell silent meanwhile
        QCOMPARE(sceneRect(item(QStringLiteral("sortButton"))).x(), sortX);
        QCOMPARE(sceneRect(item(QStringLiteral("filterButton"))).x(), filterX);
        QCOMPARE(sceneRect(item(QStringLiteral("checkLocked"))).x(), lockedX);
        QTRY_VERIFY(slider->isVisible());
    }

    // A room name of twelve characters is shown whole on its tile, in a
    // smaller font.
    void longNamesShowWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("twelve Chinese") << QStringLiteral("罗马至尊豪华大包厢一二三");
        QTest::newRow("twelve Latin") << QStringLiteral("WWWWWWWWWWWW");
        QTest::newRow("short") << QStringLiteral("A101");
    }
    void longNamesShowWhole()
    {
        QFETCH(QString, name);
        reportAndShow(0, {1601, name});
        QQuickItem *label = find(tile(1601), QStringLiteral("roomNameText"));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), name);
        QTRY_VERIFY(!label->property("truncated").toBool());
        QVERIFY(label->property("contentWidth").toReal() <= label->width());
    }

    // The call's request shows whole in its row, on up to two lines; a
    // room's repeated calls share a row with their count; a call's age counts
    // up and turns amber at two minutes and red at five; the red mark of the
    // row last clicked stays with that call as the list reorders and goes
    // when a call comes or goes.
    void callRowsShowTheRequestAndKeepTheirMark()
    {
        messager()->setAlread();
        messager()->clearServerMsg();
        QQuickItem *list = item(QStringLiteral("callList"));
        QTRY_COMPARE(list->property("count").toInt(), 0);
        reportAndShow(14, {1701, "1701"});
        reportAndShow(15, {1702, "1702"});
        const QString longText
            = QStringLiteral("请送一打冰啤酒、两份果盘和一包纸巾到包厢，谢谢服务员");
        serviceCall(14, 1701, QStringLiteral("1701"), QStringLiteral("加冰块"));
        serviceCall(15, 1702, QStringLiteral("1702"), longText);
        QVERIFY(waitFor([&] {
            refresh();
            return list->property("count").toInt() == 2;
        }));
        const auto rowItem = [&](const char *name, int row) {
            return item(QString::fromLatin1(name) + QString::number(row));
        };
        const auto rowText = [&](int row) { return rowItem("callText", row); };
        QTRY_VERIFY(rowText(1));
        // newest first, the whole request on at most two lines
        QCOMPARE(rowText(0)->property("text").toString(), longText);
        QVERIFY(!rowText(0)->property("truncated").toBool());
        QVERIFY(rowText(0)->property("lineCount").toInt() <= 2);
        QCOMPARE(rowText(1)->property("text").toString(), QStringLiteral("加冰块"));

        // the ages count up from the call; amber at 2 min, red at 5 min
        const auto ageColor = [&](int row) {
            QQuickItem *r = rowItem("callRow", row);
            return r ? r->property("ageColor").value<QColor>() : QColor();
        };
        QCOMPARE(rowItem("callAge", 0)->property("text").toString(), QStringLiteral("0:00"));
        QCOMPARE(ageColor(0), QColor("#1f5fdb"));
        g_clock->advance(125 * 1000);
        QTRY_COMPARE(rowItem("callAge", 0)->property("text").toString(), QStringLiteral("2:05"));
        QCOMPARE(ageColor(0), QColor("#b35c00"));
        g_clock->advance(180 * 1000);
        QTRY_COMPARE(ageColor(0), QColor("#d0021b"));
        QVERIFY(rowItem("callAge", 1)->property("text").toString().startsWith("5:0"));

        const QColor mark("#d2dff8");
        // The rows are made anew when the list resets: look them up each time.
        const auto rowColor = [&](int row) {
            QQuickItem *r = rowItem("callRow", row);
            return r ? r->property("color").value<QColor>() : QColor();
        };
        const auto rowString = [&](int row) {
            QQuickItem *t = rowText(row);
            return t ? t->property("text").toString() : QString();
        };
        // a click selects the long one and reads nothing
        clickItem(rowItem("callRow", 0));
        QTRY_COMPARE(rowColor(0), mark);
        QCOMPARE(rowString(0), longText);
        QVERIFY(rowItem("callRow", 0)->property("unread").toBool());
        // Done: the row waits out its Undo, then it is read, to the end
        clickItem(rowItem("callDone", 0));
        QVERIFY(item(QStringLiteral("callUndoBar"))->isVisible());
        QCOMPARE(rowString(0), longText);
        QTRY_COMPARE_WITH_TIMEOUT(rowString(1), longText, 8000);
        QVERIFY(!item(QStringLiteral("callUndoBar"))->isVisible());
        QCOMPARE(rowColor(1), mark);
        QVERIFY(rowColor(0) != mark);
        QTest::mouseMove(m_window, QPoint(2, 2));

        // 1701 calls again: one row for its two calls, with their count,
        // the newest request and the age of the first (the room reports
        // again: it went silent while the clock moved on)
        reportAndShow(14, {1701, "1701"});
        serviceCall(14, 1701, QStringLiteral("1701"), QStringLiteral("纸巾"));
        QVERIFY(waitFor([&] {
            refresh();
            QQuickItem *badge = rowItem("callCount", 0);
            return badge && badge->isVisible();
        }));
        QCOMPARE(list->property("count").toInt(), 2);
        QCOMPARE(rowString(0), QStringLiteral("纸巾"));
        QCOMPARE(ageColor(0), QColor("#d0021b"));
        for (int row = 0; row < 2; ++row)
            QTRY_VERIFY(rowColor(row) != mark);
        // Done reads both, once its Undo has passed
        clickItem(rowItem("callDone", 0));
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 3, 8000);
        for (const ServiceCall &c : messager()->serviceCalls().calls())
            QCOMPARE(c.read, 1);
        messager()->setAlread();
        messager()->clearServerMsg();
    }

    // A wider window gives the board more columns (five at 1280 x 720); the
    // window cannot be made smaller than that.
    void widerWindowShowsMoreColumns()
    {
        for (quint32 i = 0; i < 12; ++i)
            reportAndShow(int(i % 16), {1801 + i, QString::number(1801 + i)});
        refresh();
        const auto firstRow = [&] {
            QList<qreal> ys;
            for (quint32 i = 0; i < 12; ++i)
                if (QQuickItem *t = tile(1801 + i))
                    ys << sceneRect(t).y();
            if (ys.isEmpty())
                return 0;
            const qreal top = *std::min_element(ys.begin(), ys.end());
            return int(std::count(ys.begin(), ys.end(), top));
        };
        QCOMPARE(m_window->minimumSize(), QSize(1280, 720));
        QCOMPARE(m_window->size(), QSize(1280, 720));
        QTRY_COMPARE(firstRow(), 5);
        m_window->resize(1920, 1080);
        QTRY_COMPARE(m_window->contentItem()->width(), 1920.0);
        QTRY_VERIFY(firstRow() > 5);
        const int wide = firstRow();
        // the call column grows with the window
        QVERIFY(item(QStringLiteral("callBox"))->width() >= 400);
        // the grid stays inside the page
        QQuickItem *slider = item(QStringLiteral("roomSlider"));
        QVERIFY(sceneRect(slider).right() <= 1920);
        // dialogs stay centred
        QQuickItem *dialog = item(QStringLiteral("dlgQuestionBox"));
        QQuickItem *panel = find(dialog, QStringLiteral("dlgStand"));
        QCOMPARE(sceneRect(panel).center().x(), 960.0);
        m_window->resize(1280, 720);
        QTRY_COMPARE(m_window->contentItem()->width(), 1280.0);
        QTRY_COMPARE(firstRow(), 5);
        qInfo("first row: 5 tiles at 1280 x 720, %d at 1920 x 1080", wide);
    }

    // Every drop-down box of the window has the program's own look.
    void oneComboBoxStyle()
    {
        int combos = 0;
        const QList<QQuickItem *> all = m_window->findChildren<QQuickItem *>();
        for (QQuickItem *i : all) {
            if (!i->inherits("QQuickComboBox"))
                continue;
            ++combos;
            QVERIFY2(find(i, QStringLiteral("comboChevron")), qPrintable(i->objectName()));
        }
        QVERIFY(combos >= 4);
    }

    void serviceCallsAreMarkedReadByClicking()
    {
        // earlier cases left a fee reminder: 全部标记已读, then 清空已读消息
        auto clearRead = [&] {
            click(QStringLiteral("clearReadButton"));
            waitShown(QStringLiteral("dlgQuestionBox"));
            QCOMPARE(item(QStringLiteral("questionTip"))->property("text").toString(),
                     QStringLiteral("已读的呼叫将离开列表。"));
            answerQuestion(QStringLiteral("questionOk"));
        };
        QQuickItem *list = item(QStringLiteral("callList"));
        if (list->property("count").toInt() > 0) {
            click(QStringLiteral("markAllReadButton"));
            waitShown(QStringLiteral("dlgQuestionBox"));
            QCOMPARE(item(QStringLiteral("questionTip"))->property("text").toString(),
                     QStringLiteral("列表中的全部呼叫将标记为已读。"));
            answerQuestion(QStringLiteral("questionOk"));
            clearRead();
            QTRY_COMPARE(list->property("count").toInt(), 0);
        }
        // with an empty list 全部标记已读 asks nothing
        click(QStringLiteral("markAllReadButton"));
        QTest::qWait(100);
        QVERIFY(!shown(QStringLiteral("dlgQuestionBox")));

        reportAndShow(15, {901, "901"});
        auto s = stbSocket(stb(15), 0);
        s->writeDatagram(QJsonDocument(QJsonObject {{"query", "service"},
                                                    {"account", 901},
                                                    {"roomName", "901"},
                                                    {"strParam", "加冰"}})
                             .toJson(QJsonDocument::Compact),
                         QHostAddress("224.0.0.8"), 19262);
        // the list follows with the board's refresh
        QVERIFY(waitFor([&] {
            refresh();
            return item(QStringLiteral("callRow0")) != nullptr;
        }));
        QQuickItem *row = item(QStringLiteral("callRow0"));
        QCOMPARE(row->property("unread").toBool(), true);
        // a click only selects; Done and then Undo leave the call unread
        clickItem(row);
        QTest::qWait(100);
        QVERIFY(item(QStringLiteral("callRow0"))->property("unread").toBool());
        QObject *undoTimer = item(QStringLiteral("roomStatusPage"))
                                 ->findChild<QObject *>(QStringLiteral("callUndoTimer"));
        QVERIFY(undoTimer);
        click(QStringLiteral("callDone0"));
        QVERIFY(undoTimer->property("running").toBool());
        QCOMPARE(undoTimer->property("interval").toInt(), 5000);
        click(QStringLiteral("callUndo"));
        QVERIFY(!undoTimer->property("running").toBool());
        QVERIFY(!item(QStringLiteral("callUndoBar"))->isVisible());
        QVERIFY(item(QStringLiteral("callRow0"))->property("unread").toBool());
        for (const ServiceCall &c : messager()->serviceCalls().calls())
            QCOMPARE(c.read, 0);
        // Done: read once the Undo has passed, in the messenger
        click(QStringLiteral("callDone0"));
        QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("callRow0"))->property("unread").toBool(),
                                  false, 8000);
        for (const ServiceCall &c : messager()->serviceCalls().calls())
            QCOMPARE(c.read, 1);

        clearRead();
        QTRY_COMPARE(list->property("count").toInt(), 0);
    }

    void englishTexts()
    {
        reportAndShow(0, {111, "111"});
        messager()->switchLanguage(QStringLiteral("EN"));
        QCOMPARE(item(QStringLiteral("callTitle"))->property("text").toString(),
                 QStringLiteral("Service calls"));
        QCOMPARE(tileText(111, "stateText"), QStringLiteral("Open"));
        QCOMPARE(tileText(111, "timeText"), QStringLiteral("No time limit"));
        QCOMPARE(item(QStringLiteral("checkOpened"))->property("textTitle").toString(),
                 QStringLiteral("Open"));
        QCOMPARE(item(QStringLiteral("menuOpenRoom"))->property("text").toString(),
                 QStringLiteral("Open room"));
        QCOMPARE(item(QStringLiteral("sendVolumeButton"))->property("text").toString(),
                 QStringLiteral("Set volume"));
        // minutes left with their unit: "1:35 left"
        messager()->setRoomState(QStringLiteral("111"), 0, 95);
        refresh();
        QTRY_COMPARE(tileText(111, "timeText"), QStringLiteral("1 h 35 min left"));
        messager()->setRoomState(QStringLiteral("111"), 0, 0);
        refresh();
        messager()->switchLanguage(QStringLiteral("ZH"));
        QCOMPARE(tileText(111, "timeText"), QStringLiteral("不限时"));
    }

    void renameAndVolumeDialogs()
    {
        auto at = stbSocket(stb(13), 18108);
        reportAndShow(13, {701, "701"});
        QQuickItem *menu = item(QStringLiteral("dlgRoomStatus"));
        menu->setProperty("nIndex", rowOf(701));
        menu->setProperty("strIp", stb(13).toString());
        menu->setProperty("oldRoomName", QStringLiteral("701"));
        menu->setProperty("nVolume", 40);
        QMetaObject::invokeMethod(menu, "show", Q_ARG(QVariant, 300), Q_ARG(QVariant, 200));
        QTRY_COMPARE(menu->opacity(), 1.0);
        click(QStringLiteral("menuRoomName"));
        waitShown(QStringLiteral("dlgModifyRoomName"));
        QQuickItem *input = item(QStringLiteral("roomNameInput"));
        QCOMPARE(input->property("text").toString(), QStringLiteral("701"));
        input->setProperty("text", QString());
        click(QStringLiteral("roomNameInput"));
        typeText("ABCDEFGHIJKLMNOP");
        QCOMPARE(input->property("text").toString(), QStringLiteral("ABCDEFGHIJKL"));
        click(QStringLiteral("modifyNameButton"));
        QCOMPARE(commandsAt(*at, 2), (QStringList {"18", "18"}));
        QCOMPARE(messager()->rooms().records().at(rowOf(701)).roomName,
                 QStringLiteral("ABCDEFGHIJKL"));

        QMetaObject::invokeMethod(menu, "show", Q_ARG(QVariant, 300), Q_ARG(QVariant, 200));
        QTRY_COMPARE(menu->opacity(), 1.0);
        click(QStringLiteral("menuVolume"));
        waitShown(QStringLiteral("dlgTuner"));
        QQuickItem *tuner = item(QStringLiteral("dlgTuner"));
        QCOMPARE(tuner->property("value").toInt(), 40);
        click(QStringLiteral("volumePlus"));
        click(QStringLiteral("volumePlus"));
        QCOMPARE(tuner->property("value").toInt(), 42);
        click(QStringLiteral("sendVolumeButton"));
        QCOMPARE(commandsAt(*at, 2), (QStringList {"19", "19"}));
        QCOMPARE(messager()->rooms().records().at(rowOf(701)).musicVolume, 42);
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
    TstRoomStatus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_roomstatus.moc"
