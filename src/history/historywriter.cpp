/*
 * Collects history events from any thread and writes them to the shift history file from one
 * background thread. Callers add events with record() under a mutex. The writer thread owns the
 * HistoryStore connection, commits the queue in batches, prunes by retention days and, when
 * maxBytes is set, by size, and then wakes any flush() waiting on m_done. Events are dropped
 * silently until start() has brought the state to Running. Events lost to full queues, per-room
 * rate limits or failed writes are counted and also written to the file as note events.
 */
#include "historywriter.h"

#include "clock.h"
#include "historystore.h"

#include <QThread>
#include <QtDebug>

#include <chrono>

HistoryWriter::HistoryWriter(const Clock &clock, Options options)
    : m_clock(clock), m_options(std::move(options))
{
    // Each limit is at least 1, so a zero or negative option cannot stop all events or make the
    // commit wait zero.
    m_options.retentionDays = qMax(1, m_options.retentionDays);
    m_options.commitIntervalMs = qMax(1, m_options.commitIntervalMs);
    m_options.maxQueued = qMax(1, m_options.maxQueued);
    m_options.maxPerAccountPerMinute = qMax(1, m_options.maxPerAccountPerMinute);
}

// The write-ahead log gets an eighth of the file limit, kept between 64 KiB and 4 MiB: 16 MiB
// gives 2 MiB, 100 MiB gives 4 MiB, 256 KiB gives 64 KiB.
qint64 HistoryWriter::walBudget(qint64 maxBytes)
{
    return qBound<qint64>(64 * 1024, maxBytes / 8, 4 * 1024 * 1024);
}

// Example: 16 MiB leaves 16 − 3 × 2 = 10 MiB for data; a very small limit still leaves 64 KiB.
qint64 HistoryWriter::dataBudget(qint64 maxBytes)
{
    // The log may pass its limit by one transaction before a checkpoint,
    // and the data their share by one commit before pruning starts.
    return qMax<qint64>(64 * 1024, maxBytes - 3 * walBudget(maxBytes));
}

// The notes are queued while the state is still Running (both helpers do nothing otherwise), so
// the loop commits them with the rest of the queue before it sees m_stop and ends.
HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queueDropNote();
        queueSuppressedNotes(0, true); // all of them: no clock needed (it may be gone)
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// The observer is called on the writer thread, outside the mutex, with the running total of
// committed events.
void HistoryWriter::setCommitObserver(std::function<void(quint64)> observer)
{
    m_observer = std::move(observer);
}

// A second call returns the result of the first: true while Running, false after a failed open,
// with no new try. A prune for today is queued first, so retention applies as soon as the file
// opens. The call blocks until run() leaves Starting.
bool HistoryWriter::start()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_state != State::Stopped)
        return m_state == State::Running;
    m_state = State::Starting;
    queuePrune(m_clock.now().date());
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("history writer"));
    m_thread->start(QThread::LowPriority);
    m_done.wait(lock, [this] { return m_state != State::Starting; });
    return m_state == State::Running;
}

bool HistoryWriter::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::Running;
}

QString HistoryWriter::errorString() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

// The clock is read and the texts are truncated before the lock is taken, which keeps the work
// done under the mutex small.
void HistoryWriter::record(const QString &kind, std::optional<quint32> account, const QString &room,
                           const QString &detail, HistoryOrigin origin)
{
    const QDateTime now = m_clock.now();
    HistoryEvent e;
    e.ts = now;
    e.kind = kind;
    e.account = account;
    e.room = room.left(MaxRoomLength);
    e.detail = detail.left(MaxDetailLength);
    const qint64 chars = e.kind.size() + e.room.size() + e.detail.size();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::Running)
            return;
        // The first event of a new local day queues that day's prune.
        if (now.date() != m_lastPruneDay)
            queuePrune(now.date());
        const quint32 tick = m_clock.tick();
        // Only room-originated events that carry an account are rate-limited.
        if (account && origin == HistoryOrigin::Room && !admit(*account, e.room, now, tick))
            return;
        // About every 1000 ticks, minute windows that have ended are flushed into notes, so rooms
        // that went quiet still get their note.
        if (tick - m_lastSweep >= 1000) {
            m_lastSweep = tick;
            queueSuppressedNotes(tick, false);
        }
        // A full queue, by count or by characters, drops the event; m_firstDrop keeps the time of
        // the first drop for the note.
        if (m_queue.size() >= m_options.maxQueued
            || m_queuedChars + chars > m_options.maxQueuedChars) {
            if (m_dropsToNote++ == 0)
                m_firstDrop = now;
            ++m_dropped;
            return;
        }
        // Any pending drop note is queued before this event, so in the file it comes ahead of the
        // events that follow the losses.
        queueDropNote();
        wake = m_queue.isEmpty();
        m_queue.append(std::move(e));
        m_queuedChars += chars;
        ++m_queuedTotal;
    }
    // The writer sleeps only while the queue is empty; later events join
    // the batch it is already waiting to commit.
    if (wake)
        m_wake.notify_one();
}

// The note carries the time of the first drop and the number of drops, then the count starts
// again.
void HistoryWriter::queueDropNote()
{
    if (m_dropsToNote == 0 || m_state != State::Running)
        return;
    HistoryEvent note;
    note.ts = m_firstDrop;
    note.kind = QLatin1String(HistoryKind::EventsDropped);
    note.detail = QString::number(m_dropsToNote);
    m_dropsToNote = 0;
    m_queue.append(std::move(note));
    ++m_queuedTotal;
}

// Example: a failed batch of three events and one drop note with detail "5" adds 3 to m_dropped
// and 8 to m_dropsToNote, with m_firstDrop set to the earliest timestamp. A note whose detail does
// not parse as a number adds nothing.
void HistoryWriter::noteFailedBatch(const QVector<HistoryEvent> &batch)
{
    // The file will say how many were lost: a note of the batch's events,
    // and of the losses its own notes carried, with the next event queued.
    for (const HistoryEvent &e : batch) {
        quint64 lost = 1;
        if (e.kind == QLatin1String(HistoryKind::EventsDropped)) {
            lost = e.detail.toULongLong(); // already counted in m_dropped
        } else {
            ++m_dropped;
            ++m_lostInWrites;
        }
        if (lost == 0)
            continue;
        if (m_dropsToNote == 0 || e.ts < m_firstDrop)
            m_firstDrop = e.ts;
        m_dropsToNote += lost;
    }
}

// Each account has a fixed window that starts at its first event. With a limit of 20, events 21 to
// 25 in the window are suppressed. The first event 60000 ticks or more after the start queues a
// note saying 5 and opens a new window. The unsigned subtraction also holds when the tick counter
// wraps around.
bool HistoryWriter::admit(quint32 account, const QString &room, const QDateTime &now, quint32 tick)
{
    constexpr quint32 minute = 60000;
    constexpr int maxAccounts = 65536;
    auto found = m_minutes.find(account);
    if (found == m_minutes.end()) {
        // The map is capped, so a flood of new accounts cannot make it grow without limit.
        if (m_minutes.size() >= maxAccounts) {
            // More rooms in a minute than any venue has: counted as dropped.
            if (m_dropsToNote++ == 0)
                m_firstDrop = now;
            ++m_dropped;
            return false;
        }
        found = m_minutes.insert(account, AccountMinute());
    }
    AccountMinute &m = *found;
    if (m.count == 0 && m.suppressed == 0) {
        m.start = tick;
    } else if (tick - m.start >= minute) {
        if (m.suppressed) {
            queueSuppressedNote(account, m);
        }
        m = AccountMinute();
        m.start = tick;
    }
    if (m.count < m_options.maxPerAccountPerMinute) {
        ++m.count;
        return true;
    }
    if (m.suppressed++ == 0)
        m.firstSuppressed = now;
    m.room = room;
    ++m_suppressed;
    return false;
}

// The note is dated at the first suppressed event and names the room text of the last one.
void HistoryWriter::queueSuppressedNote(quint32 account, const AccountMinute &m)
{
    HistoryEvent note;
    note.ts = m.firstSuppressed;
    note.kind = QLatin1String(HistoryKind::EventsSuppressed);
    note.account = account;
    note.room = m.room;
    note.detail = QString::number(m.suppressed);
    // Past the queue's bound if need be: one small note per room and minute.
    m_queuedChars += note.kind.size() + note.room.size() + note.detail.size();
    m_queue.append(std::move(note));
    ++m_queuedTotal;
}

// Entries whose window has ended, or every entry when all is set, are removed. Only those with
// suppressed events leave a note.
void HistoryWriter::queueSuppressedNotes(quint32 tick, bool all)
{
    if (m_state != State::Running)
        return;
    for (auto it = m_minutes.begin(); it != m_minutes.end();) {
        if (all || tick - it->start >= 60000) {
            if (it->suppressed)
                queueSuppressedNote(it.key(), *it);
            it = m_minutes.erase(it);
        } else {
            ++it;
        }
    }
}

// Example: with 30 retention days and today the 10th, events before the day 29 days earlier go,
// which keeps 30 days including today. With 1, only today is kept.
void HistoryWriter::queuePrune(const QDate &today)
{
    m_lastPruneDay = today;
    m_pruneBefore = today.addDays(1 - m_options.retentionDays);
}

void HistoryWriter::setRetentionDays(int days)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_options.retentionDays = qMax(1, days);
        if (m_state != State::Running)
            return;
        queuePrune(m_clock.now().date());
        // The flush flag makes the writer prune now instead of first waiting out a commit
        // interval.
        m_flushWanted = true;
    }
    m_wake.notify_one();
}

int HistoryWriter::retentionDays() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options.retentionDays;
}

// The wait ends when every event queued so far has been handled and the pending prune is done, or
// when the writer is no longer Running. An event counts as handled whether it was committed or
// lost.
void HistoryWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_state != State::Running)
        return;
    queueDropNote();
    queueSuppressedNotes(m_clock.tick(), false);
    const quint64 target = m_queuedTotal;
    m_flushWanted = true;
    m_wake.notify_one();
    m_done.wait(lock, [&] {
        return (m_handledTotal >= target && !m_pruneBefore) || m_state != State::Running;
    });
}

quint64 HistoryWriter::committedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_committed;
}

quint64 HistoryWriter::droppedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

quint64 HistoryWriter::suppressedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_suppressed;
}

quint64 HistoryWriter::prunedForSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prunedForSize;
}

// The store is opened on this thread because its connection may be used only by the thread that
// opened it.
void HistoryWriter::run()
{
    HistoryStore store;
    const bool bounded = m_options.maxBytes > 0;
    const bool opened = store.open(m_options.path)
        && (!bounded || store.setWalLimit(walBudget(m_options.maxBytes)));
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!opened) {
        m_error = store.errorString();
        m_state = State::Failed;
        qWarning("history: %s: %s", qPrintable(m_options.path), qPrintable(m_error));
        m_done.notify_all();
        return;
    }
    m_state = State::Running;
    m_done.notify_all();
    const auto interval = std::chrono::milliseconds(m_options.commitIntervalMs);
    bool sizeWork = false; // pruning to size under way: no sleeping
    for (;;) {
        // The writer sleeps only when it has nothing to commit, no prune to run, no stop and no
        // pruning to size under way.
        m_wake.wait(lock, [&] {
            return m_stop || m_flushWanted || !m_queue.isEmpty() || m_pruneBefore || sizeWork;
        });
        // Gather a batch: wait out the commit interval from the moment the
        // first event arrived, unless asked to hurry (or pruning).
        if (!m_stop && !m_flushWanted && !sizeWork && !m_queue.isEmpty()) {
            const auto deadline = std::chrono::steady_clock::now() + interval;
            m_wake.wait_until(lock, deadline, [this] { return m_stop || m_flushWanted; });
        }
        QVector<HistoryEvent> batch;
        batch.swap(m_queue);
        m_queuedChars = 0;
        // The prune date is copied here and cleared later only if it is still the same, so a newer
        // date set during the commit is kept.
        const std::optional<QDate> prune = m_pruneBefore;
        m_flushWanted = false;
        const bool stopping = m_stop;
        lock.unlock();

        bool written = true;
        if (!batch.isEmpty()) {
            written = store.append(batch);
            if (!written)
                qWarning("history: %d events not written: %s", batch.size(),
                         qPrintable(store.errorString()));
        }
        if (prune && store.pruneBefore(*prune) < 0)
            qWarning("history: pruning failed: %s", qPrintable(store.errorString()));
        // Over its share: the oldest go, down to three quarters of it (so
        // that this happens now and then rather than at every commit), in
        // steps short enough that the queue is committed between them.
        qint64 prunedNow = 0;
        if (bounded) {
            const qint64 budget = dataBudget(m_options.maxBytes);
            // Pruning to size begins only after something was written or pruned, and then goes on
            // over later rounds without sleeping until pruneStep reports done.
            if (!sizeWork && (written || prune) && store.usedBytes() > budget)
                sizeWork = true;
            if (sizeWork) {
                bool done = false;
                // Each transaction small against the log's share, so the
                // log stays within it.
                const qint64 wal = walBudget(m_options.maxBytes);
                // Example: maxBytes 16 MiB gives a 2 MiB log, so batches of 512 events and 128
                // pages per step, and a target of 7.5 MiB of data.
                prunedNow = store.pruneStep(budget / 4 * 3, &done, 10,
                                            int(qBound<qint64>(100, wal / 4096, 2000)),
                                            int(qBound<qint64>(16, wal / 4096 / 4, 4096)));
                if (prunedNow < 0) {
                    qWarning("history: pruning to size failed: %s",
                             qPrintable(store.errorString()));
                    done = true;
                }
                sizeWork = !done;
            }
        }
        lock.lock();
        if (prunedNow > 0)
            m_prunedForSize += quint64(prunedNow);
        // A prune that failed is still cleared here, so a waiting flush() does not wait on it
        // forever.
        if (prune && m_pruneBefore == prune)
            m_pruneBefore.reset();
        m_handledTotal += quint64(batch.size());
        if (written) {
            m_committed += quint64(batch.size());
            // The lost-events warning is given once, on the first non-empty batch that commits
            // after failures.
            if (m_lostInWrites && !batch.isEmpty()) {
                qWarning("history: writing again; %llu events were lost while writes failed",
                         m_lostInWrites);
                m_lostInWrites = 0;
            }
        } else {
            noteFailedBatch(batch);
        }
        const quint64 committed = m_committed;
        // The observer is called without the lock, so it may call back into this object.
        if (written && !batch.isEmpty() && m_observer) {
            lock.unlock();
            m_observer(committed);
            lock.lock();
        }
        m_done.notify_all();
        // The loop ends only once the queue is empty, so events that arrive during the last commit
        // are written in another round.
        if (stopping && m_queue.isEmpty())
            break;
    }
    m_state = State::Stopped;
    m_done.notify_all();
}
