#pragma once

#include "historyevent.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Clock;
class QThread;

// Who made an event happen. A room's own datagrams (its reports, calls and
// cancels) and its silence are held to the room's share a minute; what the
// front desk or a floor phone did to the room is always recorded. Not
// stored: a room's "room_open" reads the same whoever opened it.
enum class HistoryOrigin { Room, Staff };

// Records events into the history file without making the caller wait for
// the disk: record() stamps the event with the clock and queues it; a writer
// thread of its own commits the queue in one transaction at the latest
// commitIntervalMs after the oldest queued event, so a crash loses at most
// that much. The queue is bounded (count and characters): what arrives while
// it is full is dropped, counted, and written afterwards as one
// "events_dropped" event with the number. So are the events of a commit that
// failed (a full disk): said on stderr, counted, noted in the file once it
// can be written again. Texts longer than the limits below are cut.
//
// Retention: events older than retentionDays days (today included) are
// removed at start and then with the first event of every new day.
//
// Size: the file and its write-ahead log stay under maxBytes. When the data
// outgrow their share, the oldest events are removed in small transactions
// on the writer thread, the freed space given back and the log truncated.
//
// What one room can make us record is bounded as well: at most
// maxPerAccountPerMinute events of HistoryOrigin::Room per account in a
// minute (by the clock's tick); the rest of that minute are counted and
// written as one "events_suppressed" event of that account (detail: how
// many), queued once the minute is over (with the room's next event or any
// event a second later, at flush()) or at the end. The staff's events on the
// room are outside that share and never suppressed.
class HistoryWriter
{
public:
    struct Options
    {
        QString path; // the database file
        int retentionDays = 180;
        int commitIntervalMs = 500;
        int maxQueued = 20000; // events waiting for the writer
        int maxQueuedChars = 2 * 1024 * 1024; // characters of their texts
        qint64 maxBytes = 512LL * 1024 * 1024; // the file and its log; <= 0: no bound
        int maxPerAccountPerMinute = 30;
    };
    // The share of maxBytes the write-ahead log may take, and the data's.
    static qint64 walBudget(qint64 maxBytes);
    static qint64 dataBudget(qint64 maxBytes);
    static constexpr int MaxRoomLength = 64;
    static constexpr int MaxDetailLength = 1024;

    HistoryWriter(const Clock &clock, Options options);
    // Commits what is queued, then stops the writer thread.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter &) = delete;
    HistoryWriter &operator=(const HistoryWriter &) = delete;

    // Starts the writer thread and waits until it has opened the file. False
    // (see errorString) when the file cannot be used; record() then does
    // nothing.
    bool start();
    bool isRunning() const;
    QString errorString() const;

    // Queues one event stamped with the clock's current time.
    void record(const QString &kind, std::optional<quint32> account = std::nullopt,
                const QString &room = QString(), const QString &detail = QString(),
                HistoryOrigin origin = HistoryOrigin::Room);

    // Changes the retention (days >= 1) and prunes at once.
    void setRetentionDays(int days);
    int retentionDays() const;

    // Waits until every event queued so far has been written (or its write
    // has failed).
    void flush();

    // Events written so far, and events lost (queue full, failed writes).
    quint64 committedCount() const;
    quint64 droppedCount() const;
    // Events a room sent beyond its share (counted in events_suppressed).
    quint64 suppressedCount() const;
    // Events removed so far to keep the file under its size.
    quint64 prunedForSize() const;

    // Called on the writer thread after every commit with the number of
    // events written so far. Set before start().
    void setCommitObserver(std::function<void(quint64 committed)> observer);

private:
    void run();
    void queuePrune(const QDate &today); // with the lock held
    void queueDropNote(); // with the lock held
    void noteFailedBatch(const QVector<HistoryEvent> &batch); // with the lock held
    // With the lock held: whether the account may record another event now.
    bool admit(quint32 account, const QString &room, const QDateTime &now, quint32 tick);
    // With the lock held: notes of minutes that are over (all: every one).
    void queueSuppressedNotes(quint32 tick, bool all);
    struct AccountMinute;
    void queueSuppressedNote(quint32 account, const AccountMinute &m);

    const Clock &m_clock;
    Options m_options;
    std::function<void(quint64)> m_observer;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // the writer: work to do
    std::condition_variable m_done; // callers of flush() and start()
    QVector<HistoryEvent> m_queue;
    qint64 m_queuedChars = 0;
    std::optional<QDate> m_pruneBefore; // a prune waiting for the writer
    QDate m_lastPruneDay; // the day of the last prune queued
    quint64 m_queuedTotal = 0; // events accepted into the queue so far
    quint64 m_handledTotal = 0; // of those, written or lost in a write
    quint64 m_committed = 0;
    quint64 m_dropped = 0;
    quint64 m_dropsToNote = 0; // dropped since the last "events_dropped"
    quint64 m_lostInWrites = 0; // lost in failed writes since the last that worked
    QDateTime m_firstDrop;
    struct AccountMinute
    {
        quint32 start = 0; // tick the minute began
        int count = 0; // events recorded in it
        quint64 suppressed = 0; // events left out of it
        QDateTime firstSuppressed;
        QString room;
    };
    QHash<quint32, AccountMinute> m_minutes;
    quint32 m_lastSweep = 0;
    quint64 m_suppressed = 0;
    quint64 m_prunedForSize = 0;
    bool m_stop = false;
    bool m_flushWanted = false;
    enum class State { Stopped, Starting, Running, Failed } m_state = State::Stopped;
    QString m_error;
    QThread *m_thread = nullptr;
};
