#include "historywriter.h"

#include "clock.h"
#include "historystore.h"

#include <QThread>
#include <QtDebug>

#include <chrono>

HistoryWriter::HistoryWriter(const Clock &clock, Options options)
    : m_clock(clock), m_options(std::move(options))
{
    m_options.retentionDays = qMax(1, m_options.retentionDays);
    m_options.commitIntervalMs = qMax(1, m_options.commitIntervalMs);
    m_options.maxQueued = qMax(1, m_options.maxQueued);
}

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queueDropNote();
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void HistoryWriter::setCommitObserver(std::function<void(quint64)> observer)
{
    m_observer = std::move(observer);
}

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

void HistoryWriter::record(const QString &kind, std::optional<quint32> account, const QString &room,
                           const QString &detail)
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
        if (now.date() != m_lastPruneDay)
            queuePrune(now.date());
        if (m_queue.size() >= m_options.maxQueued
            || m_queuedChars + chars > m_options.maxQueuedChars) {
            if (m_dropsToNote++ == 0)
                m_firstDrop = now;
            ++m_dropped;
            return;
        }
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
        m_flushWanted = true;
    }
    m_wake.notify_one();
}

int HistoryWriter::retentionDays() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options.retentionDays;
}

void HistoryWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_state != State::Running)
        return;
    queueDropNote();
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

void HistoryWriter::run()
{
    HistoryStore store;
    const bool opened = store.open(m_options.path);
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
    for (;;) {
        m_wake.wait(lock, [this] {
            return m_stop || m_flushWanted || !m_queue.isEmpty() || m_pruneBefore;
        });
        // Gather a batch: wait out the commit interval from the moment the
        // first event arrived, unless asked to hurry.
        if (!m_stop && !m_flushWanted && !m_queue.isEmpty()) {
            const auto deadline = std::chrono::steady_clock::now() + interval;
            m_wake.wait_until(lock, deadline, [this] { return m_stop || m_flushWanted; });
        }
        QVector<HistoryEvent> batch;
        batch.swap(m_queue);
        m_queuedChars = 0;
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

        lock.lock();
        if (prune && m_pruneBefore == prune)
            m_pruneBefore.reset();
        m_handledTotal += quint64(batch.size());
        if (written)
            m_committed += quint64(batch.size());
        else
            m_dropped += quint64(batch.size());
        const quint64 committed = m_committed;
        if (written && !batch.isEmpty() && m_observer) {
            lock.unlock();
            m_observer(committed);
            lock.lock();
        }
        m_done.notify_all();
        if (stopping && m_queue.isEmpty())
            break;
    }
    m_state = State::Stopped;
    m_done.notify_all();
}
