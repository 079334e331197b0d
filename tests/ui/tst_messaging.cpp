// The message management page with the real main window and backend: the
// sending panel's checks and controls, the saved-message list with its
// modify dialog, the room list, and the fire-alarm controls reaching the
// STB host across the sandbox and a pseudo-terminal standing in for the
// fire-alarm panel. The wall clock is a manual one set to 12:00.
#include "clistmodelroom.h"
#include "clock.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "cserialport.h"
#include "manualclock.h"
#include "panelline.h"
#include "protocol.h"
#include "qmlsetup.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUdpSocket>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using testsupport::Sandbox;

using testsupport::drain;
using testsupport::stbSocket;

namespace {

// Shared by all the cases and set in main before qExec. Room lists, saved messages and alarm state
// carry over from one case to the next.
CMainApp *g_app = nullptr;

// A compact JSON stbInfo report for one room, as a room's box would send it. The account is
// widened to qint64 so any quint32 value stays a whole JSON number. The volume of 40 is what
// operationLink later expects the room menu to show.
QByteArray stbInfo(quint32 account, const QString &name)
{
    return QJsonDocument(QJsonObject {{"query", "stbInfo"},
                                      {"account", qint64(account)},
                                      {"roomName", name},
                                      {"isServer", 0},
                                      {"isCloseRoom", 0},
                                      {"musicVolume", 40},
                                      {"cprtQrCode", "qr"},
                                      {"cprtPayStatus", 1},
                                      {"cprtSigned", 1}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// QtTest runs the slots in the order they are declared, and many cases use what earlier ones left
// behind: saved messages, the active timed message, ticked rooms and a raised fire alarm. Moving a
// case changes its expected counts.
class TstMessaging : public QObject
{
    Q_OBJECT

private:
    WindowDriver m_driver;
    QQuickWindow *m_window = nullptr;
    CMessager *m_messager = nullptr;

    static QQuickItem *find(QQuickItem *parent, const QString &name)
    {
        return testsupport::findItem(parent, name);
    }

    // With below given, only that item's subtree is searched. Every list row holds items with the
    // same names (roomCheck, operationLink, modifyLink), so a row must be named to reach the right
    // one.
    QQuickItem *item(const QString &name, QQuickItem *below = nullptr) const
    {
        QQuickItem *found = find(below ? below : m_window->contentItem(), name);
        if (!found)
            qWarning("no item named %s", qPrintable(name));
        return found;
    }

    QQuickItem *sendPage() const { return item(QStringLiteral("sendMessagePage")); }
    QQuickItem *editor() const { return item(QStringLiteral("messageEditor")); }
    QQuickItem *messageView() const { return item(QStringLiteral("messageView")); }
    QQuickItem *roomView() const { return item(QStringLiteral("roomView")); }
    QQuickItem *questionBox() const { return item(QStringLiteral("dlgQuestionBox")); }

    // Takes the item itself, so items without a unique name, such as the parts of a time control,
    // can be clicked too. Clicks land on the centre mapped to scene coordinates.
    void clickItem(QQuickItem *target)
    {
        QVERIFY(target);
        QVERIFY2(target->isVisible(), qPrintable(target->objectName() + " is not visible"));
        const QPointF centre
            = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void click(const QString &name, QQuickItem *below = nullptr) { clickItem(item(name, below)); }

    // The delegate of a list row (created: the lists here are short).
    QQuickItem *row(QQuickItem *view, const QString &prefix, int index) const
    {
        return item(prefix + QString::number(index), view);
    }

    // The shared box shows this title and text; OK closes it.
    void expectBox(const QString &title, const QString &tip)
    {
        // Checks the title and text of the shared box and then closes it with OK. Every caller
        // expects exactly one box per action.
        QQuickItem *box = questionBox();
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(item(QStringLiteral("questionTitle"))->property("text").toString(), title);
        QCOMPARE(item(QStringLiteral("questionTip"))->property("text").toString(), tip);
        answer(QStringLiteral("questionOk"));
    }

    void answer(const QString &button)
    {
        QQuickItem *box = questionBox();
        // The click waits until the box has fully faded in, and the method returns only after it
        // is hidden, so the next step never sees a closing box.
        QTRY_COMPARE(box->opacity(), 1.0);
        click(button);
        QTRY_VERIFY(!box->isVisible());
    }

    // Splits each time at ':' and sets the hour into textHour, the minutes into textData and the
    // seconds into textSecond. For example, "15:45:30" sets 15, 45 and 30. Both strings must have
    // three parts, or s[i] or e[i] is out of range.
    void setWindow(const QString &start, const QString &end)
    {
        const QStringList names = {"textHour", "textData", "textSecond"};
        const QStringList s = start.split(':'), e = end.split(':');
        for (int i = 0; i < 3; ++i) {
            item(QStringLiteral("startControl"))->setProperty(qPrintable(names[i]), s[i]);
            item(QStringLiteral("endControl"))->setProperty(qPrintable(names[i]), e[i]);
        }
    }

    // The hour, minute and second texts of a time control, in this order.
    QList<QQuickItem *> timeParts(QQuickItem *control) const
    {
        // Collects, depth first in child order, the Text items that sit directly in a Rectangle
        // and are not the ":" separators. The callers rely on this giving the hour, minute and
        // second texts in that order. walk is a std::function so the lambda can call itself.
        QList<QQuickItem *> parts;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *parent) {
            for (QQuickItem *child : parent->childItems()) {
                const QString text = child->property("text").toString();
                if (child->inherits("QQuickText")
                    && child->parentItem()->inherits("QQuickRectangle")
                    && text != QLatin1String(":"))
                    parts << child;
                walk(child);
            }
        };
        walk(control);
        return parts;
    }

    // Searches the backend's room records, not the view. The index found is used as the view's row
    // number, and -1 means the account is not known.
    int rowOf(quint32 account) const
    {
        const auto &records = m_messager->rooms().records();
        for (int i = 0; i < records.size(); ++i)
            if (records.at(i).account == account)
                return i;
        return -1;
    }

    // The checkbox toggles on each click, so it is clicked only when its state differs from the
    // one wanted.
    void setAllRoomsBox(bool checked)
    {
        if (sendPage()->property("bAllRooms").toBool() != checked)
            click(QStringLiteral("allRoomsCheck"));
        QCOMPARE(sendPage()->property("bAllRooms").toBool(), checked);
    }

    // Opens the room menu of the room with this account (a first click on
    // its "..." link selects the row, the next one opens the menu).
    QQuickItem *openRoomMenu(quint32 account)
    {
        // Returns null when the row or the menu is missing, or when the menu does not reach full
        // opacity within qWaitFor's default timeout. A row that is already current takes one
        // click, and any other row takes two.
        const int r = rowOf(account);
        QQuickItem *rowItem = row(roomView(), QStringLiteral("roomRow"), r);
        QQuickItem *menu = item(QStringLiteral("dlgRoomStatus"));
        if (!rowItem || !menu)
            return nullptr;
        if (roomView()->property("currentIndex").toInt() != r)
            click(QStringLiteral("operationLink"), rowItem);
        click(QStringLiteral("operationLink"), rowItem);
        if (!QTest::qWaitFor([&] { return menu->opacity() == 1.0; }))
            return nullptr;
        return menu;
    }

    // The datagrams' "type" texts and destinations.
    static QStringList commands(const QList<QNetworkDatagram> &got)
    {
        // One string per datagram, the JSON "type" then "@" then the destination address, for
        // example "11@" followed by the room's address. A datagram without a type gives an empty
        // text before the "@".
        QStringList out;
        for (const QNetworkDatagram &d : got)
            out << QJsonDocument::fromJson(d.data()).object().value("type").toString() + "@"
                    + d.destinationAddress().toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        QVERIFY2(m_driver.open(*g_app, WindowDriver::Start::LogIn),
                 "the main window loads without warnings");
        m_window = m_driver.window();
        m_messager = g_app->messager();

        // three rooms report from the STB host
        for (int i = 0; i < 3; ++i) {
            // Each socket sends from a different sandbox address with a port the system picks.
            // This is how the backend tells the rooms apart: accounts 101, 102 and 103, named
            // A101, A102 and A103.
            auto s = stbSocket(Sandbox::stbAddresses().at(i), 0);
            s->writeDatagram(stbInfo(101 + i, QStringLiteral("A10%1").arg(i + 1)),
                             QHostAddress("224.0.0.8"), 19262);
        }
        // The wait is on the backend's room list, because the reports arrive asynchronously over
        // UDP.
        QVERIFY(testsupport::waitFor([&] { return m_messager->rooms().size() == 3; }));

        // Goes straight to the navigation bar without logging in, and then to the messaging page
        // through navButton1. Its room view must list all three rooms.
        QVERIFY(QMetaObject::invokeMethod(
            item(QStringLiteral("mainForm")), "showOtherPage",
            Q_ARG(QVariant, QVariant::fromValue<QObject *>(item(QStringLiteral("navigateBar"))))));
        QTRY_COMPARE(item(QStringLiteral("navigateBar"))->opacity(), 1.0);
        click(QStringLiteral("navButton1"));
        QTRY_COMPARE(item(QStringLiteral("messagerPage"))->opacity(), 1.0);
        QTRY_COMPARE(roomView()->property("count").toInt(), 3);
        QVERIFY2(m_driver.takeWarnings().isEmpty(), "the pages open without warnings");
    }

    // The page checks the window (end at least 60 s after start); the
    // controller refuses a send whose end has passed (the clock says 12:00).
    void windowCheck_data()
    {
        // The rows run in sequence against one backend, so active and saved are running totals.
        // The two 60 s rows add one sent and one saved message. Rows that are too short are
        // refused and add nothing. The past window can be saved but not sent, which makes saved 2.
        // The last row repeats the saved schedule, interval 40 included, and is refused as a
        // duplicate.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<int>("active"); // active timed messages afterwards
        QTest::addColumn<int>("saved");

        QTest::newRow("60 s, send") << "15:45:00"
                                    << "15:46:00"
                                    << "timedButton"
                                    << "发送消息"
                                    << "消息已发送" << 1 << 0;
        QTest::newRow("60 s, save") << "15:45:00"
                                    << "15:46:00"
                                    << "saveButton"
                                    << "保存消息"
                                    << "消息保存成功" << 1 << 1;
        QTest::newRow("30 s, send") << "15:45:30"
                                    << "15:46:00"
                                    << "timedButton"
                                    << "发送消息"
                                    << "结束时间必须大于开始时间60秒以上" << 1 << 1;
        QTest::newRow("30 s, save") << "15:45:30"
                                    << "15:46:00"
                                    << "saveButton"
                                    << "发送消息"
                                    << "结束时间必须大于开始时间60秒" << 1 << 1;
        // From 15:59:30 to 16:00:10 is only 40 s, even though the hour changes, so it is refused
        // like the 30 s rows.
        QTest::newRow("40 s over the hour, send") << "15:59:30"
                                                  << "16:00:10"
                                                  << "timedButton"
                                                  << "发送消息"
                                                  << "结束时间必须大于开始时间60秒以上" << 1 << 1;
        QTest::newRow("40 s over the hour, save") << "15:59:30"
                                                  << "16:00:10"
                                                  << "saveButton"
                                                  << "发送消息"
                                                  << "结束时间必须大于开始时间60秒" << 1 << 1;
        // 10:00 to 11:00 has ended by the clock's 12:00. Only sending checks this, and the save
        // row after it succeeds.
        QTest::newRow("ended before now, send") << "10:00:00"
                                                << "11:00:00"
                                                << "timedButton"
                                                << "发送消息"
                                                << "结束时间必须大于当前时间！" << 1 << 1;
        QTest::newRow("ended before now, save") << "10:00:00"
                                                << "11:00:00"
                                                << "saveButton"
                                                << "保存消息"
                                                << "消息保存成功" << 1 << 2;
        QTest::newRow("same schedule again") << "15:45:00"
                                             << "15:46:00"
                                             << "saveButton"
                                             << "发送消息"
                                             << "此消息已存在！" << 1 << 2;
    }

    void windowCheck()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, tip);
        QFETCH(int, active);
        QFETCH(int, saved);
        setAllRoomsBox(true);
        editor()->setProperty("text", QStringLiteral("包厢消息"));
        // the first two rows differ in the interval so the save is no duplicate
        sendPage()->setProperty("interval", button == QLatin1String("saveButton") ? 40 : 30);
        setWindow(start, end);
        QCOMPARE(sendPage()->property("startTimeText").toString(), start);
        QCOMPARE(sendPage()->property("endTimeText").toString(), end);
        click(button);
        expectBox(title, tip);
        QCOMPARE(m_messager->timedMessages().active().size(), active);
        QCOMPARE(m_messager->timedMessages().saved().size(), saved);
        QCOMPARE(messageView()->property("count").toInt(), saved);
        // The editor keeps its text after both accepted and refused actions, so every row starts
        // from the same message.
        QCOMPARE(editor()->property("text").toString(), QStringLiteral("包厢消息"));
    }

    void timedSendCarriesTheControls()
    {
        // The first active message is the one sent by windowCheck's first row. An empty accounts
        // field stands for all rooms, because the all-rooms box was ticked.
        const TimedMessage &sent = m_messager->timedMessages().active().first();
        QCOMPARE(sent.msg, QStringLiteral("包厢消息"));
        QCOMPARE(sent.times, 1);
        QCOMPARE(sent.interval, 30);
        QCOMPARE(sent.startTime, QStringLiteral("15:45:00"));
        QCOMPARE(sent.endTime, QStringLiteral("15:46:00"));
        QCOMPARE(sent.accounts, QString()); // all rooms
    }

    // Plus and minus on the steppers and the selected time field stay
    // within their bounds and never wrap.
    void controlBounds_data()
    {
        // Rows cover each limit from both sides. The steppers stop at 1 to 5 times and at 30 to
        // 300 s in steps of 10 (40 minus gives 30, 290 plus gives 300). Hour, minute and second
        // stop at 00 and at 23, 59 and 59 instead of wrapping. Values keep two digits, so 10 minus
        // gives "09".
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("part"); // time field: 0 hour, 1 minute, 2 second; -1 none
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("after");

        QTest::newRow("times 5 plus") << "timesControl" << -1 << "5"
                                      << "increase"
                                      << "5";
        QTest::newRow("times 4 plus") << "timesControl" << -1 << "4"
                                      << "increase"
                                      << "5";
        QTest::newRow("times 1 minus") << "timesControl" << -1 << "1"
                                       << "decrease"
                                       << "1";
        QTest::newRow("times 2 minus") << "timesControl" << -1 << "2"
                                       << "decrease"
                                       << "1";
        QTest::newRow("interval 30 minus") << "intervalControl" << -1 << "30"
                                           << "decrease"
                                           << "30";
        QTest::newRow("interval 40 minus") << "intervalControl" << -1 << "40"
                                           << "decrease"
                                           << "30";
        QTest::newRow("interval 300 plus") << "intervalControl" << -1 << "300"
                                           << "increase"
                                           << "300";
        QTest::newRow("interval 290 plus") << "intervalControl" << -1 << "290"
                                           << "increase"
                                           << "300";
        QTest::newRow("hour 00 minus") << "startControl" << 0 << "00"
                                       << "decrease"
                                       << "00";
        QTest::newRow("hour 23 plus") << "endControl" << 0 << "23"
                                      << "increase"
                                      << "23";
        QTest::newRow("hour 09 plus") << "startControl" << 0 << "09"
                                      << "increase"
                                      << "10";
        QTest::newRow("minute 59 plus") << "startControl" << 1 << "59"
                                        << "increase"
                                        << "59";
        QTest::newRow("minute 10 minus") << "endControl" << 1 << "10"
                                         << "decrease"
                                         << "09";
        QTest::newRow("second 59 plus") << "endControl" << 2 << "59"
                                        << "increase"
                                        << "59";
        QTest::newRow("second 00 minus") << "startControl" << 2 << "00"
                                         << "decrease"
                                         << "00";
    }

    void controlBounds()
    {
        QFETCH(QString, control);
        QFETCH(int, part);
        QFETCH(QString, before);
        QFETCH(QString, button);
        QFETCH(QString, after);
        QQuickItem *c = item(control);
        QVERIFY(c);
        const char *fields[] = {"textHour", "textData", "textSecond"};
        // For the steppers, part is -1. The page property is set directly, the button inside the
        // control is clicked, and the result must match both the page property and the control's
        // textData text.
        if (part < 0) {
            const char *property = control == QLatin1String("timesControl") ? "times" : "interval";
            sendPage()->setProperty(property, before.toInt());
            click(button, c);
            QCOMPARE(QString::number(sendPage()->property(property).toInt()), after);
            QCOMPARE(c->property("textData").toString(), after);
            return;
        }
        // Both controls start at 12:34:56 so the untouched fields have known values. Then only the
        // field under test is set to its "before" value.
        setWindow(QStringLiteral("12:34:56"), QStringLiteral("12:34:56"));
        c->setProperty(fields[part], before);
        const QList<QQuickItem *> parts = timeParts(c);
        QCOMPARE(parts.size(), 3);
        // the parts are made anew for new texts: wait for the row's layout
        QTRY_VERIFY(parts.at(0)->mapToScene(QPointF(0, 0)).x()
                    < parts.at(2)->mapToScene(QPointF(0, 0)).x());
        // Clicking a part selects it (selectText names its field). Plus and minus then change only
        // that field.
        clickItem(parts.at(part));
        QCOMPARE(c->property("selectText").toString(), QLatin1String(fields[part]));
        click(button, c);
        QCOMPARE(c->property(fields[part]).toString(), after);
        // the other fields stay
        const QStringList untouched = {"12", "34", "56"};
        for (int i = 0; i < 3; ++i)
            if (i != part)
                QCOMPARE(c->property(fields[i]).toString(), untouched.at(i));
    }

    // A digit typed into the selected part of a time control sets it: the
    // first alone, the second after it, within the stepping bounds.
    void typedDigitsSetTheSelectedPart_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        QTest::newRow("hour 17") << "startControl" << 0 << "17"
                                 << "17";
        QTest::newRow("hour 29 is 23") << "endControl" << 0 << "29"
                                       << "23";
        QTest::newRow("hour one digit") << "startControl" << 0 << "5"
                                        << "05";
        // Digits fill the selected part two at a time: "1" gives 01, "12" gives 12, and the third
        // digit "3" starts a new pair, giving 03. A pair above the limit is clamped, so 29 gives
        // 23 and 75 gives 59.
        QTest::newRow("hour third digit starts again") << "startControl" << 0 << "123"
                                                       << "03";
        QTest::newRow("minute 08") << "endControl" << 1 << "08"
                                   << "08";
        QTest::newRow("minute 75 is 59") << "startControl" << 1 << "75"
                                         << "59";
        QTest::newRow("second 42") << "endControl" << 2 << "42"
                                   << "42";
    }

    void typedDigitsSetTheSelectedPart()
    {
        QFETCH(QString, control);
        QFETCH(int, part);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        QQuickItem *c = item(control);
        const char *fields[] = {"textHour", "textData", "textSecond"};
        setWindow(QStringLiteral("12:34:56"), QStringLiteral("12:34:56"));
        // timesEdited is cleared first, so the check at the end shows that typing alone sets it.
        sendPage()->setProperty("timesEdited", false);
        const QList<QQuickItem *> parts = timeParts(c);
        QCOMPARE(parts.size(), 3);
        QTRY_VERIFY(parts.at(0)->mapToScene(QPointF(0, 0)).x()
                    < parts.at(2)->mapToScene(QPointF(0, 0)).x());
        clickItem(parts.at(part));
        QCOMPARE(c->property("selectText").toString(), QLatin1String(fields[part]));
        for (QChar key : keys)
            QTest::keyClick(m_window, key.toLatin1());
        QCOMPARE(c->property(fields[part]).toString(), after);
        const QStringList untouched = {"12", "34", "56"};
        for (int i = 0; i < 3; ++i)
            if (i != part)
                QCOMPARE(c->property(fields[i]).toString(), untouched.at(i));
        QVERIFY(sendPage()->property("timesEdited").toBool());
    }

    // The times start at the next whole minute and end a minute later,
    // until the staff set one.
    void timesStartAtTheNextMinute_data()
    {
        // Start is the next whole minute and end one minute after it. A time on the minute still
        // moves on (12:00:00 gives 12:01:00), and 23:58:10 gives 23:59:00 with the end wrapping to
        // 00:00:00.
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("15:44:30") << QTime(15, 44, 30) << "15:45:00"
                                  << "15:46:00";
        QTest::newRow("on the minute") << QTime(12, 0, 0) << "12:01:00"
                                       << "12:02:00";
        QTest::newRow("next hour") << QTime(9, 59, 59) << "10:00:00"
                                   << "10:01:00";
        QTest::newRow("midnight") << QTime(23, 58, 10) << "23:59:00"
                                  << "00:00:00";
    }

    void timesStartAtTheNextMinute()
    {
        QFETCH(QTime, now);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const QVariant when = QDateTime(QDate(2026, 3, 14), now);
        sendPage()->setProperty("timesEdited", false);
        QVERIFY(QMetaObject::invokeMethod(sendPage(), "defaultTimes", Q_ARG(QVariant, when)));
        QCOMPARE(sendPage()->property("startTimeText").toString(), start);
        QCOMPARE(sendPage()->property("endTimeText").toString(), end);
        // a time the staff stepped stays
        item(QStringLiteral("startControl"))->setProperty("selectText", "textSecond");
        click(QStringLiteral("increase"), item(QStringLiteral("startControl")));
        const QString stepped = sendPage()->property("startTimeText").toString();
        QVERIFY(stepped != start);
        QVERIFY(QMetaObject::invokeMethod(
            sendPage(), "defaultTimes",
            Q_ARG(QVariant, QVariant(QDateTime(QDate(2026, 3, 14), QTime(6, 0))))));
        QCOMPARE(sendPage()->property("startTimeText").toString(), stepped);
        QCOMPARE(sendPage()->property("endTimeText").toString(), end);
    }

    void intervalHint_data()
    {
        // A hint appears only above 30 characters. Its figure is one and a half times the length,
        // rounded up: 31 gives 46.5 and so 47. The editor holds at most 150 characters, so 151 is
        // cut to 150 and gives 225.
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("hint"); // empty: no hint
        QTest::newRow("30") << 30 << QString();
        QTest::newRow("31") << 31 << QStringLiteral("（建议间隔时间不低于47秒）");
        QTest::newRow("32") << 32 << QStringLiteral("（建议间隔时间不低于48秒）");
        QTest::newRow("150") << 150 << QStringLiteral("（建议间隔时间不低于225秒）");
        QTest::newRow("151 is cut") << 151 << QStringLiteral("（建议间隔时间不低于225秒）");
    }

    void intervalHint()
    {
        QFETCH(int, length);
        QFETCH(QString, hint);
        // A string of one repeated character of the given length. The size check shows how many
        // characters the editor kept.
        editor()->setProperty("text", QString(length, QChar(0x6b4c)));
        QCOMPARE(editor()->property("text").toString().size(), qMin(length, 150));
        QQuickItem *hintText = item(QStringLiteral("intervalHint"));
        QCOMPARE(hintText->isVisible(), !hint.isEmpty());
        if (!hint.isEmpty())
            QCOMPARE(hintText->property("text").toString(), hint);
    }

    // Typing past 150 characters drops what overflows at the cursor.
    void editorKeepsItsLimitWhileTyping()
    {
        // 148 characters leave room for two more. With the cursor moved to the start by Ctrl+Home,
        // "a" and "b" go in there, "c" and "d" are dropped, and the existing text stays whole.
        editor()->setProperty("text", QString(148, QLatin1Char('x')));
        clickItem(editor());
        QTRY_VERIFY(editor()->hasActiveFocus());
        QVERIFY(item(QStringLiteral("inputMask"))->isVisible());
        QTest::keyClick(m_window, Qt::Key_Home, Qt::ControlModifier);
        for (char key : {'a', 'b', 'c', 'd'})
            QTest::keyClick(m_window, key);
        QCOMPARE(editor()->property("text").toString(),
                 QStringLiteral("ab") + QString(148, QLatin1Char('x')));
        // a press elsewhere ends the editing through the input mask
        clickItem(item(QStringLiteral("displayMessagePage")));
        QVERIFY(!item(QStringLiteral("inputMask"))->isVisible());
        QVERIFY(!editor()->hasActiveFocus());
    }

    // Which check answers first, for each button.
    void checkOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tip");

        // The rows show the order of checks. The instant button checks for empty text and then
        // rooms, and ignores the times. Timed and save check the 60 s window first, then empty
        // text, then rooms. No room is ticked in any row, so a row reaches the room check only
        // when the earlier checks pass.
        const QString noRoom = QStringLiteral("请选择至少一个包房");
        const QString empty = QStringLiteral("发送消息不能为空");
        QTest::newRow("instant, no room") << "hello"
                                          << "15:45:00"
                                          << "instantButton"
                                          << "发送即时消息" << noRoom;
        QTest::newRow("timed, no room") << "hello"
                                        << "15:45:00"
                                        << "timedButton"
                                        << "发送定时消息" << noRoom;
        QTest::newRow("save, no room") << "hello"
                                       << "15:45:00"
                                       << "saveButton"
                                       << "发送消息" << noRoom;
        QTest::newRow("instant, empty before rooms") << ""
                                                     << "15:45:30"
                                                     << "instantButton"
                                                     << "发送即时消息" << empty;
        QTest::newRow("timed, window before empty") << ""
                                                    << "15:45:30"
                                                    << "timedButton"
                                                    << "发送消息"
                                                    << "结束时间必须大于开始时间60秒以上";
        QTest::newRow("timed, empty before rooms") << ""
                                                   << "15:45:00"
                                                   << "timedButton"
                                                   << "发送定时消息" << empty;
        QTest::newRow("save, window before empty") << ""
                                                   << "15:45:30"
                                                   << "saveButton"
                                                   << "发送消息"
                                                   << "结束时间必须大于开始时间60秒";
        QTest::newRow("save, empty before rooms") << ""
                                                  << "15:45:00"
                                                  << "saveButton"
                                                  << "发送消息" << empty;
    }

    void checkOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, tip);
        // Every row clears both the all-rooms box and the backend's selection, and resets times
        // and interval, so nothing from earlier cases lets a row pass.
        setAllRoomsBox(false);
        m_messager->selectAllStb(false);
        sendPage()->setProperty("times", 1);
        sendPage()->setProperty("interval", 30);
        editor()->setProperty("text", text);
        setWindow(start, QStringLiteral("15:46:00"));
        const int active = m_messager->timedMessages().active().size();
        const int saved = m_messager->timedMessages().saved().size();
        click(button);
        expectBox(title, tip);
        // A refused action must leave both the active and the saved lists as they were.
        QCOMPARE(m_messager->timedMessages().active().size(), active);
        QCOMPARE(m_messager->timedMessages().saved().size(), saved);
    }

    // Ticking one room in the list sends the instant message there only.
    void instantToTickedRoom()
    {
        setAllRoomsBox(false);
        m_messager->selectAllStb(false);
        std::vector<std::unique_ptr<QUdpSocket>> stbs;
        // Each socket is bound on its room's own sandbox address at port 18108. The backend's
        // messages to a room can then be read at that room alone.
        for (int i = 0; i < 3; ++i)
            stbs.push_back(stbSocket(Sandbox::stbAddresses().at(i), 18108));

        const int r = rowOf(102);
        QVERIFY(r >= 0);
        // Room 102 is ticked through its row's checkbox. The backend must then count one selected
        // room, that row, and the checkbox must show as ticked.
        click(QStringLiteral("roomCheck"), row(roomView(), QStringLiteral("roomRow"), r));
        QCOMPARE(m_messager->selectStbCount(), 1);
        QVERIFY(m_messager->isChecked(r));
        QTRY_VERIFY(item(QStringLiteral("roomCheck"), row(roomView(), "roomRow", r))
                        ->property("bChecked")
                        .toBool());

        sendPage()->setProperty("times", 3);
        // The quotes check that the content survives JSON escaping. "times" arrives as the string
        // "3", not a number.
        editor()->setProperty("text", QStringLiteral("欢迎 \"光临\""));
        click(QStringLiteral("instantButton"));
        expectBox(QStringLiteral("发送即时消息"), QStringLiteral("消息已发送"));

        for (int i = 0; i < 3; ++i) {
            // Only room 102 must receive anything, and it must get the same command twice.
            const auto got = drain(*stbs[i], i == 1 ? 2 : 0, 3000, 200);
            if (i != 1) {
                QCOMPARE(got.size(), 0);
                continue;
            }
            QCOMPARE(got.size(), 2); // unicast commands go twice
            for (const QNetworkDatagram &d : got) {
                const QJsonObject o = QJsonDocument::fromJson(d.data()).object();
                QCOMPARE(o.value("type").toString(), QStringLiteral("1"));
                QCOMPARE(o.value("content").toString(), QStringLiteral("欢迎 \"光临\""));
                QCOMPARE(o.value("times").toString(), QStringLiteral("3"));
            }
        }
        // a timed message made now names that room
        setWindow(QStringLiteral("18:00:00"), QStringLiteral("18:30:00"));
        click(QStringLiteral("timedButton"));
        expectBox(QStringLiteral("发送消息"), QStringLiteral("消息已发送"));
        QCOMPARE(m_messager->timedMessages().active().last().accounts, QStringLiteral("102"));

        // the header's "全选" ticks and clears every room
        click(QStringLiteral("allRoomsListCheck"));
        QCOMPARE(m_messager->selectStbCount(), 3);
        click(QStringLiteral("allRoomsListCheck"));
        QCOMPARE(m_messager->selectStbCount(), 0);
    }

    // Save adds a row; "修改" changes the text only; "删除" removes the
    // row at once and the rows below move up.
    void savedMessageRows()
    {
        setAllRoomsBox(true);
        // Counts rows left by earlier cases, so the three new rows are at before, before+1 and
        // before+2.
        const int before = messageView()->property("count").toInt();
        const QStringList texts = {"第一条", "第二条", "第三条"};
        for (int i = 0; i < texts.size(); ++i) {
            editor()->setProperty("text", texts[i]);
            // Intervals 100, 110 and 120 keep the three saves with the same window from being
            // refused as duplicates.
            sendPage()->setProperty("interval", 100 + 10 * i);
            setWindow(QStringLiteral("20:00:00"), QStringLiteral("21:00:00"));
            click(QStringLiteral("saveButton"));
            expectBox(QStringLiteral("保存消息"), QStringLiteral("消息保存成功"));
            QTRY_COMPARE(messageView()->property("count").toInt(), before + i + 1);
        }
        // Reads a cell's text from the named row. A row that does not exist gives an empty string,
        // not a crash.
        auto cell = [&](int r, const char *name) {
            QQuickItem *rowItem = row(messageView(), QStringLiteral("messageRow"), r);
            return rowItem ? item(QLatin1String(name), rowItem)->property("text").toString()
                           : QString();
        };
        const int first = before; // row of "第一条"
        QCOMPARE(cell(first, "messageText"), texts[0]);
        QCOMPARE(cell(first, "intervalText"), QStringLiteral("100"));
        QCOMPARE(cell(first, "startText"), QStringLiteral("20:00:00"));
        QCOMPARE(cell(first, "endText"), QStringLiteral("21:00:00"));

        // modify the second of them
        click(QStringLiteral("modifyLink"), row(messageView(), "messageRow", first + 1));
        QQuickItem *dialog = item(QStringLiteral("dlgModifyMessage"));
        QTRY_COMPARE(dialog->opacity(), 1.0);
        QQuickItem *modifyEditor = item(QStringLiteral("modifyMessageEditor"), dialog);
        QCOMPARE(modifyEditor->property("text").toString(), texts[1]);
        modifyEditor->setProperty("text", QStringLiteral("改过的第二条"));
        click(QStringLiteral("modifyMessageOk"), dialog);
        QTRY_VERIFY(!dialog->isVisible());
        // The modify dialog changes the text only. Interval and times stay as saved, and the first
        // row is untouched.
        QTRY_COMPARE(cell(first + 1, "messageText"), QStringLiteral("改过的第二条"));
        QCOMPARE(cell(first + 1, "intervalText"), QStringLiteral("110"));
        QCOMPARE(cell(first + 1, "startText"), QStringLiteral("20:00:00"));
        QCOMPARE(cell(first + 1, "endText"), QStringLiteral("21:00:00"));
        QCOMPARE(cell(first, "messageText"), texts[0]);

        // cancel leaves the text
        click(QStringLiteral("modifyLink"), row(messageView(), "messageRow", first));
        QTRY_COMPARE(dialog->opacity(), 1.0);
        // the editor fills its box and has the keyboard, the cursor after
        // the text: a click low in the box and a typed letter edit it
        QTRY_VERIFY(modifyEditor->hasActiveFocus());
        QCOMPARE(modifyEditor->property("cursorPosition").toInt(), texts[0].size());
        // The editor's grandparent is the box it scrolls in. Since the editor is as tall as that
        // box, a click 4 px inside its bottom-right corner still lands in the editor and keeps the
        // keyboard.
        QQuickItem *flick = modifyEditor->parentItem()->parentItem();
        QCOMPARE(modifyEditor->height(), flick->height());
        QTest::mouseClick(
            m_window, Qt::LeftButton, Qt::NoModifier,
            flick->mapToScene(QPointF(flick->width() - 4, flick->height() - 4)).toPoint());
        QTest::keyClick(m_window, 'x');
        QCOMPARE(modifyEditor->property("text").toString(), texts[0] + QLatin1Char('x'));
        modifyEditor->setProperty("text", QStringLiteral("不要"));
        click(QStringLiteral("modifyMessageCancel"), dialog);
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(cell(first, "messageText"), texts[0]);

        // delete the first of them: no question, the rows below move up
        click(QStringLiteral("deleteLink"), row(messageView(), "messageRow", first));
        QVERIFY(!questionBox()->isVisible());
        QTRY_COMPARE(messageView()->property("count").toInt(), before + 2);
        QTRY_COMPARE(cell(first, "messageText"), QStringLiteral("改过的第二条"));
        QCOMPARE(cell(first, "intervalText"), QStringLiteral("110"));
        QCOMPARE(cell(first + 1, "messageText"), texts[2]);
        QCOMPARE(m_messager->timedMessages().saved().size(), before + 2);
    }

    // The message list's scroll bar follows the list and moves it.
    void messageScrollBar()
    {
        QQuickItem *view = messageView();
        // Adds saved messages until the list is long enough to scroll. Each has its own interval,
        // so none is a duplicate. The check on i stops the loop if rows stop being added.
        for (int i = 0; view->property("count").toInt() < 8; ++i) {
            m_messager->sendTimerMsg(QStringLiteral("滚动 %1").arg(i), 1, 200 + i,
                                     QStringLiteral("22:00:00"), QStringLiteral("23:00:00"), 1,
                                     true);
            QVERIFY(i < 10);
        }
        // Closes whatever box the direct sends left open without waiting on its buttons.
        QMetaObject::invokeMethod(questionBox(), "hide");
        QTRY_VERIFY(!questionBox()->isVisible());
        QQuickItem *slider = item(QStringLiteral("messageSlider"));
        // bottom is the largest contentY the list can take. The slider's range is contentHeight
        // plus 60, and its position follows contentY.
        const qreal bottom = view->property("contentHeight").toReal() - view->height();
        QVERIFY(bottom > 0);
        QCOMPARE(slider->property("max").toReal(), view->property("contentHeight").toReal() + 60);
        QCOMPARE(slider->property("pos").toReal(), 0.0);

        view->setProperty("contentY", 50);
        QCOMPARE(slider->property("pos").toReal(), 50.0);

        // a press at the track's end scrolls to the last row, at its top back
        const QPoint end = slider->mapToScene(QPointF(10, slider->height() - 1)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, end);
        QCOMPARE(view->property("contentY").toReal(), bottom);
        const QPoint top = slider->mapToScene(QPointF(10, 0)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, top);
        QCOMPARE(view->property("contentY").toReal(), 0.0);
    }

    // The operation link: the first click selects the row, the second
    // opens the room menu for that room; showing the page again clears the
    // current row.
    void operationLink()
    {
        // Room 103 was reported third and sits at row 2. The menu must carry that row's index,
        // address, name and the volume of 40 from stbInfo.
        const int r = rowOf(103);
        QQuickItem *rowItem = row(roomView(), QStringLiteral("roomRow"), r);
        QVERIFY(rowItem);
        QQuickItem *menu = item(QStringLiteral("dlgRoomStatus"));
        QCOMPARE(roomView()->property("currentIndex").toInt(), -1);
        click(QStringLiteral("operationLink"), rowItem);
        QCOMPARE(roomView()->property("currentIndex").toInt(), r);
        QVERIFY(!menu->isVisible());
        click(QStringLiteral("operationLink"), rowItem);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->property("nIndex").toInt(), r);
        QCOMPARE(menu->property("strIp").toString(), Sandbox::stbAddresses().at(2).toString());
        QCOMPARE(menu->property("oldRoomName").toString(), QStringLiteral("A103"));
        QCOMPARE(menu->property("nVolume").toInt(), 40);
        QMetaObject::invokeMethod(menu, "hide");
        QTRY_VERIFY(!menu->isVisible());

        // Leaving the page and coming back resets the current row to -1, so the next "..." click
        // selects again instead of opening the menu.
        click(QStringLiteral("navButton0"));
        QTRY_VERIFY(!item(QStringLiteral("messagerPage"))->isVisible());
        click(QStringLiteral("navButton1"));
        QTRY_COMPARE(item(QStringLiteral("messagerPage"))->opacity(), 1.0);
        QCOMPARE(roomView()->property("currentIndex").toInt(), -1);
    }

    // "发布火警" / "取消火警": after OK (ending the alarm: after the log-in
    // password), type 5 (6) once to the broadcast address and once to the
    // command group, and the start (stop) code on the serial line; Cancel
    // (and a wrong password) sends nothing.
    void fireAlarm_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("red");
        // The first row raises the alarm, and the second row ends it with the password instead of
        // a question. The second row therefore depends on the alarm raised by the first.
        QTest::newRow("issue") << "startAlarmButton"
                               << "火警将发往所有包房和火警主机。" << 5 << QByteArray("\xff", 1)
                               << QStringLiteral("发布火警？") << true;
        // no question: the password
        QTest::newRow("cancel") << "stopAlarmButton" << QString() << 6 << QByteArray("\xcc", 1)
                                << QString() << false;
    }

    void fireAlarm()
    {
        QFETCH(QString, button);
        QFETCH(QString, question);
        QFETCH(int, type);
        QFETCH(QByteArray, code);
        // A fresh line per row. The serial port is opened on its path, and the page must show that
        // path as the port.
        testsupport::PanelLine line;
        QVERIFY(line.ok());
        QVERIFY(g_app->serialPort()->open(line.path()));
        QCOMPARE(item(QStringLiteral("portText"))->property("text").toString(), line.path());
        auto stb = stbSocket(QHostAddress::AnyIPv4, roomlink::stbCommandPort, true);
        // the alarm raised by the first row covers the page: shrunk to its bar
        m_messager->shrinkFireAlarm();

        QFETCH(QString, title);
        QFETCH(bool, red);
        // raising the alarm is a red button, and so is its question's OK
        QCOMPARE(item(button)->property("color").value<QColor>() == QColor("#d0021b"), red);
        QQuickItem *prompt = item(QStringLiteral("fireAlarmPassword"));
        click(button);
        // A first attempt that is given up: a wrong password followed by Cancel, or Cancel on the
        // question. Nothing may reach the network or the serial line.
        if (question.isEmpty()) {
            QTRY_VERIFY(prompt->isVisible());
            QVERIFY(!questionBox()->isVisible());
            item(QStringLiteral("fireAlarmPasswordInput"))
                ->setProperty("text", QStringLiteral("1111"));
            click(QStringLiteral("fireAlarmPasswordOk"));
            QVERIFY(item(QStringLiteral("fireAlarmWrongPassword"))->isVisible());
            click(QStringLiteral("fireAlarmPasswordCancel"));
            QVERIFY(!prompt->isVisible());
        } else {
            QTRY_VERIFY(questionBox()->isVisible());
            QCOMPARE(item(QStringLiteral("questionTitle"))->property("text").toString(), title);
            QCOMPARE(item(QStringLiteral("questionTip"))->property("text").toString(), question);
            QCOMPARE(item(QStringLiteral("questionOk"))->property("color").value<QColor>()
                         == QColor("#d0021b"),
                     red);
            answer(QStringLiteral("questionCancel"));
        }
        QCOMPARE(drain(*stb, 0, 3000, 200).size(), 0);
        QCOMPARE(line.receive(1, 200), QByteArray());

        click(button);
        if (question.isEmpty()) {
            QTRY_VERIFY(prompt->isVisible());
            item(QStringLiteral("fireAlarmPasswordInput"))
                ->setProperty("text", QStringLiteral("90586217"));
            click(QStringLiteral("fireAlarmPasswordOk"));
            QTRY_VERIFY(!prompt->isVisible());
        } else {
            answer(QStringLiteral("questionOk"));
        }
        // After confirming, exactly two datagrams are sent, one to the sandbox broadcast address
        // and one to the command group, both of the expected type. The line then carries the code
        // and nothing more.
        const auto got = drain(*stb, 2, 3000, 200);
        QCOMPARE(got.size(), 2);
        QSet<QString> destinations;
        for (const QNetworkDatagram &d : got) {
            QCOMPARE(QJsonDocument::fromJson(d.data()).object().value("type").toString(),
                     QString::number(type));
            destinations << d.destinationAddress().toString();
        }
        QCOMPARE(destinations,
                 (QSet<QString> {Sandbox::broadcast().toString(),
                                 QString::fromLatin1(roomlink::commandGroup())}));
        QCOMPARE(line.receive(code.size()), code);
        QCOMPARE(line.receive(1, 200), QByteArray());
        // "None" closes the port, so later cases start without an open serial line.
        g_app->serialPort()->open(QStringLiteral("None"));
    }

    // The three-button question: "取消" and the box's cross send nothing,
    // "否" this room only.
    void applyQuestionCancelSendsNothing_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("type");
        QTest::newRow("open room") << "menuOpenRoom"
                                   << "3";
        QTest::newRow("volume") << "menuVolume"
                                << "19";
    }
    void applyQuestionCancelSendsNothing()
    {
        QFETCH(QString, entry);
        QFETCH(QString, type);
        // Room 101 is selected, so acting on room 103 from its menu asks whether the other
        // selected rooms should get the same command. That question is the three-button kind.
        m_messager->selectAllStb(false);
        m_messager->selectStb(rowOf(101), true);
        auto stb = stbSocket(QHostAddress::AnyIPv4, roomlink::stbCommandPort, true);
        const QString a103 = Sandbox::stbAddresses().at(2).toString();
        // The volume entry leads through its tuner dialog first. The question appears only after
        // its send button.
        const auto ask = [&] {
            QVERIFY(openRoomMenu(103));
            click(entry);
            if (entry == QLatin1String("menuVolume")) {
                QTRY_COMPARE(item(QStringLiteral("dlgTuner"))->opacity(), 1.0);
                click(QStringLiteral("sendVolumeButton"));
            }
            QTRY_COMPARE(questionBox()->opacity(), 1.0);
            QCOMPARE(questionBox()->property("mode").toString(), QStringLiteral("QuestionBoxEx"));
            QCOMPARE(item(QStringLiteral("questionTip"))->property("text").toString(),
                     QStringLiteral("对其他已选包房也执行此操作吗？"));
        };
        // Cancel and the close cross both send nothing. "No" sends the command to A103 alone,
        // twice, and never to room 101.
        for (const char *button : {"questionCancel", "questionClose"}) {
            ask();
            click(QString::fromLatin1(button));
            QTRY_VERIFY(!questionBox()->isVisible());
            QCOMPARE(drain(*stb, 0, 3000, 300).size(), 0);
        }
        ask();
        answer(QStringLiteral("questionNo"));
        QCOMPARE(commands(drain(*stb, 2)), (QStringList {type + "@" + a103, type + "@" + a103}));
        m_messager->selectAllStb(false);
    }

    // "重启" and "关机" ask first, naming the room, also for one room alone.
    void destructiveCommandsAsk_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("act");
        QTest::newRow("reboot") << "menuReboot"
                                << "A103 的机顶盒将重新启动。"
                                << "11" << QStringLiteral("重启机顶盒？") << QStringLiteral("重启");
        QTest::newRow("shutdown") << "menuShutdown"
                                  << "A103 的机顶盒将关机，之后须到包房里重新打开电源。"
                                  << "20" << QStringLiteral("关闭机顶盒？")
                                  << QStringLiteral("关机");
    }
    void destructiveCommandsAsk()
    {
        QFETCH(QString, entry);
        QFETCH(QString, question);
        QFETCH(QString, type);
        // No other room is selected, so the question shown here is the plain confirmation, not the
        // one about other rooms.
        m_messager->selectAllStb(false);
        auto stb = stbSocket(QHostAddress::AnyIPv4, roomlink::stbCommandPort, true);
        const QString a103 = Sandbox::stbAddresses().at(2).toString();

        QVERIFY(openRoomMenu(103));
        click(entry);
        QTRY_COMPARE(questionBox()->opacity(), 1.0);
        QFETCH(QString, title);
        QFETCH(QString, act);
        // the title names the act, and the red OK button carries it
        QCOMPARE(item(QStringLiteral("questionTitle"))->property("text").toString(), title);
        QCOMPARE(item(QStringLiteral("questionTip"))->property("text").toString(), question);
        QCOMPARE(item(QStringLiteral("questionOk"))->property("text").toString(), act);
        QCOMPARE(item(QStringLiteral("questionOk"))->property("color").value<QColor>(),
                 QColor("#d0021b"));
        // Nothing is sent while the question is open, and nothing after Cancel. Only OK sends the
        // command, twice, to A103.
        QCOMPARE(drain(*stb, 0, 3000, 300).size(), 0); // nothing before the answer
        answer(QStringLiteral("questionCancel"));
        QCOMPARE(drain(*stb, 0, 3000, 300).size(), 0);

        QVERIFY(openRoomMenu(103));
        click(entry);
        answer(QStringLiteral("questionOk"));
        QCOMPARE(commands(drain(*stb, 2)), (QStringList {type + "@" + a103, type + "@" + a103}));
    }

    // The room menu opens left of the "..." link, inside the window, with no
    // entry under the point that was clicked; also next to the window's
    // bottom edge.
    void roomMenuOpensBesideTheLink()
    {
        QQuickItem *menu = openRoomMenu(103);
        QVERIFY(menu);
        QQuickItem *link = item(QStringLiteral("operationLink"),
                                row(roomView(), QStringLiteral("roomRow"), rowOf(103)));
        QQuickItem *panel = item(QStringLiteral("dlgPage"), menu);
        const QRectF window(0, 0, m_window->width(), m_window->height());
        // The menu panel must lie inside the window, end more than 4 px left of the clicked item,
        // and not cover that item's centre.
        const auto check = [&](QQuickItem *clicked) {
            const QRectF rect
                = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
            const QRectF target
                = clicked->mapRectToScene(QRectF(0, 0, clicked->width(), clicked->height()));
            QVERIFY(window.contains(rect));
            QVERIFY2(rect.right() < target.left() - 4, "left of the clicked item");
            QVERIFY(!rect.contains(target.center()));
        };
        check(link);
        QQuickItem *quit = item(QStringLiteral("quitButton"));
        // Opens the same menu beside the quit button, so the placement is also checked for an
        // anchor at another place in the window.
        QVERIFY(QMetaObject::invokeMethod(menu, "showBeside",
                                          Q_ARG(QVariant, QVariant::fromValue<QObject *>(quit))));
        check(quit);
        QMetaObject::invokeMethod(menu, "hide");
        QTRY_VERIFY(!menu->isVisible());
    }

    // A fire alarm in progress takes over every page, from its raising
    // (page or panel) to its ending (layer or page with the password, or
    // panel); shrunk to its bar it stays on every page.
    void fireLayerShowsTheAlarm()
    {
        // The alarm from fireAlarm may still be active. It is ended so this case starts with the
        // layer hidden.
        if (m_messager->fireAlarmActive())
            m_messager->udpStopFireAlarm();
        QQuickItem *layer = item(QStringLiteral("fireAlarmLayer"));
        QVERIFY(!layer->isVisible());
        testsupport::PanelLine line;
        QVERIFY(line.ok());
        QVERIFY(g_app->serialPort()->open(line.path()));
        auto stb = stbSocket(QHostAddress::AnyIPv4, roomlink::stbCommandPort, true);
        const auto endWithPassword = [&] {
            QTRY_VERIFY(item(QStringLiteral("fireAlarmPassword"))->isVisible());
            item(QStringLiteral("fireAlarmPasswordInput"))
                ->setProperty("text", QStringLiteral("90586217"));
            click(QStringLiteral("fireAlarmPasswordOk"));
        };

        // raised on the page; shown in full over it
        click(QStringLiteral("startAlarmButton"));
        answer(QStringLiteral("questionOk"));
        QTRY_VERIFY(layer->isVisible());
        QCOMPARE(line.receive(1), QByteArray("\xff", 1));
        QCOMPARE(item(QStringLiteral("fireAlarmTitle"), layer)->property("text").toString(),
                 QStringLiteral("火警"));
        // The time is the manual clock's 12:00:00, and the source is this desk.
        QCOMPARE(item(QStringLiteral("fireAlarmTime"), layer)->property("text").toString(),
                 QStringLiteral("发布时间 12:00:00 · 来源：本前台"));
        {
            // A restart meanwhile finds the alarm in the settings, with its
            // time and where it came from.
            CMessager restarted;
            QVERIFY(restarted.fireAlarmActive());
            QCOMPARE(restarted.fireAlarmTime(), QStringLiteral("12:00:00"));
            QCOMPARE(restarted.fireAlarmSource(), QStringLiteral("page"));
        }
        // shrunk, it stays on the other pages
        click(QStringLiteral("fireAlarmShrink"));
        QTRY_VERIFY(item(QStringLiteral("fireAlarmBar"), layer)->isVisible());
        click(QStringLiteral("navButton0"));
        QTRY_VERIFY(!item(QStringLiteral("messagerPage"))->isVisible());
        QVERIFY(layer->isVisible());

        // the bar's own button takes the password; Cancel sends nothing
        drain(*stb, 2);
        click(QStringLiteral("fireAlarmBarEnd"), layer);
        QTRY_VERIFY(item(QStringLiteral("fireAlarmPassword"))->isVisible());
        click(QStringLiteral("fireAlarmPasswordCancel"));
        QVERIFY(layer->isVisible());
        QCOMPARE(drain(*stb, 0, 3000, 300).size(), 0);
        QTRY_VERIFY(item(QStringLiteral("fireAlarmBar"), layer)->isVisible());
        click(QStringLiteral("fireAlarmBarEnd"), layer);
        endWithPassword();
        QTRY_VERIFY(!layer->isVisible());
        QCOMPARE(drain(*stb, 2).size(), 2);
        QCOMPARE(line.receive(1), QByteArray("\xcc", 1));
        // A new messenger built after the alarm ended must not find it active.
        QVERIFY(!CMessager().fireAlarmActive());

        // raised by the panel, ended on the page
        click(QStringLiteral("navButton1"));
        QTRY_COMPARE(item(QStringLiteral("messagerPage"))->opacity(), 1.0);
        // The byte the panel sends to raise the alarm is the same start code fireAlarm expects on
        // the line. The source then becomes "serial", and the stop code ends the alarm the same
        // way.
        QVERIFY(line.send('\xff'));
        QTRY_VERIFY(layer->isVisible());
        QCOMPARE(m_messager->fireAlarmSource(), QStringLiteral("serial"));
        click(QStringLiteral("fireAlarmShrink"));
        // An alarm raised by the panel can still be ended from the page's button with the
        // password.
        click(QStringLiteral("stopAlarmButton"));
        endWithPassword();
        QTRY_VERIFY(!layer->isVisible());

        // raised and ended by the panel
        QVERIFY(line.send('\xff'));
        QTRY_VERIFY(layer->isVisible());
        QVERIFY(line.send('\xcc'));
        QTRY_VERIFY(!layer->isVisible());
        g_app->serialPort()->open(QStringLiteral("None"));
    }

    // The drop-down: opening and closing by the box, choosing "None", and
    // a port that cannot be opened.
    void portChooser()
    {
        QQuickItem *combo = item(QStringLiteral("dlgCombo"));
        QQuickItem *drop = item(QStringLiteral("portDrop"));
        click(QStringLiteral("portBox"));
        QTRY_COMPARE(combo->opacity(), 1.0);
        QCOMPARE(drop->property("source").toString(),
                 QStringLiteral("qrc:/images/moveIn_drop.png"));
        QQuickItem *list = item(QStringLiteral("portView"));
        QQuickItem *box = item(QStringLiteral("portBox"));
        // The list opens directly below the box: 90 wide and 30 high per port row.
        const QPointF below = box->mapToScene(QPointF(0, box->height()));
        QCOMPARE(list->mapToScene(QPointF(0, 0)), below);
        QCOMPARE(list->width(), 90.0);
        QCOMPARE(list->height(), 30.0 * list->property("count").toInt());

        // a second click on the box closes it
        click(QStringLiteral("portBox"));
        QTRY_VERIFY(!combo->isVisible());
        QCOMPARE(drop->property("source").toString(),
                 QStringLiteral("qrc:/images/default_drop.png"));

        // "None" closes the port without a message
        click(QStringLiteral("portBox"));
        QTRY_COMPARE(combo->opacity(), 1.0);
        // Row 0 is the "None" entry. It closes the port with no box and shows the no-port text.
        click(QStringLiteral("portRow0"));
        QTRY_VERIFY(!combo->isVisible());
        QVERIFY(!questionBox()->isVisible());
        QCOMPARE(item(QStringLiteral("portText"))->property("text").toString(),
                 QStringLiteral("无串口"));

        // a port that does not exist
        const QString missing = QStringLiteral("/dev/korvella-no-such-port");
        click(QStringLiteral("portBox"));
        QTRY_COMPARE(combo->opacity(), 1.0);
        // choose is called directly with a path that is not in the list. Opening it fails with a
        // box naming the path, and the port text still shows that path.
        QVERIFY(QMetaObject::invokeMethod(combo, "choose", Q_ARG(QVariant, 0),
                                          Q_ARG(QVariant, missing)));
        expectBox(QStringLiteral("打开串口"), missing + QStringLiteral("打开失败！"));
        QTRY_VERIFY(!combo->isVisible());
        QCOMPARE(item(QStringLiteral("portText"))->property("text").toString(), missing);
        QCOMPARE(drop->property("source").toString(),
                 QStringLiteral("qrc:/images/default_drop.png"));
        g_app->serialPort()->open(QStringLiteral("None"));
    }

    // Last: the English texts of the page.
    void english()
    {
        // Must stay the last case, since it switches the language. The hint for 31 characters
        // keeps its number, and the room check answers in English. The language is set back to ZH
        // at the end.
        m_messager->switchLanguage(QStringLiteral("EN"));
        QCOMPARE(item(QStringLiteral("instantButton"))->property("text").toString(),
                 QStringLiteral("Send\nnow"));
        QCOMPARE(item(QStringLiteral("startAlarmButton"))->property("text").toString(),
                 QStringLiteral("Raise fire\nalarm"));
        QCOMPARE(item(QStringLiteral("portLabel"))->property("text").toString(),
                 QStringLiteral("Fire panel port"));
        QCOMPARE(item(QStringLiteral("portText"))->property("text").toString(),
                 QStringLiteral("No port"));
        editor()->setProperty("text", QString(31, QLatin1Char('a')));
        QCOMPARE(item(QStringLiteral("intervalHint"))->property("text").toString(),
                 QStringLiteral("(at least 47 s apart is best)"));
        setAllRoomsBox(false);
        m_messager->selectAllStb(false);
        click(QStringLiteral("saveButton"));
        expectBox(QStringLiteral("Send message"), QStringLiteral("Choose at least one room."));
        m_messager->switchLanguage(QStringLiteral("ZH"));
    }
};

int main(int argc, char *argv[])
{
    // Created before CMainApp, so the config the app writes lands in this run's own directory.
    testsupport::TempWorkDir workDir; // holds config/ for this run
    // 12:00 on the wall clock; the tick stands still, so rooms stay online
    static ManualClock clock(1000, QDateTime(QDate(2026, 3, 2), QTime(12, 0)));
    Clock::setCurrent(&clock);
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    TstMessaging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messaging.moc"
