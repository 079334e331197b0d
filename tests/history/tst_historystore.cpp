// The history file: its schema and mode, the day queries with their
// filters, the writer thread with its bounded queue, and the retention.
#include "fixtureday.h"
#include "historystore.h"
#include "historywriter.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first column of each row as text. A statement that fails returns {"error"}, so a comparison
// fails visibly instead of matching an expected empty list.
QStringList column(QSqlDatabase db, const QString &sql)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {QStringLiteral("error")};
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The detail of each event, in the order given.
QStringList details(const QVector<HistoryEvent> &events)
{
    QStringList out;
    for (const HistoryEvent &e : events)
        out << e.detail;
    return out;
}

// The kind of each event, in the order given.
QStringList kinds(const QVector<HistoryEvent> &events)
{
    QStringList out;
    for (const HistoryEvent &e : events)
        out << e.kind;
    return out;
}

// The days that have events, oldest first.
QStringList daysIn(const QString &path)
{
    // Opened with OpenMode::Existing, so a missing file is not created;
    // refusesForeignAndNewerFiles shows that.
    HistoryStore store;
    if (!store.open(path, HistoryStore::OpenMode::Existing))
        return {QStringLiteral("cannot open")};
    // The first ten characters of ts are its date part. The column holds UTC, as
    // writerCommitsStampedEvents shows.
    return column(store.database(),
                  QStringLiteral("SELECT DISTINCT substr(ts, 1, 10) FROM events ORDER BY 1"));
}

// Events written as "MM-dd HH:mm:ss|kind|account|detail" (local time, 2026;
// the room is named R<account>).
QVector<HistoryEvent> eventsOf(const QStringList &lines)
{
    // Parses the "MM-dd HH:mm:ss|kind|account|detail" lines described above into events.
    QVector<HistoryEvent> out;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char('|'));
        HistoryEvent e;
        // The year is prefixed before parsing. The result is local time, and the store turns it
        // into UTC on writing.
        e.ts = QDateTime::fromString(QStringLiteral("2026-") + f.at(0),
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e.kind = f.at(1);
        // An empty account field leaves both account and room unset, as for venue-wide events.
        if (!f.at(2).isEmpty()) {
            e.account = f.at(2).toUInt();
            e.room = QStringLiteral("R") + f.at(2);
        }
        // value(3) gives an empty detail when the line has no fourth field.
        e.detail = f.value(3);
        out.append(e);
    }
    return out;
}

// A call row as "called|room|request|taker|taken|done|read|waited|withdrawn"
// (times local "MM-dd HH:mm:ss", "" when it did not happen; waited -1 unread).
QString rowText(const HistoryCallRow &r)
{
    // A time that did not happen (invalid) prints as an empty field.
    const auto t = [](const QDateTime &ts) {
        return ts.isValid() ? ts.toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss"))
                            : QString();
    };
    // Nine fields in the order the comment above lists. The withdrawn field only says whether a
    // cancel time exists.
    return QStringList {t(r.calledAt),
                        r.room,
                        r.request,
                        r.taker,
                        t(r.takenAt),
                        t(r.doneAt),
                        t(r.readAt),
                        QString::number(r.waited),
                        r.cancelledAt.isValid() ? QStringLiteral("withdrawn") : QString()}
        .join(QLatin1Char('|'));
}

// The calls and the summary tables, row by row, in a fixed order.
QStringList callTables(QSqlDatabase db)
{
    // Every column is wrapped in coalesce, because in SQLite || with a NULL gives NULL and would
    // blank the whole row.
    return column(db,
                  QStringLiteral("SELECT id || '|' || ts || '|' || coalesce(account, '') || '|' "
                                 "|| coalesce(room, '') || '|' || coalesce(request, '') || '|' "
                                 "|| coalesce(taken_ts, '') || '|' || coalesce(taker, '') || '|' "
                                 "|| coalesce(done_ts, '') || '|' || coalesce(read_ts, '') || '|' "
                                 "|| coalesce(waited, '') || '|' || coalesce(cancelled_ts, '') "
                                 "FROM calls ORDER BY id"))
        + column(db,
                 QStringLiteral("SELECT slot || '|' || kind || '|' || who || '|' || count || '|' "
                                "|| hist FROM call_summary ORDER BY slot, kind, who"));
}

// The fixture with floor phones taking and finishing some of its calls.
QVector<HistoryEvent> fixtureWithPhones()
{
    // The shared fixture's events, with five phone events added.
    QVector<HistoryEvent> events = fixture::events();
    events += eventsOf({"03-14 10:06:20|call_taken|1002|小王", "03-14 10:07:30|call_done|1002|小王",
                        "03-14 14:10:40|call_taken|1001|Lily", "03-14 14:14:00|call_done|1001|Lily",
                        "03-14 21:55:30|call_taken|1001|小王"});
    // Sorted by time so the events are written in time order. stable_sort keeps events with equal
    // times in the order given.
    std::stable_sort(events.begin(), events.end(),
                     [](const HistoryEvent &a, const HistoryEvent &b) { return a.ts < b.ts; });
    return events;
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void createsFileWithSchema();
    void callRows_data();
    void callRows();
    void callTablesEqualAReplay_data();
    void callTablesEqualAReplay();
    void refusesForeignAndNewerFiles();
    void migratesLocalTimeFiles();
    void floodStaysUnderTheCap();
    void staffEventsAreOutsideTheRoomsShare();
    void writerOnAFullDisk();
    void smallDiskChildThatHangsFails();
    void dayQueryFilters_data();
    void dayQueryFilters();
    void pagesFollowEachOther();
    void writerCommitsStampedEvents();
    void queueIsBounded();
    void textsAreCut();
    void writerWithoutFileDoesNothing();
    void retention_data();
    void retention();
    void prunesOnceADay();
};

void TestHistoryStore::createsFileWithSchema()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/config/history.db");
    HistoryStore store;
    // The default open mode creates both the file and the missing config folder.
    QVERIFY2(store.open(path), qPrintable(store.errorString()));

    // Zero-initialised so every field of the stat result starts defined.
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for anyone
    // else.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // The folder made for it is the owner's alone too.
    QCOMPARE(::stat(QFile::encodeName(dir.path() + QStringLiteral("/config")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));

    QSqlDatabase db = store.database();
    // The journal is a separate -wal file; floodStaysUnderTheCap counts it towards the size cap.
    QCOMPARE(column(db, QStringLiteral("PRAGMA journal_mode")), QStringList {"wal"});
    QCOMPARE(column(db, QStringLiteral("PRAGMA synchronous")), QStringList {"1"}); // NORMAL
    QCOMPARE(column(db, QStringLiteral("PRAGMA auto_vacuum")), QStringList {"2"}); // INCREMENTAL
    // Schema version 3, the one that refusesForeignAndNewerFiles and migratesLocalTimeFiles
    // compare against.
    QCOMPARE(column(db, QStringLiteral("PRAGMA user_version")), QStringList {"3"});
    // One string per column of events: name, type, not-null flag and primary-key flag.
    QCOMPARE(column(db,
                    QStringLiteral("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' "
                                   "|| pk FROM pragma_table_info('events')")),
             (QStringList {"id INTEGER 0 1", "ts TEXT 1 0", "kind TEXT 1 0", "account INTEGER 0 0",
                           "room TEXT 0 0", "detail TEXT 0 0"}));
    // Every index on events with its columns in order, grouped per index and sorted by index name.
    QCOMPARE(
        column(db,
               QStringLiteral("SELECT i.name || ':' || group_concat(c.name) FROM "
                              "pragma_index_list('events') i, pragma_index_info(i.name) c "
                              "GROUP BY i.name ORDER BY i.name")),
        (QStringList {"events_account_ts:account,ts", "events_calls:kind,ts,account",
                      "events_reads:kind,ts,detail", "events_timeline:kind,ts", "events_ts:ts"}));
    // The page's indexes hold only their kinds.
    QCOMPARE(
        column(db,
               QStringLiteral("SELECT substr(sql, instr(sql, 'WHERE')) FROM sqlite_master "
                              "WHERE name LIKE 'events\\_%' ESCAPE '\\' AND sql LIKE '%WHERE%' "
                              "ORDER BY name")),
        (QStringList {"WHERE kind = 'call'", "WHERE kind = 'call_read'",
                      "WHERE kind IN ('room_open', 'room_lock', 'room_timed_lock_fired', "
                      "'room_online', 'room_offline', 'room_rename', 'fire_alarm_start', "
                      "'fire_alarm_stop')"}));

    // Kept across a reopen, schema untouched.
    QVERIFY(fixture::write(store));
    // The local database handle is let go before close, so the store's connection is not still in
    // use when it closes.
    db = QSqlDatabase();
    store.close();
    HistoryStore again;
    // OpenMode::Existing succeeds only because the file is there.
    QVERIFY(again.open(path, HistoryStore::OpenMode::Existing));
    // Every fixture row was kept.
    QCOMPARE(again.eventCount(), qint64(std::size(fixture::kRows)));
    // Reopening a current file leaves its version alone.
    QCOMPARE(column(again.database(), QStringLiteral("PRAGMA user_version")), QStringList {"3"});
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The permissions are unchanged after writing and reopening.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // An event reads back as it was written.
    const QVector<HistoryEvent> evening = again.dayEvents({fixture::kDay, 1001u, "call", "结账"});
    QCOMPARE(evening.size(), 2);
    // Results come newest first, and the time reads back in the same local time it was written in.
    QCOMPARE(evening.at(0).ts, QDateTime(fixture::kDay, QTime(21, 55)));
    QCOMPARE(evening.at(0).account, std::optional<quint32>(1001));
    QCOMPARE(evening.at(0).room, QStringLiteral("A101"));
    // The newer event also has the higher id, being written later.
    QVERIFY(evening.at(0).id > evening.at(1).id);
}

// A missing file, a file that is not a database and a file with a newer schema are all refused.
void TestHistoryStore::refusesForeignAndNewerFiles()
{
    QTemporaryDir dir;
    HistoryStore store;
    // Existing mode on a missing file fails.
    QVERIFY(
        !store.open(dir.path() + QStringLiteral("/missing.db"), HistoryStore::OpenMode::Existing));
    // It also leaves no file behind.
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/missing.db")));

    const QString foreign = dir.path() + QStringLiteral("/foreign.db");
    QFile file(foreign);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    // A junk file is refused even in the default mode, which would otherwise create the file.
    QVERIFY(!store.open(foreign));
    // The failed open leaves the store closed.
    QVERIFY(!store.isOpen());

    const QString newer = dir.path() + QStringLiteral("/newer.db");
    QVERIFY(store.open(newer));
    // Marks the file as one version past what the store knows.
    QSqlQuery(store.database()).exec(QStringLiteral("PRAGMA user_version=4"));
    store.close();
    QVERIFY(!store.open(newer));
    // The error names the reason, and is printed if it does not.
    QVERIFY2(store.errorString().contains(QLatin1String("newer")), qPrintable(store.errorString()));
}

// A file of the first schema held local time; opened, it is converted to
// UTC in place and reads back the same moments.
void TestHistoryStore::migratesLocalTimeFiles()
{
    // The previous TZ is saved, so the scope guard can put it back or unset it if it was unset.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // tzset is called after each change so the C library uses the new zone.
    const auto restoreTz = qScopeGuard([&] {
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        ::tzset();
    });
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/old.db");
    {
        HistoryStore store;
        QVERIFY(store.open(path));
        QSqlQuery q(store.database());
        // Version 1 marks the file as the first schema, which stored local times.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=1")));
        // One time in winter (one hour ahead of UTC) and one in summer (two hours ahead), given in
        // the local-time form the first schema stored.
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO events(ts, kind, account, room, detail) VALUES "
                                  "('2026-03-14T21:05:09.120', 'call', 1001, 'A101', 'x'), "
                                  "('2026-07-01T00:30:00.000', 'room_lock', 1001, 'A101', '')")));
    }
    HistoryStore store;
    QVERIFY2(store.open(path, HistoryStore::OpenMode::Existing), qPrintable(store.errorString()));
    // The migration brings the file straight to the current version 3.
    QCOMPARE(column(store.database(), QStringLiteral("PRAGMA user_version")), QStringList {"3"});
    // 21:05:09.120 becomes 20:05:09.120. The summer event at 00:30 becomes 22:30 on the previous
    // day.
    QCOMPARE(column(store.database(), QStringLiteral("SELECT ts FROM events ORDER BY id")),
             (QStringList {"2026-03-14T20:05:09.120", "2026-06-30T22:30:00.000"}));
    // The day query still finds the summer event on its local day, although its UTC date is the
    // day before, so days are taken in local time.
    const QVector<HistoryEvent> july = store.dayEvents({QDate(2026, 7, 1), {}, {}, {}});
    QCOMPARE(july.size(), 1);
    // QDateTime compares instants, so the UTC value equals the local 00:30 it was written as.
    QCOMPARE(july.at(0).ts, QDateTime(QDate(2026, 7, 1), QTime(0, 30)));
    // Events are returned as UTC times.
    QCOMPARE(july.at(0).ts.timeSpec(), Qt::UTC);
}

void TestHistoryStore::dayQueryFilters_data()
{
    // A negative account means no account filter.
    QTest::addColumn<qint64>("account"); // -1: any room
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected"); // the kinds found, newest first

    // All kinds for one room on the fixture day, newest first.
    QTest::newRow("room") << qint64(1005) << ""
                          << "" << QStringList {"stb_crash", "room_lock",   "fee_paid",
                                                "fee_due",   "room_online", "room_offline",
                                                "call_read", "call",        "room_online"};
    QTest::newRow("room and kind") << qint64(1002) << "call_read"
                                   << "" << QStringList {"call_read", "call_read"};
    QTest::newRow("kind: venue-wide") << qint64(-1) << "fire_alarm_stop"
                                      << "" << QStringList {"fire_alarm_stop"};
    // The search matches text inside the detail.
    QTest::newRow("search in detail") << qint64(-1) << ""
                                      << "纸巾" << QStringList {"call", "call"};
    // The search matches the room name regardless of letter case.
    QTest::newRow("search in room, any case")
        << qint64(-1) << "call"
        << "vip" << QStringList {"call", "call", "call", "call"};
    // The search also matches inside the kind.
    QTest::newRow("search in kind")
        << qint64(-1) << ""
        << "fire_alarm" << QStringList {"fire_alarm_stop", "fire_alarm_start"};
    // LIKE's own characters and SQL in the search are plain text.
    QTest::newRow("percent is literal") << qint64(-1) << ""
                                        << "%" << QStringList {};
    // The underscore is matched as a plain character, not as LIKE's single-character wildcard, so
    // nothing is found.
    QTest::newRow("underscore is literal") << qint64(-1) << ""
                                           << "o_l" << QStringList {};
    // SQL in the search is only text: nothing is found, and the count checked at the end shows no
    // row was lost.
    QTest::newRow("quote and SQL") << qint64(-1) << ""
                                   << "'; DROP TABLE events; --" << QStringList {};
    // Double quotes in the search are matched literally.
    QTest::newRow("quote in text") << qint64(-1) << ""
                                   << "\"抽奖\"" << QStringList {"message_sent"};
    // The kind filter is an exact match, so a % in it finds nothing.
    QTest::newRow("kind is not a pattern") << qint64(-1) << "call%"
                                           << "" << QStringList {};
    QTest::newRow("no such room") << qint64(4242) << ""
                                  << "" << QStringList {};
}

// The same filter is used for the list and for the count, which must agree, and the whole file
// must keep every row.
void TestHistoryStore::dayQueryFilters()
{
    QFETCH(qint64, account);
    QFETCH(QString, kind);
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    HistoryStore store;
    QVERIFY(store.open(dir.path() + QStringLiteral("/history.db")));
    QVERIFY(fixture::write(store));
    // The account starts unset and is set only for non-negative data.
    HistoryFilter filter {fixture::kDay, std::nullopt, kind, search};
    if (account >= 0)
        filter.account = quint32(account);
    const QVector<HistoryEvent> found = store.dayEvents(filter);
    QCOMPARE(kinds(found), expected);
    QCOMPARE(store.countDayEvents(filter), expected.size());
    // No result spills over from a neighbouring day.
    for (const HistoryEvent &e : found)
        QCOMPARE(e.ts.date(), fixture::kDay);
    QCOMPARE(store.eventCount(), qint64(std::size(fixture::kRows)));
}

// Walking the day page by page, each page starting after the last event of the one before, gives
// the same list as one query, for any page size.
void TestHistoryStore::pagesFollowEachOther()
{
    QTemporaryDir dir;
    HistoryStore store;
    QVERIFY(store.open(dir.path() + QStringLiteral("/history.db")));
    // Events that share a timestamp are told apart by their order of writing.
    QVERIFY(fixture::write(store));
    QVector<HistoryEvent> same;
    for (int i = 0; i < 5; ++i)
        same.append({0, QDateTime(fixture::kDay, QTime(12, 0)), "login", std::nullopt, "",
                     QString::number(i)});
    QVERIFY(store.append(same));

    const HistoryFilter all {fixture::kDay, std::nullopt, {}, {}};
    const QVector<HistoryEvent> whole = store.dayEvents(all);
    QCOMPARE(whole.size(), store.countDayEvents(all));
    // The order is strictly newest first by time, with the id deciding between equal times, so no
    // two events rank the same.
    for (int i = 1; i < whole.size(); ++i)
        QVERIFY(std::make_pair(whole.at(i - 1).ts, whole.at(i - 1).id)
                > std::make_pair(whole.at(i).ts, whole.at(i).id));
    QVector<HistoryEvent> paged;
    // Three page sizes, so pages both split and fall between the same-timestamp events.
    for (int size : {1, 3, 7}) {
        paged.clear();
        while (true) {
            // The first page has no cursor; each later one starts after the last event collected
            // so far.
            const QVector<HistoryEvent> page
                = store.dayEvents(all, size, paged.isEmpty() ? nullptr : &paged.last());
            paged += page;
            // A short page ends the walk. When the last page is exactly full, one more query
            // returns nothing.
            if (page.size() < size)
                break;
        }
        QCOMPARE(paged, whole);
    }
}

// Events are stamped with the clock's time when they are recorded, committed by flush and by the
// destructor, and stored in UTC.
void TestHistoryStore::writerCommitsStampedEvents()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/config/history.db");
    // The clock starts at zero at 21:05:09.120 local time.
    ManualClock clock(0, QDateTime(fixture::kDay, QTime(21, 5, 9, 120)));
    quint64 observed = 0;
    {
        HistoryWriter writer(clock, {path});
        // The observer is told the running committed count after each commit.
        writer.setCommitObserver([&](quint64 n) { observed = n; });
        QVERIFY(writer.start());
        writer.record(QLatin1String(HistoryKind::Call), 1001u, QStringLiteral("A101"),
                      QStringLiteral("加冰块"));
        clock.advance(1500);
        writer.record(QLatin1String(HistoryKind::FireAlarmStart), std::nullopt, QString(),
                      QStringLiteral("serial"));
        // flush returns only after the queued events are committed, as the two counts just after
        // it show.
        writer.flush();
        QCOMPARE(writer.committedCount(), quint64(2));
        QCOMPARE(observed, quint64(2));
        clock.advance(1000);
        // Left queued on purpose; the file is read only after the writer is gone.
        writer.record(QLatin1String(HistoryKind::Login));
        // The destructor commits what is still queued.
    }
    HistoryStore store;
    QVERIFY(store.open(path, HistoryStore::OpenMode::Existing));
    const QVector<HistoryEvent> day = store.dayEvents({fixture::kDay, std::nullopt, {}, {}});
    // Newest first: the login queued last heads the list.
    QCOMPARE(kinds(day), (QStringList {"login", "fire_alarm_start", "call"}));
    QCOMPARE(day.at(2).ts, QDateTime(fixture::kDay, QTime(21, 5, 9, 120)));
    // Stamped when recorded: 1500 ms after the first event gives 21:05:10.620.
    QCOMPARE(day.at(1).ts, QDateTime(fixture::kDay, QTime(21, 5, 10, 620)));
    QCOMPARE(day.at(1).account, std::nullopt);
    QCOMPARE(day.at(1).detail, QStringLiteral("serial"));
    QCOMPARE(day.at(2).room, QStringLiteral("A101"));
    // Kept in UTC.
    QCOMPARE(column(store.database(), QStringLiteral("SELECT ts FROM events WHERE kind = 'call'")),
             QStringList {QDateTime(fixture::kDay, QTime(21, 5, 9, 120))
                              .toUTC()
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))});
}

void TestHistoryStore::queueIsBounded()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.db");
    ManualClock clock(0, QDateTime(fixture::kDay, QTime(22, 0)));
    HistoryWriter::Options options {path};
    // Set long so the queue can only fill up.
    options.commitIntervalMs = 600000; // nothing is committed until flush()
    // At most four events wait in the queue.
    options.maxQueued = 4;
    HistoryWriter writer(clock, options);
    QVERIFY(writer.start());
    // Ten events 10 ms apart: the first four are queued and the next six dropped.
    for (int i = 0; i < 10; ++i) {
        writer.record(QLatin1String(HistoryKind::Call), 1001u, QStringLiteral("A101"),
                      QString::number(i));
        clock.advance(10);
    }
    QCOMPARE(writer.droppedCount(), quint64(6));
    // Commits the four queued events and the drop note.
    writer.flush();
    // The first four, then a note of the six that did not fit, stamped when
    // the first of them was lost.
    HistoryStore store;
    QVERIFY(store.open(path, HistoryStore::OpenMode::Existing));
    const QVector<HistoryEvent> day = store.dayEvents({fixture::kDay, std::nullopt, {}, {}});
    // Newest first: the note's detail, the number lost, then the four kept events in reverse
    // order.
    QCOMPARE(details(day), (QStringList {"6", "3", "2", "1", "0"}));
    QCOMPARE(day.first().kind, QStringLiteral("events_dropped"));
    // Stamped at 40 ms, the time of the fifth record, the first one that did not fit.
    QCOMPARE(day.first().ts, QDateTime(fixture::kDay, QTime(22, 0, 0, 40)));
    // Room again: later events are taken.
    writer.record(QLatin1String(HistoryKind::Login));
    // The queue had room again, so the login is committed.
    writer.flush();
    // Four events, one note and the login make six rows.
    QCOMPARE(store.eventCount(), qint64(6));
    // Only real losses count as dropped; the note and the login add nothing.
    QCOMPARE(writer.droppedCount(), quint64(6));

    // The characters queued are bounded as well.
    HistoryWriter::Options small {dir.path() + QStringLiteral("/chars.db")};
    small.commitIntervalMs = 600000;
    // A limit on the characters queued instead of the number of events.
    small.maxQueuedChars = 3000;
    HistoryWriter bounded(clock, small);
    QVERIFY(bounded.start());
    // Five details of 1000 characters each: two are kept and three dropped.
    for (int i = 0; i < 5; ++i)
        bounded.record(QLatin1String(HistoryKind::MessageSent), std::nullopt, QString(),
                       QString(1000, QLatin1Char('x')));
    QCOMPARE(bounded.droppedCount(), quint64(3));
}

void TestHistoryStore::textsAreCut()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.db");
    ManualClock clock(0, QDateTime(fixture::kDay, QTime(22, 0)));
    {
        HistoryWriter writer(clock, {path});
        QVERIFY(writer.start());
        // A 500-character room and a 100000-character detail are both cut down on writing; the
        // destructor commits the event.
        writer.record(QLatin1String(HistoryKind::Call), 7u, QString(500, QLatin1Char('r')),
                      QString(100000, QLatin1Char('d')));
    }
    HistoryStore store;
    QVERIFY(store.open(path, HistoryStore::OpenMode::Existing));
    const QVector<HistoryEvent> day = store.dayEvents({fixture::kDay, std::nullopt, {}, {}});
    QCOMPARE(day.size(), 1);
    // The room is stored at exactly the writer's maximum room length.
    QCOMPARE(day.at(0).room.size(), HistoryWriter::MaxRoomLength);
    // The detail is stored at exactly the writer's maximum detail length.
    QCOMPARE(day.at(0).detail.size(), HistoryWriter::MaxDetailLength);
}

void TestHistoryStore::writerWithoutFileDoesNothing()
{
    QTemporaryDir dir;
    ManualClock clock;
    // A folder where the file should be.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("history.db")));
    HistoryWriter writer(clock, {dir.path() + QStringLiteral("/history.db")});
    // start reports the failure, sets an error text and leaves no thread running.
    QVERIFY(!writer.start());
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(!writer.isRunning());
    // record and flush on a writer that never started are harmless and commit nothing.
    writer.record(QLatin1String(HistoryKind::Login));
    writer.flush();
    QCOMPARE(writer.committedCount(), quint64(0));
}

void TestHistoryStore::retention_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("firstKept");
    // Today is 2026-03-14; "days" days are kept, today included.
    QTest::newRow("default 180") << 180 << "2025-09-16";
    // 7 days: the first kept is 6 days back.
    QTest::newRow("7") << 7 << "2026-03-08";
    QTest::newRow("1: today only") << 1 << "2026-03-14";
    // 0 keeps today as 1 does, so retention never empties the file.
    QTest::newRow("0 counts as 1") << 0 << "2026-03-14";
    // More days than the file holds keeps everything, back to the first day written, 200 days
    // back.
    QTest::newRow("longer than the file") << 400 << "2025-08-26";
}

// Starting a writer prunes by retention; the days left and their event counts show that whole
// local days are cut, on day boundaries.
void TestHistoryStore::retention()
{
    QFETCH(int, days);
    QFETCH(QString, firstKept);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.db");
    // One event at 00:00:00.000 and one at 23:59:59.999 of every day from
    // 2025-08-26 (200 days back) to today.
    {
        HistoryStore store;
        QVERIFY(store.open(path));
        QVector<HistoryEvent> all;
        // Two events on every one of 201 days. The 00:00:00.000 and 23:59:59.999 events test both
        // edges of the cut.
        for (QDate d = fixture::kDay.addDays(-200); d <= fixture::kDay; d = d.addDays(1)) {
            all.append({0, QDateTime(d, QTime(0, 0)), "login", std::nullopt, "", ""});
            all.append({0, QDateTime(d, QTime(23, 59, 59, 999)), "login", std::nullopt, "", ""});
        }
        QVERIFY(store.append(all));
    }
    // Half a second into today, so the cut is decided by today's date alone.
    ManualClock clock(0, QDateTime(fixture::kDay, QTime(0, 0, 0, 500)));
    HistoryWriter::Options options {path};
    options.retentionDays = days;
    HistoryWriter writer(clock, options);
    QVERIFY(writer.start());
    // Waits for the pruning done at start to finish.
    writer.flush();
    const QStringList kept = daysIn(path);
    QCOMPARE(kept.first(), firstKept);
    QCOMPARE(kept.last(), QStringLiteral("2026-03-14"));
    // Every day from the first kept day to today is kept, with no gaps.
    QCOMPARE(kept.size(), int(QDate::fromString(firstKept, Qt::ISODate).daysTo(fixture::kDay)) + 1);
    HistoryStore store;
    QVERIFY(store.open(path, HistoryStore::OpenMode::Existing));
    // Two events per kept day, so no day is kept only in part.
    QCOMPARE(store.eventCount(), qint64(2 * kept.size()));
}

// Pruning happens when the day changes, not on every event, and a shorter retention takes effect
// at the next flush.
void TestHistoryStore::prunesOnceADay()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.db");
    ManualClock clock(0, QDateTime(QDate(2026, 3, 10), QTime(23, 0)));
    HistoryWriter::Options options {path};
    // Keep today and the day before.
    options.retentionDays = 2;
    HistoryWriter writer(clock, options);
    QVERIFY(writer.start());
    // Five logins 12 hours apart, from the 10th at 23:00 to the 12th at 23:00.
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            clock.advance(qint64(12) * 3600 * 1000); // the 10th 23:00, 11th 11:00, 11th 23:00, …
        writer.record(QLatin1String(HistoryKind::Login));
    }
    // By the last event the 10th has been pruned.
    writer.flush();
    // At the last event (the 12th 23:00) the days kept are the 11th and 12th.
    QCOMPARE(daysIn(path), (QStringList {"2026-03-11", "2026-03-12"}));
    // The same day again prunes nothing more; a shorter retention at once.
    writer.setRetentionDays(1);
    writer.flush();
    QCOMPARE(daysIn(path), (QStringList {"2026-03-12"}));
}

// Ten minutes of a flood (driven by the clock): 400 senders changing state
// ten times a second, each time with another text (some 2.4 million
// reports, 400 MB of text). Each sender is held to
// its share a minute, the rest counted; the file and its log stay under the
// cap with the oldest events pruned; a real room's events are recorded.
void TestHistoryStore::floodStaysUnderTheCap()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/config/history.db");
    ManualClock clock(0, QDateTime(QDate(2026, 5, 1), QTime(20, 0)));
    HistoryWriter::Options options {path};
    // The cap covers the file and its -wal log together, as the loop measures it.
    options.maxBytes = 16 * 1024 * 1024;
    HistoryWriter writer(clock, options);
    QVERIFY(writer.start());
    // The details are padded so the file grows fast enough to reach the cap.
    const QString filler(200, QLatin1Char('x'));
    qint64 largest = 0;
    // QFileInfo caches sizes, so both are refreshed before every reading.
    QFileInfo db(path), wal(path + QStringLiteral("-wal"));
    // 6000 steps of 100 ms make ten minutes of clock time.
    for (int step = 0; step < 6000; ++step) { // 100 ms each
        // Each sender alternates lock and open and gives a new detail each step, so no report is a
        // repeat.
        for (quint32 sender = 0; sender < 400; ++sender)
            writer.record(QLatin1String(step % 2 ? HistoryKind::RoomOpen : HistoryKind::RoomLock),
                          50000 + sender, QStringLiteral("F%1").arg(sender),
                          QString::number(step) + filler);
        // At steps 300, 900 … 5700, once a minute, the real room sends a lock and a call, two
        // events within its share.
        if (step % 600 == 300) {
            writer.record(QLatin1String(HistoryKind::RoomLock), 1001u, QStringLiteral("A101"));
            writer.record(QLatin1String(HistoryKind::Call), 1001u, QStringLiteral("A101"),
                          QStringLiteral("加冰块 %1").arg(step));
        }
        clock.advance(100);
        // A flush and a size reading every ten steps, one second of clock time, keeping the
        // largest total seen.
        if (step % 10 == 9) {
            writer.flush();
            db.refresh();
            wal.refresh();
            largest = qMax(largest, db.size() + wal.size());
        }
    }
    writer.flush();
    // The queue kept up the whole time; everything left out was left out by the share.
    QCOMPARE(writer.droppedCount(), quint64(0));
    // 600 a minute from each sender, 30 of them recorded.
    QCOMPARE(writer.suppressedCount(), quint64(400 * 10 * 570));
    // The cap was reached and the oldest events were pruned to stay under it.
    QVERIFY(writer.prunedForSize() > 0);
    QVERIFY2(largest <= options.maxBytes, qPrintable(QString::number(largest)));

    HistoryStore store;
    QVERIFY2(store.open(path, HistoryStore::OpenMode::Existing), qPrintable(store.errorString()));
    // The size on disk after reopening is also within the cap.
    QVERIFY(store.diskBytes() <= options.maxBytes);
    const qint64 events = store.eventCount();
    // Only printed for reference; nothing is checked on these numbers.
    qInfo("flood: %lld events kept, largest %lld bytes (file and log), %.0f bytes per event",
          events, largest, double(store.usedBytes()) / double(qMax<qint64>(1, events)));
    // The real room's last minute is there, its calls too.
    const QStringList real
        = column(store.database(),
                 QStringLiteral("SELECT detail FROM events WHERE account = 1001 AND kind = 'call' "
                                "ORDER BY id DESC LIMIT 1"));
    // The last real call, from step 5700, is kept although the flood's older events were pruned.
    QCOMPARE(real, QStringList {QStringLiteral("加冰块 5700")});
    // A sender's minute: one note with the number left out.
    QCOMPARE(column(store.database(),
                    QStringLiteral("SELECT detail FROM events WHERE account = 50000 AND "
                                   "kind = 'events_suppressed' ORDER BY id DESC LIMIT 1")),
             QStringList {"570"});
}

// One row per call of the business day (06:00 to 06:00, by the time of the
// call), newest first, with what became of it.
void TestHistoryStore::callRows_data()
{
    // Events in the eventsOf form, and the expected rows in the rowText form, newest call first.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("rows");

    // Never read: no read time, and -1 as the wait.
    QTest::newRow("unread") << QStringList {"03-14 21:00:00|call|1|加冰块"}
                            << QStringList {"03-14 21:00:00|R1|加冰块|||||-1|"};
    // The wait is the read event's own detail, 90, not recomputed from the times.
    QTest::newRow("read") << QStringList {"03-14 21:00:00|call|1|加冰块",
                                          "03-14 21:01:30|call_read|1|90"}
                          << QStringList {"03-14 21:00:00|R1|加冰块||||03-14 21:01:30|90|"};
    // a room calling again before the first is read: each read belongs to
    // the call its wait began with
    QTest::newRow("repeated calls")
        << QStringList {"03-14 21:00:00|call|1|加冰块", "03-14 21:00:40|call|1|加冰块",
                        "03-14 21:02:00|call_read|1|80", "03-14 21:03:00|call_read|1|180"}
        << QStringList {"03-14 21:00:40|R1|加冰块||||03-14 21:02:00|80|",
                        "03-14 21:00:00|R1|加冰块||||03-14 21:03:00|180|"};
    // the call before 06:00 belongs to the day before, the one after to
    // this day, even when read after midnight
    QTest::newRow("across the day's start")
        << QStringList {"03-14 05:58:00|call|1|结账", "03-14 06:03:00|call_read|1|300",
                        "03-14 23:59:00|call|2|送果盘", "03-15 00:01:00|call_read|2|120",
                        "03-15 06:00:00|call|3|结账"}
        << QStringList {"03-14 23:59:00|R2|送果盘||||03-15 00:01:00|120|"};
    // The cancel matches the call with the same text, not the latest one, and the later read goes
    // to the call still open. The withdrawn call keeps -1.
    QTest::newRow("withdrawn, then called again")
        << QStringList {"03-14 22:00:00|call|1|换麦克风", "03-14 22:00:30|call|1|结账",
                        "03-14 22:01:00|call_cancelled|1|换麦克风", "03-14 22:02:00|call_read|1|90"}
        << QStringList {"03-14 22:00:30|R1|结账||||03-14 22:02:00|90|",
                        "03-14 22:00:00|R1|换麦克风|||||-1|withdrawn"};
    // taken on a phone: the oldest open call of the room; done by the
    // phone that took it; then read at the desk
    QTest::newRow("taken and done on a phone")
        << QStringList {"03-14 22:00:00|call|1|加冰块",     "03-14 22:00:05|call|1|送果盘",
                        "03-14 22:00:20|call_taken|1|小王", "03-14 22:00:25|call_done|1|阿杰",
                        "03-14 22:03:00|call_done|1|小王",  "03-14 22:03:00|call_read|1|180"}
        << QStringList {"03-14 22:00:05|R1|送果盘|||||-1|",
                        "03-14 22:00:00|R1|加冰块|小王|03-14 22:00:20|03-14 22:03:00|"
                        "03-14 22:03:00|180|"};
    // a read whose call is older than the file: a row of its own
    QTest::newRow("read without its call")
        << QStringList {"03-14 21:10:00|call_read|4|600"}
        << QStringList {"03-14 21:00:00|R4|||||03-14 21:10:00|600|"};
}

// The calls of one business day, their count, paging backwards one row at a time, and the order by
// wait.
void TestHistoryStore::callRows()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    HistoryStore store;
    QVERIFY(store.open(dir.path() + QStringLiteral("/history.db")));
    QVector<HistoryEvent> written = eventsOf(events);
    QVERIFY(store.append(written));
    // The fifth field, 6, is the hour the business day begins, so a call at 05:58 belongs to the
    // day before.
    const HistoryFilter day {fixture::kDay, std::nullopt, {}, {}, 6};
    QStringList got;
    for (const HistoryCallRow &r : store.dayCalls(day))
        got << rowText(r);
    QCOMPARE(got, rows);
    // The count agrees with the rows returned.
    QCOMPARE(store.countDayCalls(day), rows.size());
    // the pages follow each other, in either direction of time
    QStringList paged;
    const HistoryCallRow *after = nullptr;
    QVector<HistoryCallRow> page;
    for (;;) {
        // One row per page, each after the previous; with true the walk goes the other way in
        // time, so the rows are prepended.
        page = store.dayCalls(day, 1, after, true);
        if (page.isEmpty())
            break;
        paged.prepend(rowText(page.first()));
        after = &page.first();
        // Stops an endless walk if the pages never run out.
        if (paged.size() > rows.size())
            break;
    }
    QCOMPARE(paged, rows);
    // ordered by another column, rows without the value last
    QStringList byWait;
    // Ordered by wait with the flag true. callsById turns the ordered ids back into rows.
    for (const HistoryCallRow &r :
         store.callsById(store.dayCallOrder(day, HistoryCallSort::Waited, true)))
        byWait << rowText(r);
    QStringList expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        const double wa = a.section(QLatin1Char('|'), 7, 7).toDouble();
        const double wb = b.section(QLatin1Char('|'), 7, 7).toDouble();
        // An unread row (wait < 0) goes after a read one; otherwise the longer wait goes first. In
        // "repeated calls", 180 comes before 80.
        return (wa < 0) != (wb < 0) ? wb < 0 : wa > wb;
    });
    QCOMPARE(byWait, expected);
}

// The calls and their summary kept as events come in small commits are the
// same as made again from all the events at once, and a file of the
// previous schema gets them when opened.
void TestHistoryStore::callTablesEqualAReplay_data()
{
    // Commit sizes from single events to everything in one commit.
    QTest::addColumn<int>("batch");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("by seven") << 7;
    QTest::newRow("all at once") << 1000;
}

void TestHistoryStore::callTablesEqualAReplay()
{
    QFETCH(int, batch);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.db");
    const QVector<HistoryEvent> events = fixtureWithPhones();
    QStringList kept;
    {
        HistoryStore store;
        QVERIFY(store.open(path));
        // The same events appended in commits of batch events each.
        for (int at = 0; at < events.size(); at += batch) {
            QVector<HistoryEvent> part = events.mid(at, batch);
            QVERIFY(store.append(part));
        }
        kept = callTables(store.database());
        QVERIFY(kept.size() > 20);
        // The taker who took two of the added calls appears in two take rows of the summary.
        QCOMPARE(kept.filter(QStringLiteral("|take|小王|")).size(), 2);
        // Rebuilding from the events alone gives the tables that the commits built step by step.
        QVERIFY(store.rebuildCalls());
        QCOMPARE(callTables(store.database()), kept);
        // a file of the previous schema: events only
        QSqlQuery q(store.database());
        // Drops the call tables and sets version 2, making the file look like the previous schema.
        QVERIFY(q.exec(QStringLiteral("DROP TABLE calls")));
        QVERIFY(q.exec(QStringLiteral("DROP TABLE call_summary")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=2")));
    }
    {
        HistoryStore store;
        // Opening it rebuilds both tables and raises the version to 3.
        QVERIFY2(store.open(path, HistoryStore::OpenMode::Existing),
                 qPrintable(store.errorString()));
        QCOMPARE(column(store.database(), QStringLiteral("PRAGMA user_version")),
                 QStringList {"3"});
        QCOMPARE(callTables(store.database()), kept);
        // and one that lost a table is made whole again
        QVERIFY(QSqlQuery(store.database()).exec(QStringLiteral("DROP TABLE call_summary")));
    }
    // Even with version 3 already set, a missing call_summary table is rebuilt on open.
    HistoryStore store;
    QVERIFY(store.open(path, HistoryStore::OpenMode::Existing));
    QCOMPARE(callTables(store.database()), kept);
}

// A room over its share in a minute: its own reports, calls and cancels
// beyond the share are left out and counted; what the staff did to the
// room in the same minute is all written.
void TestHistoryStore::staffEventsAreOutsideTheRoomsShare()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.db");
    ManualClock clock(0, QDateTime(fixture::kDay, QTime(22, 0)));
    HistoryWriter::Options options {path};
    // A small share so that eight rounds go past it.
    options.maxPerAccountPerMinute = 5;
    HistoryWriter writer(clock, options);
    QVERIFY(writer.start());
    const QString room = QStringLiteral("A101");
    // Eight rounds one second apart, all within one minute: the room makes 16 events and the staff
    // 16.
    for (int i = 0; i < 8; ++i) {
        // Without an origin argument the event counts against the room's share, as call_taken and
        // room_lock, passed HistoryOrigin::Staff, do not.
        writer.record(QLatin1String(HistoryKind::Call), 1001u, room, QString::number(i));
        writer.record(QLatin1String(HistoryKind::CallTaken), 1001u, room, QStringLiteral("阿明"),
                      HistoryOrigin::Staff);
        writer.record(QLatin1String(HistoryKind::RoomOpen), 1001u, room,
                      QStringLiteral("reported"));
        writer.record(QLatin1String(HistoryKind::RoomLock), 1001u, room, QString(),
                      HistoryOrigin::Staff);
        clock.advance(1000);
    }
    // Ends the minute so the note is written.
    clock.advance(60000);
    writer.flush();
    // 16 room events minus a share of 5 leaves 11 left out.
    QCOMPARE(writer.suppressedCount(), quint64(16 - 5));
    HistoryStore store;
    QVERIFY(store.open(path, HistoryStore::OpenMode::Existing));
    const auto count = [&](const QString &where) {
        return column(store.database(),
                      QStringLiteral("SELECT count(*) FROM events WHERE account = 1001 AND ")
                          + where);
    };
    QCOMPARE(count(QStringLiteral("kind = 'call_taken'")), QStringList {"8"});
    QCOMPARE(count(QStringLiteral("kind = 'room_lock'")), QStringList {"8"});
    // The share holds across both of the room's kinds together: 5 in all.
    QCOMPARE(count(QStringLiteral("kind IN ('call', 'room_open')")), QStringList {"5"});
    QCOMPARE(column(store.database(),
                    QStringLiteral("SELECT detail FROM events WHERE kind = 'events_suppressed'")),
             QStringList {"11"});
}

namespace {
// What the program says on stderr, kept for the test to read.
std::mutex g_messagesMutex;
// Guarded by g_messagesMutex, because the handler may be called from threads other than the
// test's.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;
// The text is kept under the lock, then passed on to the handler it replaced, so the output still
// reaches stderr.
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(g_messagesMutex);
        g_messages << text;
    }
    g_previousHandler(type, context, text);
}
// Hands out a copy taken under the lock.
QStringList messages()
{
    std::lock_guard<std::mutex> lock(g_messagesMutex);
    return g_messages;
}
} // namespace

// The disk fills up under the writer: a commit that fails is not counted
// as written, is said on stderr, and leaves the file sound; once there is
// room again, later events are written with a note of how many were lost.
void TestHistoryStore::writerOnAFullDisk()
{
    // Everything after this runs on the small disk, as the temporary folder below does.
    KORVELLA_ON_SMALL_DISK(QStringLiteral("2m"));
    g_previousHandler = qInstallMessageHandler(keepMessage);
    // Puts the earlier handler back however the test ends.
    auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
    QTemporaryDir dir; // on the small disk
    const QString path = dir.path() + QStringLiteral("/history.db");
    ManualClock clock(0, QDateTime(fixture::kDay, QTime(22, 0)));
    HistoryWriter::Options options {path};
    // A full queue is committed in one go, so each some() is a single commit.
    options.commitIntervalMs = 600000; // one commit at each flush()
    HistoryWriter writer(clock, options);
    quint64 observed = 0;
    writer.setCommitObserver([&](quint64 committed) { observed = committed; });
    QVERIFY(writer.start());
    // count events from separate accounts 10 ms apart, then a flush; the separate accounts keep
    // every event within its share.
    const auto some = [&](int count, const QString &text) {
        for (int i = 0; i < count; ++i) {
            writer.record(QLatin1String(HistoryKind::Call), 1001u + quint32(i),
                          QStringLiteral("R%1").arg(i), text + QString::number(i));
            clock.advance(10);
        }
        writer.flush();
    };
    some(20, QStringLiteral("before "));
    QCOMPARE(writer.committedCount(), quint64(20));

    // Fills the small disk, so the next commit cannot be written.
    QVERIFY(testsupport::fillDisk(dir.path(), QStringLiteral("filler")));
    const QString big(900, QLatin1Char('x'));
    // 600 events with 900-character texts all fail in one commit.
    some(600, big); // 600 rooms, each within its share
    // A failed commit is not counted as committed; all 600 are counted as dropped instead.
    QCOMPARE(writer.committedCount(), quint64(20));
    QCOMPARE(writer.droppedCount(), quint64(600));
    // The observer is not told about the failed commit.
    QCOMPARE(observed, quint64(20));
    QVERIFY2(messages().join(QLatin1Char('\n')).contains(QLatin1String("600 events not written")),
             qPrintable(messages().join(QLatin1Char('\n'))));
    {
        // Sound, with what was said to be written (read only: nothing can
        // be written now).
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                        QStringLiteral("full disk reader"));
        // The handle is let go before removeDatabase, so the connection is not still in use when
        // it is removed.
        auto remove = qScopeGuard([&] {
            reader = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("full disk reader"));
        });
        reader.setDatabaseName(path);
        // Opened read-only, so checking the file writes nothing to a full disk.
        reader.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY2(reader.open(), qPrintable(reader.lastError().text()));
        // The file is intact, and it holds exactly the 20 events that were reported as committed.
        QCOMPARE(column(reader, QStringLiteral("PRAGMA integrity_check")), QStringList {"ok"});
        QCOMPARE(column(reader, QStringLiteral("SELECT count(*) FROM events")), QStringList {"20"});
        reader.close();
    }

    // Frees the space again.
    QVERIFY(QFile::remove(dir.path() + QStringLiteral("/filler")));
    // Five more events now commit, behind a note of the 600 lost.
    some(5, QStringLiteral("after "));
    QCOMPARE(writer.droppedCount(), quint64(600));
    QCOMPARE(writer.committedCount(), quint64(20 + 1 + 5)); // with the note
    // The observer again matches the committed count.
    QCOMPARE(observed, writer.committedCount());
    QVERIFY2(messages()
                 .join(QLatin1Char('\n'))
                 .contains(QLatin1String("writing again; 600 events were lost")),
             qPrintable(messages().join(QLatin1Char('\n'))));
    HistoryStore reader;
    QVERIFY(reader.open(path, HistoryStore::OpenMode::Existing));
    QCOMPARE(column(reader.database(), QStringLiteral("PRAGMA integrity_check")),
             QStringList {"ok"});
    QCOMPARE(reader.eventCount(), qint64(writer.committedCount()));
    // The note's detail is the number lost.
    QCOMPARE(column(reader.database(),
                    QStringLiteral("SELECT detail FROM events WHERE kind = 'events_dropped'")),
             QStringList {"600"});
    QCOMPARE(column(reader.database(),
                    QStringLiteral("SELECT count(*) FROM events WHERE detail LIKE 'after %'")),
             QStringList {"5"});
}

// A test run on a small disk whose child hangs has failed, and the child
// is gone.
void TestHistoryStore::smallDiskChildThatHangsFails()
{
    // The variable that tells the child to hang and where to write its pid.
    const char hang[] = "KORVELLA_TEST_HANG";
    // In the child run on the small disk: the pid is written and the test hangs until it is
    // killed.
    if (testsupport::onSmallDisk()) {
        // On a small disk without the variable set there is nothing to do, and the test passes.
        if (!qEnvironmentVariableIsSet(hang))
            return;
        QFile pid(QString::fromLocal8Bit(qgetenv(hang)) + QStringLiteral("/pid"));
        QVERIFY(pid.open(QIODevice::WriteOnly));
        QVERIFY(pid.write(QByteArray::number(qint64(::getpid()))) > 0);
        pid.close();
        // pause waits for a signal, so the loop only ends when the process is killed.
        for (;;)
            ::pause();
    }
    // A private mount namespace for the small disk needs root.
    if (::geteuid() != 0)
        QSKIP("needs root for a private mount namespace (unshare -m)");
    QTemporaryDir mark;
    // Set here so the child run sees it, and unset again when the test ends.
    qputenv(hang, QFile::encodeName(mark.path()));
    auto unset = qScopeGuard([&] { qunsetenv(hang); });
    QString output;
    // Runs this same test function in a child on a 64k disk, with a time limit of 3000, collecting
    // the child's output.
    const auto run = testsupport::runOnSmallDisk(QStringLiteral("smallDiskChildThatHangsFails"),
                                                 QStringLiteral("64k"), &output, 3000);
    // A child that never finishes counts as a failed run.
    QCOMPARE(run, testsupport::SmallDiskRun::Failed);
    QVERIFY2(output.contains(QLatin1String("killed")), qPrintable(output));
    QFile pid(mark.path() + QStringLiteral("/pid"));
    QVERIFY(pid.open(QIODevice::ReadOnly));
    // The pid the child wrote before hanging.
    const pid_t child = pid_t(pid.readAll().toLongLong());
    QVERIFY(child > 0);
    // kill with signal 0 only checks that a process exists; ESRCH shows the child is gone.
    QVERIFY(::kill(child, 0) != 0 && errno == ESRCH);
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
