/*
 * Keeps a day of history for the manager's history page: a HistoryWriter records the events of
 * staff and rooms, and a HistoryReader on a low-priority thread of its own answers every read. The
 * event and call tables page themselves in through pageWanted, which CHistory turns into queued
 * calls on the reader; each answer comes back queued to this object's thread and is kept only
 * while its generation still matches the table's. openDay loads the day's figures the same way,
 * tagged with a day sequence so an answer for a day no longer asked for is dropped. start must
 * succeed before any reading; until then every request is answered at once with empty pages and an
 * empty day.
 */
#include "chistory.h"

#include "clock.h"
#include "historycsv.h"
#include "historywriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>

// The reading connection, on the reader thread: it is opened there at the
// first request and used only there.
class HistoryReader : public QObject
{
public:
    // Only the path is kept here; the connection is opened by store() on the reader thread.
    explicit HistoryReader(const QString &path) : m_path(path) { }

    HistoryStore *store()
    {
        // A failed open returns null and leaves the store closed, so the next request tries to
        // open it again; callers treat null as "cannot read".
        if (!m_store.isOpen() && !m_store.open(m_path, HistoryStore::OpenMode::Existing))
            return nullptr;
        return &m_store;
    }
    // Called by CHistory's destructor through a blocking call, so the connection is closed on the
    // thread that opened it.
    void close() { m_store.close(); }

    // The ids of the calls in an order other than by time, made once per
    // generation of the call table (a click on a column head).
    QVector<qint64> order(const HistoryFilter &filter, HistoryCallSort sort, bool descending,
                          quint64 generation)
    {
        // The list is rebuilt only for a new generation; later pages of the same generation slice
        // the same list, so offsets stay in one fixed order even if calls are written meanwhile.
        if (generation != m_orderGeneration) {
            m_order = m_store.dayCallOrder(filter, sort, descending);
            m_orderGeneration = generation;
        }
        return m_order;
    }

private:
    QString m_path;
    HistoryStore m_store;
    QVector<qint64> m_order;
    quint64 m_orderGeneration = 0;
};

// ---- the call table

namespace {

// Index i is HistoryCallSort(i), which sort() relies on; a column named here must sit at its enum
// value's position.
const char *const kSortColumns[]
    = {"calledAt", "room", "request", "taker", "readAt", "waited"}; // HistoryCallSort's order

QString clockOf(const QDateTime &ts)
{
    // An invalid time (a call not yet read, taken or done) shows as an empty string, not a clock.
    return ts.isValid() ? ts.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")) : QString();
}

} // namespace

int CHistoryCallModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no item has children.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant CHistoryCallModel::data(const QModelIndex &index, int role) const
{
    // Rows out of range or from another model get no data.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    const HistoryCallRow &r = m_rows.at(index.row());
    switch (role) {
    // Roles UserRole to UserRole + 9 follow the names in roleNames; the times are local clock
    // text.
    case Qt::UserRole: return clockOf(r.calledAt);
    case Qt::UserRole + 1: return clockOf(r.readAt);
    case Qt::UserRole + 2: return r.waited;
    case Qt::UserRole + 3: return qint64(r.account);
    // A room without a name shows its account, e.g. account 42 shows "42".
    case Qt::UserRole + 4: return r.room.isEmpty() ? QString::number(r.account) : r.room;
    case Qt::UserRole + 5: return r.request;
    case Qt::UserRole + 6: return r.taker;
    case Qt::UserRole + 7: return clockOf(r.takenAt);
    case Qt::UserRole + 8: return clockOf(r.doneAt);
    // Only whether the call was cancelled, not when.
    case Qt::UserRole + 9: return r.cancelledAt.isValid();
    default: return QVariant();
    }
}

QHash<int, QByteArray> CHistoryCallModel::roleNames() const
{
    return {{Qt::UserRole, "calledAt"},   {Qt::UserRole + 1, "readAt"},
            {Qt::UserRole + 2, "waited"}, {Qt::UserRole + 3, "account"},
            {Qt::UserRole + 4, "room"},   {Qt::UserRole + 5, "request"},
            {Qt::UserRole + 6, "taker"},  {Qt::UserRole + 7, "takenAt"},
            {Qt::UserRole + 8, "doneAt"}, {Qt::UserRole + 9, "cancelled"}};
}

bool CHistoryCallModel::canFetchMore(const QModelIndex &parent) const
{
    // m_waiting blocks a second request while a page is on its way; m_complete is set once a page
    // comes back short.
    return !parent.isValid() && !m_complete && !m_waiting;
}

void CHistoryCallModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    m_waiting = true;
    // Both paging styles are served: the row count is the offset into a sorted id list, and the
    // last row is the cursor along the calls' index; the generation lets addPage drop a stale
    // answer.
    emit pageWanted(m_filter, sort(), m_descending, m_rows.size(),
                    m_rows.isEmpty() ? std::nullopt : std::optional(m_rows.last()), m_generation);
}

HistoryCallSort CHistoryCallModel::sort() const
{
    for (size_t i = 0; i < std::size(kSortColumns); ++i)
        if (m_sortColumn == QLatin1String(kSortColumns[i]))
            return HistoryCallSort(i);
    // An unknown column name falls back to the order by time of call.
    return HistoryCallSort::CalledAt;
}

void CHistoryCallModel::setSort(const QString &column, bool descending)
{
    m_sortColumn = column;
    m_descending = descending;
    // Only the order is stored; the caller resets the model and asks for its first page.
    emit sortChanged();
}

void CHistoryCallModel::reset(const HistoryFilter &filter, quint64 generation)
{
    beginResetModel();
    m_rows.clear();
    m_filter = filter;
    m_generation = generation;
    // Waiting from the start because the caller asks for the first page itself; fetchMore stays
    // blocked until it arrives. The old total is kept until a new one differs.
    m_waiting = true;
    m_complete = false;
    endResetModel();
}

void CHistoryCallModel::addPage(quint64 generation, const QVector<HistoryCallRow> &rows, int total)
{
    if (generation != m_generation)
        return; // for a day, filter or order no longer shown
    m_waiting = false;
    // A short page ends paging: with 50 rows and a full page size, a further fetch comes back with
    // 0 rows and only then is the table complete.
    m_complete = rows.size() < PageSize;
    // total is -1 on pages after the first, which keeps the count from the first page.
    if (total >= 0 && total != m_total) {
        m_total = total;
        emit totalChanged();
    }
    if (rows.isEmpty())
        return;
    // New rows go after the old ones, e.g. 100 rows shown and 50 new gives rows 100 to 149.
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
    m_rows += rows;
    endInsertRows();
}

// ---- the event table

int CHistoryEventModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant CHistoryEventModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    const HistoryEvent &e = m_rows.at(index.row());
    switch (role) {
    case Qt::UserRole: return e.ts.toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
    case Qt::UserRole + 1: return e.kind;
    // -1 stands for an event without a room, since the role cannot hold an empty optional.
    case Qt::UserRole + 2: return e.account ? qint64(*e.account) : qint64(-1);
    case Qt::UserRole + 3: return e.room;
    case Qt::UserRole + 4: return e.detail;
    default: return QVariant();
    }
}

QHash<int, QByteArray> CHistoryEventModel::roleNames() const
{
    return {{Qt::UserRole, "time"},
            {Qt::UserRole + 1, "kind"},
            {Qt::UserRole + 2, "account"},
            {Qt::UserRole + 3, "room"},
            {Qt::UserRole + 4, "detail"}};
}

bool CHistoryEventModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_complete && !m_waiting;
}

void CHistoryEventModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    m_waiting = true;
    // Events page only by time, so the last row shown is the whole cursor; there is no offset.
    emit pageWanted(m_filter, m_rows.isEmpty() ? std::nullopt : std::optional(m_rows.last()),
                    m_generation);
}

void CHistoryEventModel::reset(const HistoryFilter &filter, quint64 generation)
{
    beginResetModel();
    m_rows.clear();
    m_filter = filter;
    m_generation = generation;
    m_waiting = true;
    m_complete = false;
    endResetModel();
}

void CHistoryEventModel::addPage(quint64 generation, const QVector<HistoryEvent> &rows, int total)
{
    if (generation != m_generation)
        return; // for a day or filter no longer shown
    m_waiting = false;
    // As for calls: a page shorter than PageSize ends paging.
    m_complete = rows.size() < PageSize;
    if (total >= 0 && total != m_total) {
        m_total = total;
        emit totalChanged();
    }
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
    m_rows += rows;
    endInsertRows();
}

// ---- the history

CHistory::CHistory(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    // The first day shown is the clock's date, not shifted by the business day's start hour.
    m_day.day = m_clock.now().date();
    // The tables' own page requests go straight to the reader, with the filter and generation they
    // hold.
    connect(&m_events, &CHistoryEventModel::pageWanted, this, &CHistory::requestPage);
    connect(&m_calls, &CHistoryCallModel::pageWanted, this, &CHistory::requestCallPage);
}

CHistory::~CHistory()
{
    // Without a reader the thread was never started and there is nothing to end.
    if (m_reader) {
        // The reader is closed and deleted on its own thread, and this waits for that before the
        // thread is stopped and joined.
        QMetaObject::invokeMethod(
            m_reader,
            [reader = m_reader] {
                reader->close();
                delete reader;
            },
            Qt::BlockingQueuedConnection);
        m_readerThread.quit();
        m_readerThread.wait();
    }
}

bool CHistory::start(const QString &path, int retentionDays, int maxMB)
{
    // A retention of zero or less turns history off, and a second start is refused.
    if (retentionDays <= 0 || m_writer)
        return false;
    HistoryWriter::Options options {path};
    options.retentionDays = retentionDays;
    // Zero or less means no size limit; e.g. 50 MB gives 52,428,800 bytes.
    options.maxBytes = maxMB > 0 ? qint64(maxMB) * 1024 * 1024 : 0;
    auto writer = std::make_unique<HistoryWriter>(m_clock, options);
    if (!writer->start()) {
        // Told on the history page; the writer has said it on stderr.
        m_error = writer->errorString();
        emit errorChanged();
        return false;
    }
    m_writer = std::move(writer);
    m_path = path;
    // The reader exists only once the writer has started, so code that finds m_reader set can use
    // m_writer.
    m_reader = new HistoryReader(path);
    // Moved before the thread starts, so its events are handled there from the first request.
    m_reader->moveToThread(&m_readerThread);
    m_readerThread.setObjectName(QStringLiteral("history reader"));
    m_readerThread.start(QThread::LowPriority);
    return true;
}

void CHistory::record(const char *kind, std::optional<quint32> account, const QString &room,
                      const QString &detail)
{
    // Without a writer (history off) the event is dropped.
    if (m_writer)
        m_writer->record(QLatin1String(kind), account, room, detail, HistoryOrigin::Staff);
}

void CHistory::recordFromRoom(const char *kind, quint32 account, const QString &room,
                              const QString &detail)
{
    // The same as record, but marked as coming from the room rather than from staff.
    if (m_writer)
        m_writer->record(QLatin1String(kind), account, room, detail, HistoryOrigin::Room);
}

int CHistory::dayLength() const
{
    // The loaded day's range is preferred; before a day is loaded the local day of m_day.day
    // stands in.
    const HistoryRange range
        = m_day.range.from.isValid() ? m_day.range : HistoryRange::localDay(m_day.day);
    // Never less than 1; a range of 24 hours gives 86400.
    return int(qMax<qint64>(1, range.seconds()));
}

QString CHistory::clockText(int seconds) const
{
    const HistoryRange range
        = m_day.range.from.isValid() ? m_day.range : HistoryRange::localDay(m_day.day);
    // seconds counts from the range's start: with a day from 06:00, 5400 gives "07:30".
    return range.from.addSecs(seconds).toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString CHistory::today() const
{
    // Moving now back by the start hour makes early hours part of the day before: with a start of
    // 6, 03:00 belongs to yesterday's business day.
    return m_clock.now()
        .toLocalTime()
        .addSecs(-3600 * m_startHour)
        .date()
        .toString(QStringLiteral("yyyy-MM-dd"));
}

void CHistory::setBusinessDayStartHour(int hour)
{
    // Clamped to an hour of the day, e.g. 25 becomes 23; the day already shown is not reloaded.
    hour = qBound(0, hour, 23);
    if (hour == m_startHour)
        return;
    m_startHour = hour;
    emit businessDayStartHourChanged();
}

int CHistory::callCount() const
{
    int n = 0;
    // The day's calls are the sum of its hourly counts.
    for (int c : m_day.callsPerHour)
        n += c;
    return n;
}

double CHistory::longestWait() const
{
    // Reads the first entry of longestWaits; no waits give 0.
    return m_day.longestWaits.isEmpty() ? 0 : m_day.longestWaits.first().waited;
}

QString CHistory::longestWaitRoom() const
{
    if (m_day.longestWaits.isEmpty())
        return QString();
    const HistoryLongWait &w = m_day.longestWaits.first();
    // A room without a name shows its account number.
    return w.room.isEmpty() ? QString::number(w.account) : w.room;
}

QVariantList CHistory::roomsOpenPerHour() const
{
    QVariantList out;
    for (int n : m_day.roomsOpenPerHour)
        out << n;
    return out;
}

QVariantList CHistory::longestWaits() const
{
    QVariantList out;
    for (const HistoryLongWait &w : m_day.longestWaits)
        out << QVariantMap {
            {"account", qint64(w.account)},
            {"room", w.room.isEmpty() ? QString::number(w.account) : w.room},
            {"request", w.request},
            {"calledAt", w.calledAt.toLocalTime().toString(QStringLiteral("HH:mm:ss"))},
            {"waited", w.waited}};
    return out;
}

QString CHistory::addDays(const QString &day, int days) const
{
    // Text that is not a yyyy-MM-dd date counts from today's business day instead.
    QDate d = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(today(), QStringLiteral("yyyy-MM-dd"));
    return d.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
}

void CHistory::openDay(const QString &dayText)
{
    // An unreadable day opens today's business day.
    QDate day = QDate::fromString(dayText, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        day = QDate::fromString(today(), QStringLiteral("yyyy-MM-dd"));
    // Each request gets a new sequence number; answers for an older number are dropped on arrival.
    const quint64 seq = ++m_daySeq;
    if (!m_loading) {
        m_loading = true;
        emit loadingChanged();
    }
    HistoryFilter filter = m_events.filter();
    filter.day = day;
    filter.startHour = m_startHour;
    const bool hadRoom = filter.account.has_value();
    filter.account.reset(); // the rooms differ from day to day
    // The events table gets its generation before the calls table gets a newer one, so each
    // table's answers are matched to its own reset.
    m_events.reset(filter, ++m_generation);
    requestPage(filter, std::nullopt, m_generation);
    m_calls.reset(filter, ++m_generation);
    // In the order of the calls' index at once; another order (made from
    // all of the day's calls) after the day's figures.
    const bool callsFirst = m_calls.sort() == HistoryCallSort::CalledAt || !m_reader;
    if (callsFirst)
        requestCallPage(filter, m_calls.sort(), m_calls.descending(), 0, std::nullopt,
                        m_generation);
    if (hadRoom)
        emit filterChanged();
    // History is off: the day is shown empty at once with its range, and no loading is left
    // pending.
    if (!m_reader) {
        m_day = HistoryDay();
        m_day.day = day;
        m_day.range = HistoryRange::localDayFrom(day, m_startHour);
        m_roomChoices.clear();
        m_loading = false;
        emit loadingChanged();
        emit dayLoaded();
        emit roomsChanged();
        return;
    }
    // The time is taken on this thread and passed on, so the whole load uses one "now".
    const QDateTime now = m_clock.now();
    QMetaObject::invokeMethod(
        m_reader,
        [this, reader = m_reader, day, now, seq, startHour = m_startHour] {
            HistoryDay result;
            result.day = day;
            result.range = HistoryRange::localDayFrom(day, startHour);
            HistoryStore *store = reader->store();
            if (store) {
                result = historyLoadRange(*store, HistoryRange::localDayFrom(day, startHour), now,
                                          false);
                // The date asked for is set again after the load, so the page keeps the day it
                // asked for.
                result.day = day;
            }
            // Posts a copy of the result back to this object's thread, where a stale sequence
            // number discards it.
            const auto deliver = [this, seq](const HistoryDay &result, bool marks) {
                QMetaObject::invokeMethod(
                    this,
                    [this, result, seq, marks] {
                        if (seq != m_daySeq)
                            return; // another day was asked for meanwhile
                        m_day = result;
                        // Only the first delivery fills the room choices and ends loading; the
                        // second, with the call marks, just refreshes the rooms.
                        if (!marks) {
                            m_roomChoices.clear();
                            for (const HistoryRoomLine &l : m_day.rooms)
                                m_roomChoices << QVariantMap {
                                    {"account", qint64(l.account)},
                                    {"text",
                                     l.room.isEmpty() ? QString::number(l.account) : l.room}};
                            m_loading = false;
                            emit loadingChanged();
                            emit dayLoaded();
                        }
                        emit roomsChanged();
                    },
                    Qt::QueuedConnection);
            };
            // The day first; the rooms' call marks follow.
            deliver(result, false);
            if (store) {
                // The marks are added after the first delivery has taken its copy, so the day
                // shows before the slower marks.
                historyLoadCallMarks(*store, result);
                deliver(result, true);
            }
        },
        Qt::QueuedConnection);
    // Queued after the day's load, so the one reader thread computes the day's figures before
    // building a sorted call order.
    if (!callsFirst)
        requestCallPage(filter, m_calls.sort(), m_calls.descending(), 0, std::nullopt,
                        m_generation);
}

void CHistory::setFilter(qint64 account, const QString &kind, const QString &search)
{
    // The filter is for the day now loaded; an account below zero means all rooms.
    HistoryFilter filter {m_day.day, std::nullopt, kind, search.trimmed(), m_startHour};
    if (account >= 0)
        filter.account = quint32(account);
    // The calls table is reloaded only when the room changes; a new kind or search alone leaves it
    // as it is.
    const bool roomChanged = filter.account != m_events.filter().account;
    m_events.reset(filter, ++m_generation);
    requestPage(filter, std::nullopt, m_generation);
    if (roomChanged) {
        m_calls.reset(filter, ++m_generation);
        requestCallPage(filter, m_calls.sort(), m_calls.descending(), 0, std::nullopt,
                        m_generation);
        emit filterChanged();
    }
}

void CHistory::sortCalls(const QString &column)
{
    bool known = false;
    for (const char *name : kSortColumns)
        known = known || column == QLatin1String(name);
    if (!known)
        return;
    // The same column again: the other way round. A new one starts with
    // what a manager looks for first: the latest, the longest, or A to Z.
    const bool descending = column == m_calls.sortColumn()
        ? !m_calls.descending()
        : (column == QLatin1String("calledAt") || column == QLatin1String("readAt")
           || column == QLatin1String("waited"));
    // E.g. a first click on "room" sorts A to Z, a second click on it Z to A.
    m_calls.setSort(column, descending);
    const HistoryFilter filter = m_calls.filter();
    // A new generation drops pages still on their way and makes the reader rebuild its order for
    // the new sort.
    m_calls.reset(filter, ++m_generation);
    requestCallPage(filter, m_calls.sort(), descending, 0, std::nullopt, m_generation);
}

void CHistory::requestCallPage(const HistoryFilter &filter, HistoryCallSort sort, bool descending,
                               int offset, std::optional<HistoryCallRow> after, quint64 generation)
{
    // History off: an empty page with a total of 0 marks the table complete with no rows.
    if (!m_reader) {
        m_calls.addPage(generation, {}, 0);
        return;
    }
    QMetaObject::invokeMethod(
        m_reader,
        [this, reader = m_reader, filter, sort, descending, offset, after, generation] {
            QVector<HistoryCallRow> rows;
            int total = -1;
            if (HistoryStore *store = reader->store()) {
                // By time, pages follow the cursor and need no full list; the count is made only
                // on the first page.
                if (sort == HistoryCallSort::CalledAt) {
                    // along the calls' index, from the last row shown
                    rows = store->dayCalls(filter, CHistoryCallModel::PageSize,
                                           after ? &*after : nullptr, !descending);
                    if (offset == 0)
                        total = store->countDayCalls(filter);
                } else {
                    // Other orders take the cached id list of this generation: offset 100 reads
                    // the ids at positions 100 onwards, up to a page, and the list's length is the
                    // total.
                    const QVector<qint64> order
                        = reader->order(filter, sort, descending, generation);
                    rows = store->callsById(order.mid(offset, CHistoryCallModel::PageSize));
                    if (offset == 0)
                        total = order.size();
                }
            } else if (offset == 0) {
                total = 0;
            }
            QMetaObject::invokeMethod(
                this, [this, generation, rows, total] { m_calls.addPage(generation, rows, total); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CHistory::requestPage(const HistoryFilter &filter, std::optional<HistoryEvent> after,
                           quint64 generation)
{
    if (!m_reader) {
        m_events.addPage(generation, {}, 0);
        return;
    }
    // The first page is the one without a cursor, and only it is counted.
    const bool first = !after.has_value();
    QMetaObject::invokeMethod(
        m_reader,
        [this, reader = m_reader, filter, after, generation, first] {
            QVector<HistoryEvent> rows;
            int total = -1;
            if (HistoryStore *store = reader->store()) {
                rows = store->dayEvents(filter, CHistoryEventModel::PageSize,
                                        after ? &*after : nullptr);
                if (first)
                    total = store->countDayEvents(filter);
            } else if (first) {
                total = 0;
            }
            QMetaObject::invokeMethod(
                this,
                [this, generation, rows, total] { m_events.addPage(generation, rows, total); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CHistory::exportDay(bool businessDay)
{
    const QDate day = m_day.day;
    // The calendar day from midnight unless the business day is asked for.
    const int startHour = businessDay ? m_startHour : 0;
    // A business day starting after midnight gets its hour in the name, e.g. "-from06" for a start
    // of 6.
    const QString name = startHour > 0 ? QStringLiteral("exports/korvella-history-%1-from%2.csv")
                                             .arg(day.toString(QStringLiteral("yyyy-MM-dd")))
                                             .arg(startHour, 2, 10, QLatin1Char('0'))
                                       : QStringLiteral("exports/korvella-history-%1.csv")
                                             .arg(day.toString(QStringLiteral("yyyy-MM-dd")));
    // The file goes under the process's current folder.
    const QString path = QDir::current().absoluteFilePath(name);
    if (!m_reader) {
        // Without a reader the export fails at once with the start error, or a plain "history is
        // off".
        emit exported(false, path, m_error.isEmpty() ? QStringLiteral("history is off") : m_error);
        return;
    }
    // What is queued is written first, so the file holds the day up to now.
    m_writer->flush();
    QMetaObject::invokeMethod(
        m_reader,
        [this, reader = m_reader, day, path, startHour] {
            QString error;
            bool ok = false;
            if (HistoryStore *store = reader->store()) {
                // The folder is the owner's alone, like config/.
                const QString folder = QFileInfo(path).absolutePath();
                // Rights are set only on a folder made here; a folder already there keeps its own.
                if (!QDir(folder).exists() && QDir().mkpath(folder))
                    QFile::setPermissions(folder,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner);
                // One day from and to the same date, cut at the chosen start hour.
                ok = historyExportCsvFile(*store, day, day, path, &error, startHour);
            } else {
                error = QStringLiteral("cannot read the history");
            }
            // The result is told on this object's thread.
            QMetaObject::invokeMethod(
                this, [this, ok, path, error] { emit exported(ok, path, error); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CHistory::waitForReader()
{
    if (!m_reader)
        return;
    // Everything asked before this is answered before it; the answers are
    // then waiting in this thread's queue.
    QMetaObject::invokeMethod(
        m_reader, [] {}, Qt::BlockingQueuedConnection);
}

QVariantList CHistory::rooms() const
{
    // The index is the band state's value, so this list follows that enum's order.
    static const char *const states[] = {"unknown", "open", "locked", "offline"};
    QVariantList out;
    for (const HistoryRoomLine &l : m_day.rooms) {
        QVariantList bands, calls;
        for (const HistoryBand &b : l.bands)
            bands << QVariantMap {{"from", b.from}, {"to", b.to}, {"state", states[int(b.state)]}};
        for (const HistoryCallMark &c : l.calls)
            calls << QVariantMap {{"at", c.at}, {"count", c.count}};
        // Each room carries its state bands and its call marks; the marks arrive with the second
        // delivery of openDay.
        out << QVariantMap {
            {"account", qint64(l.account)}, {"room", l.room}, {"bands", bands}, {"calls", calls}};
    }
    return out;
}

QVariantList CHistory::staff() const
{
    QVariantList out;
    const auto row = [&](const HistoryStaffFigures &f) {
        out << QVariantMap {{"who", f.who},
                            {"taken", f.taken},
                            {"takeMedian", f.toTake.median},
                            {"takeP90", f.toTake.p90},
                            {"finished", f.toFinish.count},
                            {"doneMedian", f.toFinish.median},
                            {"doneP90", f.toFinish.p90}};
    };
    for (const HistoryStaffFigures &f : m_day.staff)
        row(f);
    // A row for all staff together follows, but only when there is at least one person.
    if (!m_day.staff.isEmpty())
        row(m_day.staffAll);
    return out;
}

QVariantList CHistory::alarms() const
{
    QVariantList out;
    for (const HistoryAlarm &a : m_day.alarms)
        out << QVariantMap {{"from", a.from}, {"to", a.to}, {"source", a.source}};
    return out;
}

QVariantList CHistory::callsPerHour() const
{
    QVariantList out;
    for (int n : m_day.callsPerHour)
        out << n;
    return out;
}

QVariantList CHistory::medianPerHour() const
{
    QVariantList out;
    // One value per hour of the day, in the same order as callsPerHour.
    for (const WaitingStats &s : m_day.waiting.perHour)
        out << s.median;
    return out;
}

QVariantList CHistory::p90PerHour() const
{
    QVariantList out;
    for (const WaitingStats &s : m_day.waiting.perHour)
        out << s.p90;
    return out;
}

QStringList CHistory::kinds() const
{
    // The kinds the filter offers come from HistoryKind, not from the day loaded.
    return HistoryKind::all();
}
