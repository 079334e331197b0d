// korvella_screens OUTDIR [SCENE...]
//
// Starts the real interface with the real backend in a fresh temporary
// working directory (so no settings are touched), walks through the scenes
// below in Chinese and then in English, at 1280 x 720 and then at
// 1920 x 1080, and writes OUTDIR/<scene>_<lang>.png (the larger size:
// <scene>_<lang>_1920x1080.png) for each. Each language at each size is a
// process of its own with a working directory of its own: no scene sees
// what the runs before left (an alarm, a crash notice, rooms, settings). Needs a display that can
// be grabbed: run it through tools/screens/take-screens.sh (sandbox + Xvfb with Mesa's llvmpipe).
//
// At 1280 x 720 every visible text of every scene must fit the width it is
// given: a label whose text is wider than its item (clipped, elided or
// running out) is reported and the command fails. So does any QML warning
// (a binding loop, an undefined value, a failed property assignment): it is
// reported with the scene it came in. The staff's own data the
// scenes bring in (room names, messages, areas, STB records) may be elided.
//
// To add a page: append a Scene to scenes() that brings the interface into
// the state to photograph, using the helpers of Driver.

#include "cdebugmonitor.h"
#include "cguestservice.h"
#include "chainsettings.h"
#include "chainsetup.h"
#include "clock.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "cphoneservice.h"
#include "historystore.h"
#include "pairingstore.h"
#include "qmlsetup.h"
#include "settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

class Driver
{
public:
    explicit Driver(QQuickWindow *window) : m_window(window) { }

    QQuickWindow *window() const { return m_window; }

    // The first item with this objectName below the window's content item.
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = find(m_window->contentItem(), name);
        if (!found)
            std::fprintf(stderr, "screens: no item named %s\n", qPrintable(name));
        return found;
    }

    QObject *mainForm() const { return item(QStringLiteral("mainForm")); }

    // A real mouse click in the middle of the item.
    void click(const QString &name) const
    {
        if (QQuickItem *target = item(name)) {
            const QPointF centre
                = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        }
    }

    void call(QObject *object, const char *method, const QVariant &arg = QVariant()) const
    {
        if (!object)
            return;
        if (arg.isValid())
            QMetaObject::invokeMethod(object, method, Q_ARG(QVariant, arg));
        else
            QMetaObject::invokeMethod(object, method);
    }

    // The first item named name below the item named below.
    QQuickItem *itemIn(const QString &below, const QString &name) const
    {
        QQuickItem *parent = item(below);
        return parent ? find(parent, name) : nullptr;
    }

    void clickItem(QQuickItem *target) const
    {
        if (!target)
            return;
        const QPointF centre
            = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Lets animations (200 ms fades) and pending work finish.
    static void settle(int ms = 500) { QTest::qWait(ms); }

private:
    static QQuickItem *find(QQuickItem *parent, const QString &name)
    {
        const auto children = parent->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }

    QQuickWindow *m_window;
};

// What the scenes bring in as the staff's and the STBs' own data: texts
// holding one of these may be elided on purpose.
const char *const kUserData[] = {
    "A10",       "A105",       "B20",           "C30",       "VIP",      "加冰块",    "需要纸巾",
    "欢迎光临",  "本店消防",   "尊敬的顾客",    "一楼大厅",  "二楼东区", "二楼西区",  "三楼VIP区",
    "小包",      "中包",       "大包",          "豪华包",    "派对包",   "10.213.7.", "ktv_device",
    "open song", "server 10.", "audio decoder", "volume 60", ".cpp",     "https://"};

bool isUserData(const QString &text)
{
    for (const char *data : kUserData)
        if (text.contains(QString::fromUtf8(data)))
            return true;
    return false;
}

// Every visible text item of the window wider than the width it is given,
// as "name \"text\" needs N px, has M".
QStringList textsThatDoNotFit(QQuickWindow *window)
{
    QStringList found;
    const QList<QQuickItem *> items = window->findChildren<QQuickItem *>();
    for (QQuickItem *item : items) {
        if (!item->isVisible() || !item->inherits("QQuickText") || item->opacity() == 0)
            continue;
        const QString text = item->property("text").toString();
        if (text.trimmed().isEmpty() || isUserData(text))
            continue;
        // a font that shrinks to fit, or lines that wrap, only overflow
        // when they are cut
        const bool shrinks = item->property("fontSizeMode").toInt() != 0
            || item->property("wrapMode").toInt() != 0;
        const bool cut = item->property("truncated").toBool();
        const qreal needed = item->implicitWidth();
        // a label on a drawn shape (a button, a box) keeps 4 px from its
        // edges
        QQuickItem *shape = item->parentItem();
        const qreal left = item->x();
        const bool outOfShape = !shrinks && shape && shape->inherits("QQuickRectangle")
            && shape->width() > 0 && item->width() <= needed + 0.5
            && (left < 3.5 || left + needed > shape->width() - 3.5);
        if (cut || outOfShape || (!shrinks && needed > item->width() + 0.5)) {
            const QString name = item->objectName().isEmpty()
                ? QString::fromLatin1(
                    item->parentItem() ? item->parentItem()->metaObject()->className() : "Text")
                : item->objectName();
            found << QStringLiteral("%1 \"%2\" needs %3 px, has %4%5")
                         .arg(name, text.simplified())
                         .arg(needed, 0, 'f', 0)
                         .arg(item->width(), 0, 'f', 0)
                         .arg(cut              ? QStringLiteral(" (cut)")
                                  : outOfShape ? QStringLiteral(" (touches its box)")
                                               : QString());
        }
    }
    return found;
}

// ---- QML warnings: each one is noted with the scene that was being
// prepared or photographed when it came ("start-up" before the first).

QString &currentScene()
{
    static QString scene;
    return scene;
}

QStringList &qmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

bool isQmlMessage(const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "");
    const QLatin1String file(context.file ? context.file : "");
    return category == QLatin1String("qml") || category == QLatin1String("js")
        || category.startsWith(QLatin1String("qt.qml")) || file.endsWith(QLatin1String(".qml"))
        || message.contains(QLatin1String(".qml:")) || message.contains(QLatin1String("qrc:/"));
}

void noteMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type != QtDebugMsg && type != QtInfoMsg && isQmlMessage(context, message))
        qmlWarnings() << QStringLiteral("%1: %2").arg(currentScene(), message);
    if (type == QtFatalMsg)
        std::abort();
}

struct Scene
{
    QString name;
    std::function<void(Driver &)> prepare;
};

// ---- room status board: the rooms' STBs report from their own addresses
// on the sandbox's STB host (KORVELLA_NETNS_STB, KORVELLA_STB_ADDRS), through
// the network to the messenger's room-link socket.

// Sends one datagram to the report group from STB address number stb.
void sendToRoomLink(const QVariantMap &object, int stb)
{
    const QStringList addresses = QString::fromLocal8Bit(qgetenv("KORVELLA_STB_ADDRS"))
                                      .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QByteArray stbHost = "/run/netns/" + qgetenv("KORVELLA_NETNS_STB");
    if (stb >= addresses.size()) {
        std::fprintf(stderr, "screens: no STB host (run through take-screens.sh)\n");
        return;
    }
    QUdpSocket socket;
    // The socket is made while this thread is in the STB host's namespace
    // and stays there.
    const int self = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(stbHost.constData(), O_RDONLY | O_CLOEXEC);
    if (self >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0) {
        socket.bind(QHostAddress(addresses.at(stb)), 0);
        if (::setns(self, CLONE_NEWNET) != 0)
            qFatal("screens: cannot return to the front desk's network");
    }
    if (self >= 0)
        ::close(self);
    if (target >= 0)
        ::close(target);
    if (socket.state() == QAbstractSocket::BoundState)
        socket.writeDatagram(QJsonDocument::fromVariant(object).toJson(QJsonDocument::Compact),
                             QHostAddress(QStringLiteral("224.0.0.8")), 19262);
    QCoreApplication::processEvents();
}

void reportRoom(quint32 account, const QString &name, int closed, int payStatus, int signedUp)
{
    sendToRoomLink(
        {{"query", "stbInfo"},
         {"account", account},
         {"roomName", name},
         {"isServer", 0},
         {"isCloseRoom", closed},
         {"musicVolume", 60},
         {"cprtQrCode", QStringLiteral("https://pay.example.com/cprt?room=%1").arg(account)},
         {"cprtPayStatus", payStatus},
         {"cprtSigned", signedUp}},
        int(account - 1001));
}

struct BoardRoom
{
    quint32 account;
    const char *name;
    int closed;
    int payStatus;
    int signedUp;
};

// Open, locked, unpaid, renewal due, unsigned; 1007 reports once and falls
// silent (offline after 15 s); 1003 and 1004 get timed locks.
const BoardRoom kBoard[] = {
    {1001, "A101", 0, 1, 1}, {1002, "A102", 1, 1, 1},     {1003, "A103", 0, 1, 1},
    {1004, "A105", 0, 1, 1}, {1005, "B201", 0, 1, 1},     {1006, "B202", 0, 0, 1},
    {1007, "B203", 0, 1, 1}, {1008, "VIP 巴黎", 0, 1, 1}, {1009, "VIP 东京", 1, 1, 1},
    {1010, "C301", 0, 1, 0}, {1011, "C302", 0, 1, 1},     {1012, "C303", 1, 1, 1},
};

// Everyone but 1007 reports (again); B201's fee is due.
void reportBoardAgain()
{
    for (const BoardRoom &room : kBoard)
        if (room.account != 1007)
            reportRoom(room.account, QString::fromUtf8(room.name), room.closed,
                       room.account == 1005 ? 2 : room.payStatus, room.signedUp);
    Driver::settle(300);
}

void populateBoard(Driver &d)
{
    // the debug page's copy button takes the next click to close itself
    if (QQuickItem *copyLayer = d.item(QStringLiteral("copyLayer")))
        copyLayer->setVisible(false);
    for (const char *name :
         {"dlgQuestionBox", "dlgRoomScreen", "dlgSetRoomStatus", "dlgCopyrightpayment", "dlgChain"})
        d.call(d.item(QString::fromLatin1(name)), "hide");
    QQuickItem *navigateBar = d.item(QStringLiteral("navigateBar"));
    if (navigateBar && !navigateBar->isVisible())
        d.call(d.mainForm(), "showOtherPage", QVariant::fromValue<QObject *>(navigateBar));
    Driver::settle(300);
    d.click(QStringLiteral("navButton0"));
    CMessager *messager = CMainApp::instance()->messager();
    messager->setCopyrightPayment(1);
    messager->setEnableSyncRoomState(1);
    {
        // a fresh board: what other scenes put there goes, then every room
        // reports; the offline one is given its 15 s of silence
        messager->rooms().clearBoard();
        for (const BoardRoom &room : kBoard)
            reportRoom(room.account, QString::fromUtf8(room.name), room.closed, room.payStatus,
                       room.signedUp);
        Driver::settle(300);
        messager->setRoomState(QStringLiteral("1003"), 0, 95);
        messager->setRoomState(QStringLiteral("1004"), 0, 8);
        QTest::qWait(15500);
        sendToRoomLink(
            {{"query", "service"}, {"account", 1001}, {"roomName", "A101"}, {"strParam", "加冰块"}},
            0);
        sendToRoomLink({{"query", "service"},
                        {"account", 1008},
                        {"roomName", "VIP 巴黎"},
                        {"strParam", "需要纸巾"}},
                       7);
        QCoreApplication::processEvents();
        // the older call has been seen to (ids first: reading reorders the list)
        QList<quint64> seen;
        for (const ServiceCall &call : messager->serviceCalls().calls())
            if (call.account == 1001 && call.read == 0)
                seen << call.callId;
        for (const quint64 id : qAsConst(seen))
            messager->setOneRead(qint64(id));
        // VIP 巴黎 calls twice more: one row with the count, the request whole
        sendToRoomLink({{"query", "service"},
                        {"account", 1008},
                        {"roomName", "VIP 巴黎"},
                        {"strParam", "请再送一打冰啤酒、两份果盘和一包纸巾，谢谢服务员"}},
                       7);
        sendToRoomLink({{"query", "service"},
                        {"account", 1011},
                        {"roomName", "C302"},
                        {"strParam", "换麦克风"}},
                       10);
    }
    // everyone but 1007 reports again; B201's fee falls due
    reportBoardAgain();
    messager->updateMsgData();
    // tiles made afresh start their reminder pulses together
    messager->onOffLine(true);
    Driver::settle(1000);
    d.call(d.item(QStringLiteral("dlgQuestionBox")), "hide");
}

// ---- the history page: yesterday of a busy evening, written straight
// into config/history.db beside the running manager's writer.

void writeYesterday()
{
    static bool written = false;
    if (written)
        return;
    written = true;
    // the business day (from 06:00) before the one under way
    const QDate day = QDateTime::currentDateTime().addSecs(-6 * 3600).date().addDays(-1);
    QRandomGenerator rng(20260314);
    QVector<HistoryEvent> events;
    const auto add = [&](int minute, const char *kind, int room, const QString &detail) {
        HistoryEvent e;
        e.ts = QDateTime(day, QTime(0, 0)).addSecs(qint64(minute) * 60 + rng.bounded(60));
        e.kind = QLatin1String(kind);
        if (room >= 0) {
            e.account = kBoard[room].account;
            e.room = QString::fromUtf8(kBoard[room].name);
        }
        e.detail = detail;
        events.append(e);
    };
    const int rooms = int(std::size(kBoard));
    for (int r = 0; r < rooms; ++r) {
        add(10 * 60 + r, HistoryKind::RoomOnline, r, QStringLiteral("locked"));
        int at = 12 * 60 + int(rng.bounded(180));
        for (int visit = 0; visit < 3 && at < 23 * 60; ++visit) {
            const int stay = 90 + int(rng.bounded(120));
            add(at, HistoryKind::RoomOpen, r, QString::number(stay));
            for (int c = at + 20; c < at + stay - 10; c += 25 + int(rng.bounded(60))) {
                static const char *const asks[] = {"加冰块", "需要纸巾", "送果盘", "换麦克风"};
                add(c, HistoryKind::Call, r, QString::fromUtf8(asks[rng.bounded(4)]));
                const int wait = 20 + int(rng.bounded(r % 4 == 0 ? 600 : 200));
                // two calls in three taken on a floor phone, done before the read
                const HistoryEvent call = events.last();
                if (rng.bounded(3) != 0) {
                    static const char *const phones[] = {"小王", "阿杰", "Lily", "陈姐"};
                    const int take = 5 + int(rng.bounded(qMax(1, wait / 2)));
                    HistoryEvent taken = call;
                    taken.kind = QLatin1String(HistoryKind::CallTaken);
                    taken.ts = call.ts.addSecs(take);
                    taken.detail = QString::fromUtf8(phones[rng.bounded(4)]);
                    HistoryEvent done = taken;
                    done.kind = QLatin1String(HistoryKind::CallDone);
                    done.ts = call.ts.addSecs(wait - 1);
                    events.append(taken);
                    events.append(done);
                }
                HistoryEvent read = call;
                read.kind = QLatin1String(HistoryKind::CallRead);
                read.ts = read.ts.addSecs(wait);
                read.detail = QString::number(wait);
                events.append(read);
            }
            add(at + stay, HistoryKind::RoomTimedLockFired, r, QString());
            at += stay + 20 + int(rng.bounded(90));
        }
    }
    add(15 * 60 + 5, HistoryKind::RoomOffline, 6, QString());
    add(15 * 60 + 40, HistoryKind::RoomOnline, 6, QStringLiteral("locked"));
    add(19 * 60 + 40, HistoryKind::FireAlarmStart, -1, QStringLiteral("page"));
    add(19 * 60 + 44, HistoryKind::FireAlarmStop, -1, QStringLiteral("page"));
    add(11 * 60, HistoryKind::Login, -1, QString());
    add(18 * 60, HistoryKind::MessageSent, -1,
        QStringLiteral("欢迎光临，今晚八点大厅有抽奖活动; all rooms"));
    add(20 * 60 + 30, HistoryKind::StbCrash, -1, QStringLiteral("10.213.7.8: Client crashed."));
    add(21 * 60, HistoryKind::FeeDue, 4, QString());
    add(21 * 60 + 12, HistoryKind::FeePaid, 4, QString());
    std::stable_sort(events.begin(), events.end(),
                     [](const HistoryEvent &a, const HistoryEvent &b) { return a.ts < b.ts; });
    HistoryStore store;
    if (!store.open(QDir::currentPath() + QStringLiteral("/config/history.db"))
        || !store.append(events))
        std::fprintf(stderr, "screens: cannot write the history\n");
}

std::vector<Scene> scenes()
{
    return {
        {QStringLiteral("login"),
         [](Driver &d) {
             // back to the log-in page with the keypad open and a few digits typed
             d.call(d.item(QStringLiteral("navigateBar")), "hide");
             d.call(d.mainForm(), "showOtherPage",
                    QVariant::fromValue<QObject *>(d.item(QStringLiteral("homePage"))));
             if (QQuickItem *input = d.item(QStringLiteral("passwordInput")))
                 input->setProperty("text", QString());
             if (QQuickItem *keypad = d.item(QStringLiteral("keypad")))
                 keypad->setProperty("visible", false);
             Driver::settle(300);
             d.click(QStringLiteral("keyArea"));
             for (const char *key : {"key9", "key0", "key5", "key8"})
                 d.click(QString::fromLatin1(key));
         }},
        {QStringLiteral("navigation"),
         [](Driver &d) {
             // log in through the keypad with the default password
             if (QQuickItem *input = d.item(QStringLiteral("passwordInput")))
                 input->setProperty("text", QString());
             if (QQuickItem *keypad = d.item(QStringLiteral("keypad")))
                 keypad->setProperty("visible", true);
             for (QChar digit : QStringLiteral("90586217"))
                 d.click(QStringLiteral("key") + digit);
             d.click(QStringLiteral("loginButton"));
         }},
        {QStringLiteral("navigation-settings"),
         [](Driver &d) { d.click(QStringLiteral("settingsText")); }},
        {QStringLiteral("language-chooser"),
         [](Driver &d) {
             if (QQuickItem *menu = d.item(QStringLiteral("settingsMenu")))
                 menu->setProperty("visible", false);
             d.click(QStringLiteral("languageBox"));
         }},
        {QStringLiteral("quit-question"),
         [](Driver &d) {
             d.call(d.item(QStringLiteral("comboLanguge")), "hide");
             Driver::settle(300);
             d.click(QStringLiteral("quitButton"));
         }},
        {QStringLiteral("messaging"),
         [](Driver &d) {
             // saved messages, a few rooms (one ticked) and a long text with its hint
             d.call(d.item(QStringLiteral("dlgQuestionBox")), "hide");
             CMessager *messager = CMainApp::instance()->messager();
             const QList<QStringList> rooms = {{"8101", "A101", "10.213.7.2", "0"},
                                               {"8102", "A102", "10.213.7.3", "1"},
                                               {"8103", "VIP 巴黎", "10.213.7.4", "0"},
                                               {"8104", "B201", "10.213.7.5", "0"}};
             for (const QStringList &room : rooms) {
                 const QJsonObject report {{"query", "stbInfo"},
                                           {"account", room.at(0).toInt()},
                                           {"roomName", room.at(1)},
                                           {"isServer", 0},
                                           {"isCloseRoom", room.at(3).toInt()},
                                           {"musicVolume", 60},
                                           {"cprtPayStatus", 1},
                                           {"cprtSigned", 1}};
                 messager->rooms().update(report, room.at(0).toUInt(), room.at(2),
                                          Clock::current().tick(), nullptr);
             }
             messager->updateMsgData();
             if (messager->timedMessages().saved().isEmpty()) {
                 messager->sendTimerMsg(QStringLiteral("欢迎光临，今晚八点大厅有抽奖活动"), 2, 60,
                                        QStringLiteral("19:30:00"), QStringLiteral("20:30:00"), 1,
                                        true);
                 messager->sendTimerMsg(QStringLiteral("本店消防通道请保持畅通，谢谢合作"), 1, 300,
                                        QStringLiteral("10:00:00"), QStringLiteral("23:59:00"), 1,
                                        true);
                 messager->selectStb(1, true);
             }
             Driver::settle(300);
             d.call(d.item(QStringLiteral("dlgQuestionBox")), "hide");
             Driver::settle(300);
             d.click(QStringLiteral("navButton1"));
             if (QQuickItem *editor = d.item(QStringLiteral("messageEditor")))
                 editor->setProperty("text",
                                     QStringLiteral("尊敬的顾客您好，本店今晚推出新歌点唱活动，"
                                                    "凡点唱指定曲目即可获得果盘一份，欢迎参与！"));
         }},
        {QStringLiteral("messaging-modify"),
         [](Driver &d) { d.click(QStringLiteral("modifyLink")); }},
        {QStringLiteral("messaging-ports"),
         [](Driver &d) {
             d.call(d.item(QStringLiteral("dlgModifyMessage")), "hide");
             Driver::settle(300);
             d.click(QStringLiteral("portBox"));
         }},
        {QStringLiteral("messaging-room-menu"),
         [](Driver &d) {
             // the "..." menu of the last room of the list
             d.call(d.item(QStringLiteral("dlgCombo")), "hide");
             Driver::settle(300);
             QQuickItem *link
                 = d.itemIn(QStringLiteral("roomRow3"), QStringLiteral("operationLink"));
             d.clickItem(link);
             d.clickItem(link);
         }},
        {QStringLiteral("messaging-shutdown-question"),
         [](Driver &d) { d.click(QStringLiteral("menuShutdown")); }},
        {QStringLiteral("venue-areas"),
         [](Driver &d) {
             // a few areas and room types, then the area page from the settings menu
             for (const char *name :
                  {"dlgQuestionBox", "dlgModifyMessage", "comboLanguge", "dlgCombo"})
                 d.call(d.item(QLatin1String(name)), "hide");
             CMessager *messager = CMainApp::instance()->messager();
             if (messager->getAreaNema().isEmpty()) {
                 const QStringList areas = {"一楼大厅", "二楼东区", "二楼西区", "三楼VIP区"};
                 for (int i = 0; i < areas.size(); ++i)
                     messager->addVenueEntry(areas.at(i), (i + 1) * 10, 1);
                 const QStringList types = {"小包", "中包", "大包", "豪华包", "派对包"};
                 for (int i = 0; i < types.size(); ++i)
                     messager->addVenueEntry(types.at(i), i + 1, 0);
             }
             Driver::settle(300);
             d.click(QStringLiteral("settingsText"));
             d.click(QStringLiteral("areaMenuButton"));
         }},
        {QStringLiteral("venue-area-add"),
         [](Driver &d) {
             // saving without a name turns the placeholder red
             d.click(QStringLiteral("addButton"));
             Driver::settle(300);
             d.click(QStringLiteral("roomEditSave"));
         }},
        {QStringLiteral("venue-room-types"),
         [](Driver &d) {
             d.call(d.item(QStringLiteral("dlgRoomEdit")), "reset");
             d.call(d.item(QStringLiteral("dlgRoomEdit")), "hide");
             Driver::settle(300);
             d.click(QStringLiteral("settingsText"));
             d.click(QStringLiteral("houseMenuButton"));
         }},
        {QStringLiteral("venue-room-binding"),
         [](Driver &d) {
             if (QQuickItem *dialog = d.item(QStringLiteral("dlgRoomDataEdit"))) {
                 QMetaObject::invokeMethod(
                     dialog, "setRoomMessage", Q_ARG(QVariant, QStringLiteral("A102")),
                     Q_ARG(QVariant, 8102), Q_ARG(QVariant, QStringLiteral("10.213.7.3")),
                     Q_ARG(QVariant, QStringLiteral("A")),
                     Q_ARG(QVariant, QStringLiteral("二楼东区")), Q_ARG(QVariant, QString()),
                     Q_ARG(QVariant, QStringLiteral("0")));
                 d.call(dialog, "show");
             }
         }},
        {QStringLiteral("debug-monitor"),
         [](Driver &d) {
             // records from several STBs, errors among them; receiving switched on
             d.call(d.item(QStringLiteral("dlgRoomDataEdit")), "hide");
             Driver::settle(300);
             d.click(QStringLiteral("navButton2"));
             Driver::settle(300);
             d.click(QStringLiteral("startButton"));
             d.click(QStringLiteral("startButton"));
             CDebugMonitor *monitor = CMainApp::instance()->debugMonitor();
             if (monitor->store().stbCount() == 0) {
                 const auto record = [](const char *file, int level, int line,
                                        const QString &text) {
                     return QStringLiteral("{\"file\":\"%1\",\"level\":%2,\"line\":%3,"
                                           "\"module\":\"ktv_device\",\"text\":\"%4\",\"ver\":3}")
                         .arg(QLatin1String(file))
                         .arg(level)
                         .arg(line)
                         .arg(text);
                 };
                 const QStringList stbs
                     = {"10.213.7.2", "10.213.7.3", "10.213.7.11", "10.213.7.24"};
                 for (int i = 0; i < stbs.size(); ++i) {
                     const QString &stb = stbs.at(i);
                     monitor->addLog(stb,
                                     record("main.cpp", 4, 88, "ktv_device start, version 3.2.7"));
                     monitor->addLog(stb, record("player.cpp", 0, 412, "open song 0032117.mkv"));
                     monitor->addLog(stb,
                                     record("network.cpp", 1, 150,
                                            "server 10.213.7.1 slow to answer (820 ms)"));
                     for (int e = 0; e < i; ++e)
                         monitor->addLog(stb,
                                         record("decoder.cpp", 2, 97 + e,
                                                "audio decoder underrun, frame dropped"));
                     monitor->addLog(
                         stb, record("player.cpp", 0, 430, "volume 60, mic 45, effect hall"));
                 }
             }
         }},
        {QStringLiteral("debug-monitor-copy"),
         [](Driver &d) {
             // the copy button after a right click on a record
             if (QQuickItem *row = d.item(QStringLiteral("logRow1"))) {
                 const QPointF p = row->mapToScene(QPointF(row->width() / 3, row->height() / 2));
                 QTest::mouseClick(d.window(), Qt::RightButton, Qt::NoModifier, p.toPoint());
             }
         }},
        {QStringLiteral("room-status-empty"),
         [](Driver &d) {
             // no room has reported yet: the board says what to check
             d.call(d.item(QStringLiteral("dlgQuestionBox")), "hide");
             if (QQuickItem *copyLayer = d.item(QStringLiteral("copyLayer")))
                 copyLayer->setVisible(false);
             CMessager *messager = CMainApp::instance()->messager();
             messager->rooms().clearBoard();
             messager->updateMsgData();
             QQuickItem *navigateBar = d.item(QStringLiteral("navigateBar"));
             if (navigateBar && !navigateBar->isVisible())
                 d.call(d.mainForm(), "showOtherPage", QVariant::fromValue<QObject *>(navigateBar));
             Driver::settle(300);
             d.click(QStringLiteral("navButton0"));
             Driver::settle(500);
         }},
        {QStringLiteral("room-status"), populateBoard},
        {QStringLiteral("room-status-legend"),
         [](Driver &d) { d.click(QStringLiteral("legendButton")); }},
        {QStringLiteral("crash-notice"),
         [](Driver &d) {
             // C301's STB crashes: the notice names the room
             if (QQuickItem *page = d.item(QStringLiteral("roomStatusPage")))
                 page->setProperty("legendOpen", false);
             if (QQuickItem *notice = d.item(QStringLiteral("crashNotice")))
                 QMetaObject::invokeMethod(
                     notice, "add",
                     Q_ARG(QVariant,
                           CMainApp::instance()
                               ->messager()
                               ->rooms()
                               .records()
                               .value(CMainApp::instance()->messager()->rooms().indexOf(1010))
                               .stbIp),
                     Q_ARG(QVariant, QStringLiteral("Client crashed.")));
         }},
        {QStringLiteral("room-state-timed"),
         [](Driver &d) {
             if (QQuickItem *notice = d.item(QStringLiteral("crashNotice")))
                 d.call(notice, "dismiss");
             Driver::settle(300);
             d.click(QStringLiteral("roomTile_1003"));
         }},
        {QStringLiteral("room-state-keep-open-question"),
         [](Driver &d) { d.click(QStringLiteral("setRoomOk")); }},
        {QStringLiteral("room-status-sort-menu"),
         [](Driver &d) {
             for (const char *name : {"dlgQuestionBox", "dlgSetRoomStatus"})
                 d.call(d.item(QString::fromLatin1(name)), "hide");
             Driver::settle(300);
             d.click(QStringLiteral("sortButton"));
         }},
        {QStringLiteral("room-status-filter"),
         [](Driver &d) {
             d.click(QStringLiteral("sortEntry1"));
             Driver::settle(300);
             d.click(QStringLiteral("filterButton"));
         }},
        {QStringLiteral("room-state-dialog"),
         [](Driver &d) {
             d.call(d.item(QStringLiteral("dlgRoomScreen")), "hide");
             Driver::settle(300);
             d.click(QStringLiteral("roomTile_1006"));
             Driver::settle(300);
             d.click(QStringLiteral("hourKey2"));
         }},
        {QStringLiteral("payment-dialog"), [](Driver &d) { d.click(QStringLiteral("setRoomOk")); }},
        {QStringLiteral("history"),
         [](Driver &d) {
             // yesterday's page, the events of a busy evening
             for (const char *name :
                  {"dlgQuestionBox", "dlgRoomScreen", "dlgSetRoomStatus", "dlgCopyrightpayment"})
                 d.call(d.item(QString::fromLatin1(name)), "hide");
             writeYesterday();
             QQuickItem *navigateBar = d.item(QStringLiteral("navigateBar"));
             if (navigateBar && !navigateBar->isVisible())
                 d.call(d.mainForm(), "showOtherPage", QVariant::fromValue<QObject *>(navigateBar));
             Driver::settle(300);
             d.click(QStringLiteral("navButton3"));
             Driver::settle(300);
             d.click(QStringLiteral("historyToday"));
             Driver::settle(300);
             d.click(QStringLiteral("historyPrevDay"));
             Driver::settle(1500);
         }},
        {QStringLiteral("history-sorted"),
         [](Driver &d) {
             // the calls by longest wait, one room's only (a click on its
             // name in the timeline), and the floor staff's figures
             d.click(QStringLiteral("historyCallSort_waited"));
             Driver::settle(500);
             // (the scene runs once per language: the longest first each time)
             if (QObject *calls = qvariant_cast<QObject *>(
                     d.item(QStringLiteral("historyPage"))->property("callModel"));
                 calls && !calls->property("descending").toBool()) {
                 d.click(QStringLiteral("historyCallSort_waited"));
                 Driver::settle(500);
             }
             d.click(QStringLiteral("historyRoomName_") + QString::number(kBoard[0].account));
             d.click(QStringLiteral("historyShowStaff"));
             Driver::settle(800);
             // the pointer over the second room's line at 21:00 (15 h into the day)
             if (QQuickItem *row
                 = d.item(QStringLiteral("historyRow_") + QString::number(kBoard[1].account))) {
                 QQuickItem *line = row->childItems().value(1);
                 if (!line)
                     return;
                 const QPoint at = line->mapToScene(QPointF(line->width() * 15 / 24, 10)).toPoint();
                 QTest::mouseMove(d.window(), at - QPoint(1, 0));
                 QTest::mouseMove(d.window(), at);
                 Driver::settle(300);
             }
         }},
        {QStringLiteral("volume-dialog"),
         [](Driver &d) {
             // the pointer off the page the scene before left it over
             QTest::mouseMove(d.window(), QPoint(1, 1));
             for (const char *name : {"dlgCopyrightpayment", "dlgSetRoomStatus", "dlgQuestionBox"})
                 d.call(d.item(QLatin1String(name)), "hide");
             Driver::settle(300);
             d.call(d.item(QStringLiteral("dlgTuner")), "show");
         }},
        {QStringLiteral("fire-alarm"),
         [](Driver &d) {
             // an alarm in progress over the board, and crash notices of STBs
             d.call(d.item(QStringLiteral("dlgTuner")), "hide");
             d.call(d.item(QStringLiteral("dlgCopyrightpayment")), "hide");
             CMessager *messager = CMainApp::instance()->messager();
             if (!messager->fireAlarmActive())
                 messager->udpStartFireAlarm();
             if (QQuickItem *notice = d.item(QStringLiteral("crashNotice"))) {
                 QMetaObject::invokeMethod(notice, "dismiss");
                 for (int i = 0; i < 3; ++i)
                     QMetaObject::invokeMethod(notice, "add",
                                               Q_ARG(QVariant, QStringLiteral("10.213.7.11")),
                                               Q_ARG(QVariant, QStringLiteral("Client crashed.")));
             }
         }},
        {QStringLiteral("fire-alarm-bar"),
         [](Driver &d) {
             // shrunk to its bar: staff keep working on the board
             if (QQuickItem *notice = d.item(QStringLiteral("crashNotice")))
                 QMetaObject::invokeMethod(notice, "dismiss");
             d.click(QStringLiteral("fireAlarmShrink"));
         }},
        {QStringLiteral("fire-alarm-login"),
         [](Driver &d) {
             // back in full on the log-in page, asking for the password to end it
             CMainApp::instance()->messager()->expandFireAlarm();
             d.call(d.item(QStringLiteral("navigateBar")), "hide");
             d.call(d.mainForm(), "showOtherPage",
                    QVariant::fromValue<QObject *>(d.item(QStringLiteral("homePage"))));
             Driver::settle(300);
             d.call(d.mainForm(), "askToEndFireAlarm");
         }},
        {QStringLiteral("phones"),
         [](Driver &d) {
             // two paired phones and a new pairing code for a third
             CMessager *messager = CMainApp::instance()->messager();
             if (QQuickItem *layer = d.item(QStringLiteral("fireAlarmLayer")))
                 d.call(layer, "cancelEnd");
             if (messager->fireAlarmActive())
                 messager->udpStopFireAlarm();
             QQuickItem *navigateBar = d.item(QStringLiteral("navigateBar"));
             if (navigateBar && !navigateBar->isVisible())
                 d.call(d.mainForm(), "showOtherPage", QVariant::fromValue<QObject *>(navigateBar));
             if (QQuickItem *notice = d.item(QStringLiteral("crashNotice")))
                 QMetaObject::invokeMethod(notice, "dismiss");
             CMainApp::instance()->phones();
             PairingStore store(Clock::current(), PairingStore::defaultPath());
             QString token;
             if (store.phones().isEmpty())
                 for (const QString &name : {QStringLiteral("小王"), QStringLiteral("Amy")})
                     store.redeem(store.createCode(name), &token);
             Driver::settle(1500); // the service reads the store again every second
             d.call(d.item(QStringLiteral("dlgPhones")), "show");
             if (QQuickItem *input = d.item(QStringLiteral("phoneNameInput")))
                 input->setProperty("text", QStringLiteral("吧台 2"));
             Driver::settle(200);
             d.click(QStringLiteral("phonePairButton"));
         }},
        {QStringLiteral("chain"),
         [](Driver &d) {
             // a venue whose settings name a plain mqtt:// broker while its
             // history is off: the link is off, and both are said
             d.call(d.item(QStringLiteral("dlgPhones")), "hide");
             CMainApp::instance()->chainStatus()->describe(
                 ChainSettings::parse(QStringLiteral("mqtt://10.213.7.1:1883"),
                                      QStringLiteral("harbour-3"), QString(), QString(), QString()),
                 false);
             d.call(d.item(QStringLiteral("dlgChain")), "show");
         }},
        {QStringLiteral("chain-restarted"),
         [](Driver &d) {
             // a venue connected to its chain whose history's event numbers
             // started again: its events go to headquarters anew
             d.call(d.item(QStringLiteral("dlgChain")), "hide");
             CChainStatus *status = CMainApp::instance()->chainStatus();
             status->describe(ChainSettings::parse(QStringLiteral("mqtts://10.213.7.1:8883"),
                                                   QStringLiteral("harbour-3"), QString(),
                                                   QStringLiteral("secret"), QString()),
                              true);
             status->setStarted(true, QString());
             status->setConnected(true);
             status->setHistoryRestarted(QDateTime(QDate(2026, 3, 14), QTime(21, 42)));
             d.call(d.item(QStringLiteral("dlgChain")), "show");
         }},
        {QStringLiteral("room-status-calls"),
         [](Driver &d) {
             // back on the board: 小王 took VIP 巴黎's call on a phone, C302's
             // call is selected in the list
             d.call(d.item(QStringLiteral("dlgChain")), "hide");
             d.call(d.item(QStringLiteral("dlgPhones")), "hide");
             d.click(QStringLiteral("navButton0"));
             // the rooms went on reporting while the other scenes were taken
             reportBoardAgain();
             CMessager *messager = CMainApp::instance()->messager();
             CPhoneService *phones = CMainApp::instance()->phones();
             messager->updateMsgData(); // the phones' board has every call
             for (const ServiceCall &call : messager->serviceCalls().calls())
                 if (phones && call.account == 1008 && call.read == 0)
                     // the board a phone's "take" changes; the scene has no phone
                     const_cast<PhoneCallBoard &>(phones->board())
                         .take(call.callId, QStringLiteral("小王"));
             if (phones)
                 emit phones->boardChanged(); // as a phone's take says it
             Driver::settle(300);
             if (QQuickItem *row = d.item(QStringLiteral("callRow1")))
                 d.clickItem(row);
         }},
        {QStringLiteral("room-status-call-done"),
         [](Driver &d) {
             // Done on the selected call: its Undo for 5 s
             d.click(QStringLiteral("callDone1"));
         }},
        {QStringLiteral("guest-cards"),
         [](Driver &d) {
             // the guest listener on, the board's rooms (one with a card),
             // two chosen and the question before new cards are made
             d.call(d.item(QStringLiteral("dlgChain")), "hide");
             for (const BoardRoom &room : kBoard)
                 reportRoom(room.account, QString::fromUtf8(room.name), room.closed, room.payStatus,
                            room.signedUp);
             CGuestService *guests = CMainApp::instance()->guests();
             if (!guests->running())
                 guests->start(CMainApp::instance()->phones()->address(), 0,
                               Settings::defaultGuestRequests().split(QLatin1Char(';')));
             Driver::settle(1500); // the names are kept every second
             bool carded = false;
             for (const QVariant &room : guests->rooms())
                 carded = carded || !room.toMap().value("card").toString().isEmpty();
             if (!carded)
                 guests->makeCards({QStringLiteral("1001")}, QDir::current().filePath("cards.pdf"));
             QQuickItem *dialog = d.item(QStringLiteral("dlgGuestCards"));
             d.call(dialog, "hide"); // a second language starts afresh
             d.call(dialog, "show");
             Driver::settle(200);
             for (const char *account : {"1003", "1008"})
                 d.call(dialog, "toggle", QString::fromLatin1(account));
             d.click(QStringLiteral("guestMakeCards"));
         }},
    };
}

// One run: one language at one size, in a fresh working directory with a
// fresh interface (runAll() below starts a process for each). Returns the
// exit code: 0 when every scene was grabbed, every text fits (at
// 1280 x 720) and no QML warning was printed.
int runOne(CMainApp &app, const QString &outDir, const QStringList &only, const QString &language,
           const QSize size)
{
    QQmlApplicationEngine engine;
    setupQmlEngine(engine, app);
    currentScene() = QStringLiteral("start-up");
    engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window || !QTest::qWaitForWindowExposed(window))
        return 1;
    window->setPosition(0, 0);
    Driver driver(window);
    if (!driver.mainForm())
        return 1;
    // the program makes each page and dialog when it is first needed; the
    // scenes find them by name
    driver.call(driver.mainForm(), "makeAllPages");
    QDir().mkpath(outDir);

    int failures = 0;
    int unfitting = 0;
    window->resize(size);
    if (!QTest::qWaitFor([&] { return window->contentItem()->size().toSize() == size; }, 2000)) {
        // Pictures and fit checks of another size would prove nothing.
        const QSize got = window->contentItem()->size().toSize();
        std::fprintf(stderr, "screens: the window did not take %dx%d (it is %dx%d)\n", size.width(),
                     size.height(), got.width(), got.height());
        return 1;
    }
    const QString suffix = size == QSize(1280, 720)
        ? QString()
        : QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
    app.messager()->switchLanguage(language);
    for (const Scene &scene : scenes()) {
        if (!only.isEmpty() && !only.contains(scene.name))
            continue;
        currentScene() = QStringLiteral("%1_%2%3").arg(scene.name, language.toLower(), suffix);
        std::printf("# %s\n", qPrintable(currentScene()));
        std::fflush(stdout);
        scene.prepare(driver);
        Driver::settle();
        const QImage image = window->grabWindow();
        const QString file
            = QStringLiteral("%1/%2_%3%4.png").arg(outDir, scene.name, language.toLower(), suffix);
        if (image.isNull() || !image.save(file, "PNG")) {
            std::fprintf(stderr, "screens: could not grab %s\n", qPrintable(file));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(file));
        std::fflush(stdout);
        if (!suffix.isEmpty())
            continue;
        for (const QString &text : textsThatDoNotFit(window)) {
            std::fprintf(stderr, "screens: %s_%s: %s\n", qPrintable(scene.name),
                         qPrintable(language.toLower()), qPrintable(text));
            ++unfitting;
        }
    }
    currentScene() = QStringLiteral("shut-down");
    std::printf("# shut-down (every picture taken)\n");
    std::fflush(stdout);
    if (unfitting > 0)
        std::fprintf(stderr, "screens: %d texts do not fit\n", unfitting);
    return failures == 0 && unfitting == 0 ? 0 : 1;
}

// The threads of process pid and what each waits in, as the kernel tells
// (no debugger needed): where a run that hangs is stuck.
void describeThreads(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(200).trimmed() : QByteArray("?");
    };
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = tasks.filePath(tid);
        std::fprintf(stderr, "screens:   thread %s %s waits in %s (syscall %s)\n", qPrintable(tid),
                     read(dir + QStringLiteral("/comm")).constData(),
                     read(dir + QStringLiteral("/wchan")).constData(),
                     read(dir + QStringLiteral("/syscall")).split(' ').value(0).constData());
    }
}

// One run of the walk in a process of its own. Echoes the pictures it
// writes; a run that writes nothing for kQuietMs is taken for hung: where it
// was and what its threads wait in are printed, and it is stopped.
constexpr int kQuietMs = 150 * 1000;
bool runChild(const QStringList &args, const char *language, const char *size)
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVELLA_SCREENS_RUN"),
               QStringLiteral("%1 %2").arg(QLatin1String(language), QLatin1String(size)));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), args);
    if (!run.waitForStarted())
        return false;
    QByteArray where = "start-up";
    QElapsedTimer quiet;
    quiet.start();
    const auto take = [&] {
        while (run.canReadLine()) {
            const QByteArray line = run.readLine();
            // "# scene" lines say where the run is; the others are pictures
            if (line.startsWith("# "))
                where = line.mid(2).trimmed();
            else
                std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            quiet.restart();
        }
        std::fflush(stdout);
    };
    while (run.state() != QProcess::NotRunning) {
        run.waitForReadyRead(1000);
        take();
        if (run.state() != QProcess::NotRunning && quiet.elapsed() > kQuietMs) {
            std::fprintf(stderr, "screens: the %s run at %s made no progress for %d s at: %s\n",
                         language, size, kQuietMs / 1000, where.constData());
            describeThreads(run.processId());
            run.kill();
            run.waitForFinished(5000);
            return false;
        }
    }
    take();
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// The whole walk: a process of its own for each language and size, so
// that no scene finds what a scene of another run left (an alarm, a crash
// notice, rooms, settings). A run that hangs fails the walk, with its
// scene and its threads' waits printed.
int runAll(const QStringList &args)
{
    int rc = 0;
    for (const char *size : {"1280x720", "1920x1080"}) {
        for (const char *language : {"ZH", "EN"}) {
            const bool ok = runChild(args, language, size);
            if (!ok) {
                std::fprintf(stderr, "screens: the %s run at %s failed\n", language, size);
                rc = 1;
            }
        }
    }
    return rc;
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList run = QString::fromLocal8Bit(qgetenv("KORVELLA_SCREENS_RUN"))
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (run.isEmpty()) {
        QCoreApplication starter(argc, argv);
        const QStringList args = starter.arguments().mid(1);
        if (args.isEmpty()) {
            std::fprintf(stderr, "usage: korvella_screens OUTDIR [SCENE...]\n");
            return 2;
        }
        return runAll(args);
    }
    const QStringList size = run.value(1).split(QLatin1Char('x'));
    const QString language = run.value(0);
    if (run.size() != 2 || size.size() != 2 || (language != "ZH" && language != "EN")) {
        std::fprintf(stderr, "screens: KORVELLA_SCREENS_RUN is \"ZH|EN WIDTHxHEIGHT\"\n");
        return 2;
    }
    const QString startDir = QDir::currentPath();
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "screens: cannot make a temporary working directory\n");
        return 1;
    }
    // Every QML warning is a fault of the scene it comes in.
    qInstallMessageHandler(noteMessage);
    CMainApp app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString outDir = QDir(startDir).absoluteFilePath(args.first());
    int rc
        = runOne(app, outDir, args.mid(1), language, QSize(size.at(0).toInt(), size.at(1).toInt()));
    for (const QString &warning : qAsConst(qmlWarnings())) {
        std::fprintf(stderr, "screens: QML warning in %s\n", qPrintable(warning));
        rc = 1;
    }
    if (!qmlWarnings().isEmpty())
        std::fprintf(stderr, "screens: %d QML warnings\n", int(qmlWarnings().size()));
    return rc;
}
