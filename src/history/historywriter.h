#pragma once

#include "historyevent.h"

#include <QDate>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Clock;
class QThread;

// Records events into the history file without making the caller wait for
// the disk: record() stamps the event with the clock and queues it; a writer
// thread of its own commits the queue in one transaction at the latest
// commitIntervalMs after the oldest queued event, so a crash loses at most
// that much. The queue is bounded (count and characters): what arrives while
// it is full is dropped, counted, and written afterwards as one
// "events_dropped" event with the number. Texts longer than the limits below
// are cut.
//
// Retention: events older than retentionDays days (today included) are
// removed at start and then with the first event of every new day.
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
    };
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
                const QString &room = QString(), const QString &detail = QString());

    // Changes the retention (days >= 1) and prunes at once.
    void setRetentionDays(int days);
    int retentionDays() const;

    // Waits until every event queued so far has been written (or its write
    // has failed).
    void flush();

    // Events written so far, and events lost (queue full, failed writes).
    quint64 committedCount() const;
    quint64 droppedCount() const;

    // Called on the writer thread after every commit with the number of
    // events written so far. Set before start().
    void setCommitObserver(std::function<void(quint64 committed)> observer);

private:
    void run();
    void queuePrune(const QDate &today); // with the lock held
    void queueDropNote(); // with the lock held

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
    QDateTime m_firstDrop;
    bool m_stop = false;
    bool m_flushWanted = false;
    enum class State { Stopped, Starting, Running, Failed } m_state = State::Stopped;
    QString m_error;
    QThread *m_thread = nullptr;
};
