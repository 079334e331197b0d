// What the messenger records for the shift history: a table of operations,
// each carried out through CMessager (and the debug monitor) with the
// manual clock, and the exact events it writes; reports that repeat what
// is known write nothing.
#include "cconfigfile.h"
#include "cdebugmonitor.h"
#include "chistory.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "eventrecorder.h"
#include "historystore.h"
#include "historywriter.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

namespace {

// Writes what it is given as "kind|account|room|detail" ("-": no account);
// what came as the room's own doing goes to fromRoom as well.
struct Recorder : EventRecorder
{
    // Every event the messenger hands over, one formatted string each, in the order they arrive;
    // both record paths append here.
    QStringList events;
    // Only the events that came through recordFromRoom, as the same strings as in events, so a
    // test can compare the room's share apart from the rest.
    QStringList fromRoom;
    // An absent account is written as "-", which is how the venue-wide cases (fire alarm,
    // messages, log-in) show up in the expected lists.
    void record(const char *kind, std::optional<quint32> account, const QString &room,
                const QString &detail) override
    {
        events << QStringLiteral("%1|%2|%3|%4")
                      .arg(QLatin1String(kind),
                           account ? QString::number(*account) : QStringLiteral("-"), room, detail);
    }
    // Room-caused events go through record first, so they also land in events and keep one shared
    // order across both lists.
    void recordFromRoom(const char *kind, quint32 account, const QString &room,
                        const QString &detail) override
    {
        record(kind, account, room, detail);
        // events.last() is the string record has just appended; this depends on record adding
        // exactly one entry per call.
        fromRoom << events.last();
    }
};

// Whether an event ("kind|account|room|detail") is one a room's datagrams
// or silence cause, held to the room's share in the history: its reports
// (online, offline, the fee, opening or locking itself, contradicting the
// desk), its calls and its cancels. The rest is the staff's doing.
bool causedByTheRoom(const QString &event)
{
    // Field 0 is the kind. The detail is read with value(3), so an event with fewer fields gets an
    // empty detail instead of failing.
    const QStringList f = event.split(QLatin1Char('|'));
    // Built once on first use and shared by every later call.
    static const QStringList roomKinds
        = {HistoryKind::RoomOnline,   HistoryKind::RoomOffline,       HistoryKind::FeeDue,
           HistoryKind::FeePaid,      HistoryKind::RoomReportedState, HistoryKind::Call,
           HistoryKind::CallCancelled};
    // These kinds count as the room's whatever their detail is.
    if (roomKinds.contains(f.at(0)))
        return true;
    // An open or a lock counts as the room's only when its detail is exactly "reported". For
    // example, "room_lock|1001|A101|reported" is the room's and "room_lock|1001|A101|" is the
    // desk's. Staff details such as "90" or "always" never match.
    return (f.at(0) == QLatin1String(HistoryKind::RoomOpen)
            || f.at(0) == QLatin1String(HistoryKind::RoomLock))
        && f.value(3) == QLatin1String("reported");
}

// The messenger with its receive path open to the test.
class Messenger : public CMessager
{
public:
    using CMessager::handleDatagram;
};

// One messenger on a manual clock with a Recorder attached. Each case and the flood test build
// their own, so no state carries over between them.
struct Desk
{
    // A fixed starting reading and wall time, so every event time and every wait in the cases can
    // be reproduced.
    ManualClock clock {100000, QDateTime(QDate(2026, 3, 14), QTime(20, 15))};
    Recorder recorder;
    std::unique_ptr<Messenger> m;

    // The manual clock is made current before the messenger exists, so anything it reads while
    // being built already comes from this clock.
    Desk()
    {
        Clock::setCurrent(&clock);
        m = std::make_unique<Messenger>();
        m->setRecorder(&recorder);
    }
    // The messenger goes first, while the clock is still current, and only then is the global
    // clock cleared. The clock member is destroyed after this body, so nothing is left pointing at
    // it.
    ~Desk()
    {
        m.reset();
        Clock::setCurrent(nullptr);
    }
    // A field and not a constant so a test can shorten it; the flood test sets 550 ms to fit more
    // datagrams into a minute.
    int step = 1100; // the time between datagrams
    // A datagram from the room's STB; the clock moves on 1.1 s first, past
    // the repeat filter's second.
    void datagram(const QJsonObject &object, int stb = 2)
    {
        // The clock moves before each datagram is handled, so two identical datagrams are always
        // more than a second apart.
        clock.advance(step);
        // Sent as compact JSON from an address whose last number is stb, the way a room's STB
        // would send it.
        m->handleDatagram(QJsonDocument(object).toJson(QJsonDocument::Compact),
                          QHostAddress(QStringLiteral("10.213.7.%1").arg(stb)));
    }
    // By default this is an unlocked report (isCloseRoom 0) with pay status 1 from account 1001,
    // room A101.
    void report(int locked = 0, int pay = 1, quint32 account = 1001,
                const QString &name = QStringLiteral("A101"))
    {
        // The account is passed as a double because that is how QJsonObject holds numbers. The STB
        // number is account − 999, so 1001 comes from STB 2 (the address the cases pass to
        // modifyStbParam) and 1002 from STB 3.
        datagram({{"query", "stbInfo"},
                  {"account", double(account)},
                  {"roomName", name},
                  {"isServer", 0},
                  {"isCloseRoom", locked},
                  {"musicVolume", 40},
                  {"cprtPayStatus", pay}},
                 int(account - 999));
    }
    // A service request from account 1001 in room A101, whose strParam text becomes the call's
    // detail.
    void call(const QString &text = QStringLiteral("加冰块"))
    {
        datagram(
            {{"query", "service"}, {"account", 1001}, {"roomName", "A101"}, {"strParam", text}});
    }
};

// One row of the operations table.
struct Case
{
    // Also used as the QTest data row's name.
    const char *name;
    // Setup whose events are cleared before act runs; null means no setup.
    std::function<void(Desk &)> before; // not recorded
    std::function<void(Desk &)> act;
    // The exact events act must produce, in order. Which of them must also appear in fromRoom is
    // worked out by causedByTheRoom.
    QStringList expected;
};

// A debug-monitor log line from an STB whose text reports a crash; stbCrash feeds it after an
// ordinary line.
const QString crashRecord = QStringLiteral(
    "{\"file\":\"main.cpp\",\"level\":4,\"line\":1,\"module\":\"ktv\",\"text\": \"Client crashed. "
    "signal 11\",\"ver\":3}");

// A function-local static, built on first use, so operations_data and operations index the same
// table.
const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"first report: online",
         nullptr,
         [](Desk &d) { d.report(); },
         {"room_online|1001|A101|open"}},
        {"the same report again and again",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // Five reports identical to the one in before, each 1.1 s apart, record nothing new.
             for (int i = 0; i < 5; ++i)
                 d.report();
             // The periodic check a moment after a report finds the room still online, so it
             // writes nothing.
             d.m->onAutoCloseRoom();
         },
         {}},
        {"silent for 15 s: still online",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // Exactly 15 s since the last datagram still counts as online.
             d.clock.advance(15000);
             d.m->onAutoCloseRoom();
         },
         {}},
        {"silent for longer: offline, once",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // One millisecond more than 15 s makes the room offline.
             d.clock.advance(15001);
             d.m->onAutoCloseRoom();
             // The second check finds the room already offline and writes nothing, hence "once".
             d.m->onAutoCloseRoom();
         },
         {"room_offline|1001|A101|"}},
        {"back after the silence, locked",
         [](Desk &d) {
             // The room is first seen online and then goes silent long enough to be marked offline
             // during setup.
             d.report();
             // 16 s of silence, past the 15 s limit shown in the cases above.
             d.clock.advance(16000);
             // Writes room_offline during setup, which is cleared before act.
             d.m->onAutoCloseRoom();
         },
         [](Desk &d) { d.report(1); },
         {"room_lock|1001|A101|reported", "room_online|1001|A101|locked"}},
        {"a room hidden by the board's filter still counts",
         [](Desk &d) { d.m->onRoomState(true, false); },
         [](Desk &d) { d.report(1); },
         {"room_online|1001|A101|locked"}},
        {"open for 90 minutes",
         [](Desk &d) { d.report(1); },
         [](Desk &d) { d.m->setRoomState(QStringLiteral("1001"), 0, 90); },
         {"room_open|1001|A101|90"}},
        {"open without limit",
         [](Desk &d) { d.report(1); },
         [](Desk &d) { d.m->setRoomState(QStringLiteral("1001"), 0, 0); },
         {"room_open|1001|A101|always"}},
        {"lock",
         [](Desk &d) { d.report(); },
         [](Desk &d) { d.m->setRoomState(QStringLiteral("1001"), 1, 0); },
         {"room_lock|1001|A101|"}},
        {"a room not on the board",
         nullptr,
         [](Desk &d) { d.m->setRoomState(QStringLiteral("1001"), 1, 0); },
         {}},
        {"the timed lock fires",
         [](Desk &d) {
             // The room must be on the board before its state can be set.
             d.report();
             // A timed open with a limit of 1, the same unit as the 90 in "open for 90 minutes".
             // Its room_open event is cleared with the rest of the setup.
             d.m->setRoomState(QStringLiteral("1001"), 0, 1);
         },
         [](Desk &d) {
             // One minute passes, reaching the end of the timed open.
             d.clock.advance(60000);
             // A fresh report keeps the room online. Without it, 60 s of silence would also record
             // room_offline, since more than 15 s have passed.
             d.report();
             d.m->onAutoCloseRoom();
             // The second check finds the lock already fired, so only one room_timed_lock_fired is
             // written.
             d.m->onAutoCloseRoom();
         },
         {"room_timed_lock_fired|1001|A101|"}},
        {"rename",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // The last argument false limits the change to the one STB. The new name is both the
             // event's room and its detail.
             d.m->modifyStbParam(0, QStringLiteral("roomName"), QStringLiteral("A101 巴黎"),
                                 QStringLiteral("10.213.7.2"), false);
         },
         {"room_rename|1001|A101 巴黎|A101 巴黎"}},
        {"volume",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // The detail is the new value as given.
             d.m->modifyStbParam(0, QStringLiteral("musicVolume"), QStringLiteral("75"),
                                 QStringLiteral("10.213.7.2"), false);
         },
         {"room_volume|1001|A101|75"}},
        {"reboot and shut down",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // Reboot and shutdown take no value, and each call records its own event in call
             // order.
             d.m->modifyStbParam(0, QStringLiteral("reboot"), QString(),
                                 QStringLiteral("10.213.7.2"), false);
             // Shutdown follows reboot and is recorded after it.
             d.m->modifyStbParam(0, QStringLiteral("shutdown"), QString(),
                                 QStringLiteral("10.213.7.2"), false);
         },
         {"room_reboot|1001|A101|", "room_shutdown|1001|A101|"}},
        {"disco medleys off and on",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // The value "1" records room_dj_off.
             d.m->modifyStbParam(0, QStringLiteral("disableDiscoSongs"), QStringLiteral("1"),
                                 QStringLiteral("10.213.7.2"), false);
             // The value "0" records room_dj_on.
             d.m->modifyStbParam(0, QStringLiteral("disableDiscoSongs"), QStringLiteral("0"),
                                 QStringLiteral("10.213.7.2"), false);
         },
         {"room_dj_off|1001|A101|", "room_dj_on|1001|A101|"}},
        {"a command to every room at once",
         [](Desk &d) {
             // The first of the two rooms now on the board.
             d.report();
             // The second room, account 1002, reports from STB 3.
             d.report(0, 1, 1002, QStringLiteral("A102"));
             // The selection is made during setup, so it writes nothing that act is checked for.
             d.m->selectStb(1, true);
         },
         [](Desk &d) {
             // With the last argument true, a single event without account or room is written with
             // "; all rooms" added to the detail, not one event per room.
             d.m->modifyStbParam(0, QStringLiteral("musicVolume"), QStringLiteral("30"),
                                 QStringLiteral("10.213.7.2"), true);
         },
         {"room_volume|-||30; all rooms"}},
        {"a contradicting report, answered once",
         [](Desk &d) {
             // Turns room state control on. operations resets it to off before each case.
             d.m->setEnableSyncRoomState(1);
             // The room first reports open, matching what the desk knows.
             d.report();
         },
         [](Desk &d) {
             // A locked report against the open state records one room_reported_state.
             d.report(1);
             // Repeats of the same contradiction record nothing.
             d.report(1);
             d.report(1);
             // This report matches the desk again and records nothing itself.
             d.report(0); // the room follows
             // Because the room had agreed in between, this contradiction is a new one and records
             // the second event.
             d.report(1); // and contradicts again
         },
         {"room_reported_state|1001|A101|reported locked, sent open",
          "room_reported_state|1001|A101|reported locked, sent open"}},
        {"a room locking itself without state control",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // Without state control, the room's own lock is recorded as room_lock with detail
             // "reported".
             d.report(1);
             // The repeat records nothing.
             d.report(1);
         },
         {"room_lock|1001|A101|reported"}},
        {"a guest calls",
         [](Desk &d) { d.report(); },
         [](Desk &d) { d.call(); },
         {"call|1001|A101|加冰块"}},
        {"a call from a locked room is no call",
         [](Desk &d) { d.report(1); },
         [](Desk &d) { d.call(); },
         {}},
        {"the call is read 42 s later",
         [](Desk &d) {
             // The room must be online and unlocked for its call to count.
             d.report();
             // The call is handled 1.1 s after the report, because of the step in datagram.
             d.call();
         },
         [](Desk &d) {
             // The call datagram already moved the clock on before being handled, so this puts the
             // read 40.9 s after the call. The wait is written in whole seconds, rounded down:
             // 40900 ms gives "40".
             d.clock.advance(42000 - 1100);
             // The only open call in the messenger's list; its id is what setOneRead takes.
             const qint64 id = qint64(d.m->serviceCalls().calls().at(0).callId);
             // The first read records call_read with the wait.
             d.m->setOneRead(id);
             // A second read of the same id records nothing.
             d.m->setOneRead(id); // already read
         },
         {"call_read|1001|A101|40"}},
        {"all calls read at once",
         [](Desk &d) {
             // The room is reported first so both calls count.
             d.report();
             d.call();
             // The second call is handled 1.1 s after the first.
             d.call(QStringLiteral("结账"));
         },
         [](Desk &d) {
             // The first call has now waited 11.1 s and the second 10 s.
             d.clock.advance(10000);
             // The newer call's read comes first: "10" before "11", the waits rounded down to
             // whole seconds.
             d.m->setAlread();
             // With nothing left unread, a second setAlread records nothing.
             d.m->setAlread();
         },
         {"call_read|1001|A101|10", "call_read|1001|A101|11"}},
        {"the guest withdraws the call",
         [](Desk &d) {
             d.report();
             d.call();
         },
         [](Desk &d) {
             // The cancel names only the account. The event's detail is the withdrawn call's own
             // text.
             d.datagram({{"query", "cancelService"}, {"account", 1001}});
             // With no open call left, the second cancel, 1.1 s later, records nothing.
             d.datagram({{"query", "cancelService"}, {"account", 1001}});
         },
         {"call_cancelled|1001|A101|加冰块"}},
        {"the fee falls due, then is paid",
         [](Desk &d) { d.report(0, 1); },
         [](Desk &d) {
             // Pay status 2 records fee_due.
             d.report(0, 2);
             // The same status again records nothing.
             d.report(0, 2);
             // Going back to 1 records fee_paid.
             d.report(0, 1);
         },
         {"fee_due|1001|A101|", "fee_paid|1001|A101|"}},
        {"fire alarm from the page, ended from the panel",
         nullptr,
         [](Desk &d) {
             // Started this way, the alarm's detail is "page".
             d.m->udpStartFireAlarm();
             // Stopped this way, the alarm's detail is the given source, "serial". Neither event
             // has an account.
             d.m->udpStopFireAlarm(QStringLiteral("serial"));
         },
         {"fire_alarm_start|-||page", "fire_alarm_stop|-||serial"}},
        {"instant messages",
         [](Desk &d) { d.report(); },
         [](Desk &d) {
             // With true as the last argument, the message goes to all rooms, and the detail says
             // so.
             d.m->sendPromptMsg(QStringLiteral("欢迎光临"), 1, true);
             // Changes which STBs are selected, so the next message goes only to them.
             d.m->selectStb(0, true);
             // Sent with false, the message goes to the selection, and the detail lists the
             // selected accounts: "rooms 1001".
             d.m->sendPromptMsg(QStringLiteral("加时优惠"), 2, false);
         },
         {"message_sent|-||欢迎光临; all rooms", "message_sent|-||加时优惠; rooms 1001"}},
        {"a timed message sent, one saved, edited and removed",
         nullptr,
         [](Desk &d) {
             // The sixth argument, 0, sends at once and records message_sent with the time range
             // and the interval in seconds.
             d.m->sendTimerMsg(QStringLiteral("抽奖"), 1, 60, QStringLiteral("20:00:00"),
                               QStringLiteral("21:00:00"), 0, true);
             // The sixth argument, 1, records message_saved. The saved list starts empty because
             // operations sets msg/count to 0.
             d.m->sendTimerMsg(QStringLiteral("消防通道"), 1, 300, QStringLiteral("10:00:00"),
                               QStringLiteral("23:00:00"), 1, true);
             // Editing saved message 0 records the new text with "; edited".
             d.m->modifyMsg(0, QStringLiteral("消防通道畅通"));
             // The removal event carries the text as it was after the edit.
             d.m->removeMsg(0);
             // With the list now empty, removing index 0 again records nothing.
             d.m->removeMsg(0); // nothing left
         },
         {"message_sent|-||抽奖; all rooms; 20:00:00-21:00:00 every 60 s",
          "message_saved|-||消防通道; all rooms; 10:00:00-23:00:00 every 300 s",
          "message_saved|-||消防通道畅通; edited", "message_removed|-||消防通道畅通"}},
        {"log-in, wrong and right",
         nullptr,
         [](Desk &d) {
             // A refused password records login_failed with an empty detail.
             d.m->checkLoginPassword(QStringLiteral("1234"));
             // This password is accepted in this setup, as the expected "login" shows.
             d.m->checkLoginPassword(QStringLiteral("90586217"));
         },
         {"login_failed|-||", "login|-||"}},
    };
    // The same static table on every call, so row indices stay valid.
    return table;
}

} // namespace

class TestHistoryRecording : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void roomFloodLeavesTheStaffsEvents();
    void stbCrash();
    void historyThatCannotOpenSaysWhy();
};

// One data row per case, carrying only its index, because Case holds std::function members that
// are not passed as QTest data.
void TestHistoryRecording::operations_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << int(i);
}

// Runs one case: the config is reset, a fresh desk is made, setup runs, both lists are cleared,
// then act runs and both lists are compared.
void TestHistoryRecording::operations()
{
    QFETCH(int, index);
    const Case &c = cases()[size_t(index)];
    // Each case starts from the settings a fresh venue has: no saved
    // messages or timed locks, no room state control.
    CConfigFile &config = CMainApp::instance()->config();
    // No saved messages, so message indices in the cases start at 0.
    config.setString("msg/count", QStringLiteral("0"));
    // Clears the timed-lock setting; the key is spelled as the config expects it.
    config.setString("atuoCloseRoom", QString());
    // State control off unless a case turns it on, as "a contradicting report" does.
    config.setString("enableSyncRoomState", QStringLiteral("0"));
    config.setString("autoSyncRoomState", QStringLiteral("1"));
    // Made after the config is reset, so every case starts with its own messenger and clock.
    Desk desk;
    if (c.before)
        c.before(desk);
    // Clears what setup produced, such as the first room_online, so only act's events are
    // compared.
    desk.recorder.events.clear();
    desk.recorder.fromRoom.clear();
    c.act(desk);
    // An exact match: an extra, missing or reordered event fails the case.
    QCOMPARE(desk.recorder.events, c.expected);
    QStringList fromRoom;
    // The expected fromRoom list comes from the same expected events, so every case also checks
    // which events go down the room's path.
    for (const QString &event : c.expected)
        if (causedByTheRoom(event))
            fromRoom << event;
    QCOMPARE(desk.recorder.fromRoom, fromRoom);
}

// A room that sends more than its share of calls and cancels in a minute:
// its extras are left out and counted, while everything the front desk and
// the floor phones do to that room in the same minute is in the file.
void TestHistoryRecording::roomFloodLeavesTheStaffsEvents()
{
    // The same fresh settings as operations uses, so no saved state adds events.
    CConfigFile &config = CMainApp::instance()->config();
    config.setString("msg/count", QStringLiteral("0"));
    config.setString("atuoCloseRoom", QString());
    config.setString("enableSyncRoomState", QStringLiteral("0"));
    testsupport::TempWorkDir dir;
    // A real history file in a scratch working folder, read back with HistoryStore at the end.
    const QString path = dir.configDir() + QStringLiteral("history.db");
    Desk desk;
    // The history runs on the desk's manual clock, so the end of the minute can be reached with
    // advance.
    CHistory history(desk.clock);
    // A non-zero second argument starts the history. historyThatCannotOpenSaysWhy shows that 0
    // leaves it off without an error.
    QVERIFY(history.start(path, 180));
    // Replaces the desk's Recorder, so every event goes to the file from here on.
    desk.m->setRecorder(&history);
    // Taken from the writer's default options, so the counts below follow whatever the default
    // share is.
    const int share = HistoryWriter::Options().maxPerAccountPerMinute;

    desk.report(); // room_online: the first of the room's share
    // Then twice its share in calls and cancels within the minute (each
    // cancel a repeat of the last but more than a second later).
    desk.step = 550;
    // share calls and share cancels, 550 ms apart, all from the room and all within the same
    // minute as the online report.
    for (int i = 0; i < share; ++i) {
        // Each call gets its own text, so none of them is a repeat.
        desk.call(QStringLiteral("加冰块 %1").arg(i));
        // Each cancel withdraws the call just made, so only one call stays open at a time.
        desk.datagram({{"query", "cancelService"}, {"account", 1001}});
    }
    // One more room event, past the share as well.
    desk.call(QStringLiteral("结账")); // the call the staff answer, over the share too
    // Only this final call is still open, because every earlier call was withdrawn.
    QCOMPARE(desk.m->serviceCalls().calls().size(), 1);
    // Kept for setCallRead after the staff's events.
    const quint64 callId = desk.m->serviceCalls().calls().at(0).callId;

    // The front desk's commands to the room...
    desk.m->setRoomState(QStringLiteral("1001"), 0, 90);
    // Staff commands to the same room within the same minute; none of them is counted against its
    // share.
    desk.m->modifyStbParam(0, QStringLiteral("musicVolume"), QStringLiteral("75"),
                           QStringLiteral("10.213.7.2"), false);
    desk.m->setRoomState(QStringLiteral("1001"), 1, 0);
    // ...and a floor phone taking the call and finishing it, as the phone
    // service records them (the desk's call then counts as read).
    EventRecorder *recorder = desk.m->recorder();
    // record is used rather than recordFromRoom, so these count as the staff's.
    recorder->record(HistoryKind::CallTaken, 1001u, QStringLiteral("A101"), QStringLiteral("阿明"));
    recorder->record(HistoryKind::CallDone, 1001u, QStringLiteral("A101"), QStringLiteral("阿明"));
    // Marks the open call read. The clock has not moved since the call, so its wait is "0".
    QVERIFY(desk.m->setCallRead(callId));
    // Ending the minute lets the writer write its note of what was left out.
    desk.clock.advance(60000); // the minute is over: its note is written
    history.writer()->flush();
    // One online report, 2 × share calls and cancels and the final call, minus the share that is
    // kept. With a share of 30: 1 + 60 + 1 − 30 = 32.
    const quint64 extras = quint64(1 + 2 * share + 1 - share);
    QCOMPARE(history.writer()->suppressedCount(), extras);
    // Nothing was lost to a full queue; every event left out was left out by the share.
    QCOMPARE(history.writer()->droppedCount(), quint64(0));
    // The history is destroyed before the desk at the end of the test, so the messenger must not
    // still point at it.
    desk.m->setRecorder(nullptr);

    HistoryStore store;
    QVERIFY(store.open(path, HistoryStore::OpenMode::Existing));
    // Read straight from the file, in the order of writing.
    QSqlQuery q(store.database());
    QVERIFY(q.exec(QStringLiteral("SELECT kind, detail FROM events WHERE account = 1001 "
                                  "ORDER BY id")));
    QStringList staff, room;
    QString note;
    while (q.next()) {
        const QString kind = q.value(0).toString();
        const QString event = kind + QLatin1Char('|') + q.value(1).toString();
        // The note is kept apart from both room and staff events.
        if (kind == QLatin1String(HistoryKind::EventsSuppressed))
            note = event;
        else if (causedByTheRoom(kind + QStringLiteral("|1001|A101|") + q.value(1).toString()))
            room << event;
        else
            staff << event;
    }
    // Every staff event is in the file, in order, the read with its wait of 0 s.
    QCOMPARE(staff,
             (QStringList {"room_open|90", "room_volume|75", "room_lock|", "call_taken|阿明",
                           "call_done|阿明", "call_read|0"}));
    // The room is held to exactly its share, starting with its online report.
    QCOMPARE(room.size(), share);
    QCOMPARE(room.first(), QStringLiteral("room_online|open"));
    // The note's detail is the same number the writer counted.
    QCOMPARE(note, QStringLiteral("events_suppressed|%1").arg(extras));
}

void TestHistoryRecording::stbCrash()
{
    // This test attaches a Recorder to a debug monitor rather than to a messenger.
    Recorder recorder;
    CDebugMonitor monitor(nullptr);
    monitor.setRecorder(&recorder);
    // An ordinary log line from the STB records nothing.
    monitor.addLog(QStringLiteral("10.213.7.5"),
                   QStringLiteral("{\"file\":\"a.cpp\",\"level\":0,\"line\":1,\"module\":\"ktv\","
                                  "\"text\":\"open song\",\"ver\":3}"));
    // The crash line records one stb_crash with no account, its detail being the STB's address and
    // the log text.
    monitor.addLog(QStringLiteral("10.213.7.5"), crashRecord);
    QCOMPARE(recorder.events, QStringList {"stb_crash|-||10.213.7.5: Client crashed. signal 11"});
    // Both lines came from one address, so the monitor's store knows one STB.
    QCOMPARE(monitor.store().stbCount(), 1);
}

// A file that is not a history (or one of a newer version) is not shown as
// "off": the page gets the reason.
void TestHistoryRecording::historyThatCannotOpenSaysWhy()
{
    testsupport::TempWorkDir dir;
    // 4096 bytes of 'x' where the history file should be: a file that is not a database.
    dir.writeFile(QStringLiteral("config/history.db"), QByteArray(4096, 'x'));
    ManualClock clock;
    CHistory history(clock);
    // Counts how often the error is announced.
    QSignalSpy told(&history, &CHistory::errorChanged);
    // Starting on that file fails.
    QVERIFY(!history.start(dir.configDir() + QStringLiteral("history.db"), 180));
    QVERIFY(!history.enabled());
    // The error is announced exactly once.
    QCOMPARE(told.size(), 1);
    // The page can show the reason; the message is printed if it is wrong.
    QVERIFY2(history.error().contains(QLatin1String("not a history database")),
             qPrintable(history.error()));
    // Switched off is not a failure.
    CHistory off(clock);
    // 0 as the second argument does not start the history.
    QVERIFY(!off.start(dir.configDir() + QStringLiteral("other.db"), 0));
    // No error for that, so the page can tell a switched-off history from one that failed.
    QVERIFY(off.error().isEmpty());
}

KORVELLA_APP_TEST_MAIN(TestHistoryRecording)
#include "tst_historyrecording.moc"
