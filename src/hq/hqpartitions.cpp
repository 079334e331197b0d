/*
 * Moves the events table onto monthly range partitions on ts and keeps them current. setUp
 * converts an unpartitioned table once: it renames it aside, builds a partitioned copy with a
 * default partition and one partition per month, copies the rows back, then restores the primary
 * key with ts added. maintain, in its own transaction, adds the months still missing, drops
 * partitions older than the kept window and clears older rows from the default partition. Both go
 * through makeMonth, which first moves a month's rows out of the default partition, because
 * PostgreSQL refuses a new partition while the default holds rows in its range.
 */
#include "hqpartitions.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace hqpartitions {

namespace {

// Turns a month's first day into a quoted timestamptz literal for midnight UTC, used as a
// partition bound.
QString bound(const QDate &month)
{
    return QStringLiteral("'%1 00:00:00+00'").arg(month.toString(Qt::ISODate));
}

// Makes one month's partition, taking its rows out of the default one.
bool makeMonth(QSqlQuery &q, const QDate &month, QString *error)
{
    const auto exec = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        *error = q.lastError().text();
        return false;
    };
    const QString name = partitionName(month);
    // to_regclass gives null rather than an error for a missing name, so an existing partition
    // returns true untouched and the call can repeat safely.
    if (!exec(QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(name)) || !q.next())
        return false;
    if (q.value(0).toBool())
        return true;
    const QString from = bound(month), to = bound(month.addMonths(1));
    // The rows are parked in a temp table and the default partition is emptied for this range; the
    // explicit DROP at the end lets a later makeMonth in the same transaction create events_moving
    // again.
    return exec(QStringLiteral("CREATE TEMP TABLE events_moving ON COMMIT DROP AS "
                               "WITH d AS (DELETE FROM events_default WHERE ts >= %1 "
                               "AND ts < %2 RETURNING *) SELECT * FROM d")
                    .arg(from, to))
        && exec(QStringLiteral("CREATE TABLE %1 PARTITION OF events FOR VALUES FROM (%2) TO (%3)")
                    .arg(name, from, to))
        && exec(QStringLiteral("INSERT INTO events SELECT * FROM events_moving"))
        && exec(QStringLiteral("DROP TABLE events_moving"));
}

} // namespace

// Steps back keepMonths - 1 months from the first of today's month, so 3 keeps this month and the
// two before; 0 or less counts as 1.
QDate firstKeptMonth(const QDate &today, int keepMonths)
{
    return QDate(today.year(), today.month(), 1).addMonths(-(std::max(1, keepMonths) - 1));
}

QString partitionName(const QDate &month)
{
    return QStringLiteral("events_y%1m%2")
        .arg(month.year(), 4, 10, QLatin1Char('0'))
        .arg(month.month(), 2, 10, QLatin1Char('0'));
}

bool setUp(QSqlDatabase db, const QDate &today, QString *error)
{
    QSqlQuery q(db);
    const auto exec = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        *error = q.lastError().text();
        return false;
    };
    if (!exec(QStringLiteral("SELECT c.relkind FROM pg_class c WHERE c.oid = "
                             "to_regclass('events')")))
        return false;
    if (!q.next()) {
        *error = QStringLiteral("no events table");
        return false;
    }
    // relkind 'p' means the table is already partitioned, so repeated setUp calls do nothing.
    if (q.value(0).toString() == QLatin1String("p"))
        return true;
    // The key as the table has it now, ts added.
    if (!exec(QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a "
                             "ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
                             "WHERE i.indrelid = 'events'::regclass AND i.indisprimary "
                             "ORDER BY array_position(i.indkey::int2[], a.attnum)")))
        return false;
    QStringList key;
    while (q.next())
        key << QStringLiteral("\"%1\"").arg(q.value(0).toString());
    if (key.isEmpty()) {
        *error = QStringLiteral("the events table has no primary key");
        return false;
    }
    // PostgreSQL requires a partitioned table's primary key to include the partition column, so ts
    // is appended when missing.
    if (!key.contains(QStringLiteral("\"ts\"")))
        key << QStringLiteral("\"ts\"");
    if (!exec(QStringLiteral("SELECT conname FROM pg_constraint WHERE conrelid = "
                             "'events'::regclass AND contype = 'p'"))
        || !q.next())
        return false;
    const QString pkey = q.value(0).toString();
    if (!exec(QStringLiteral("SELECT date_trunc('month', min(ts) AT TIME ZONE 'UTC')::date "
                             "FROM events"))
        || !q.next())
        return false;
    const QDate oldest = q.value(0).toDate();
    const QDate first = firstKeptMonth(today, 120);
    // The old constraint and index are renamed to free their names for the new table's key and the
    // events_ts index.
    if (!exec(QStringLiteral("ALTER TABLE events RENAME TO events_unpartitioned"))
        || !exec(QStringLiteral("ALTER TABLE events_unpartitioned RENAME CONSTRAINT \"%1\" TO "
                                "events_unpartitioned_pkey")
                     .arg(pkey))
        || !exec(QStringLiteral("ALTER INDEX IF EXISTS events_ts RENAME TO "
                                "events_unpartitioned_ts"))
        || !exec(QStringLiteral("CREATE TABLE events (LIKE events_unpartitioned INCLUDING "
                                "DEFAULTS INCLUDING CONSTRAINTS) PARTITION BY RANGE (ts)"))
        || !exec(QStringLiteral("CREATE TABLE events_default PARTITION OF events DEFAULT")))
        return false;
    // Months before the 120 kept are not given partitions; their rows land in the default
    // partition on the copy.
    QDate month = oldest.isValid() ? std::max(QDate(oldest.year(), oldest.month(), 1), first)
                                   : QDate(today.year(), today.month(), 1);
    for (; month <= QDate(today.year(), today.month(), 1).addMonths(MonthsAhead);
         month = month.addMonths(1))
        if (!makeMonth(q, month, error))
            return false;
    // INSERT routes each row to its month's partition, or to events_default when none covers it.
    return exec(QStringLiteral("INSERT INTO events SELECT * FROM events_unpartitioned"))
        && exec(QStringLiteral("DROP TABLE events_unpartitioned"))
        && exec(QStringLiteral("ALTER TABLE events ADD PRIMARY KEY (%1)").arg(key.join(',')))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS events_ts ON events(ts)"));
}

bool maintain(QSqlDatabase db, const QDate &today, int keepMonths, QString *error, int *dropped)
{
    // *dropped stays 0 unless the commit succeeds.
    if (dropped)
        *dropped = 0;
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    const auto exec = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        *error = q.lastError().text();
        return false;
    };
    const QDate first = firstKeptMonth(today, keepMonths);
    // The transaction-scoped advisory lock keeps two processes from partitioning at once; it is
    // released on commit or rollback.
    bool ok = exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('korvella-hq "
                                  "partitions'))"));
    for (QDate m = first; ok && m <= QDate(today.year(), today.month(), 1).addMonths(MonthsAhead);
         m = m.addMonths(1))
        ok = makeMonth(q, m, error);
    QStringList old;
    ok = ok
        && exec(QStringLiteral("SELECT c.relname FROM pg_inherits i JOIN pg_class c "
                               "ON c.oid = i.inhrelid WHERE i.inhparent = 'events'::regclass"));
    // Only names built by partitionName match, so events_default is never dropped.
    static const QRegularExpression re(QStringLiteral("^events_y(\\d{4})m(\\d{2})$"));
    while (ok && q.next()) {
        const QString name = q.value(0).toString();
        const auto m = re.match(name);
        if (m.hasMatch() && QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1) < first)
            old << name;
    }
    for (const QString &name : qAsConst(old))
        ok = ok && exec(QStringLiteral("DROP TABLE %1").arg(name));
    // Old rows held in the default partition are deleted too, so the window also applies there.
    ok = ok && exec(QStringLiteral("DELETE FROM events_default WHERE ts < %1").arg(bound(first)));
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = db.lastError().text();
        return false;
    }
    if (dropped)
        *dropped = old.size();
    return true;
}

} // namespace hqpartitions
