/*
 * Keeps the history in an SQLite file through Qt's QSQLITE driver: an events table of raw events,
 * and calls and call_summary tables that HistoryCallBook derives from them. open() creates or
 * opens the file under a connection name of its own, then setUpSchema brings the schema up to
 * SchemaVersion (migrating or rebuilding the calls as needed) and ensureIdentity gives the file an
 * identity. append writes events and their calls in one transaction; pruneBefore and pruneStep
 * remove the oldest events, and pruneCalls then drops the calls and summary slots older than what
 * is left. The readers build parameterized SQL from a HistoryFilter's range and options and map
 * rows back with eventFrom and callFrom; failures leave their text in m_error.
 */
#include "historystore.h"

#include "historycalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

// QSqlDatabase keeps connections in a process-wide registry by name, so each store takes the next
// number here; the counter is atomic so stores made on different threads never get the same one.
std::atomic<int> g_connections {0};

// The column order is what eventFrom reads by index (0 id through 5 detail); the trailing space
// lets a WHERE or ORDER BY follow directly.
const QString kSelect = QStringLiteral("SELECT id, ts, kind, account, room, detail FROM events ");

HistoryEvent eventFrom(const QSqlQuery &q)
{
    HistoryEvent e;
    e.id = q.value(0).toLongLong();
    e.ts = historyParseTimestamp(q.value(1).toString());
    e.kind = q.value(2).toString();
    // A NULL account stays unset, as for venue-wide events; any other value is cast to quint32.
    const QVariant account = q.value(3);
    if (!account.isNull())
        e.account = quint32(account.toLongLong());
    e.room = q.value(4).toString();
    e.detail = q.value(5).toString();
    return e;
}

// A page cache of 64 MB for one long transaction, the usual one after.
class BigCache
{
public:
    // A negative cache_size is in KiB, so -65536 asks for 64 MiB; the destructor's -2000 is
    // SQLite's default size.
    explicit BigCache(const QSqlDatabase &db) : m_db(db)
    {
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA cache_size=-65536"));
    }
    ~BigCache() { QSqlQuery(m_db).exec(QStringLiteral("PRAGMA cache_size=-2000")); }
    // Not copyable, so the reset in the destructor runs exactly once for each raise.
    BigCache(const BigCache &) = delete;
    BigCache &operator=(const BigCache &) = delete;

private:
    QSqlDatabase m_db;
};

// "%text%" for LIKE with "\" as the escape character.
QString likePattern(const QString &text)
{
    // The backslash is escaped first so the backslashes added for % and _ are not doubled again:
    // "50%_a\b" becomes "%50\%\_a\\b%".
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The WHERE clause of a day filter and its values in order. The clause is
// made of fixed pieces chosen by which filters are set; the filter's values
// go only into the bound parameters.
QString whereClause(const HistoryFilter &f, QVariantList &values, const QString &upTo = QString())
{
    QString sql;
    const HistoryRange range = HistoryRange::localDayFrom(f.day, f.startHour);
    const QString dayEnd = range.toText();
    // Timestamp texts sort in time order, so plain text comparison works. An upTo inside the day
    // narrows the upper end and is inclusive, because dayEvents still needs the rows sharing that
    // exact time and sorts them out by id.
    if (!upTo.isEmpty() && upTo < dayEnd) {
        sql = QStringLiteral("WHERE ts >= ? AND ts <= ?");
        values << range.fromText() << upTo;
    } else {
        sql = QStringLiteral("WHERE ts >= ? AND ts < ?");
        values << range.fromText() << dayEnd;
    }
    // Bound as a 64-bit integer, the same way append writes the account column.
    if (f.account) {
        sql += QStringLiteral(" AND account = ?");
        values << qint64(*f.account);
    }
    if (!f.kind.isEmpty()) {
        sql += QStringLiteral(" AND kind = ?");
        values << f.kind;
    }
    // The search text matches as a substring of kind, room or detail; the same pattern is bound
    // three times, once per placeholder.
    if (!f.search.isEmpty()) {
        sql += QStringLiteral(" AND (kind LIKE ? ESCAPE '\\' OR room LIKE ? ESCAPE '\\'"
                              " OR detail LIKE ? ESCAPE '\\')");
        const QString pattern = likePattern(f.search);
        values << pattern << pattern << pattern;
    }
    return sql;
}

} // namespace

// Each store gets its own connection name from the counter, so several stores can be open at the
// same time.
HistoryStore::HistoryStore()
    : m_connection(QStringLiteral("korvella-history-%1").arg(g_connections.fetch_add(1)))
{ }

HistoryStore::~HistoryStore()
{
    close();
}

// Records the reason and returns false, so callers can write "return fail(...)".
bool HistoryStore::fail(const QString &what)
{
    m_error = what;
    return false;
}

// For statements whose result rows are not needed; the error text carries the SQL that failed.
bool HistoryStore::exec(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        return fail(sql + QStringLiteral(": ") + q.lastError().text());
    return true;
}

bool HistoryStore::open(const QString &path, OpenMode mode)
{
    // Any earlier connection is closed first, so calling open again switches the store to the new
    // file.
    close();
    m_path = path;
    m_error.clear();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(QStringLiteral("Qt's SQLite driver (QSQLITE, package libqt5sql5-sqlite) "
                                   "is not installed"));
    const QFileInfo info(path);
    // Only a file that does not exist yet is created here; OpenMode::Existing refuses it instead.
    if (!info.exists()) {
        if (mode == OpenMode::Existing)
            return fail(QStringLiteral("%1 does not exist").arg(path));
        // A folder made here is the owner's alone, whoever makes it first.
        const QString folder = info.absolutePath();
        if (!QDir(folder).exists()) {
            if (!QDir().mkpath(folder))
                return fail(QStringLiteral("cannot create %1").arg(folder));
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Created here with the owner's rights only; SQLite gives its
        // journal files the same mode.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL fails when another process made the file between the check above and here; that
        // is accepted as long as the file now exists.
        if (fd < 0 && !QFileInfo::exists(path))
            return fail(QStringLiteral("cannot create %1").arg(path));
        if (fd >= 0)
            ::close(fd);
    }
    // Registered under m_connection; close() removes the registration again.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    // A statement meeting a lock held by another connection waits up to 5000 ms before it fails as
    // busy.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    // The error text is read before close(), which drops the connection it belongs to.
    if (!m_db.open()) {
        const QString error = m_db.lastError().text();
        close();
        return fail(error);
    }
    // A file that is not a history database or cannot be brought up to date is closed again,
    // leaving the store unopened with the reason in m_error.
    if (!setUpSchema() || !ensureIdentity()) {
        const QString error = m_error;
        close();
        return fail(error);
    }
    return true;
}

bool HistoryStore::setUpSchema()
{
    QSqlQuery q(m_db);
    // Pages freed by pruning can be given back to the file system. Takes
    // effect only on a new file, before anything is written to it (the
    // switch to WAL included); on others it changes nothing.
    if (!exec(QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL")))
        return fail(QStringLiteral("not a history database: %1").arg(m_error));
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
        return fail(QStringLiteral("not a history database: %1").arg(q.lastError().text()));
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("the file cannot be switched to WAL"));
    // The history page reads a whole day at a time: map the file instead of
    // copying its pages through the page cache.
    if (!exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
        || !exec(QStringLiteral("PRAGMA mmap_size=268435456")))
        return false;
    // user_version is 0 on a new file and otherwise holds the schema number this code writes.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return fail(q.lastError().text());
    const int version = q.value(0).toInt();
    q.finish();
    // Versions above SchemaVersion are refused; the current one only recreates the call tables
    // when they are missing; version 1 is converted to UTC and then rebuilt, so it passes through
    // 2 to SchemaVersion; version 2 is only rebuilt.
    if (version > SchemaVersion)
        return fail(QStringLiteral("made by a newer version (schema %1)").arg(version));
    if (version == SchemaVersion)
        return callTablesPresent() || rebuildCalls();
    if (version == 1)
        return migrateFromLocalTime() && rebuildCalls();
    if (version == 2)
        return rebuildCalls();
    // Version 0: a new file (or one that an older run left before its
    // schema was committed).
    if (!m_db.transaction())
        return fail(m_db.lastError().text());
    // IF NOT EXISTS lets a version 0 file with tables left by an interrupted run be completed; the
    // && chain stops at the first failure, whose text exec has put in m_error. The partial indexes
    // hold only the rows of the kinds their conditions name.
    const bool ok = exec(QStringLiteral("CREATE TABLE IF NOT EXISTS events("
                                        "id INTEGER PRIMARY KEY, ts TEXT NOT NULL, "
                                        "kind TEXT NOT NULL, account INTEGER, room TEXT, "
                                        "detail TEXT)"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS events_ts ON events(ts)"))
        && exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS events_account_ts ON events(account, ts)"))
        && exec(QStringLiteral(
                    "CREATE INDEX IF NOT EXISTS events_calls ON events(kind, ts, account) "
                    "WHERE %1")
                    .arg(callsCondition()))
        && exec(QStringLiteral(
                    "CREATE INDEX IF NOT EXISTS events_reads ON events(kind, ts, detail) "
                    "WHERE %1")
                    .arg(readsCondition()))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS events_timeline ON events(kind, ts) "
                               "WHERE %1")
                    .arg(timelineCondition()))
        && createCallTables() && exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
    // The rollback leaves user_version at 0, so the next open tries the whole schema again.
    if (!ok) {
        m_db.rollback();
        return false;
    }
    if (!m_db.commit())
        return fail(m_db.lastError().text());
    return true;
}

namespace {

// Four random 32-bit words from the system generator, each written as 8 zero-padded hex digits,
// give a 32-character text.
QString newIdentity()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString out;
    for (quint32 w : words)
        out += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return out;
}

const QString IdentityKey = QStringLiteral("identity");

} // namespace

bool HistoryStore::ensureIdentity()
{
    // Once per file: a second connection opening it at the same time keeps
    // the first one's.
    QSqlQuery q(m_db);
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS history_meta("
                             "key TEXT PRIMARY KEY, value TEXT NOT NULL)")))
        return false;
    // INSERT OR IGNORE keeps an identity already present, so the value drawn here is stored only
    // by the first open of a file.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO history_meta(key, value) VALUES(?, ?)"));
    q.addBindValue(IdentityKey);
    q.addBindValue(newIdentity());
    if (!q.exec())
        return fail(q.lastError().text());
    return true;
}

// Returns "" when the row cannot be read, with the reason in m_error.
QString HistoryStore::identity() const
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT value FROM history_meta WHERE key = ?"));
    q.addBindValue(IdentityKey);
    if (!q.exec() || !q.next()) {
        m_error = q.lastError().text();
        return QString();
    }
    return q.value(0).toString();
}

// The upsert replaces the identity whether or not a row exists; the new identity is returned, or
// "" on failure.
QString HistoryStore::renewIdentity()
{
    const QString identity = newIdentity();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO history_meta(key, value) VALUES(?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    q.addBindValue(IdentityKey);
    q.addBindValue(identity);
    if (!q.exec()) {
        fail(q.lastError().text());
        return QString();
    }
    return identity;
}

bool HistoryStore::createCallTables()
{
    // A calls row keeps one call with its taken, done, read and cancelled times as timestamp texts
    // and its wait in seconds; call_summary is keyed by slot, kind and who, stored WITHOUT ROWID
    // because that key is the only lookup.
    return exec(QStringLiteral("CREATE TABLE IF NOT EXISTS calls("
                               "id INTEGER PRIMARY KEY, ts TEXT NOT NULL, account INTEGER, "
                               "room TEXT, request TEXT, taken_ts TEXT, taker TEXT, "
                               "done_ts TEXT, read_ts TEXT, waited REAL, cancelled_ts TEXT)"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS calls_ts ON calls(ts)"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS calls_account_ts ON calls(account, ts)"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS calls_waited ON calls(waited, read_ts) "
                               "WHERE waited IS NOT NULL"))
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS call_summary("
                               "slot TEXT NOT NULL, kind TEXT NOT NULL, who TEXT NOT NULL, "
                               "count INTEGER NOT NULL, hist TEXT NOT NULL, "
                               "PRIMARY KEY(slot, kind, who)) WITHOUT ROWID"));
}

// True only when both tables exist; a failed query counts as missing, so setUpSchema rebuilds
// them.
bool HistoryStore::callTablesPresent() const
{
    QSqlQuery q(m_db);
    return q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                 "AND name IN ('calls', 'call_summary')"))
        && q.next() && q.value(0).toInt() == 2;
}

bool HistoryStore::rebuildCalls()
{
    // From the events, oldest first, in one transaction with the version:
    // a file left half done is done again at the next open.
    // Pages of a transaction this long are kept in memory meanwhile rather
    // than read back from the log.
    const BigCache cache(m_db);
    if (!m_db.transaction())
        return fail(m_db.lastError().text());
    // Dropped and recreated inside the transaction, so a rollback brings back the tables as they
    // were.
    bool ok = exec(QStringLiteral("DROP TABLE IF EXISTS calls"))
        && exec(QStringLiteral("DROP TABLE IF EXISTS call_summary")) && createCallTables();
    if (ok) {
        HistoryCallBook book(m_db);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // ORDER BY ts, id replays the events in the order they happened, and events at the same
        // millisecond in the order they were written.
        ok = q.exec(kSelect + QStringLiteral("ORDER BY ts, id"));
        int n = 0;
        while (ok && q.next()) {
            ok = book.apply(eventFrom(q));
            // the summary in parts: a long history is not held in memory
            if (ok && ++n % 50000 == 0)
                ok = book.flush();
        }
        q.finish();
        // The last flush writes what is left after the final multiple of 50,000: with 120,000
        // events the book flushes at 50,000 and 100,000 in the loop and the last 20,000 here.
        ok = ok && book.flush();
        // The book's own error is preferred; without one the failure came from the query.
        if (!ok)
            m_error = book.errorString().isEmpty() ? q.lastError().text() : book.errorString();
    }
    // The version is written in the same transaction as the tables, so a commit makes both visible
    // together.
    ok = ok && exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
    if (!ok) {
        m_db.rollback();
        return false;
    }
    if (!m_db.commit())
        return fail(m_db.lastError().text());
    return true;
}

bool HistoryStore::migrateFromLocalTime()
{
    // Local-time texts to UTC, in one transaction with the version, by
    // SQLite's own conversion (the C library's time zone rules, as the
    // writer of version 1 used). A file that is read-only here stays as it
    // was and is refused.
    if (!m_db.transaction())
        return fail(m_db.lastError().text());
    // Only texts of the 23-character form are converted; 'utc' reads the text as local time, and
    // %f writes seconds with three decimals, so the result keeps that form.
    const bool ok
        = exec(QStringLiteral("UPDATE events SET ts = strftime('%Y-%m-%dT%H:%M:%f', ts, 'utc')"
                              " WHERE length(ts) = 23"))
        && exec(QStringLiteral("PRAGMA user_version=2"));
    if (!ok) {
        m_db.rollback();
        return false;
    }
    if (!m_db.commit())
        return fail(m_db.lastError().text());
    return true;
}

void HistoryStore::close()
{
    // Does nothing when the connection is not registered, so close can be called again and from
    // the destructor.
    if (!QSqlDatabase::contains(m_connection))
        return;
    m_db.close();
    // m_db lets go of the connection before removeDatabase, which Qt asks for so no handle still
    // refers to it.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool HistoryStore::append(QVector<HistoryEvent> &events)
{
    if (events.isEmpty())
        return true;
    // Declared before the transaction starts, so for batches over 5000 events the large cache
    // lasts until after the commit or rollback.
    std::optional<BigCache> cache;
    if (events.size() > 5000)
        cache.emplace(m_db);
    if (!m_db.transaction())
        return fail(m_db.lastError().text());
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "INSERT INTO events(ts, kind, account, room, detail) VALUES (?, ?, ?, ?, ?)"));
    for (HistoryEvent &e : events) {
        q.bindValue(0, historyTimestamp(e.ts));
        q.bindValue(1, e.kind);
        // A null QVariant of type LongLong binds SQL NULL for events without an account.
        q.bindValue(2, e.account ? QVariant(qint64(*e.account)) : QVariant(QVariant::LongLong));
        q.bindValue(3, e.room);
        q.bindValue(4, e.detail);
        // The rollback also removes the rows inserted earlier in this loop, so every event's id
        // goes back to 0, not just the failing one's.
        if (!q.exec()) {
            const QString error = q.lastError().text();
            q.finish();
            m_db.rollback();
            for (HistoryEvent &undone : events)
                undone.id = 0;
            return fail(error);
        }
        // lastInsertId gives the INTEGER PRIMARY KEY the row was assigned.
        e.id = q.lastInsertId().toLongLong();
    }
    q.finish();
    // The calls and their summary in the same transaction.
    HistoryCallBook book(m_db);
    bool booked = true;
    // Events go to the book in the order given, each already carrying its new id; the first
    // failure stops the loop.
    for (const HistoryEvent &e : events)
        if (!(booked = book.apply(e)))
            break;
    // A failed book undoes the events as well, so after append the events and the calls always
    // agree.
    if (!booked || !book.flush()) {
        const QString error = book.errorString();
        m_db.rollback();
        for (HistoryEvent &undone : events)
            undone.id = 0;
        return fail(error);
    }
    if (!m_db.commit()) {
        const QString error = m_db.lastError().text();
        m_db.rollback();
        for (HistoryEvent &undone : events)
            undone.id = 0;
        return fail(error);
    }
    return true;
}

int HistoryStore::pruneBefore(const QDate &firstKeptDay)
{
    QSqlQuery q(m_db);
    // Deletes in batches of 2000 so each statement stays short; the loop ends when a batch removes
    // nothing, so 4500 old events go as 2000, 2000 and 500, then a batch of 0.
    q.prepare(QStringLiteral("DELETE FROM events WHERE id IN (SELECT id FROM events "
                             "WHERE ts < ? ORDER BY ts LIMIT 2000)"));
    // The cut is the local midnight of firstKeptDay as a UTC text; every event sorting before it
    // goes.
    const QString before = historyDayStart(firstKeptDay);
    int removed = 0;
    for (;;) {
        q.bindValue(0, before);
        if (!q.exec()) {
            fail(q.lastError().text());
            return -1;
        }
        const int n = q.numRowsAffected();
        q.finish();
        // qMax ignores -1, which numRowsAffected gives when the count is unknown; that case also
        // ends the loop.
        removed += qMax(0, n);
        if (n <= 0)
            break;
    }
    // Calls are pruned and the log truncated only when some event was removed.
    if (removed > 0) {
        pruneCalls();
        checkpoint();
    }
    return removed;
}

namespace {

qint64 pragmaValue(const QSqlDatabase &db, const QString &pragma)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA ") + pragma) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

} // namespace

qint64 HistoryStore::usedBytes() const
{
    const qint64 pages = pragmaValue(m_db, QStringLiteral("page_count"));
    const qint64 free = pragmaValue(m_db, QStringLiteral("freelist_count"));
    const qint64 size = pragmaValue(m_db, QStringLiteral("page_size"));
    if (pages < 0 || free < 0 || size < 0)
        return -1;
    // Bytes in pages that are in use: 1000 pages with 200 free at 4096 bytes each give 3,276,800.
    return (pages - free) * size;
}

qint64 HistoryStore::diskBytes() const
{
    // The main file plus its write-ahead log; a missing -wal file counts as 0 bytes.
    return QFileInfo(m_path).size() + QFileInfo(m_path + QStringLiteral("-wal")).size();
}

bool HistoryStore::setWalLimit(qint64 bytes)
{
    const qint64 pageSize = qMax<qint64>(512, pragmaValue(m_db, QStringLiteral("page_size")));
    // Checkpoints at half the limit: one transaction more fits.
    const qint64 pages = qMax<qint64>(16, bytes / pageSize / 2);
    // journal_size_limit is in bytes, wal_autocheckpoint in pages: a limit of 8,388,608 bytes with
    // 4096-byte pages gives a checkpoint every 8,388,608 / 4096 / 2 = 1024 pages.
    return exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(bytes))
        && exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(pages));
}

bool HistoryStore::checkpoint()
{
    // TRUNCATE copies the log into the database and then cuts the -wal file to zero bytes.
    return exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// One bounded step of shrinking: while the used bytes exceed the target it deletes up to batches ×
// batch of the oldest events, then gives back at most `pages` free pages. It returns the number
// removed or -1, and sets *done only when there is nothing more to do, so a caller repeats steps
// until then.
qint64 HistoryStore::pruneStep(qint64 targetBytes, bool *done, int batches, int batch, int pages)
{
    *done = false;
    qint64 removed = 0;
    if (usedBytes() > targetBytes) {
        QSqlQuery q(m_db);
        // The oldest first: ids grow with every event written.
        q.prepare(QStringLiteral(
            "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?)"));
        for (int i = 0; i < batches; ++i) {
            // At least 1: a LIMIT 0 would remove nothing and end the loop as if the table were
            // empty.
            q.bindValue(0, qMax(1, batch));
            if (!q.exec()) {
                fail(q.lastError().text());
                return -1;
            }
            const int n = q.numRowsAffected();
            q.finish();
            if (n <= 0)
                break; // nothing left to remove
            removed += n;
            // Measured after each batch, so deleting stops as soon as the target is reached.
            if (usedBytes() <= targetBytes)
                break;
        }
        if (removed > 0)
            pruneCalls();
        // Still over the target: the step ends with done false and the next one deletes more; the
        // checkpoint keeps the log from growing between steps.
        if (removed > 0 && usedBytes() > targetBytes) {
            checkpoint();
            return removed;
        }
    }
    // Under the target: the free pages go back to the file system, a
    // bounded number per step (a file of the first schema keeps them for
    // later events instead).
    if (pragmaValue(m_db, QStringLiteral("auto_vacuum")) == 2
        && pragmaValue(m_db, QStringLiteral("freelist_count")) > 0) {
        // The pragma frees a page at each step of its statement: stepped to
        // the end, and finished, so no transaction stays open.
        QSqlQuery vacuum(m_db);
        // At least 1, because incremental_vacuum with 0 or less frees the whole free list at once.
        if (!vacuum.exec(QStringLiteral("PRAGMA incremental_vacuum(%1)").arg(qMax(1, pages)))) {
            fail(vacuum.lastError().text());
            return -1;
        }
        while (vacuum.next()) { }
        vacuum.finish();
        // Free pages remain, so the step ends with done false and the next one frees more.
        if (pragmaValue(m_db, QStringLiteral("freelist_count")) > 0) {
            checkpoint();
            return removed;
        }
    }
    // Reached when under the target with no free pages left, and also when the events table is
    // already empty but the file is still over the target.
    checkpoint();
    *done = true;
    return removed;
}

void HistoryStore::pruneCalls()
{
    // What is older than the oldest event left goes with it.
    QSqlQuery q(m_db);
    // With no events left, '9' sorts after the timestamps of years before 9000, so every call
    // goes. For the summary, substr keeps "YYYY-MM-DDTHH:" of the oldest event and adds
    // "00:00.000": an oldest event at 14:37:05.120 gives 14:00:00.000, so the slot holding it is
    // kept. A failure here is only logged.
    if (!q.exec(QStringLiteral(
            "DELETE FROM calls WHERE ts < coalesce((SELECT min(ts) FROM events), '9')"))
        || !q.exec(QStringLiteral("DELETE FROM call_summary WHERE slot < coalesce("
                                  "(SELECT substr(min(ts), 1, 14) || '00:00.000' FROM events), "
                                  "'9')")))
        qWarning("history: pruning the calls failed: %s", qPrintable(q.lastError().text()));
}

// Used as the WHERE of a partial index, with the kind written into the SQL as a literal.
QString HistoryStore::callsCondition()
{
    return QStringLiteral("kind = '%1'").arg(QLatin1String(HistoryKind::Call));
}

QString HistoryStore::readsCondition()
{
    return QStringLiteral("kind = '%1'").arg(QLatin1String(HistoryKind::CallRead));
}

// Gives "kind IN ('room_open', ...)" over the kinds the timeline reads, for the events_timeline
// index.
QString HistoryStore::timelineCondition()
{
    // Constants of the program (no quotes in them), not input.
    const char *const kinds[]
        = {HistoryKind::RoomOpen,       HistoryKind::RoomLock,     HistoryKind::RoomTimedLockFired,
           HistoryKind::RoomOnline,     HistoryKind::RoomOffline,  HistoryKind::RoomRename,
           HistoryKind::FireAlarmStart, HistoryKind::FireAlarmStop};
    QStringList quoted;
    for (const char *kind : kinds)
        quoted << QLatin1Char('\'') + QLatin1String(kind) + QLatin1Char('\'');
    return QStringLiteral("kind IN (%1)").arg(quoted.join(QLatin1String(", ")));
}

// Events of the filter's day, newest first, at most `limit` of them; `after` is the last row of
// the previous page, and the next page starts right after it.
QVector<HistoryEvent> HistoryStore::dayEvents(const HistoryFilter &filter, int limit,
                                              const HistoryEvent *after) const
{
    QVector<HistoryEvent> out;
    QVariantList values;
    // The next page: what sorts after the last row shown (ts descending,
    // then id descending). The row's time is the upper end of the index
    // range, so the scan starts there.
    const QString upTo = after ? historyTimestamp(after->ts) : QString();
    QString sql = kSelect + whereClause(filter, values, upTo);
    if (after) {
        // Rows before upTo pass on time; rows at exactly that time pass only with a smaller id.
        // After a row at time T with id 57 come the rows at T with ids below 57, then everything
        // earlier.
        sql += QStringLiteral(" AND (ts < ? OR id < ?)");
        values << upTo << after->id;
    }
    sql += QStringLiteral(" ORDER BY ts DESC, id DESC");
    // A negative limit reads all matching rows.
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << limit;
    }
    QSqlQuery q(m_db);
    if (!select(q, sql, values))
        return out;
    while (q.next())
        out.append(eventFrom(q));
    return out;
}

bool HistoryStore::select(QSqlQuery &q, const QString &sql, const QVariantList &values) const
{
    // Forward-only, so the driver does not keep the rows for scrolling back.
    q.setForwardOnly(true);
    q.prepare(sql);
    // Positional binds, in the order the clause builders appended the values.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (q.exec())
        return true;
    m_error = q.lastError().text();
    return false;
}

// Returns 0 on failure as well, with the reason in m_error.
int HistoryStore::countRows(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q(m_db);
    if (!select(q, sql, values))
        return 0;
    if (!q.next()) {
        m_error = q.lastError().text();
        return 0;
    }
    return q.value(0).toInt();
}

int HistoryStore::countDayEvents(const HistoryFilter &filter) const
{
    QVariantList values;
    const QString where = whereClause(filter, values);
    return countRows(QStringLiteral("SELECT count(*) FROM events ") + where, values);
}

// From startHour of `first` to startHour of the day after `last`, oldest first. fn returning false
// stops the walk early and still counts as success; a query error met while stepping shows in
// lastError afterwards.
bool HistoryStore::forEachInRange(const QDate &first, const QDate &last,
                                  const std::function<bool(const HistoryEvent &)> &fn,
                                  int startHour) const
{
    QSqlQuery q(m_db);
    if (!select(q, kSelect + QStringLiteral("WHERE ts >= ? AND ts < ? ORDER BY ts, id"),
                {HistoryRange::localDayFrom(first, startHour).fromText(),
                 HistoryRange::localDayFrom(last, startHour).toText()}))
        return false;
    while (q.next())
        if (!fn(eventFrom(q)))
            break;
    if (q.lastError().isValid()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

qint64 HistoryStore::eventCount() const
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM events")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// ---- the calls

namespace {

// The column order is what callFrom reads by index.
const QString kCallSelect = QStringLiteral(
    "SELECT id, ts, account, room, request, taken_ts, taker, done_ts, read_ts, waited, "
    "cancelled_ts FROM calls ");

HistoryCallRow callFrom(const QSqlQuery &q)
{
    // A NULL time column becomes an invalid QDateTime.
    const auto time = [&](int i) {
        const QVariant v = q.value(i);
        return v.isNull() ? QDateTime() : historyParseTimestamp(v.toString());
    };
    HistoryCallRow r;
    r.id = q.value(0).toLongLong();
    r.calledAt = time(1);
    // A NULL account reads as 0 here, unlike events, which leave it unset.
    r.account = quint32(q.value(2).toLongLong());
    r.room = q.value(3).toString();
    r.request = q.value(4).toString();
    r.takenAt = time(5);
    r.taker = q.value(6).toString();
    r.doneAt = time(7);
    r.readAt = time(8);
    // A NULL wait becomes -1.
    r.waited = q.value(9).isNull() ? -1 : q.value(9).toDouble();
    r.cancelledAt = time(10);
    return r;
}

// The calls made in the filter's day (and room).
QString callWhere(const HistoryFilter &f, QVariantList &values)
{
    // Calls are picked by their call time in the day and by room only; the kind and search filters
    // do not apply.
    const HistoryRange range = HistoryRange::localDayFrom(f.day, f.startHour);
    QString sql = QStringLiteral("WHERE ts >= ? AND ts < ?");
    values << range.fromText() << range.toText();
    if (f.account) {
        sql += QStringLiteral(" AND account = ?");
        values << qint64(*f.account);
    }
    return sql;
}

} // namespace

QVector<HistoryCallRow> HistoryStore::dayCalls(const HistoryFilter &filter, int limit,
                                               const HistoryCallRow *after, bool oldestFirst) const
{
    QVector<HistoryCallRow> out;
    QVariantList values;
    QString sql = kCallSelect + callWhere(filter, values);
    if (after) {
        // The row's time bounds the index range, so the scan starts there.
        sql += oldestFirst ? QStringLiteral(" AND ts >= ? AND (ts > ? OR id > ?)")
                           : QStringLiteral(" AND ts <= ? AND (ts < ? OR id < ?)");
        const QString ts = historyTimestamp(after->calledAt);
        values << ts << ts << after->id;
    }
    sql += oldestFirst ? QStringLiteral(" ORDER BY ts, id")
                       : QStringLiteral(" ORDER BY ts DESC, id DESC");
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << limit;
    }
    QSqlQuery q(m_db);
    if (!select(q, sql, values))
        return out;
    while (q.next())
        out.append(callFrom(q));
    return out;
}

int HistoryStore::countDayCalls(const HistoryFilter &filter) const
{
    QVariantList values;
    const QString where = callWhere(filter, values);
    return countRows(QStringLiteral("SELECT count(*) FROM calls ") + where, values);
}

// The ids of the day's calls in the chosen order, so the page can fetch the rows it shows with
// callsById.
QVector<qint64> HistoryStore::dayCallOrder(const HistoryFilter &filter, HistoryCallSort sort,
                                           bool descending) const
{
    // Constants of the program, not input. Rows without a value come last
    // either way; ties in the order of the calls.
    QString key;
    switch (sort) {
    case HistoryCallSort::CalledAt: key = QStringLiteral("ts"); break;
    case HistoryCallSort::Room: key = QStringLiteral("room"); break;
    case HistoryCallSort::Request: key = QStringLiteral("request"); break;
    case HistoryCallSort::Taker: key = QStringLiteral("taker"); break;
    case HistoryCallSort::ReadAt: key = QStringLiteral("read_ts"); break;
    case HistoryCallSort::Waited: key = QStringLiteral("waited"); break;
    }
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    QVariantList values;
    QSqlQuery q(m_db);
    // The ids in one text: a busy day's rows one at a time cost more.
    const QString where = callWhere(filter, values);
    QVector<qint64> out;
    // "%1 IS NULL" is 0 for rows with a value and 1 without, and it always sorts ascending, which
    // keeps the empty rows last; Waited descending gives "ORDER BY waited IS NULL, waited DESC, ts
    // DESC, id DESC".
    if (!select(q,
                QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM calls ") + where
                    + QStringLiteral(" ORDER BY %1 IS NULL, %1%2, ts%2, id%2)").arg(key, dir),
                values))
        return out;
    if (q.next()) {
        const QString text = q.value(0).toString();
        // With no rows group_concat gives NULL, which reads as "", and SkipEmptyParts turns that
        // into no ids.
        const QVector<QStringRef> ids = text.splitRef(QLatin1Char(','), Qt::SkipEmptyParts);
        out.reserve(ids.size());
        for (const QStringRef &id : ids)
            out.append(id.toLongLong());
    }
    return out;
}

// One IN with a placeholder per id; the rows come back in any order and are put into the order of
// ids, ids not found are left out, and an id given twice appears twice.
QVector<HistoryCallRow> HistoryStore::callsById(const QVector<qint64> &ids) const
{
    QVector<HistoryCallRow> out;
    if (ids.isEmpty())
        return out;
    QStringList marks;
    QVariantList values;
    for (qint64 id : ids) {
        marks << QStringLiteral("?");
        values << id;
    }
    QSqlQuery q(m_db);
    if (!select(q,
                kCallSelect + QStringLiteral("WHERE id IN (%1)").arg(marks.join(QLatin1Char(','))),
                values))
        return out;
    QHash<qint64, HistoryCallRow> found;
    while (q.next()) {
        HistoryCallRow r = callFrom(q);
        found.insert(r.id, r);
    }
    for (qint64 id : ids) {
        const auto it = found.constFind(id);
        if (it != found.constEnd())
            out.append(*it);
    }
    return out;
}

// Summary rows whose slot text lies in the range, oldest slot first, with each slot read back as a
// UTC date-time.
QVector<HistorySummaryRow> HistoryStore::callSummary(const HistoryRange &range) const
{
    QVector<HistorySummaryRow> out;
    QSqlQuery q(m_db);
    if (!select(q,
                QStringLiteral("SELECT slot, kind, who, count, hist FROM call_summary "
                               "WHERE slot >= ? AND slot < ? ORDER BY slot"),
                {range.fromText(), range.toText()}))
        return out;
    while (q.next())
        out.append({historyParseTimestamp(q.value(0).toString()), q.value(1).toString(),
                    q.value(2).toString(), q.value(3).toInt(), q.value(4).toString()});
    return out;
}
