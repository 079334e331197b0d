// The room table driven by a manual clock and a recording host.
#include "manualclock.h"
#include "roomtable.h"
#include "roomwatch.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>
#include <ctime>

namespace {

// One command the table asked the host to send. Equality on all four fields lets whole lists of
// commands be compared.
struct Sent
{
    int type;
    QString content;
    int times;
    QString target;
    bool operator==(const Sent &o) const
    {
        return type == o.type && content == o.content && times == o.times && target == o.target;
    }
};

// Stands in for the application behind the table. Each callback is recorded in order, and sync is
// the answer the table gets when it asks whether room states are kept in step.
class RecordingHost : public RoomTableHost
{
public:
    QList<Sent> sent;
    QStringList feeReminders;
    QList<int> inserted;
    int screenChanges = 0;
    int boardChanges = 0;
    QList<int> updated;
    QStringList savedTexts;
    QList<quint32> refused;
    // false: reported states are taken as they come, as the manual row of stateSync shows.
    bool sync = false;

    void sendCommand(int type, const QString &content, int times, const QString &target) override
    {
        sent.append({type, content, times, target});
    }
    void addFeeReminder(const QString &roomName) override { feeReminders << roomName; }
    void roomInserted(int index) override { inserted << index; }
    void screenChanged() override { ++screenChanges; }
    void boardChanged() override { ++boardChanges; }
    void roomUpdated(int index) override { updated << index; }
    void saveTimedLockText(const QString &text) override { savedTexts << text; }
    bool syncRoomState() const override { return sync; }
    // Only the account is kept; fullTableRefusalShownOnce counts these.
    void roomRefused(const RoomRecord &room) override { refused << room.account; }
};

// What a room watch tells, as "online 7", "offline 7".
struct WatchLog : RoomWatchListener
{
    // A log of the watch's calls in order; fee changes are not recorded.
    QStringList told;
    void roomOnline(quint32 account, const QString &, bool) override
    {
        told << QStringLiteral("online %1").arg(account);
    }
    void roomOffline(quint32 account, const QString &) override
    {
        told << QStringLiteral("offline %1").arg(account);
    }
    void feeStatusChanged(quint32, const QString &, int) override { }
};

QJsonObject report(const QString &name, int closed = 0, int pay = 0, int isServer = 0)
{
    return QJsonObject {{"query", "stbInfo"},          {"roomName", name},
                        {"isCloseRoom", closed},       {"musicVolume", 40},
                        {"cprtPayStatus", pay},        {"cprtSigned", 1},
                        {"cprtQrCode", "pay:" + name}, {"isServer", isServer}};
}

// A front-desk binding for one account. The area and house names are made from their ids, so area
// 5 gives "area5".
RoomEntry binding(quint32 id, const QString &jp, int area, int areaOrder, int house, int houseOrder,
                  int orderId)
{
    RoomEntry e;
    e.roomId = id;
    e.roomJp = jp;
    e.areaId = area;
    e.areaName = QStringLiteral("area%1").arg(area);
    e.areaOrder = areaOrder;
    e.houseId = house;
    e.houseName = QStringLiteral("house%1").arg(house);
    e.houseOrder = houseOrder;
    e.orderId = orderId;
    return e;
}

// A time on one fixed day, so that lock times can be compared as text.
QDateTime at(int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 5, 1), QTime(h, m, s));
}

// Warnings written while an object of this class lives.
class WarningCapture
{
public:
    // Routes all messages through handler while this object lives; the previous handler is put
    // back on destruction.
    WarningCapture() { m_previous = qInstallMessageHandler(&WarningCapture::handler); }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    // Static and shared by all captures, and not emptied by the constructor, so callers clear it
    // themselves after creating one.
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Only warnings are kept; other messages are swallowed while the capture lives and are not
        // passed on.
        if (type == QtWarningMsg)
            lines() << text;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// Drives a RoomTable directly with a recording host and a manual clock. Ticks drive online timing
// and wall time drives timed locks, so no network and no real time are involved.
class TstRoomTable : public QObject
{
    Q_OBJECT

    RecordingHost host;
    // Starts at tick 100000 and at 20:15 on the fixed day.
    ManualClock clock {100000, at(20, 15)};
    // Rebuilt by init() over the same host and clock members, so each slot starts with an empty
    // table and no timed locks.
    std::unique_ptr<RoomTable> table;

    void add(quint32 account, const QString &name, int closed = 0, const RoomEntry *b = nullptr,
             const QString &ip = QString())
    {
        table->update(report(name, closed), account,
                      ip.isEmpty() ? QStringLiteral("10.0.0.%1").arg(account % 250) : ip,
                      clock.tick(), b);
    }
    // Room names in board order.
    QStringList names() const
    {
        QStringList n;
        for (const RoomRecord &r : table->records())
            n << r.roomName;
        return n;
    }

    // Each filter hides room 1 (area 5, type 8, code "A1", open) and clears
    // again; "offline" hides it by its silence.
    void hideAndShow(const QString &filter, bool hide)
    {
        // "state locked" keeps only locked rooms and "state none" keeps neither kind. "offline"
        // hides rooms past the online window, while "area", "room type" and "search" ask for
        // values room 1 does not have. Clearing sets each filter back to show all.
        if (filter == "state locked")
            table->onRoomState(!hide, true);
        else if (filter == "state none")
            table->onRoomState(!hide, !hide);
        else if (filter == "offline")
            table->onOffLine(!hide);
        else if (filter == "area")
            table->onSearchArea(QString(), hide ? 6 : 0, 0);
        else if (filter == "room type")
            table->onSearchArea(QString(), 0, hide ? 9 : 0);
        else if (filter == "search")
            table->onSearchArea(hide ? "B2" : "", 0, 0);
    }
    // Shared rows for the three slots that run once per filter.
    static void addFilterRows()
    {
        QTest::addColumn<QString>("filter");
        for (const char *f :
             {"state locked", "state none", "offline", "area", "room type", "search"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }

private slots:
    // Runs before each slot: a fresh host record, the clock back at its start and a new table.
    void init()
    {
        host = RecordingHost();
        clock = ManualClock(100000, at(20, 15));
        table = std::make_unique<RoomTable>(host, clock);
    }

    // A known account is updated in place: name, address, state and time change, but no second
    // insert is reported.
    void firstReportAppendsLaterOnesRefresh()
    {
        add(101, "101");
        QCOMPARE(host.inserted, QList<int> {0});
        QCOMPARE(table->size(), 1);
        clock.advance(2000);
        table->update(report("101 new", 1), 101, "10.0.0.9", clock.tick(), nullptr);
        QCOMPARE(table->size(), 1);
        QCOMPARE(host.inserted, QList<int> {0}); // no second insert
        const RoomRecord &r = table->records().at(0);
        QCOMPARE(r.roomName, QStringLiteral("101 new"));
        QCOMPARE(r.stbIp, QStringLiteral("10.0.0.9"));
        QCOMPARE(r.isCloseRoom, 1);
        QCOMPARE(r.time, clock.tick());
        // With sync off, no command follows a report.
        QVERIFY(host.sent.isEmpty());
    }

    // With isServer 1, the sender is neither listed nor announced.
    void serversAreNeverListed()
    {
        table->update(report("srv", 0, 0, 1), 9, "10.0.0.9", clock.tick(), nullptr);
        QCOMPARE(table->size(), 0);
        QVERIFY(host.inserted.isEmpty());
    }

    // A room is online up to and including 15000 ticks after its report, and offline one tick
    // later. When counting, a and b are 15001 ticks old, so two are offline (b although locked)
    // and c is open.
    void onlineRuleAndCounts()
    {
        add(1, "a");
        add(2, "b", 1);
        clock.advance(15000);
        QVERIFY(table->isOnline(table->records().at(0))); // exactly 15 s: online
        add(3, "c");
        clock.advance(1);
        QVERIFY(!table->isOnline(table->records().at(0)));
        RoomTable::Counts c = table->countPass();
        QCOMPARE(c.offline, 2);
        QCOMPARE(c.open, 1);
        QCOMPARE(c.closed, 0);
        // a report stamped after the tick (wrapped counter) is offline
        RoomRecord future = table->records().at(2);
        // A report time ahead of the clock reads as offline, not as very recent.
        future.time = clock.tick() + 10;
        QVERIFY(!table->isOnline(future));
    }

    void countPassRemovesHiddenOfflineRooms()
    {
        add(1, "a");
        add(2, "b");
        add(3, "c");
        table->onOffLine(false); // nothing offline yet
        QCOMPARE(table->size(), 3);
        clock.advance(10000);
        add(3, "c");
        clock.advance(6000); // a and b silent for 16 s, c for 6 s
        // the walk meets a, removes a and b at once and goes on at index 1
        // of the shortened table, so c is not counted in this pass
        RoomTable::Counts first = table->countPass();
        // Only a was counted before both silent rooms were removed; c, now at index 1 of the
        // shortened table, was skipped.
        QCOMPARE(first.offline, 1);
        QCOMPARE(first.open, 0);
        QCOMPARE(names(), QStringList {"c"});
        // The next pass sees c.
        const RoomTable::Counts second = table->countPass();
        QCOMPARE(second.offline, 0);
        QCOMPARE(second.open, 1);
    }

    // With sync on, the front desk's state wins and the room is told it: 4 locks a room that says
    // open, and 3 opens one that says locked. With sync off, the report is taken and nothing is
    // sent.
    void stateSync_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::addColumn<int>("frontDesk");
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("command");
        QTest::newRow("auto: locked room reports open") << true << 1 << 0 << 1 << 4;
        QTest::newRow("auto: open room reports locked") << true << 0 << 1 << 0 << 3;
        QTest::newRow("auto: agreeing report") << true << 1 << 1 << 1 << 0;
        QTest::newRow("manual: report taken") << false << 1 << 0 << 0 << 0;
    }
    void stateSync()
    {
        QFETCH(bool, sync);
        QFETCH(int, frontDesk);
        QFETCH(int, reported);
        QFETCH(int, kept);
        QFETCH(int, command);
        host.sync = sync;
        add(7, "707", frontDesk, nullptr, "10.0.0.7");
        clock.advance(1200);
        // The report comes from a new address, and any command goes there, not to the address
        // first reported.
        table->update(report("707", reported), 7, "10.0.0.8", clock.tick(), nullptr);
        QCOMPARE(table->records().at(0).isCloseRoom, kept);
        if (command) {
            QCOMPARE(host.sent, (QList<Sent> {{command, QString(), 0, "10.0.0.8"}}));
        } else {
            QVERIFY(host.sent.isEmpty());
        }
    }

    // A reminder is asked for only when cprtPayStatus changes to 2 from another value and the room
    // is open.
    void feeReminder_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("closed");
        QTest::addColumn<bool>("reminded");
        QTest::newRow("1 -> 2 open") << 1 << 2 << 0 << true;
        QTest::newRow("0 -> 2 open") << 0 << 2 << 0 << true;
        QTest::newRow("2 -> 2 open") << 2 << 2 << 0 << false;
        QTest::newRow("1 -> 2 locked") << 1 << 2 << 1 << false;
        QTest::newRow("2 -> 1 open") << 2 << 1 << 0 << false;
    }
    void feeReminder()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, closed);
        QFETCH(bool, reminded);
        table->update(report("808", closed, before), 8, "10.0.0.8", clock.tick(), nullptr);
        QVERIFY(host.feeReminders.isEmpty()); // never on a first report
        table->update(report("808", closed, after), 8, "10.0.0.8", clock.tick(), nullptr);
        QCOMPARE(host.feeReminders, reminded ? QStringList {"808"} : QStringList {});
    }

    // Binding fields are copied into the record; a room without a binding keeps area 0.
    void bindingFieldsAndSearch()
    {
        const RoomEntry a12 = binding(1, "A12", 5, 2, 8, 1, 30);
        const RoomEntry a123 = binding(2, "A123", 5, 2, 9, 3, 10);
        add(1, "A12", 0, &a12);
        add(2, "A123", 0, &a123);
        add(3, "unbound");
        const RoomRecord &r = table->records().at(0);
        QCOMPARE(r.areaName, QStringLiteral("area5"));
        QCOMPARE(r.houseId, 8);
        QCOMPARE(r.orderId, 30);
        QCOMPARE(table->records().at(2).areaId, 0);
        // "a12" shows A12 but not A123: the search ignores case but does not match a longer code.
        table->onSearchArea("a12", 0, 0);
        QCOMPARE(names(), QStringList {"A12"});
        // -1 while a search is on, 0 once it is cleared.
        QCOMPARE(table->searchFlag(), -1);
        // while a search is on, new rooms are not admitted
        add(4, "late");
        // late reports during the search and is not shown.
        QCOMPARE(table->size(), 1);
        table->onSearchArea(QString(), 0, 0);
        QCOMPARE(table->searchFlag(), 0);
        // the search only hid the others: they are back, in account order
        QCOMPARE(names(), (QStringList {"A12", "A123", "unbound", "late"}));
        add(4, "late");
        // Its next report refreshes the same record; no duplicate appears.
        QCOMPARE(table->size(), 4);
    }

    void areaAndHouseFilters()
    {
        const RoomEntry x = binding(1, "X", 5, 0, 8, 0, 0);
        const RoomEntry y = binding(2, "Y", 6, 0, 8, 0, 0);
        add(1, "x", 0, &x);
        add(2, "y", 0, &y);
        table->onSearchArea(QString(), 5, 0);
        QCOMPARE(names(), QStringList {"x"});
        // A report arriving while the area filter is on is kept off the board.
        add(2, "y", 0, &y); // filtered out on admission
        QCOMPARE(names(), QStringList {"x"});
        table->onSearchArea(QString(), 0, 0); // filters cleared
        add(2, "y", 0, &y);
        // The same room shows once the filter is cleared and it reports again.
        QCOMPARE(names(), (QStringList {"x", "y"}));
    }

    void stateFilter_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("afterReports");
        // Each row gives which states stay shown, and which rooms are shown after two new rooms
        // and the two old ones report with the filter still on.
        QTest::newRow("both") << true << true << QStringList {"o", "l"}
                              << QStringList {"o", "l", "o2", "l2"};
        QTest::newRow("open only") << true << false << QStringList {"o"} << QStringList {"o", "o2"};
        QTest::newRow("locked only")
            << false << true << QStringList {"l"} << QStringList {"l", "l2"};
        QTest::newRow("none") << false << false << QStringList {} << QStringList {};
    }
    void stateFilter()
    {
        QFETCH(bool, opened);
        QFETCH(bool, locked);
        QFETCH(QStringList, left);
        QFETCH(QStringList, afterReports);
        add(1, "o", 0);
        add(2, "l", 1);
        table->onRoomState(opened, locked);
        QCOMPARE(names(), left);
        add(3, "o2", 0);
        add(4, "l2", 1);
        // The old rooms report again; the check below ignores the order the names come in.
        add(1, "o", 0);
        add(2, "l", 1);
        QStringList expected = afterReports;
        QCOMPARE(names().size(), expected.size());
        for (const QString &n : expected)
            QVERIFY(names().contains(n));
    }

    // A full table (MaxAccounts rooms, e.g. from a sender making up
    // accounts): what one more report does.
    void fullTable_data()
    {
        // One more report arrives at a table already holding MaxAccounts rooms. A new account is
        // refused unless it has a binding, a known account is updated, and a server is ignored
        // without counting as dropped.
        QTest::addColumn<quint32>("account");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<int>("isServer");
        QTest::addColumn<bool>("listed"); // the account is in the table after the report
        QTest::addColumn<int>("dropped");
        const quint32 next = RoomTable::MaxAccounts + 1;
        QTest::newRow("new unbound account refused") << next << false << 0 << false << 1;
        QTest::newRow("new bound account admitted") << next << true << 0 << true << 0;
        QTest::newRow("known account refreshed") << 1u << false << 0 << true << 0;
        QTest::newRow("server neither listed nor counted") << next << false << 1 << false << 0;
    }
    void fullTable()
    {
        QFETCH(quint32, account);
        QFETCH(bool, bound);
        QFETCH(int, isServer);
        QFETCH(bool, listed);
        QFETCH(int, dropped);
        // Fills the table with accounts 1 to MaxAccounts, all reported at the same tick.
        for (quint32 a = 1; a <= quint32(RoomTable::MaxAccounts); ++a)
            add(a, QString::number(a));
        QCOMPARE(table->size(), RoomTable::MaxAccounts);
        const RoomEntry entry = binding(account, "B", 1, 1, 1, 1, 1);
        WarningCapture warnings;
        WarningCapture::lines().clear();
        // One second is far below the forget time, so no room is let go to make a place.
        clock.advance(1000);
        table->update(report("late", 0, 0, isServer), account, "10.0.0.99", clock.tick(),
                      bound ? &entry : nullptr);
        QCOMPARE(table->find(account) != nullptr, listed);
        if (listed)
            QCOMPARE(table->find(account)->roomName, QStringLiteral("late"));
        QCOMPARE(table->droppedReports(), qint64(dropped));
        // A first refusal is warned about at once, so warnings equal drops here.
        QCOMPARE(WarningCapture::lines().size(), dropped);
        // Only a new bound account grows the table, to one above the cap.
        QCOMPARE(table->size(), RoomTable::MaxAccounts + (listed && account != 1u ? 1 : 0));
    }

    // The first refusal warns with "dropped 1". 499 more arrive 100 ticks apart, the last 49900
    // after it, and one more, added 1 tick short of the interval, still warns nothing. The next,
    // at the interval, warns with 501, the count since the first warning including itself, making
    // 502 drops in all.
    void fullTableWarnsAtMostOnceAMinute()
    {
        for (quint32 a = 1; a <= quint32(RoomTable::MaxAccounts); ++a)
            add(a, QString::number(a));
        WarningCapture warnings;
        WarningCapture::lines().clear();
        quint32 account = 100000;
        for (int i = 0; i < 500; ++i) { // a flood of new accounts within a minute
            clock.advance(100);
            add(account++, "junk");
        }
        QCOMPARE(WarningCapture::lines().size(), 1);
        QVERIFY2(WarningCapture::lines().at(0).contains(QLatin1String("dropped 1 ")),
                 qPrintable(WarningCapture::lines().at(0)));
        clock.advance(RoomTable::dropWarningIntervalMs - 100 * 499 - 1);
        add(account++, "junk"); // still within the minute
        QCOMPARE(WarningCapture::lines().size(), 1);
        clock.advance(1);
        add(account++, "junk"); // a minute after the first: the count since then
        QCOMPARE(WarningCapture::lines().size(), 2);
        QVERIFY2(WarningCapture::lines().at(1).contains(QLatin1String("dropped 501 ")),
                 qPrintable(WarningCapture::lines().at(1)));
        QCOMPARE(table->droppedReports(), qint64(502));
        QCOMPARE(table->size(), RoomTable::MaxAccounts);
        // the board's filters only set rooms aside: they still count
        table->onRoomState(false, false);
        table->onRoomState(true, true);
        add(account, "junk");
        QCOMPARE(table->droppedReports(), qint64(503));
        // rooms that leave the table make room again
        table->clearBoard();
        // clearBoard emptied the table, so the account refused until now is listed.
        add(account, "real");
        QVERIFY(table->find(account));
    }

    // Look-up by account after every way rooms leave or move in the table:
    // each listed account is found at its row, removed ones are not, and a
    // removed room that reports again comes back once.
    void lookupAfterRemovals_data()
    {
        // Twenty bound rooms: even accounts in area 1 and odd ones in area 2, room type 1 + a mod
        // 3, every third room locked, and rooms 1 to 10 offline. So area 1 keeps the 10 even
        // rooms, and type 2 keeps 7 (1, 4, 7, 10, 13, 16, 19). "j7" keeps J7, open only keeps 14,
        // and hiding offline rooms keeps 11 to 20.
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("left");
        QTest::newRow("area filter") << 0 << 10;
        QTest::newRow("room-type filter") << 1 << 7;
        QTest::newRow("search") << 2 << 1;
        QTest::newRow("state filter") << 3 << 14;
        QTest::newRow("offline rooms hidden") << 4 << 10;
        QTest::newRow("count pass with offline rooms hidden") << 5 << 10;
        QTest::newRow("sort") << 6 << 20;
        QTest::newRow("emptied") << 7 << 0;
    }
    void lookupAfterRemovals()
    {
        QFETCH(int, operation);
        QFETCH(int, left);
        QVector<RoomEntry> entries;
        for (quint32 a = 1; a <= 20; ++a)
            entries << binding(a, QStringLiteral("J%1").arg(a), 1 + int(a % 2), int(a),
                               1 + int(a % 3), int(a), int(100 - a));
        for (quint32 a = 1; a <= 20; ++a) {
            if (a == 11)
                clock.advance(16000); // rooms 1 to 10 go offline
            add(a, QString::number(a), a % 3 == 0 ? 1 : 0, &entries[int(a - 1)]);
        }
        switch (operation) {
        case 0: table->onSearchArea(QString(), 1, 0); break;
        case 1: table->onSearchArea(QString(), 0, 2); break;
        case 2: table->onSearchArea("j7", 0, 0); break;
        case 3: table->onRoomState(true, false); break;
        case 4: table->onOffLine(false); break;
        case 5:
            // The count pass runs while offline rooms are hidden and removes them, so they stay
            // gone when offline rooms are shown again.
            table->onOffLine(true);
            table->countPass();
            table->onOffLine(false);
            break;
        case 6: table->onOrder(7); break;
        default: table->onRoomState(false, false); break;
        }
        QCOMPARE(table->size(), left);
        for (int row = 0; row < table->size(); ++row) {
            const quint32 account = table->records().at(row).account;
            // After every removal or sort, indexOf and find must agree with the row each record
            // sits at.
            QCOMPARE(table->indexOf(account), row);
            QCOMPARE(table->find(account), &table->records().at(row));
        }
        QSet<quint32> listed;
        for (const RoomRecord &r : table->records())
            listed << r.account;
        for (quint32 a = 1; a <= 20; ++a) {
            if (!listed.contains(a)) {
                QCOMPARE(table->indexOf(a), -1);
                QVERIFY(!table->find(a));
            }
        }
        // every room reports again (the filters set above still apply)
        table->onSearchArea(QString(), 0, 0);
        table->onRoomState(true, true);
        table->onOffLine(true);
        for (quint32 a = 1; a <= 20; ++a)
            add(a, QStringLiteral("again %1").arg(a), 0, &entries[int(a - 1)]);
        QCOMPARE(table->size(), 20);
        for (quint32 a = 1; a <= 20; ++a)
            QCOMPARE(table->find(a)->roomName, QStringLiteral("again %1").arg(a));
    }

    // Order 8 is no known order: the rows stay in report order and the screen is not redrawn, as
    // the last check shows.
    void sortOrders_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // rooms: a(pay 0, area 2, house 3, id 1) b(pay 2, 1, 1, 3) c(pay 1, 3, 2, 2)
        QTest::newRow("1 pay desc") << 1 << QStringList {"b", "c", "a"};
        QTest::newRow("2 area asc") << 2 << QStringList {"b", "a", "c"};
        QTest::newRow("3 area desc") << 3 << QStringList {"c", "a", "b"};
        QTest::newRow("4 house asc") << 4 << QStringList {"b", "c", "a"};
        QTest::newRow("5 house desc") << 5 << QStringList {"a", "c", "b"};
        QTest::newRow("6 order asc") << 6 << QStringList {"a", "c", "b"};
        QTest::newRow("7 order desc") << 7 << QStringList {"b", "c", "a"};
        QTest::newRow("8 nothing") << 8 << QStringList {"a", "b", "c"};
    }
    void sortOrders()
    {
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        const RoomEntry ea = binding(1, "", 1, 2, 1, 3, 1);
        const RoomEntry eb = binding(2, "", 1, 1, 1, 1, 3);
        const RoomEntry ec = binding(3, "", 1, 3, 1, 2, 2);
        table->update(report("a", 0, 0), 1, "10.0.0.1", clock.tick(), &ea);
        table->update(report("b", 0, 2), 2, "10.0.0.2", clock.tick(), &eb);
        table->update(report("c", 0, 1), 3, "10.0.0.3", clock.tick(), &ec);
        const int screens = host.screenChanges;
        table->onOrder(order);
        QCOMPARE(names(), expected);
        QCOMPARE(host.screenChanges, screens + (order <= 7 ? 1 : 0));
    }

    // Selection is by row: 5 is out of range and ignored, and -1 and 9 never read as checked.
    void selection()
    {
        add(1, "a");
        add(2, "b");
        table->selectStb(1, true);
        table->selectStb(5, true); // ignored
        QCOMPARE(table->selectStbCount(), 1);
        QVERIFY(table->isChecked(1));
        QVERIFY(!table->isChecked(-1));
        QVERIFY(!table->isChecked(9));
        add(2, "b"); // kept across reports
        QVERIFY(table->isChecked(1));
        table->selectAllStb(true);
        QCOMPARE(table->selectStbCount(), 2);
        table->selectAllStb(false);
        QCOMPARE(table->selectStbCount(), 0);
    }

    void statusValue()
    {
        add(1, "a");
        int minutes = -1;
        // Open, with no lock yet.
        QCOMPARE(table->status(table->records().at(0), &minutes), RoomTable::Status::Open);
        // Open for 90 minutes from 20:15, so the lock falls due at 21:45.
        table->setRoomState("1", 0, 90); // at 20:15:00
        QCOMPARE(table->lockTime(1), QStringLiteral("2026-05-01 21:45:00"));
        QCOMPARE(table->status(table->records().at(0), &minutes), RoomTable::Status::MinutesLeft);
        QCOMPARE(minutes, 90);
        clock.setNow(at(21, 44, 30));
        add(1, "a");
        table->status(table->records().at(0), &minutes);
        // 30 seconds left still reads as 1 minute because the remainder is rounded up; likewise 61
        // seconds read as 2.
        QCOMPARE(minutes, 1);
        clock.setNow(at(21, 43, 59));
        table->status(table->records().at(0), &minutes);
        QCOMPARE(minutes, 2);
        clock.setNow(at(21, 45, 1));
        table->status(table->records().at(0), &minutes);
        QCOMPARE(minutes, 0); // passed, not yet acted on
        table->setRoomState("1", 1, 0);
        QCOMPARE(table->status(table->records().at(0), &minutes), RoomTable::Status::Locked);
        // Offline outranks locked once the report is 15001 ticks old.
        clock.advance(15001);
        QCOMPARE(table->status(table->records().at(0), &minutes), RoomTable::Status::Offline);
    }

    // A lock 60 minutes after 23:30 falls on the next day at 00:30 and is stored as "account,date
    // time". The room is opened at once with command 3.
    void timedLockAcrossMidnightFiresAndLeavesTheList()
    {
        clock.setNow(at(23, 30));
        add(1001, "a", 0, nullptr, "10.0.0.50");
        table->setRoomState("1001", 0, 60);
        QCOMPARE(host.savedTexts.last(), QStringLiteral("1001,2026-05-02 00:30:00"));
        QCOMPARE(host.sent.last(), (Sent {3, QString(), 0, "10.0.0.50"}));
        clock.setNow(QDateTime(QDate(2026, 5, 2), QTime(0, 29, 59)));
        // One second early, the lock has not fired.
        table->onAutoCloseRoom();
        QCOMPARE(table->records().at(0).isCloseRoom, 0);
        clock.setNow(QDateTime(QDate(2026, 5, 2), QTime(0, 30, 3)));
        // Firing locks the room with command 4, drops its lock time and saves an empty list.
        table->onAutoCloseRoom();
        const RoomRecord &r = table->records().at(0);
        QCOMPARE(r.isCloseRoom, 1);
        QVERIFY(table->lockTime(1001).isEmpty());
        QCOMPARE(host.sent.last(), (Sent {4, QString(), 0, "10.0.0.50"}));
        QCOMPARE(host.savedTexts.last(), QString());
    }

    // A lock set in the hour that the end of summer time repeats falls due
    // after the minutes asked for, not an hour early, and so does one read
    // back from its stored text after a restart.
    void timedLockInARepeatedHour()
    {
        // The zone is switched for this slot and restored by the guard however the slot ends;
        // tzset makes the C library read the new TZ.
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        const auto restoreTz = qScopeGuard([&] {
            if (oldTz.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", oldTz);
            ::tzset();
        });
        // 2026-10-25: at 03:00 summer time the clocks go back to 02:00.
        const QDateTime firstPass
            = QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toLocalTime();
        // 00:30 UTC is the first 02:30, still in summer time.
        QCOMPARE(firstPass.time(), QTime(2, 30));
        clock.setNow(firstPass);
        add(1001, "a", 0, nullptr, "10.0.0.50");
        table->setRoomState("1001", 0, 60);
        // The text stores local wall time, and the same 02:30 is reached again an hour later,
        // after the clocks go back.
        QCOMPARE(host.savedTexts.last(), QStringLiteral("1001,2026-10-25 02:30:00"));
        int minutes = 0;
        table->status(table->records().at(0), &minutes);
        QCOMPARE(minutes, 60);
        // At 5 and 3599 seconds after the start the lock has not fired; at 3600 it does.
        for (const int seconds : {5, 3599}) {
            clock.setNow(firstPass.addSecs(seconds));
            table->onAutoCloseRoom();
            QCOMPARE(table->records().at(0).isCloseRoom, 0);
        }
        clock.setNow(firstPass.addSecs(3600));
        table->onAutoCloseRoom();
        QCOMPARE(table->records().at(0).isCloseRoom, 1);

        clock.setNow(firstPass);
        // The stored text names the ambiguous 02:30. Read back at the first 02:30, it must stand
        // for the later one, leaving 60 minutes.
        table->loadTimedLocks("1002,2026-10-25 02:30:00");
        add(1002, "b", 0, nullptr, "10.0.0.51");
        QCOMPARE(table->lockTime(1002), QStringLiteral("2026-10-25 02:30:00"));
        const auto room = [&](quint32 account) {
            for (const RoomRecord &r : table->records())
                if (r.account == account)
                    return r;
            return RoomRecord();
        };
        table->status(room(1002), &minutes);
        QCOMPARE(minutes, 60);
        clock.setNow(firstPass.addSecs(3599));
        table->onAutoCloseRoom();
        QCOMPARE(room(1002).isCloseRoom, 0);
    }

    void lockingATimeLockedRoomRemovesIt()
    {
        add(1, "a");
        add(2, "b");
        table->setRoomState("1", 0, 30);
        table->setRoomState("2", 0, 60);
        // Locks are saved as "account,time" pairs joined by "^".
        QCOMPARE(host.savedTexts.last(),
                 QStringLiteral("1,2026-05-01 20:45:00^2,2026-05-01 21:15:00"));
        // Locking room 1 drops its timed lock and saves the rest.
        table->setRoomState("1", 1, 0);
        QCOMPARE(host.savedTexts.last(), QStringLiteral("2,2026-05-01 21:15:00"));
        const int saves = host.savedTexts.size();
        table->setRoomState("1", 1, 0); // no lock to remove: nothing saved
        QCOMPARE(host.savedTexts.size(), saves);
        const int sends = host.sent.size();
        const int screens = host.screenChanges;
        host.updated.clear();
        table->setRoomState("999", 1, 0); // unknown room
        QCOMPARE(host.sent.size(), sends);
        QVERIFY(host.updated.isEmpty());
        // a room's new state changes its own tile, never the whole board
        table->setRoomState("2", 1, 0);
        table->setRoomState("1", 0, 0);
        // Rooms 2 and 1 sit at rows 1 and 0, so each change reports just its own row.
        QCOMPARE(host.updated, (QList<int> {1, 0}));
        QCOMPARE(host.screenChanges, screens);
    }

    void restoreOnFirstReport()
    {
        // "bad" has no comma and is dropped at load, leaving three entries; "7,nonsense" stays
        // until room 7 reports.
        table->loadTimedLocks("5,2026-05-01 21:00:00^6,2026-05-01 20:00:00^bad^7,nonsense");
        QCOMPARE(table->restoreMap().size(), 3);
        // Room 5 reports itself locked, but its restored lock keeps it open until 21:00, so it is
        // opened with command 3.
        add(5, "five", 1, nullptr, "10.0.0.5"); // reports itself locked
        QCOMPARE(table->lockTime(5), QStringLiteral("2026-05-01 21:00:00"));
        QCOMPARE(table->records().at(0).isCloseRoom, 0);
        QCOMPARE(host.sent, (QList<Sent> {{3, QString(), 0, "10.0.0.5"}}));
        add(6, "six", 0);
        QVERIFY(table->lockTime(6).isEmpty()); // past: discarded
        add(7, "seven", 0);
        QVERIFY(table->lockTime(7).isEmpty()); // unparseable: discarded
        // Every entry is used up by its room's first report, whether it applied or not.
        QVERIFY(table->restoreMap().isEmpty());
        int minutes = 0;
        table->status(table->records().at(0), &minutes);
        // From 20:15 to 21:00 leaves 45 minutes.
        QCOMPARE(minutes, 45);
    }

    void savingKeepsFutureLocksOfRoomsNotYetReported()
    {
        table->loadTimedLocks("5,2026-05-01 21:00:00^6,2026-05-01 20:00:00");
        add(1, "one");
        // The save writes the lock just set together with the future restored lock of room 5,
        // which has not reported yet; room 6's past lock is left out.
        table->setRoomState("1", 0, 10); // a save before room 5 has reported
        QCOMPARE(host.savedTexts.last(),
                 QStringLiteral("1,2026-05-01 20:25:00^5,2026-05-01 21:00:00"));
        add(5, "five");
        table->setRoomState("1", 1, 0);
        QCOMPARE(host.savedTexts.last(), QStringLiteral("5,2026-05-01 21:00:00"));
    }

    void timedLockSurvivesAFilterAndFiresWhileHidden_data() { addFilterRows(); }
    // For each filter, room 1, with a lock due at 20:25, is hidden. The lock must still fire and
    // go to the latest address the room reported while hidden; in the offline case it reported
    // none, so the first address is used.
    void timedLockSurvivesAFilterAndFiresWhileHidden()
    {
        QFETCH(QString, filter);
        const RoomEntry a1 = binding(1, "A1", 5, 0, 8, 0, 0);
        const RoomEntry b2 = binding(2, "B2", 6, 0, 9, 0, 0);
        add(1, "a1", 0, &a1, "10.0.0.1");
        add(2, "b2", 1, &b2, "10.0.0.2");
        table->setRoomState("1", 0, 10); // 20:25:00
        if (filter == "offline") {
            // Room 1 falls silent for 16 s while room 2 reports again.
            clock.advance(16000);
            add(2, "b2", 1, &b2, "10.0.0.2");
        }
        hideAndShow(filter, true);
        QVERIFY(table->indexOf(1) < 0);
        QCOMPARE(table->lockTime(1), QStringLiteral("2026-05-01 20:25:00"));
        if (filter != "offline") // a hidden room still tells where it is
            add(1, "a1", 0, &a1, "10.0.0.91");
        QVERIFY(table->indexOf(1) < 0);
        const QString address = filter == "offline" ? "10.0.0.1" : "10.0.0.91";

        host.sent.clear();
        clock.setNow(at(20, 24, 59));
        table->onAutoCloseRoom();
        QVERIFY(host.sent.isEmpty());
        // The lock fires exactly at its due second.
        clock.setNow(at(20, 25, 0));
        table->onAutoCloseRoom();
        QCOMPARE(host.sent, (QList<Sent> {{4, QString(), 0, address}}));
        QCOMPARE(host.savedTexts.last(), QString());
        QVERIFY(table->lockTime(1).isEmpty());

        // back on the board when the filter is cleared, locked
        hideAndShow(filter, false);
        // With the filter cleared, room 1 shows again, locked by the fired lock.
        QVERIFY(table->indexOf(1) >= 0);
        QCOMPARE(table->records().at(table->indexOf(1)).isCloseRoom, 1);
    }

    void roomBackOnTheBoardShowsItsRemainingTime_data() { addFilterRows(); }
    void roomBackOnTheBoardShowsItsRemainingTime()
    {
        QFETCH(QString, filter);
        const RoomEntry a1 = binding(1, "A1", 5, 0, 8, 0, 0);
        add(1, "a1", 0, &a1);
        table->setRoomState("1", 0, 30); // 20:45:00
        const QStringList saved = host.savedTexts;
        if (filter == "offline")
            clock.advance(16000);
        hideAndShow(filter, true);
        QVERIFY(table->indexOf(1) < 0);
        // Ten minutes before the 20:45 lock.
        clock.setNow(at(20, 35));
        if (filter != "offline")
            add(1, "a1", 0, &a1); // reports while hidden
        hideAndShow(filter, false);
        QCOMPARE(table->indexOf(1), 0);
        QCOMPARE(host.savedTexts, saved); // the stored list never moved
        if (filter == "offline") {
            int minutes = -1;
            QCOMPARE(table->status(table->records().at(0), &minutes),
                     RoomTable::Status::Offline); // not forgotten, shown offline
            add(1, "a1", 0, &a1);
        }
        int minutes = -1;
        QCOMPARE(table->status(table->records().at(0), &minutes), RoomTable::Status::MinutesLeft);
        QCOMPARE(minutes, 10);
    }

    // With sync on, a hidden locked room that reports open is told to lock. The front desk's state
    // and the selection of row 0 survive the hiding.
    void hiddenRoomsKeepSelectionAndTheFrontDesksView()
    {
        host.sync = true;
        const RoomEntry a1 = binding(1, "A1", 5, 0, 8, 0, 0);
        add(1, "a1", 1, &a1, "10.0.0.1");
        table->selectStb(0, true);
        table->onSearchArea(QString(), 6, 0);
        add(1, "a1", 0, &a1, "10.0.0.1"); // locked room says open while hidden
        QCOMPARE(host.sent, (QList<Sent> {{4, QString(), 0, "10.0.0.1"}}));
        table->onSearchArea(QString(), 0, 0);
        QCOMPARE(table->records().at(0).isCloseRoom, 1);
        QVERIFY(table->isChecked(0));
    }

    // Whether a room is known and open does not depend on the board's
    // filters: calls and messages reach hidden rooms too.
    void hiddenRoomsAreKnown_data() { addFilterRows(); }
    void hiddenRoomsAreKnown()
    {
        QFETCH(QString, filter);
        const RoomEntry a1 = binding(1, "A1", 5, 0, 8, 0, 0);
        const RoomEntry b2 = binding(2, "B2", 6, 0, 9, 0, 0);
        // c3 shares B2's code, so the search for B2 does not hide it.
        const RoomEntry c3 = binding(3, "B2", 6, 0, 9, 0, 0);
        add(1, "a1", 0, &a1);
        add(2, "b2", 0, &b2);
        add(3, "c3", 1, &c3); // locked
        clock.advance(1000);
        if (filter == "offline") {
            // Goes past the online window for room 1 only, because rooms 2 and 3 report again.
            clock.advance(RoomTable::onlineWindowMs);
            add(2, "b2", 0, &b2);
            add(3, "c3", 1, &c3);
        }
        hideAndShow(filter, true);
        QVERIFY(table->indexOf(1) < 0); // hidden
        QVERIFY(table->isKnownOpen(1));
        QCOMPARE(table->known(1)->roomName, QStringLiteral("a1"));
        QCOMPARE(table->known(1)->stbIp, QStringLiteral("10.0.0.1"));
        QVERIFY(table->isKnownOpen(2));
        QVERIFY(table->known(3));
        QVERIFY(!table->isKnownOpen(3)); // locked, shown or not
        QVERIFY(!table->known(4));
        QVERIFY(!table->isKnownOpen(4));
        // Clearing the board forgets hidden rooms too.
        table->clearBoard();
        QVERIFY(!table->known(1));
    }

    // A full table: the unbound room silent longest gives its place to a
    // new room, if it has been silent for the forget time and has no
    // pending timed lock. Below the cap silent rooms stay.
    void fullTableForgetsTheLongestSilentRoom_data()
    {
        // Room 2 reports first and room 1 a minute later, then silentMinutes pass, so room 2 has
        // been silent one minute longer. The limit is inclusive: a room silent exactly the forget
        // time goes, and one silent a minute less stays. A bound room or one with a pending lock
        // is passed over in favour of room 1; a room hidden by a filter is not.
        QTest::addColumn<int>("forgetMinutes"); // 0: the default
        QTest::addColumn<int>("silentMinutes"); // of rooms 1 and 2 (room 2 one more)
        QTest::addColumn<QString>("room2"); // "bound", "locked", "hidden" or ""
        QTest::addColumn<bool>("full");
        QTest::addColumn<quint32>("forgotten"); // 0: none
        const int forget = RoomTable::defaultForgetMinutes;
        QTest::newRow("silent past the forget time") << 0 << forget << "" << true << 2u;
        QTest::newRow("silent exactly the forget time") << 0 << forget - 1 << "" << true << 2u;
        QTest::newRow("silent less than the forget time") << 0 << forget - 2 << "" << true << 0u;
        QTest::newRow("a bound room stays") << 0 << forget << "bound" << true << 1u;
        QTest::newRow("a room with a timed lock stays") << 0 << forget << "locked" << true << 1u;
        QTest::newRow("a hidden room goes as well") << 0 << forget << "hidden" << true << 2u;
        QTest::newRow("below the cap nothing goes") << 0 << forget << "" << false << 0u;
        QTest::newRow("forget time from the settings") << 60 << 59 << "" << true << 2u;
        QTest::newRow("too short for the setting") << 60 << 58 << "" << true << 0u;
    }
    void fullTableForgetsTheLongestSilentRoom()
    {
        QFETCH(int, forgetMinutes);
        QFETCH(int, silentMinutes);
        QFETCH(QString, room2);
        QFETCH(bool, full);
        QFETCH(quint32, forgotten);
        if (forgetMinutes > 0)
            table->setForgetMinutes(forgetMinutes);
        // One fewer than the cap leaves a free place, so nothing needs to go.
        const int rooms = RoomTable::MaxAccounts - (full ? 0 : 1);
        const RoomEntry b2 = binding(2, "B2", 6, 0, 9, 0, 0);
        add(2, "2", room2 == "hidden" ? 1 : 0, room2 == "bound" ? &b2 : nullptr);
        // A lock due in 24 hours is still pending when the new room arrives.
        if (room2 == "locked")
            table->setRoomState("2", 0, 24 * 60);
        clock.advance(60000);
        add(1, "1");
        clock.advance(qint64(silentMinutes) * 60000);
        // The other rooms report now, so only rooms 1 and 2 can have been silent long enough.
        for (quint32 a = 3; a <= quint32(rooms); ++a)
            add(a, QString::number(a)); // heard just now
        if (room2 == "hidden") {
            table->onRoomState(true, false); // open rooms only: locked room 2 is hidden
            QVERIFY(table->indexOf(2) < 0);
        }
        WarningCapture warnings;
        const int screenChanges = host.screenChanges;
        add(100000, "new");
        // The new room is listed if a place was free or was freed.
        QCOMPARE(table->known(100000) != nullptr, full ? forgotten != 0 : true);
        for (const quint32 a : {1u, 2u})
            QCOMPARE(table->known(a) == nullptr, a == forgotten);
        // A refusal happens only when the table was full and no room could go.
        QCOMPARE(table->droppedReports(), qint64(full && !forgotten ? 1 : 0));
        QCOMPARE(host.refused, full && !forgotten ? QList<quint32> {100000} : QList<quint32> {});
        if (forgotten && room2 != "hidden")
            QVERIFY(host.screenChanges > screenChanges); // the board lost a row
        // the table stays within its cap
        int hidden = 0;
        // Hidden rooms are known but not counted in size(), so they are added before checking the
        // cap.
        for (quint32 a = 1; a <= quint32(rooms); ++a)
            hidden += table->known(a) && table->indexOf(a) < 0 ? 1 : 0;
        QVERIFY(table->size() + hidden <= RoomTable::MaxAccounts);
    }

    // A refusal is shown to the staff once, not at every report.
    void fullTableRefusalShownOnce()
    {
        for (quint32 a = 1; a <= quint32(RoomTable::MaxAccounts); ++a)
            add(a, QString::number(a));
        WarningCapture warnings;
        for (quint32 a = 5000; a < 5100; ++a) {
            clock.advance(1000);
            add(a, "junk");
        }
        // 100 refusals, but only the first refused account reaches the host.
        QCOMPARE(host.refused, QList<quint32> {5000});
        QCOMPARE(table->droppedReports(), qint64(100));
        // a new board: the next refusal is shown again
        table->clearBoard();
        // After clearBoard and a refill, the next refusal is shown again.
        for (quint32 a = 1; a <= quint32(RoomTable::MaxAccounts); ++a)
            add(a, QString::number(a));
        add(9999, "junk");
        QCOMPARE(host.refused, (QList<quint32> {5000, 9999}));
    }

    // The room watch: when full, the room silent longest (and not pinned)
    // gives its place once it has been silent for the forget time.
    void fullWatchForgetsTheLongestSilentRoom_data()
    {
        // The watch holds MaxRooms rooms, with room 1 reported silentMs before all the others;
        // then a new room arrives.
        QTest::addColumn<quint32>("silentMs"); // of room 1
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("forgotten");
        const quint32 forget = RoomWatch::DefaultForgetMs;
        QTest::newRow("silent for the forget time") << forget << false << true;
        QTest::newRow("silent not long enough") << forget - 1 << false << false;
        QTest::newRow("pinned") << forget << true << false;
    }
    void fullWatchForgetsTheLongestSilentRoom()
    {
        QFETCH(quint32, silentMs);
        QFETCH(bool, pinned);
        QFETCH(bool, forgotten);
        WatchLog log;
        // The pin predicate holds only for account 1 and only in the pinned row.
        RoomWatch watch(log, [pinned](quint32 account) { return pinned && account == 1; });
        quint32 now = 5000;
        watch.report(1, "1", 0, false, now);
        now += silentMs;
        for (quint32 a = 2; a <= quint32(RoomWatch::MaxRooms); ++a)
            watch.report(a, QString::number(a), 0, false, now);
        log.told.clear();
        watch.report(5000, "new", 0, false, now);
        // The watch is full either way: the forgotten room made the place, or else the new room
        // was not added.
        QCOMPARE(watch.size(), RoomWatch::MaxRooms);
        // a forgotten room was online by the watch's last look: told offline
        QCOMPARE(log.told, forgotten ? (QStringList {"offline 1", "online 5000"}) : QStringList {});
    }

    void restoredLockOfAHiddenRoomFires()
    {
        const RoomEntry a1 = binding(1, "A1", 5, 0, 8, 0, 0);
        table->loadTimedLocks("1,2026-05-01 20:30:00");
        table->onSearchArea(QString(), 6, 0);
        add(1, "a1", 1, &a1, "10.0.0.1"); // first report, filtered out
        QVERIFY(table->indexOf(1) < 0);
        QCOMPARE(host.sent, (QList<Sent> {{3, QString(), 0, "10.0.0.1"}}));
        QCOMPARE(table->lockTime(1), QStringLiteral("2026-05-01 20:30:00"));
        clock.setNow(at(20, 30, 4));
        table->onAutoCloseRoom();
        QCOMPARE(host.sent.last(), (Sent {4, QString(), 0, "10.0.0.1"}));
    }

    // Each row maps a parameter to the command it sends. Rename sends 18 with the name as content,
    // volume sends 19 with the level as times (0 if not a number), and disco songs send 17 with
    // times 1 or 0; an unknown type sends nothing.
    void modifyStbParam_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("times");
        QTest::newRow("rename") << "roomName"
                                << "VIP 8" << 18 << "VIP 8" << 1;
        QTest::newRow("volume") << "musicVolume"
                                << "75" << 19 << "" << 75;
        QTest::newRow("volume not a number") << "musicVolume"
                                             << "loud" << 19 << "" << 0;
        QTest::newRow("reboot") << "reboot"
                                << "" << 11 << "" << 1;
        QTest::newRow("shutdown") << "shutdown"
                                  << "" << 20 << "" << 1;
        QTest::newRow("disco off") << "disableDiscoSongs"
                                   << "1" << 17 << "" << 1;
        QTest::newRow("disco on") << "disableDiscoSongs"
                                  << "0" << 17 << "" << 0;
        QTest::newRow("open") << "openRoom"
                              << "" << 3 << "" << 1;
        QTest::newRow("unknown") << "explode"
                                 << "" << 0 << "" << 0;
    }
    void modifyStbParam()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(QString, content);
        QFETCH(int, times);
        add(1, "a", 1, nullptr, "10.0.0.1");
        table->modifyStbParam(0, type, name, "10.0.0.1", false);
        // The board changes even for an unknown type.
        QCOMPARE(host.boardChanges, 1);
        if (!code) {
            QVERIFY(host.sent.isEmpty());
            return;
        }
        QCOMPARE(host.sent, (QList<Sent> {{code, content, times, "10.0.0.1"}}));
        const RoomRecord &r = table->records().at(0);
        // The room's record follows the command: volume, name or open state.
        if (type == "musicVolume")
            QCOMPARE(r.musicVolume, times);
        if (type == "roomName")
            QCOMPARE(r.roomName, name);
        if (type == "openRoom")
            QCOMPARE(r.isCloseRoom, 0);
        table->modifyStbParam(1, type, name, "x", false); // out of range
        table->modifyStbParam(-1, type, name, "x", false);
        // Indexes 1 and -1 are out of range for a one-room table, so nothing is sent and the board
        // is unchanged.
        QCOMPARE(host.sent.size(), 1);
        QCOMPARE(host.boardChanges, 1);
    }

    void modifyStbParamApplyToSelection()
    {
        for (quint32 i = 1; i <= 4; ++i)
            add(i, QString::number(i), 0, nullptr, QStringLiteral("10.0.0.%1").arg(i));
        // all but one selected: one command to all rooms
        table->selectStb(1, true);
        table->selectStb(2, true);
        table->selectStb(3, true);
        // Counting the room at index 0, every room is covered, so one command with an empty target
        // goes to all. Only record 0 takes the new volume.
        table->modifyStbParam(0, "musicVolume", "60", "10.0.0.1", true);
        QCOMPARE(host.sent, (QList<Sent> {{19, QString(), 60, QString()}}));
        QCOMPARE(table->records().at(0).musicVolume, 60);
        QCOMPARE(table->records().at(1).musicVolume, 40); // only the room at the index changes
        // all selected: one command per room
        host.sent.clear();
        table->selectAllStb(true);
        // With all rooms selected, four commands go out, one per room address, in row order.
        table->modifyStbParam(0, "reboot", "", "10.0.0.1", true);
        QCOMPARE(host.sent.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(host.sent.at(i).target, QStringLiteral("10.0.0.%1").arg(i + 1));
        // two of four selected plus the room itself, but no address: nothing
        host.sent.clear();
        table->selectAllStb(false);
        table->selectStb(2, true);
        // An empty address sends nothing, not even to the selected room 2.
        table->modifyStbParam(0, "reboot", "", "", true);
        QVERIFY(host.sent.isEmpty());
        table->modifyStbParam(0, "reboot", "", "10.0.0.1", true);
        // With the address given, both the room at index 0 and the selected room 2 get the
        // command.
        QCOMPARE(host.sent.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstRoomTable)
#include "tst_roomtable.moc"
