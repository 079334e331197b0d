// Messaging through the real messenger across the network sandbox: timed
// messages stored before start-up reach the STB host, service calls arrive
// from it, and the two list models show the messenger's lists.
#include "clistmodelmessage.h"
#include "clistmodelserver.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "fakespeechengine.h"
#include "manualclock.h"
#include "speechengine.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

namespace {

// The messenger's clock: 12:00 all along (the tick never moves, so the
// rooms stay online and every datagram must differ from the one before).
ManualClock g_clock(0, QDateTime(QDate(2026, 1, 1), QTime(12, 0)));

// Stored before start-up: one message for all rooms and one for room 501,
// both due now, not again for an hour.
const char *const g_config = R"({"korvellaConfig":{"msg":{"count":"2",
  "info0":{"count":"2","interval":"3600","beginTime":"11:00:00","endTime":"13:00:00",
           "msg":"to everybody","accounts":""},
  "info1":{"count":"4","interval":"3600","beginTime":"11:00:00","endTime":"13:00:00",
           "msg":"to 501","accounts":"501"}}}})";

// Serializes the object as compact JSON, with no indentation or line breaks; every payload the
// test sends as an STB is built this way.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Builds a service call as an STB sends it, with the room name being the account as digits:
// service(102, "买单") carries query "service", account 102, roomName "102" and strParam "买单".
QByteArray service(quint32 account, const QString &text)
{
    return json({{"query", "service"},
                 {"account", qint64(account)},
                 {"roomName", QString::number(account)},
                 {"strParam", text}});
}

// Reads a received datagram as a JSON object. A payload that is not a JSON object gives an empty
// object, so the field checks after it fail instead of reading garbage.
QJsonObject body(const QNetworkDatagram &d)
{
    return QJsonDocument::fromJson(d.data()).object();
}

} // namespace

// Qt Test runs the private slots in declaration order against the one messenger, and later tests
// rely on earlier ones: rooms 101 and 102 reported in serviceCallsFromOpenRoomsOnly are selected
// again in timedMessageListModel and instantMessageToSelectedRooms.
class TstMessagingNet : public QObject
{
    Q_OBJECT

    CMainApp *m_app = nullptr;
    // Set in initTestCase and shared by every test, so its room table, message lists, filters and
    // speech engine carry over from one test to the next.
    CMessager *m_messager = nullptr;
    // Opened before the messenger is fetched so that the stored messages sent at the first tick
    // are caught. It is reset once they are checked, so later sends do not pile up on it.
    std::unique_ptr<QUdpSocket> m_anyStb;
    // Started just before the messenger is fetched; storedMessagesAreSentAtTheFirstTick needs its
    // datagrams within 7000 ms of this point.
    QElapsedTimer m_sinceStart;
    // Points into the engine handed to the messenger by unique_ptr in initTestCase; its said list
    // holds every announcement spoken since then.
    FakeSpeechEngine *m_speech = nullptr;

    // Index i is the i-th sandbox STB. In these tests 0 reports room 501, 1 to 3 report 101 to
    // 103, 4 sends for the unknown account 999, and 5 and 6 report 601 and 602.
    QHostAddress stb(int i) const { return Sandbox::stbAddresses().at(i); }

    // Port 0 lets the socket take any free port, but binding to the STB's own address makes each
    // datagram come from that STB.
    void send(int fromStb, const QByteArray &bytes)
    {
        auto s = stbSocket(stb(fromStb), 0);
        s->writeDatagram(bytes, QHostAddress("224.0.0.8"), 19262);
    }

    // The room table is what the board shows, so a room hidden by an area filter reads as absent
    // here (indexOf gives -1) even though it still reported.
    bool inTable(quint32 account) const { return m_messager->rooms().indexOf(account) >= 0; }

    // Returns whatever getString writes into a string that starts out empty, for checking what the
    // messenger stored under a config key.
    QString configValue(const char *key)
    {
        QString value;
        m_app->config().getString(key, value);
        return value;
    }

private slots:
    // Skipping here skips every test of the class, since none can run without the sandbox
    // addresses.
    void initTestCase()
    {
        if (!Sandbox::available())
            QSKIP("needs the network sandbox (scripts/sandbox)");
        // This is the application constructed in main, after the config file and the frozen clock
        // were in place.
        m_app = CMainApp::instance();
        // the room screens listen before the front desk starts
        m_anyStb = stbSocket(QHostAddress::AnyIPv4, 18108, true);
        m_sinceStart.start();
        m_messager = m_app->messager();
        // Both entries of g_config were loaded from the working directory that main wrote before
        // start-up.
        QCOMPARE(m_messager->timedMessages().saved().size(), 2);
        // room 501 reports before the first send tick
        send(0, stbInfoReport(501));
        // The messenger adds 501 to its table only on receiving that report; the stored message
        // for account 501 needs the room present at the first send tick.
        QVERIFY(waitFor([&] { return inTable(501); }));
        // The fake engine is swapped in after 501 is known; m_speech keeps a raw pointer to read
        // the said list once ownership has moved.
        auto fake = std::make_unique<FakeSpeechEngine>();
        m_speech = fake.get();
        m_messager->setSpeechEngine(std::move(fake));
    }

    // The main form polls the areas and room types twice a second; their
    // lists are told (and the window redrawn) only when they changed.
    void venueListsToldOnlyOnChange()
    {
        // The spies are created before the first poll here, so they see that first announcement
        // even though the app may already have polled.
        QSignalSpy areas(m_messager, &CMessager::updateAreaDataModel);
        QSignalSpy houses(m_messager, &CMessager::updateHouseDataModel);
        // The first poll of this test emits both signals. The two repeats change nothing and emit
        // nothing, which leaves each spy at 1.
        m_messager->updateAreaData(); // the first poll tells both
        m_messager->updateAreaData();
        m_messager->updateAreaData();
        QCOMPARE(areas.count(), 1);
        QCOMPARE(houses.count(), 1);
        // Adding an area makes the next poll tell only the area list (areas 2, houses still 1);
        // the repeated poll after it stays silent.
        m_messager->addVenueEntry(QStringLiteral("露台区"), 9, 1); // an area
        m_messager->updateAreaData();
        m_messager->updateAreaData();
        QCOMPARE(areas.count(), 2);
        QCOMPARE(houses.count(), 1);
        // Removing the area is a change too, so the next poll brings the area count to 3.
        m_messager->deleteVenueEntry(QStringLiteral("露台区"), 1);
        m_messager->updateAreaData();
        QCOMPARE(areas.count(), 3);
    }

    void storedMessagesAreSentAtTheFirstTick()
    {
        const auto got = drain(*m_anyStb, 4, 8000);
        QVERIFY2(m_sinceStart.elapsed() < 7000, "not sent at the first tick");
        QMultiMap<QString, QString> destinations; // content -> destination
        for (const QNetworkDatagram &d : got) {
            const QJsonObject o = body(d);
            QCOMPARE(o.value("type").toString(), QStringLiteral("1"));
            QCOMPARE(o.value("clientIP").toString(), Sandbox::deskAddress().toString());
            // "times" carries the entry's count from the config: 4 for info1 ("to 501") and 2 for
            // info0.
            QCOMPARE(o.value("times").toString(),
                     o.value("content").toString() == QLatin1String("to 501")
                         ? QStringLiteral("4")
                         : QStringLiteral("2"));
            destinations.insert(o.value("content").toString(), d.destinationAddress().toString());
        }
        QCOMPARE(got.size(), 4);
        QStringList toAll = destinations.values("to everybody");
        // The two sends to all rooms may arrive in either order, so they are sorted before
        // comparing.
        toAll.sort();
        QCOMPARE(toAll, (QStringList {Sandbox::broadcast().toString(), "224.0.0.19"}));
        QCOMPARE(destinations.values("to 501"),
                 (QStringList {stb(0).toString(), stb(0).toString()}));
        // Nothing later reads this socket; closing it stops further datagrams being queued on it.
        m_anyStb.reset();
    }

    void serviceCallsFromOpenRoomsOnly()
    {
        CListModelServer model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        send(1, stbInfoReport(101));
        send(2, stbInfoReport(102));
        // The trailing 1 marks room 103 as locked, so its service call is dropped even though the
        // room is in the table.
        send(3, stbInfoReport(103, 1)); // locked
        QVERIFY(waitFor([&] { return inTable(101) && inTable(102) && inTable(103); }));

        send(3, service(103, "locked"));
        send(4, service(999, "unknown"));
        send(1, service(101, QStringLiteral("茶水")));
        send(2, service(102, QStringLiteral("买单")));
        // Only 101's and 102's calls count toward 2. The 100 ms wait after it gives a wrongly
        // accepted call from 103 or 999 time to show up as a third row.
        QVERIFY(waitFor([&] { return m_messager->serviceCalls().calls().size() >= 2; }));
        QTest::qWait(100);
        // The model is reset only by this refresh, so the row count is checked after it and not
        // after the datagrams.
        m_messager->updateMsgData(); // the main form's 3 s refresh
        QVERIFY(resets.count() > 0);
        QCOMPARE(model.rowCount(), 2);

        const auto value = [&](int row, int role) { return model.data(model.index(row), role); };
        // Newest first: 102 called after 101, so it takes row 0 with id 2, and 101 takes row 1
        // with id 1.
        QCOMPARE(value(0, CListModelServer::RoomNameRole).toString(), QStringLiteral("102"));
        QCOMPARE(value(0, CListModelServer::MessageRole).toString(), QStringLiteral("买单"));
        QCOMPARE(value(0, CListModelServer::CprtPayMsgRole).toString(), QString());
        // The frozen clock reads 12:00 for every call, so each call's time shows as 12:00.
        QCOMPARE(value(0, CListModelServer::SysTimeRole).toString(), QStringLiteral("12:00"));
        QCOMPARE(value(0, CListModelServer::ReadRole).toInt(), 0);
        // "indexNum" carries the entry's id
        QCOMPARE(value(0, CListModelServer::IndexNumRole).toULongLong(), 2u);
        QCOMPARE(value(0, CListModelServer::HideBFRole).toBool(), true);
        QCOMPARE(value(1, CListModelServer::RoomNameRole).toString(), QStringLiteral("101"));
        QCOMPARE(value(1, CListModelServer::IndexNumRole).toULongLong(), 1u);
        QCOMPARE(value(1, CListModelServer::HideBFRole).toBool(), false);
        // unknown role: nothing
        QVERIFY(!value(0, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(QModelIndex(), CListModelServer::RoomNameRole).isValid());
        // The model exposes 13 role names, and the role number checked here is named hideBF in
        // QML.
        QCOMPARE(model.roleNames().value(262), QByteArray("hideBF"));
        QCOMPARE(model.roleNames().size(), 13);
        // ids are unique: the older call came first
        QCOMPARE(value(0, CListModelServer::CallIdRole).toString(), QStringLiteral("2"));
        QCOMPARE(value(1, CListModelServer::CallIdRole).toString(), QStringLiteral("1"));

        // Ending the current utterance starts the next announcement, which names the newest call's
        // room with its digits read one by one.
        m_messager->onSpeakStop();
        QCOMPARE(m_speech->said.last(), QStringLiteral("包房一零二呼叫服务"));

        // room 101 withdraws its call: 102's announcement goes on
        const QModelIndex row1 = model.index(1);
        send(1, json({{"query", "cancelService"}, {"account", 101}}));
        QVERIFY(waitFor([&] { return m_messager->serviceCalls().calls().size() == 1; }));
        // a row asked for before the next refresh, now beyond the list: an
        // empty entry
        QCOMPARE(model.data(row1, CListModelServer::HideBFRole), QVariant(false));
        QCOMPARE(model.data(row1, CListModelServer::IndexNumRole).toULongLong(), 0u);
        QCOMPARE(model.data(row1, CListModelServer::RoomNameRole), QVariant(QString()));
        // Cancelling 101's call does not stop the speech, and the next stop announces the
        // remaining 102 call again.
        QVERIFY(!m_messager->serviceCalls().speechStopped());
        const int said = m_speech->said.size();
        m_messager->onSpeakStop();
        QCOMPARE(m_speech->said.size(), said + 1);
        QCOMPARE(m_speech->said.last(), QStringLiteral("包房一零二呼叫服务"));

        resets.clear();
        // Marking call id 2 read resets the model directly, with no refresh needed, and row 0 then
        // reads 1 for ReadRole.
        m_messager->setOneRead(2);
        QVERIFY(resets.count() > 0);
        QCOMPARE(model.data(model.index(0), CListModelServer::ReadRole).toInt(), 1);
        m_messager->clearServerMsg();
        QCOMPARE(model.rowCount(), 0);
    }

    void timedMessageListModel()
    {
        CListModelMessage model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy tips(m_messager, &CMessager::sendDlgTip);
        const auto value = [&](int row, int role) { return model.data(model.index(row), role); };
        // loaded at start, visible without a signal
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(value(1, CListModelMessage::MessageRole).toString(), QStringLiteral("to 501"));

        m_messager->selectAllStb(false);
        m_messager->selectStb(m_messager->rooms().indexOf(102), true);
        m_messager->selectStb(m_messager->rooms().indexOf(101), true);
        // Saved for 102 and 101 with count 3, a 45 s interval and an 18:00–19:00 window. The tip
        // reports it saved, and the list and config gain it as info2.
        m_messager->sendTimerMsg(QStringLiteral("新消息"), 3, 45, "18:00:00", "19:00:00", 1, false);
        QCOMPARE(tips.takeFirst(),
                 (QVariantList {QStringLiteral("保存消息"), QStringLiteral("消息保存成功")}));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(value(2, CListModelMessage::MessageRole).toString(), QStringLiteral("新消息"));
        QCOMPARE(value(2, CListModelMessage::IntervalTimeRole).toInt(), 45);
        QCOMPARE(value(2, CListModelMessage::StartTimeRole).toString(), QStringLiteral("18:00:00"));
        QCOMPARE(value(2, CListModelMessage::EndTimeRole).toString(), QStringLiteral("19:00:00"));
        QVERIFY(!value(2, CListModelMessage::RoomNameRole).isValid());
        QCOMPARE(model.roleNames().value(258), QByteArray("roomName"));
        // stored at once, accounts in room-table order
        QCOMPARE(configValue("msg/count"), QStringLiteral("3"));
        // Accounts are stored in the order the room table holds them, not the order they were
        // selected (102 was selected first), so the expected string follows whichever room the
        // table lists first.
        const QString first = QString::number(
            m_messager->rooms()
                .records()
                .at(qMin(m_messager->rooms().indexOf(101), m_messager->rooms().indexOf(102)))
                .account);
        QCOMPARE(configValue("msg/info2/accounts"),
                 first == "101" ? QStringLiteral("101,102") : QStringLiteral("102,101"));
        QCOMPARE(configValue("msg/info2/count"), QStringLiteral("3"));

        // the same schedule again, whatever the text
        m_messager->sendTimerMsg("other", 1, 45, "18:00:00", "19:00:00", 0, true);
        QCOMPARE(tips.takeFirst(),
                 (QVariantList {QStringLiteral("发送消息"), QStringLiteral("此消息已存在！")}));
        // a send ending now is refused, one ending later is accepted but not listed
        m_messager->sendTimerMsg("now", 1, 45, "11:00:00", "12:00:00", 0, true);
        QCOMPARE(tips.takeFirst(),
                 (QVariantList {QStringLiteral("发送消息"),
                                QStringLiteral("结束时间必须大于当前时间！")}));
        m_messager->sendTimerMsg("later", 1, 45, "11:00:00", "12:30:00", 0, true);
        QCOMPARE(tips.takeFirst(),
                 (QVariantList {QStringLiteral("发送消息"), QStringLiteral("消息已发送")}));
        QCOMPARE(model.rowCount(), 3);

        resets.clear();
        // Only the text changes; the interval stays 45, and the stored info2 is rewritten at once.
        m_messager->modifyMsg(2, QStringLiteral("改过的"));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(value(2, CListModelMessage::MessageRole).toString(), QStringLiteral("改过的"));
        QCOMPARE(value(2, CListModelMessage::IntervalTimeRole).toInt(), 45);
        QCOMPARE(configValue("msg/info2/msg"), QStringLiteral("改过的"));

        // Index of row 2 kept across the removal. Once the list shrinks to 2 it is out of range
        // and reads an interval of 0 and an empty text.
        const QModelIndex row2 = model.index(2);
        // Removing entry 0 moves the others up, both in the model and in the config, where "to
        // 501" is now info0 and the count is 2.
        m_messager->removeMsg(0);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(row2, CListModelMessage::IntervalTimeRole), QVariant(0));
        QCOMPARE(model.data(row2, CListModelMessage::MessageRole), QVariant(QString()));
        QCOMPARE(value(0, CListModelMessage::MessageRole).toString(), QStringLiteral("to 501"));
        QCOMPARE(value(1, CListModelMessage::MessageRole).toString(), QStringLiteral("改过的"));
        QCOMPARE(configValue("msg/count"), QStringLiteral("2"));
        QCOMPARE(configValue("msg/info0/msg"), QStringLiteral("to 501"));

        // outside the list: nothing happens
        resets.clear();
        // Both indexes lie outside the two-row list, so there is no reset, no tip and no change of
        // the row count.
        m_messager->removeMsg(2);
        m_messager->modifyMsg(-1, "x");
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(tips.isEmpty());
    }

    void instantMessageToSelectedRooms()
    {
        auto at101 = stbSocket(stb(1), 18108);
        auto at102 = stbSocket(stb(2), 18108);
        m_messager->selectAllStb(false);
        // With no room selected nothing goes out; the at102 socket below then sees only the two
        // "您好" datagrams.
        m_messager->sendPromptMsg("nobody", 2, false); // nothing selected: nothing sent
        m_messager->selectStb(m_messager->rooms().indexOf(102), true);
        m_messager->sendPromptMsg(QStringLiteral("您好"), 5, false);
        // As with the stored message to 501, the selected room receives the message twice, each
        // with times 5.
        const auto got = drain(*at102, 2);
        QCOMPARE(got.size(), 2);
        for (const QNetworkDatagram &d : got) {
            QCOMPARE(body(d).value("content").toString(), QStringLiteral("您好"));
            QCOMPARE(body(d).value("times").toString(), QStringLiteral("5"));
        }
        // Waits 200 ms and expects nothing, as 101 was not selected.
        QVERIFY(drain(*at101, 0, 200).isEmpty());
    }

    // The board filtered to one area: rooms of other areas still call, are
    // announced and recorded, and a timed message selected for one of them
    // still reaches it. Filters change only what the board shows.
    void hiddenRoomsStillReachTheStaff()
    {
        // Writes each event as kind|account|room|detail, with 0 when there is no account, so a
        // call from 602 reads "call|602|602|二楼呼叫".
        struct Recorder : EventRecorder
        {
            QStringList events;
            void record(const char *kind, std::optional<quint32> account, const QString &room,
                        const QString &detail) override
            {
                events << QStringLiteral("%1|%2|%3|%4")
                              .arg(QLatin1String(kind), QString::number(account.value_or(0)), room,
                                   detail);
            }
        } recorder;
        // The previous recorder is kept and put back at the end, since this local one is gone when
        // the test returns.
        EventRecorder *const kept = m_messager->recorder();
        m_messager->setRecorder(&recorder);
        auto at602 = stbSocket(stb(6), 18108);

        m_messager->addVenueEntry(QStringLiteral("一楼"), 1, 1);
        m_messager->addVenueEntry(QStringLiteral("二楼"), 2, 1);
        m_messager->bindRoom(601, "A1", 1, QStringLiteral("一楼"), QString());
        m_messager->bindRoom(602, "B2", 2, QStringLiteral("二楼"), QString());
        // STBs that have sent nothing yet (the tick never moves: a second
        // report from one STB would be a repeat)
        send(5, stbInfoReport(601));
        send(6, stbInfoReport(602));
        QVERIFY(waitFor([&] { return inTable(601) && inTable(602); }));
        m_messager->selectAllStb(false);
        m_messager->selectStb(m_messager->rooms().indexOf(602), true);
        // A window of 11:00–12:30 covers the frozen 12:00, so onSendMsg below sends it to 602, the
        // only selected room.
        m_messager->sendTimerMsg(QStringLiteral("二楼的消息"), 1, 600, "11:00:00", "12:30:00", 0,
                                 false);

        // Filtering to the first area removes 602 from the table the board shows. The checks after
        // it show that its call, announcement, record and timed message still go through.
        m_messager->onSearchArea(QString(), QStringLiteral("一楼"), QString());
        QVERIFY(inTable(601));
        QVERIFY(!inTable(602)); // hidden

        send(6, service(602, QStringLiteral("二楼呼叫")));
        QVERIFY(waitFor([&] {
            const auto &calls = m_messager->serviceCalls().calls();
            return !calls.isEmpty() && calls.at(0).account == 602;
        }));
        QCOMPARE(m_messager->serviceCalls().calls().at(0).message, QStringLiteral("二楼呼叫"));
        QCOMPARE(m_messager->serviceCalls().speechText(), QStringLiteral("包房六零二呼叫服务"));
        m_messager->onSpeakStop();
        QCOMPARE(m_speech->said.last(), QStringLiteral("包房六零二呼叫服务"));
        QVERIFY2(recorder.events.contains(QStringLiteral("call|602|602|二楼呼叫")),
                 qPrintable(recorder.events.join('\n')));

        // Runs a send tick at once; any of the up to two datagrams reaching 602 may carry the
        // message.
        m_messager->onSendMsg();
        bool sent = false;
        for (const QNetworkDatagram &d : drain(*at602, 2))
            sent = sent || body(d).value("content").toString() == QStringLiteral("二楼的消息");
        QVERIFY(sent);

        m_messager->onSearchArea(QString(), QString(), QString());
        m_messager->setRecorder(kept);
        // Marks every call read and then clears the list, so the filtered board leaves no calls
        // behind.
        m_messager->setAlread();
        m_messager->clearServerMsg();
    }
};

int main(int argc, char **argv)
{
    // The config file must exist before CMainApp starts, because the stored messages are loaded at
    // start-up.
    testsupport::TempWorkDir workDir;
    workDir.writeFile("config/korvella.conf", g_config);
    // Installed before the application is built, so the messenger reads the frozen 12:00 clock
    // from its first use.
    Clock::setCurrent(&g_clock);
    CMainApp app(argc, argv);
    TstMessagingNet tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_messaging_net.moc"
