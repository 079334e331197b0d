// The debug monitor page in the real main window with the real backend; the
// log records are multicast from the sandbox's STB host to 224.0.0.7:14531.
#include "../windowdriver.h"
#include "cdebugmonitor.h"
#include "cmainapp.h"
#include "cstbclientipmodel.h"
#include "testsupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

using testsupport::Sandbox;

using testsupport::stbSocket;

namespace {
// The application object, made in main before qExec; every test function reaches the backend
// through it.
CMainApp *g_app = nullptr;

// Builds one log record as compact JSON in which only level and text vary. The text is spliced in
// by arg without escaping, so callers pass plain text with no quotes or backslashes. For example,
// record(2, "level 2") gives ..."level":2,...,"text":"level 2"...
QByteArray record(int level, const QString &text)
{
    return QStringLiteral("{\"file\":\"page.cpp\",\"level\":%1,\"line\":7,\"module\":\"ktv\","
                          "\"text\":\"%2\",\"ver\":1}")
        .arg(level)
        .arg(text)
        .toUtf8();
}

} // namespace

// Qt Test runs the private slots in declaration order, and each function here starts from what the
// previous one left behind: receiving switched on, the records already kept, the selected STB and
// the switch states.
class TstDebugPage : public QObject
{
    Q_OBJECT

private:
    WindowDriver d;
    QQuickItem *m_page = nullptr;
    CStbClientIpModel *m_stbs = nullptr;
    // Bound to the two STB addresses of the sandbox, so each datagram carries that STB's address
    // as its sender; the page groups records by that address.
    std::unique_ptr<QUdpSocket> m_stbA;
    std::unique_ptr<QUdpSocket> m_stbB;
    // Text forms of the two addresses, used as keys into the store and compared with
    // selectedAddress.
    QString m_addressA;
    QString m_addressB;

    // The backend store behind the page, read directly so that what was kept can be checked apart
    // from what the view shows.
    StbLogStore &store() const { return g_app->debugMonitor()->store(); }
    QQuickItem *logList() const { return d.item("logList"); }
    QQuickItem *stbList() const { return d.item("stbList"); }
    // Rows the QML list currently shows. This can lag behind the store, so waits on it use QTRY.
    int logCount() const { return logList()->property("count").toInt(); }
    int logCurrent() const { return logList()->property("currentIndex").toInt(); }
    QString startLabel() const { return d.item("startLabel")->property("text").toString(); }

    // Sends to the multicast log group and port the model listens on, and checks that the whole
    // datagram was written.
    void send(QUdpSocket &stb, const QByteArray &datagram)
    {
        QCOMPARE(
            stb.writeDatagram(datagram, CStbClientIpModel::logGroup(), CStbClientIpModel::LogPort),
            qint64(datagram.size()));
    }

    // Sends records from one STB and waits until the page lists them.
    void sendRecords(QUdpSocket &stb, const QString &address, const QList<int> &levels)
    {
        // Counting from the current total lets this wait work when the STB already has records. It
        // waits on the store, not on the page.
        const int before = store().recordCount(address);
        for (int level : levels)
            send(stb, record(level, QStringLiteral("level %1").arg(level)));
        QTRY_COMPARE(store().recordCount(address), before + levels.size());
    }

    // Delegates live under the list's contentItem and are named logRow<n>.
    QQuickItem *logRow(int row) const
    {
        QQuickItem *content = logList()->property("contentItem").value<QQuickItem *>();
        return WindowDriver::find(content, QStringLiteral("logRow%1").arg(row));
    }

private slots:
    // A skip in initTestCase skips every function, so outside the sandbox none of them runs.
    void initTestCase()
    {
        KORVELLA_REQUIRE_SANDBOX();
        QVERIFY(d.open(*g_app));
        const QList<QHostAddress> stbAddresses = Sandbox::stbAddresses();
        QVERIFY(stbAddresses.size() >= 2);
        m_addressA = stbAddresses.at(0).toString();
        m_addressB = stbAddresses.at(1).toString();
        // Port 0 lets the system pick a free sending port.
        m_stbA = stbSocket(stbAddresses.at(0));
        m_stbB = stbSocket(stbAddresses.at(1));
        QVERIFY(m_stbA && m_stbB);

        // The third navigation button opens the debug monitor page. Full opacity means its show
        // transition has finished.
        d.click("navButton2");
        m_page = d.item("debugMonitorPage");
        QTRY_COMPARE(m_page->opacity(), 1.0);
        // qobject_cast gives null if the property holds some other type, and the QVERIFY then
        // stops the run.
        m_stbs = qobject_cast<CStbClientIpModel *>(m_page->property("stbModel").value<QObject *>());
        QVERIFY(m_stbs);
    }

    // The first click binds the socket but leaves the label and the rejoin timer alone. Records
    // read in that state are dropped. Only the second click starts receiving and runs the rejoin
    // timer every 120000 ms.
    void secondClickStartsReceiving()
    {
        QObject *rejoin = m_page->findChild<QObject *>("rejoinTimer");
        QVERIFY(rejoin);
        QCOMPARE(startLabel(), QStringLiteral("开启"));

        d.click("startButton");
        QCOMPARE(startLabel(), QStringLiteral("开启"));
        QCOMPARE(m_stbs->socket().state(), QAbstractSocket::BoundState);
        QVERIFY(!rejoin->property("running").toBool());
        // Waiting until nothing is pending shows the socket has already read this datagram. The
        // zero counts that follow therefore mean it was dropped, not that it is still on its way.
        send(*m_stbA, record(0, "too early"));
        // read off the socket (what is read is kept or dropped there and then)
        QVERIFY(testsupport::waitFor([&] { return !m_stbs->socket().hasPendingDatagrams(); }));
        QCOMPARE(store().stbCount(), 0);
        QCOMPARE(logCount(), 0);

        d.click("startButton");
        QCOMPARE(startLabel(), QStringLiteral("关闭"));
        QVERIFY(m_stbs->receiving());
        QVERIFY(rejoin->property("running").toBool());
        QCOMPARE(rejoin->property("interval").toInt(), 120000);

        // Levels 0 and 2 become rows 0 and 1. Below, the level 2 row is drawn in #900000 and the
        // level 0 row in #000000.
        sendRecords(*m_stbA, m_addressA, {0, 2});
        QCOMPARE(store().recordCount(m_addressA), 2); // "too early" was never kept
        QTRY_COMPARE(logCount(), 2);
        QCOMPARE(stbList()->property("count").toInt(), 1);
        // The first STB heard becomes the selected one without any click.
        QCOMPARE(store().selectedAddress, m_addressA);
        QTRY_COMPARE(logCurrent(), 1); // the newest record
        QCOMPARE(WindowDriver::find(logRow(1), "logMessage")->property("color").value<QColor>(),
                 QColor("#900000"));
        QCOMPARE(WindowDriver::find(logRow(0), "logMessage")->property("color").value<QColor>(),
                 QColor("#000000"));

        // stop and start again
        d.click("startButton");
        // Stopping also stops the rejoin timer. Receiving is started again so the later functions
        // get their records.
        QCOMPARE(startLabel(), QStringLiteral("开启"));
        QVERIFY(!rejoin->property("running").toBool());
        d.click("startButton");
        QCOMPARE(startLabel(), QStringLiteral("关闭"));
    }

    void errorStepping()
    {
        // two records: F3 and F4 do nothing
        WindowDriver::click(logRow(0));
        // The click selects the row and gives the list focus, which the key presses below need.
        QCOMPARE(logCurrent(), 0);
        QVERIFY(logList()->hasActiveFocus());
        d.key(Qt::Key_F3);
        QCOMPARE(logCurrent(), 0);
        d.key(Qt::Key_F4);
        QCOMPARE(logCurrent(), 0);

        // levels 0, 2, 0, 0, 3: errors at rows 1 and 4
        sendRecords(*m_stbA, m_addressA, {0, 0, 3});
        QTRY_COMPARE(logCount(), 5);
        // The list's levels are now 0, 2, 0, 0, 3, and the newest record, row 4, becomes current.
        QTRY_COMPARE(logCurrent(), 4);
        // F3 steps forward. From row 4 no later error exists, so it wraps to the first error, row
        // 1; pressed again it reaches row 4.
        d.key(Qt::Key_F3); // wraps
        QCOMPARE(logCurrent(), 1);
        d.key(Qt::Key_F3);
        QCOMPARE(logCurrent(), 4);
        // F4 steps back. From row 4 it goes to row 1; from row 1 it wraps to the last error, row
        // 4.
        d.key(Qt::Key_F4);
        QCOMPARE(logCurrent(), 1);
        d.key(Qt::Key_F4); // wraps to the end
        QCOMPARE(logCurrent(), 4);
        d.key(Qt::Key_Home);
        QCOMPARE(logCurrent(), 0);
        d.key(Qt::Key_End);
        QCOMPARE(logCurrent(), 4);
    }

    void rightClickCopies()
    {
        QQuickItem *layer = d.item("copyLayer");
        QVERIFY(!layer->isVisible());
        // A right click selects the row and opens the copy layer over it.
        WindowDriver::click(logRow(3), Qt::RightButton);
        QCOMPARE(logCurrent(), 3);
        QVERIFY(layer->isVisible());
        // a click elsewhere only hides it
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        QTest::mouseClick(d.window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(!layer->isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));

        // Row 4 is the level 3 record, whose text is "level 3".
        WindowDriver::click(logRow(4), Qt::RightButton);
        d.click("copyButton");
        QVERIFY(!layer->isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("level 3"));
    }

    // A level 4 record counts as a crash. The first click on the check turns the popup off. The
    // record is still kept, and its pending crash text is consumed at once without a notice. After
    // the second click the same record raises the notice with the sender's address and the
    // record's text.
    void crashPopupSwitch()
    {
        QQuickItem *notice = d.item("crashNotice");
        const QByteArray crash
            = R"({"file":"main.cpp","level":4,"line":1,"module":"ktv","text":"ktv_device started.","ver":1})";

        d.click("crashPopupCheck");
        QVERIFY(!m_page->property("crashPopup").toBool());
        // Counts relative to the current total, since A already has records.
        const int before = store().recordCount(m_addressA);
        send(*m_stbA, crash);
        QTRY_COMPARE(store().recordCount(m_addressA), before + 1);
        // consumed by the record list, which tells the page there and then
        QTRY_VERIFY(store().pendingCrashText.isEmpty());
        QCOMPARE(notice->property("count").toInt(), 0);
        QVERIFY(!notice->isVisible());

        d.click("crashPopupCheck");
        QVERIFY(m_page->property("crashPopup").toBool());
        send(*m_stbA, crash);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->property("strIp").toString(), m_addressA);
        QCOMPARE(d.item("crashNoticeTitle")->property("text").toString(),
                 QStringLiteral("机顶盒崩溃"));
        QCOMPARE(d.item("crashNoticeIp")->property("text").toString(), m_addressA);
        QCOMPARE(d.item("crashNoticeText")->property("text").toString(),
                 QStringLiteral("ktv_device started."));
        // With a single notice, the count line stays hidden.
        QVERIFY(!d.item("crashNoticeCount")->isVisible());
        d.click("crashNoticeClose");
        QVERIFY(!notice->isVisible());
        QVERIFY(m_page->isVisible());
    }

    // B's single level 2 record comes on top of A's error records, so the total is above 1.
    // Clearing the current STB empties only A's records: A stays listed, selected and at row 0,
    // and the total falls to B's one error.
    void clearCurrentKeepsSelection()
    {
        sendRecords(*m_stbB, m_addressB, {2});
        QTRY_COMPARE(stbList()->property("count").toInt(), 2);
        QCOMPARE(store().selectedAddress, m_addressA);
        QTRY_VERIFY(m_stbs->totalErrorCount() > 1);

        d.click("clearCurrentButton");
        QTRY_COMPARE(logCount(), 0);
        QCOMPARE(store().selectedAddress, m_addressA);
        QCOMPARE(stbList()->property("currentIndex").toInt(), 0);
        QCOMPARE(stbList()->property("count").toInt(), 2);
        QTRY_COMPARE(m_stbs->totalErrorCount(), 1); // only B's error is left

        // choosing the other STB shows its records
        QQuickItem *content = stbList()->property("contentItem").value<QQuickItem *>();
        // Choosing B by its row selects it, shows its one record as current and gives focus back
        // to the log list.
        WindowDriver::click(WindowDriver::find(content, "stbRow1"));
        QCOMPARE(store().selectedAddress, m_addressB);
        QCOMPARE(stbList()->property("currentIndex").toInt(), 1);
        QTRY_COMPARE(logCount(), 1);
        QCOMPARE(logCurrent(), 0);
        QVERIFY(logList()->hasActiveFocus());
    }

    void clearAllSelectsNextStbHeard()
    {
        // Removes every STB and record, so the error total is 0; the next STB heard, B here,
        // becomes the selected one at row 0.
        d.click("clearAllButton");
        QTRY_COMPARE(stbList()->property("count").toInt(), 0);
        QTRY_COMPARE(logCount(), 0);
        QCOMPARE(m_stbs->totalErrorCount(), 0);

        sendRecords(*m_stbB, m_addressB, {0, 1});
        QTRY_COMPARE(stbList()->property("count").toInt(), 1);
        QTRY_COMPARE(store().selectedAddress, m_addressB);
        QTRY_COMPARE(logCount(), 2);
        QCOMPARE(stbList()->property("currentIndex").toInt(), 0);
    }

    // Crash notices never block: an open dialog stays clickable, several
    // notices are one with a count, and a click on it opens this page on the
    // STB of the latest.
    void crashNoticesNeverBlock()
    {
        QQuickItem *notice = d.item("crashNotice");
        // A is heard again and is listed second, while B stays selected.
        sendRecords(*m_stbA, m_addressA, {0}); // a second STB, not selected
        QTRY_COMPARE(stbList()->property("count").toInt(), 2);
        QCOMPARE(store().selectedAddress, m_addressB);
        d.click("navButton0");
        QTRY_VERIFY(!m_page->isVisible());

        QQuickItem *box = d.item("dlgQuestionBox");
        // Opens the question dialog, which is still open while the notices arrive.
        d.click("quitButton");
        QTRY_COMPARE(box->opacity(), 1.0);
        // Three crash records from A each add to the single notice's count, giving 1, 2, 3.
        for (int n = 1; n <= 3; ++n) {
            send(*m_stbA,
                 QStringLiteral(R"({"file":"main.cpp","level":4,"line":%1,"module":"ktv",)"
                                R"("text":"ktv_device started.","ver":1})")
                     .arg(n)
                     .toUtf8());
            QTRY_COMPARE(notice->property("count").toInt(), n);
        }
        QVERIFY(notice->isVisible());
        QCOMPARE(d.item("crashNoticeCount")->property("text").toString(),
                 QStringLiteral("共 3 条崩溃通知"));
        d.click("questionCancel"); // the dialog still takes its clicks
        QTRY_VERIFY(!box->isVisible());
        QVERIFY(notice->isVisible());

        // A click on the notice switches navigation to the debug page, hides the notice and
        // selects the STB of the latest crash.
        d.click("crashNoticeArea");
        QTRY_COMPARE(m_page->opacity(), 1.0);
        QCOMPARE(d.item("navigateBar")->property("navigation").toInt(), 2);
        QVERIFY(!notice->isVisible());
        QCOMPARE(store().selectedAddress, m_addressA);
        // The row of A is looked up both ways, since this test does not fix the order of the STB
        // list.
        const int rowA = m_stbs->getStbIp(0) == m_addressA ? 0 : 1;
        QCOMPARE(m_stbs->getStbIp(rowA), m_addressA);
        QTRY_COMPARE(stbList()->property("currentIndex").toInt(), rowA);
    }
};

// TempWorkDir comes first so that the app finds an empty working directory when it reads its
// configuration.
int main(int argc, char *argv[])
{
    testsupport::TempWorkDir workDir; // holds config/ for this run
    g_app = new CMainApp(argc, argv); // never destroyed, as in the program
    TstDebugPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_debugpage.moc"
