#pragma once

#include "historycalls.h"
#include "historyevent.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <optional>

class QSqlQuery;

// Which events of a day a query takes. Empty fields take everything.
struct HistoryFilter
{
    QDate day; // with startHour: from that hour of the day to the same hour the next day
    std::optional<quint32> account; // one room
    QString kind; // one kind
    QString search; // text found in the kind, the room name or the detail (case-insensitive for
                    // Latin letters)
    int startHour = 0; // the hour (local time) the day begins at: 0 midnight, 6 a business day
};

// One row of the calls' summary (see HistoryCallBook).
struct HistorySummaryRow
{
    QDateTime slot; // UTC, the quarter hour's start
    QString kind; // "events", "call", "wait", "take" or "done"
    QString who; // the phone of a take or finish
    int count = 0;
    QString hist; // HistoryHistogram::text() ("" for events and calls)
};

// The shift history file: an SQLite database (Qt SQL, QSQLITE driver) with
// one table of events. One object is one connection and must be used only by
// the thread that opened it; several connections (one writer, readers) may
// share the file, which is kept in WAL mode.
//
// Schema, version 3 (PRAGMA user_version; new files with
// auto_vacuum=INCREMENTAL, so pruning can give space back):
//   events(id INTEGER PRIMARY KEY, ts TEXT NOT NULL, kind TEXT NOT NULL,
//          account INTEGER, room TEXT, detail TEXT)
//   ts in UTC (historyTimestamp()); version 1 held local time and is
//   converted in place when opened (the hour a clock change repeats cannot
//   be told apart there and is read as its first pass)
//   indexes on (ts) and (account, ts): the day's table, a room's events;
//   partial indexes for what the history page reads of a whole day, so that
//   opening a busy day never reads the table itself: the calls (kind, ts,
//   account), the reads of calls (kind, ts, detail) and the events that move
//   the rooms' timeline (kind, ts)
//   the calls and their summary by quarter hour (HistoryCallBook), kept by
//   append() in the same transaction; version 2 had none, and a file
//   without them gets them from its events when opened
//   history_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL): the file's
//   identity (key "identity", 32 random hex digits), made with the file; a
//   file from before it gets one the first time it is opened. It tells this
//   file's events apart from those of a file that replaced it, whose ids
//   start again at 1 (the table is outside the version's schema)
// Every value from outside reaches SQL through bound parameters only.
class HistoryStore
{
public:
    static constexpr int SchemaVersion = 3;

    enum class OpenMode {
        Create, // create the file (mode 0600) and its folder when missing
        Existing // fail when the file is not there
    };

    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Opens the file, switches it to WAL with synchronous=NORMAL and creates
    // or checks the schema. False (see errorString) when the file cannot be
    // opened, is not a history file or was made by a newer schema.
    bool open(const QString &path, OpenMode mode = OpenMode::Create);
    bool isOpen() const { return m_db.isOpen(); }
    void close();
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }
    QSqlDatabase database() const { return m_db; }
    // The file's identity as stored now ("" when it cannot be read).
    QString identity() const;
    // Gives the file a new identity (its events' ids started again), which
    // it returns ("" on an error).
    QString renewIdentity();

    // Writes the events in one transaction (all or none) and sets their ids.
    bool append(QVector<HistoryEvent> &events);
    // Removes every event dated before firstKeptDay, in small transactions
    // (a writer never waits long on one); the number removed, or -1 on an
    // error.
    int pruneBefore(const QDate &firstKeptDay);

    // Bytes of the file that hold data (pages in use), and the file and its
    // write-ahead log as they are on disk.
    qint64 usedBytes() const;
    qint64 diskBytes() const;
    // Sets the write-ahead log's limit: bytes kept after a checkpoint, and
    // checkpoints once half of it is written.
    bool setWalLimit(qint64 bytes);
    // One step of bringing the file down to targetBytes of data: removes
    // up to `batches` batches of the oldest events (a transaction each)
    // while usedBytes() is over it; once it is not, gives up to `pages`
    // free pages back to the file system (where the file allows it) and at
    // the end truncates the write-ahead log and sets *done. The number of
    // events removed, or -1 on an error.
    qint64 pruneStep(qint64 targetBytes, bool *done, int batches = 10, int batch = 2000,
                     int pages = 4096);
    // Truncating checkpoint of the write-ahead log.
    bool checkpoint();

    // The events of filter.day that pass the filter, newest first. With
    // `after` set, only those that come after it in that order (the next
    // page); limit < 0 takes all.
    QVector<HistoryEvent> dayEvents(const HistoryFilter &filter, int limit = -1,
                                    const HistoryEvent *after = nullptr) const;
    int countDayEvents(const HistoryFilter &filter) const;
    // The events from the first day to the last (both included), oldest
    // first, handed to fn one by one until it returns false. A day runs from
    // startHour o'clock (local time) to the same hour the next day. False on
    // a database error.
    bool forEachInRange(const QDate &first, const QDate &last,
                        const std::function<bool(const HistoryEvent &)> &fn,
                        int startHour = 0) const;
    // Number of events in the file.
    qint64 eventCount() const;

    // The calls made in filter.day (from filter.startHour; one room with
    // filter.account; kind and search are not used), newest first (or
    // oldest first), after the row `after` in that order.
    QVector<HistoryCallRow> dayCalls(const HistoryFilter &filter, int limit = -1,
                                     const HistoryCallRow *after = nullptr,
                                     bool oldestFirst = false) const;
    int countDayCalls(const HistoryFilter &filter) const;
    // The ids of those calls in another order (rows without the value last).
    QVector<qint64> dayCallOrder(const HistoryFilter &filter, HistoryCallSort sort,
                                 bool descending) const;
    // The calls of the given ids, in that order (ids not found are left out).
    QVector<HistoryCallRow> callsById(const QVector<qint64> &ids) const;
    // The summary rows of the quarter hours in the span.
    QVector<HistorySummaryRow> callSummary(const HistoryRange &range) const;
    // Makes the calls and their summary again from the events.
    bool rebuildCalls();

    // The conditions of the partial indexes. A query that wants one of them
    // must carry its condition exactly as given here.
    static QString callsCondition(); // kind = 'call'
    static QString readsCondition(); // kind = 'call_read'
    // kind IN (…) of the room states (open, lock, timed lock, online,
    // offline), renames and fire alarms
    static QString timelineCondition();

private:
    bool fail(const QString &what);
    bool exec(const QString &sql);
    // Prepares a read-only query, binds the values in order and runs it;
    // a failure is kept for errorString().
    bool select(QSqlQuery &q, const QString &sql, const QVariantList &values = {}) const;
    int countRows(const QString &sql, const QVariantList &values) const;
    bool setUpSchema();
    bool migrateFromLocalTime();
    bool ensureIdentity();
    bool createCallTables();
    bool callTablesPresent() const;
    void pruneCalls();

    QString m_connection;
    QSqlDatabase m_db;
    QString m_path;
    mutable QString m_error;
};
