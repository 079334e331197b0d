#pragma once

#include "historyevent.h"
#include "historystats.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

#include <utility>
#include <vector>

// One guest's call as the history keeps it beside the events: when it came,
// who took it on a phone and finished it, when it was read at the desk (and
// how long the guest waited) or withdrawn. Times in UTC; invalid when it
// has not happened.
struct HistoryCallRow
{
    qint64 id = 0; // the call event's id (a read whose call is not on file: the read's)
    QDateTime calledAt;
    quint32 account = 0;
    QString room; // the name at the time of the call
    QString request;
    QDateTime takenAt;
    QString taker; // the phone's name
    QDateTime doneAt;
    QDateTime readAt;
    double waited = -1; // seconds, as the read gave it; -1 unread
    QDateTime cancelledAt;

    bool operator==(const HistoryCallRow &o) const
    {
        return id == o.id && calledAt == o.calledAt && account == o.account && room == o.room
            && request == o.request && takenAt == o.takenAt && taker == o.taker
            && doneAt == o.doneAt && readAt == o.readAt && waited == o.waited
            && cancelledAt == o.cancelledAt;
    }
};

// The orders the call table can be shown in.
enum class HistoryCallSort { CalledAt, Room, Request, Taker, ReadAt, Waited };

// Counts of values (seconds), kept as "value:count,value:count" (values
// ascending) in the summary table.
class HistoryHistogram
{
public:
    void add(double value, int count = 1)
    {
        m_sorted = m_sorted && (m_pairs.empty() || m_pairs.back().first < value);
        m_pairs.emplace_back(value, count);
    }
    // Adds the counts of a text; malformed pairs are skipped.
    void add(const QString &text);
    void add(const HistoryHistogram &other);
    bool isEmpty() const { return m_pairs.empty(); }
    int total() const;
    // Sorted by value, each value once.
    void normalize();
    QString text();
    // The pairs of value and count, sorted by value, each value once.
    const std::vector<std::pair<double, int>> &pairs()
    {
        normalize();
        return m_pairs;
    }
    // Median and 90th percentile of the values counted (as
    // historyWaitingStats() of the values themselves).
    WaitingStats stats();
    // The k-th largest value counted (k from 1); 0 when fewer were counted.
    double nthLargest(int k);

private:
    std::vector<std::pair<double, int>> m_pairs;
    bool m_sorted = true;
};

// Calls taken on the phones, per member of staff (the phone's name) or for
// everybody (who ""): how many, and the seconds from the call to its take
// and to its finish.
struct HistoryStaffFigures
{
    QString who;
    int taken = 0;
    WaitingStats toTake;
    WaitingStats toFinish;
    bool operator==(const HistoryStaffFigures &o) const
    {
        return who == o.who && taken == o.taken && toTake == o.toTake && toFinish == o.toFinish;
    }
};

// Keeps the tables "calls" and "call_summary" of a history file in step
// with the events appended, inside the caller's transaction:
//   calls(id, ts, account, room, request, taken_ts, taker, done_ts, read_ts,
//         waited, cancelled_ts): one row per call; a read belongs to the
//         room's latest unread call made when the read says it waited
//         from; a take to the room's oldest call still open, a finish to
//         the oldest call that phone took and has not finished, a
//         withdrawal to the room's latest open call (one with the same
//         text first)
//   call_summary(slot, kind, who, count, hist): per quarter hour (UTC,
//         the slot's first timestamp; any zone's hours begin on one) the
//         events written ("events"), the calls made ("call"), the waits
//         read ("wait"), and per phone the seconds from call to take
//         ("take") and to finish ("done"), counted and as a histogram, so
//         a day's figures are read from a few hundred rows
// Each event counts in the quarter hour it happened in.
class HistoryCallBook
{
public:
    explicit HistoryCallBook(const QSqlDatabase &db);
    // Takes one event written (with its id); false on a database error.
    bool apply(const HistoryEvent &e);
    // Writes the summary counted since the last flush; false on an error.
    bool flush();
    QString errorString() const { return m_error; }

    static bool isCallKind(const QString &kind);
    // The quarter hour (UTC) a moment counts in, as its first timestamp.
    static QString slotOf(const QDateTime &ts);

private:
    bool run(QSqlQuery &q);
    void count(const QDateTime &ts, const QString &kind, const QString &who, double value);

    QSqlDatabase m_db;
    QSqlQuery m_insert, m_findRead, m_setRead, m_findCancel, m_setCancel, m_findTake, m_setTake,
        m_findDone, m_setDone, m_readSummary, m_writeSummary;
    struct Counted
    {
        int count = 0;
        HistoryHistogram hist;
    };
    QHash<QString, Counted> m_pending; // slot \x1f kind \x1f who
    QString m_error;
};
