// Timed messages driven by a manual clock: the schedule through whole days,
// the checks of a new message, the targets, and the stored list.
#include "cconfigfile.h"
#include "manualclock.h"
#include "testsupport.h"
#include "timedmessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// One send as the host saw it: the text, the repeat count and the target passed to sendMessage,
// plus the clock's time of day at that moment, so schedules can be compared without dates.
struct Sent
{
    QString msg;
    int times;
    QString target;
    QTime at;
};

// Keeps every send in `sent` instead of delivering it, and answers room lookups from the `rooms`
// map that each test fills in.
class FakeHost : public TimedMessageHost
{
public:
    explicit FakeHost(const Clock &clock) : m_clock(clock) { }
    void sendMessage(const QString &msg, int times, const QString &target) override
    {
        // Reads the shared manual clock, so the recorded time is the time of the tick that caused
        // the send.
        sent.append({msg, times, target, m_clock.now().time()});
    }
    // An account that is not in `rooms` returns false and leaves *stbIp untouched; TimedMessages
    // skips such accounts, as the accounts tests show.
    bool stbIpOf(quint32 account, QString *stbIp) const override
    {
        if (!rooms.contains(account))
            return false;
        *stbIp = rooms.value(account);
        return true;
    }
    QMap<quint32, QString> rooms;
    QList<Sent> sent;

private:
    // Held by reference, so the clock must outlive the host; every test declares the clock first.
    const Clock &m_clock;
};

// Builds a message with the fields the tests vary. Empty accounts sends once with an empty target
// (see "empty: all rooms"), and times defaults to 1.
TimedMessage message(const QString &msg, int interval, const QString &start, const QString &end,
                     const QString &accounts = QString(), int times = 1)
{
    TimedMessage m;
    m.msg = msg;
    m.interval = interval;
    m.startTime = start;
    m.endTime = end;
    m.accounts = accounts;
    m.times = times;
    return m;
}

// Parses "hh:mm:ss" only; text that does not match gives an invalid QTime.
QTime t(const char *text)
{
    return QTime::fromString(QString::fromLatin1(text), QStringLiteral("hh:mm:ss"));
}

// One fixed date, so the day-two checks can compare dates exactly.
const QDate day1(2026, 3, 10);

} // namespace

class TstTimedMessages : public QObject
{
    Q_OBJECT

    // Runs the send tick every 5000 ms from the clock's time until `until`;
    // returns the times of the sendings.
    static QList<QDateTime> runTicks(TimedMessages &tm, ManualClock &clock, FakeHost &host,
                                     const QDateTime &until)
    {
        QList<QDateTime> at;
        // `until` itself is ticked. With an `until` of 23:59:55 the last advance leaves the clock
        // at 00:00:00 the next day, on the same 5 s grid.
        while (clock.now() <= until) {
            const int before = host.sent.size();
            tm.onSendTick(host);
            // A tick counts once however many sends it made, so several targets in one tick give
            // one time.
            if (host.sent.size() > before)
                at << clock.now();
            clock.advance(5000);
        }
        return at;
    }

private slots:
    void scheduleThroughTheDayAndTheNext_data()
    {
        QTest::addColumn<QTime>("firstTick");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("day2ShiftMs");
        QTest::addColumn<QList<QTime>>("day1Sends");
        QTest::addColumn<QList<QTime>>("day2Sends");

        // every day the same: first tick inside the window, then every
        // interval rounded up to the tick, never after the end
        const QList<QTime> every30 {t("15:45:00"), t("15:45:30"), t("15:46:00")};
        // Ticks fall on whole 5 s steps from 15:44:00. 15:45:00 is the first tick inside the
        // window; 15:45:30 and 15:46:00 follow, and the end itself still sends.
        QTest::newRow("sent at 15:44:00, window 15:45-15:46, every 30 s")
            << t("15:44:00") << 30 << "15:45:00"
            << "15:46:00" << 0 << every30 << every30;
        // Ticks start at 15:44:02.300, so the first tick inside the window is 15:45:02.300. The
        // next, 30 s later, is 15:45:32.300; 15:46:02.300 is past the end, so there are only two.
        const QList<QTime> offTheSecond {t("15:45:02").addMSecs(300), t("15:45:32").addMSecs(300)};
        QTest::newRow("ticks off the whole second")
            << t("15:44:00").addMSecs(2300) << 30 << "15:45:00"
            << "15:46:00" << 0 << offTheSecond << offTheSecond;
        // the tick drifts overnight: the next day starts afresh on its own
        // first tick inside the window
        QTest::newRow("tick drifts overnight")
            << t("15:44:00") << 33 << "15:45:00"
            << "15:45:34" << 3000 << QList<QTime> {t("15:45:00")} << QList<QTime> {t("15:45:03")};
        // 20:00, 20:05 … 20:30: m takes the values 0, 5, …, 30, seven in all.
        QList<QTime> every300;
        for (int m = 0; m <= 30; m += 5)
            every300 << QTime(20, m);
        QTest::newRow("window 20:00-20:30, every 300 s: 7 a day")
            << t("19:58:00") << 300 << "20:00:00"
            << "20:30:00" << 0 << every300 << every300;
        // add still returns Saved for this row and the next one: a saved message is not refused
        // for its window, it is just never due.
        QTest::newRow("window ends before it starts")
            << t("00:00:00") << 30 << "16:00:00"
            << "15:00:00" << 0 << QList<QTime> {} << QList<QTime> {};
        QTest::newRow("end does not parse")
            << t("00:00:00") << 30 << "15:00:00"
            << "25:00:00" << 0 << QList<QTime> {} << QList<QTime> {};
        // With an empty start the window runs from midnight. The 1 h interval gives 00:00, 01:00
        // and the inclusive end at 02:00.
        QTest::newRow("start does not parse: no lower bound")
            << t("00:00:00") << 3600 << ""
            << "02:00:00" << 0 << QList<QTime> {t("00:00:00"), t("01:00:00"), t("02:00:00")}
            << QList<QTime> {t("00:00:00"), t("01:00:00"), t("02:00:00")};
    }
    void scheduleThroughTheDayAndTheNext()
    {
        QFETCH(QTime, firstTick);
        QFETCH(int, interval);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, day2ShiftMs);
        QFETCH(QList<QTime>, day1Sends);
        QFETCH(QList<QTime>, day2Sends);

        // The clock starts at firstTick on day1, and each tick in runTicks moves it on.
        ManualClock clock(0, QDateTime(day1, firstTick));
        FakeHost host(clock);
        TimedMessages tm(clock);
        // Saved, not just sent, so the message stays scheduled into the next day.
        QCOMPARE(tm.add(message("hello", interval, start, end), true),
                 TimedMessages::AddResult::Saved);

        QList<QTime> got1;
        for (const QDateTime &at : runTicks(tm, clock, host, QDateTime(day1, QTime(23, 59, 55))))
            got1 << at.time();
        QCOMPARE(got1, day1Sends);

        // runTicks has left the clock at midnight of day two. Shifting it here moves every later
        // tick off day one's grid, as in the "tick drifts overnight" row: 15:45:03 instead of
        // 15:45:00.
        clock.advance(day2ShiftMs);
        QList<QTime> got2;
        for (const QDateTime &at :
             runTicks(tm, clock, host, QDateTime(day1.addDays(1), QTime(23, 59, 55)))) {
            // Sends during the second run must all fall on day two; the run stops at 23:59:55 of
            // that day.
            QCOMPARE(at.date(), day1.addDays(1));
            got2 << at.time();
        }
        QCOMPARE(got2, day2Sends);
    }

    // The message added with save false goes to the active list (Accepted), the one added with
    // save true to the saved list (Saved). A single tick serves both, active first.
    void bothListsAreScheduled()
    {
        ManualClock clock(0, QDateTime(day1, t("10:00:00")));
        FakeHost host(clock);
        TimedMessages tm(clock);
        QCOMPARE(tm.add(message("active", 60, "09:00:00", "11:00:00"), false),
                 TimedMessages::AddResult::Accepted);
        QCOMPARE(tm.add(message("saved", 30, "09:00:00", "11:00:00"), true),
                 TimedMessages::AddResult::Saved);
        tm.onSendTick(host);
        QCOMPARE(host.sent.size(), 2);
        QCOMPARE(host.sent.at(0).msg, QStringLiteral("active"));
        QCOMPARE(host.sent.at(1).msg, QStringLiteral("saved"));
        // lastSent is kept as milliseconds since midnight: 10:00:00 is 36000000.
        QCOMPARE(tm.active().at(0).lastSent, t("10:00:00").msecsSinceStartOfDay());
        // At 10:00:30 only the 30 s message is due again; the 60 s one waits until 10:01:00.
        clock.advance(30000);
        tm.onSendTick(host);
        QCOMPARE(host.sent.size(), 3);
        QCOMPARE(host.sent.at(2).msg, QStringLiteral("saved"));
    }

    void hugeIntervalMeansNotAgainToday()
    {
        // 3000000 s in milliseconds does not fit 32 bits
        ManualClock clock(0, QDateTime(day1, t("10:00:00")));
        FakeHost host(clock);
        TimedMessages tm(clock);
        // 3000000 s is 3000000000 ms, above 2147483647.
        tm.add(message("m", 3000000, "00:00:00", "23:59:59"), true);
        runTicks(tm, clock, host, QDateTime(day1, t("10:01:00")));
        // Only the tick at 10:00:00 sends; the other twelve ticks up to 10:01:00 find nothing due.
        QCOMPARE(host.sent.size(), 1);
    }

    void newMessageChecks_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("save");
        QTest::addColumn<int>("result");
        using R = TimedMessages::AddResult;
        // Every row uses the start 15:45:00 from newMessageChecks; only the end, the time now and
        // save vary.
        QTest::newRow("send, end later")
            << t("15:44:00") << "15:46:00" << false << int(R::Accepted);
        // For a send only, the end is compared to the second: an end equal to the current second,
        // even 400 ms into it, counts as passed, while an end one second ahead is still accepted.
        QTest::newRow("send, end is this second")
            << t("15:46:00") << "15:46:00" << false << int(R::EndPassed);
        QTest::newRow("send, end is this second, later in it")
            << t("15:46:00").addMSecs(400) << "15:46:00" << false << int(R::EndPassed);
        QTest::newRow("send, end a second ahead")
            << t("15:45:59") << "15:46:00" << false << int(R::Accepted);
        QTest::newRow("send, end passed")
            << t("18:00:00") << "15:46:00" << false << int(R::EndPassed);
        // An end that does not parse also refuses the send.
        QTest::newRow("send, end does not parse")
            << t("08:00:00") << "9 pm" << false << int(R::EndPassed);
        // A saved message is kept even when today's end has passed, because the saved list is
        // scheduled again on later days.
        QTest::newRow("save, end passed today")
            << t("18:00:00") << "15:46:00" << true << int(R::Saved);
    }
    void newMessageChecks()
    {
        QFETCH(QTime, now);
        QFETCH(QString, end);
        QFETCH(bool, save);
        QFETCH(int, result);
        ManualClock clock(0, QDateTime(day1, now));
        TimedMessages tm(clock);
        QCOMPARE(int(tm.add(message("m", 30, "15:45:00", end), save)), result);
        // Only Accepted and Saved store the message; any other result leaves both lists as they
        // were.
        const bool stored = result == int(TimedMessages::AddResult::Accepted)
            || result == int(TimedMessages::AddResult::Saved);
        QCOMPARE(tm.active().size() + tm.saved().size(), stored ? 1 : 0);
        // The saved list is used only when save is true; an accepted send goes to the active list.
        QCOMPARE(tm.saved().size(), save && stored ? 1 : 0);
    }

    // The four rows pair each list with each list, because the duplicate check looks across both
    // of them.
    void duplicateScheduleRefused_data()
    {
        QTest::addColumn<bool>("firstSaved");
        QTest::addColumn<bool>("secondSaved");
        QTest::newRow("active, then send") << false << false;
        QTest::newRow("active, then save") << false << true;
        QTest::newRow("saved, then send") << true << false;
        QTest::newRow("saved, then save") << true << true;
    }
    void duplicateScheduleRefused()
    {
        QFETCH(bool, firstSaved);
        QFETCH(bool, secondSaved);
        ManualClock clock(0, QDateTime(day1, t("08:00:00")));
        TimedMessages tm(clock);
        QCOMPARE(tm.add(message("first", 30, "09:00:00", "10:00:00"), firstSaved),
                 firstSaved ? TimedMessages::AddResult::Saved : TimedMessages::AddResult::Accepted);
        // Text, accounts and times all differ from the first message, yet it is refused: only
        // interval, start and end are compared.
        QCOMPARE(tm.add(message("other text", 30, "09:00:00", "10:00:00", "101", 5), secondSaved),
                 TimedMessages::AddResult::Duplicate);
        // The refused message was not stored in either list.
        QCOMPARE(tm.active().size() + tm.saved().size(), 1);
        // the same text with another interval or window is a new message
        QCOMPARE(tm.add(message("first", 31, "09:00:00", "10:00:00"), secondSaved),
                 secondSaved ? TimedMessages::AddResult::Saved
                             : TimedMessages::AddResult::Accepted);
        // An end that differs by a single second is enough to make a new message.
        QCOMPARE(tm.add(message("first", 30, "09:00:00", "10:00:01"), secondSaved),
                 secondSaved ? TimedMessages::AddResult::Saved
                             : TimedMessages::AddResult::Accepted);
    }

    void accountsPickRoomsInTheirOrder_data()
    {
        QTest::addColumn<QString>("accounts");
        QTest::addColumn<QStringList>("targets");
        // The empty part between the commas matches no room here. With a room for account 0 it
        // does reach that room; see emptyPartReachesARoomWithAccountZero.
        QTest::newRow("empty part between") << "101,,102" << QStringList {"ip101", "ip102"};
        QTest::newRow("text order, not room order") << "102,101" << QStringList {"ip102", "ip101"};
        // Accounts with no room are skipped and give no send.
        QTest::newRow("unknown rooms skipped") << "5,101,x" << QStringList {"ip101"};
        // An empty accounts string gives one send with an empty target, not one send per room.
        QTest::newRow("empty: all rooms") << "" << QStringList {""};
    }
    void accountsPickRoomsInTheirOrder()
    {
        QFETCH(QString, accounts);
        QFETCH(QStringList, targets);
        ManualClock clock(0, QDateTime(day1, t("09:30:00")));
        FakeHost host(clock);
        host.rooms = {{101, "ip101"}, {102, "ip102"}};
        TimedMessages tm(clock);
        // A non-ASCII text and a times value of 7 check that both reach sendMessage unchanged for
        // every target.
        tm.add(message(QStringLiteral("欢迎光临"), 60, "09:00:00", "10:00:00", accounts, 7), true);
        // One tick at 09:30, inside the window, sends to every target in the order of the accounts
        // text.
        tm.onSendTick(host);
        QStringList got;
        for (const Sent &s : host.sent) {
            got << s.target;
            QCOMPARE(s.msg, QStringLiteral("欢迎光临"));
            QCOMPARE(s.times, 7); // passed through
        }
        QCOMPARE(got, targets);
    }

    void emptyPartReachesARoomWithAccountZero()
    {
        ManualClock clock(0, QDateTime(day1, t("09:30:00")));
        FakeHost host(clock);
        host.rooms = {{0, "ip0"}, {101, "ip101"}};
        TimedMessages tm(clock);
        // 101 goes to ip101, the empty part goes to room 0 (ip0), and 102 has no room, so there
        // are two sends.
        tm.add(message("m", 60, "09:00:00", "10:00:00", "101,,102"), true);
        tm.onSendTick(host);
        QCOMPARE(host.sent.size(), 2);
        QCOMPARE(host.sent.at(1).target, QStringLiteral("ip0"));
    }

    void savedListInTheConfiguration()
    {
        // The configuration file is created under this temporary directory, at
        // config/korvella.conf.
        testsupport::TempWorkDir dir;
        ManualClock clock(0, QDateTime(day1, t("09:30:00")));
        FakeHost host(clock);
        {
            CConfigFile config("korvella.conf", "korvellaConfig");
            TimedMessages tm(clock);
            tm.add(message(QStringLiteral("第一条"), 30, "09:00:00", "10:00:00", "101,102", 3),
                   true);
            tm.add(message("second", 600, "20:00:00", "21:30:00"), true);
            // The tick sets a nonzero lastSent, so the reload below can show that lastSent was not
            // written.
            tm.onSendTick(host); // lastSent is not stored
            QVERIFY(tm.saved().at(0).lastSent != 0);
            tm.save(config);
        }
        // Layout: korvellaConfig.msg holds "count" and one "infoN" object per saved message, in
        // list order.
        const QJsonObject msg = QJsonDocument::fromJson(dir.readFile("config/korvella.conf"))
                                    .object()
                                    .value("korvellaConfig")
                                    .toObject()
                                    .value("msg")
                                    .toObject();
        // Numbers are written as JSON strings: the count, and inside each entry "count" (the times
        // value) and "interval".
        QCOMPARE(msg.value("count").toString(), QStringLiteral("2"));
        const QJsonObject info0 = msg.value("info0").toObject();
        // The comparison is of the whole object, so an entry holds exactly these six keys and
        // nothing more, lastSent included.
        QCOMPARE(info0,
                 (QJsonObject {{"count", "3"},
                               {"interval", "30"},
                               {"beginTime", "09:00:00"},
                               {"endTime", "10:00:00"},
                               {"msg", QStringLiteral("第一条")},
                               {"accounts", "101,102"}}));
        QCOMPARE(msg.value("info1").toObject().value("interval").toString(), QStringLiteral("600"));

        // a restart
        CConfigFile config("korvella.conf", "korvellaConfig");
        TimedMessages tm(clock);
        // A load fills only the saved list; the active list starts empty after a restart.
        tm.load(config);
        QCOMPARE(tm.saved().size(), 2);
        QVERIFY(tm.active().isEmpty());
        const TimedMessage &m = tm.saved().at(0);
        QCOMPARE(m.msg, QStringLiteral("第一条"));
        QCOMPARE(m.times, 3);
        QCOMPARE(m.interval, 30);
        QCOMPARE(m.startTime, QStringLiteral("09:00:00"));
        QCOMPARE(m.endTime, QStringLiteral("10:00:00"));
        QCOMPARE(m.accounts, QStringLiteral("101,102"));
        QCOMPARE(m.lastSent, 0);
        QCOMPARE(tm.saved().at(1).msg, QStringLiteral("second"));
    }

    void removingTheOnlyMessage()
    {
        testsupport::TempWorkDir dir;
        ManualClock clock(0, QDateTime(day1, t("09:30:00")));
        {
            CConfigFile config("korvella.conf", "korvellaConfig");
            TimedMessages tm(clock);
            tm.add(message("only", 30, "09:00:00", "10:00:00"), true);
            tm.save(config);
            // Only index 0 exists, so 1 and -1 are refused and leave the list as it is.
            QVERIFY(!tm.removeMsg(1));
            QVERIFY(!tm.removeMsg(-1));
            QVERIFY(tm.removeMsg(0));
            tm.save(config);
        }
        const QJsonObject msg = QJsonDocument::fromJson(dir.readFile("config/korvella.conf"))
                                    .object()
                                    .value("korvellaConfig")
                                    .toObject()
                                    .value("msg")
                                    .toObject();
        QCOMPARE(msg.value("count").toString(), QStringLiteral("0"));
        // The old entry stays in the file after the removal; only the count says it is gone.
        QCOMPARE(msg.value("info0").toObject().value("msg").toString(), QStringLiteral("only"));
        CConfigFile config("korvella.conf", "korvellaConfig");
        TimedMessages tm(clock);
        // Loading reads entries by the count, so the leftover info0 is ignored.
        tm.load(config);
        QVERIFY(tm.saved().isEmpty());
    }

    void loadingDamagedCounts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("loaded");
        // The single entry has only msg and interval; every other key is missing.
        const QByteArray one = R"("info0":{"msg":"a","interval":"30"})";
        // The count must be a JSON string that holds a number. A missing count, a JSON number or
        // other text loads nothing.
        QTest::newRow("count missing") << QByteArray("{\"msg\":{" + one + "}}") << 0;
        QTest::newRow("count not text") << QByteArray("{\"msg\":{\"count\":1," + one + "}}") << 0;
        QTest::newRow("count not a number")
            << QByteArray("{\"msg\":{\"count\":\"one\"," + one + "}}") << 0;
        QTest::newRow("count one") << QByteArray("{\"msg\":{\"count\":\"1\"," + one + "}}") << 1;
        // Only count entries are read, so info1 is ignored.
        QTest::newRow("keys of a longer list ignored")
            << QByteArray(R"({"msg":{"count":"1","info0":{"msg":"a"},"info1":{"msg":"b"}}})") << 1;
        // A count far past the entries in the file still gives only the one that is stored.
        QTest::newRow("count far beyond the stored list")
            << QByteArray("{\"msg\":{\"count\":\"4000000000\"," + one + "}}") << 1;
    }
    void loadingDamagedCounts()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, loaded);
        testsupport::TempWorkDir dir;
        // The test data is wrapped in the korvellaConfig group that CConfigFile is opened with.
        dir.writeFile("config/korvella.conf", "{\"korvellaConfig\":" + file + "}");
        ManualClock clock;
        CConfigFile config("korvella.conf", "korvellaConfig");
        TimedMessages tm(clock);
        tm.load(config);
        QCOMPARE(tm.saved().size(), loaded);
        if (loaded) {
            QCOMPARE(tm.saved().at(0).msg, QStringLiteral("a"));
            QCOMPARE(tm.saved().at(0).times, 0); // missing keys read as defaults
        }
    }

    void modifyKeepsScheduleAndLastSent()
    {
        ManualClock clock(0, QDateTime(day1, t("09:30:00")));
        FakeHost host(clock);
        host.rooms = {{101, "ip101"}};
        TimedMessages tm(clock);
        tm.add(message("old", 60, "09:00:00", "10:00:00", "101", 2), true);
        // The first tick sends at 09:30:00 and sets lastSent.
        tm.onSendTick(host);
        QCOMPARE(host.sent.size(), 1);
        const int lastSent = tm.saved().at(0).lastSent;

        // Only index 0 exists, so index 1 is refused.
        QVERIFY(!tm.modifyMsg(1, "x"));
        QVERIFY(tm.modifyMsg(0, "new"));
        const TimedMessage &m = tm.saved().at(0);
        QCOMPARE(m.msg, QStringLiteral("new"));
        // modifyMsg changes the text alone; lastSent and every other field stay as they were.
        QCOMPARE(m.lastSent, lastSent);
        QCOMPARE(m.interval, 60);
        QCOMPARE(m.startTime, QStringLiteral("09:00:00"));
        QCOMPARE(m.accounts, QStringLiteral("101"));
        QCOMPARE(m.times, 2);

        // At 09:30:30 the 60 s interval since the kept lastSent has not passed, so nothing is
        // sent. At 09:31:00 the new text goes out, which shows the schedule was not restarted.
        clock.advance(30000);
        tm.onSendTick(host);
        QCOMPARE(host.sent.size(), 1);
        clock.advance(30000);
        tm.onSendTick(host);
        QCOMPARE(host.sent.size(), 2);
        QCOMPARE(host.sent.at(1).msg, QStringLiteral("new"));
    }
};

QTEST_GUILESS_MAIN(TstTimedMessages)
#include "tst_timedmessages.moc"
