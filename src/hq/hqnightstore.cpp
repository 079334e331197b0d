/*
 * Keeps each venue's per-night figures in PostgreSQL and reads them back for lists and a venue
 * page. setUpSchema() raises the schema to ViewsVersion step by step, and write() merges figures
 * in with additive upserts: counts are summed, peaks take the maximum, hours are added element by
 * element, and histograms add their counts. write() also raises waits_version, which makes a night
 * due for refreshStats(); that function recomputes median and p90 from night_waits and copies the
 * version into stats_version. matchCall() and matchCalls() pair call, take, done and cancel events
 * through open_calls to time each step. Every function takes the connection from its caller and
 * reports failure through *error and a false return.
 */
#include "hqnightstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <functional>

using hqnights::Night;
using hqnights::NightKey;
using hqnights::NightRow;
using hqnights::Staff;

namespace hqnightstore {

namespace {

// This is the schema level stored under the 'views' key of hq_meta. setUpSchema() refuses a higher
// stored level and upgrades a lower one.
constexpr int ViewsVersion = 2;

// Copies the query's error text and returns false, so callers can write "return failed(q, error)"
// or "exec() || failed(q, error)".
bool failed(const QSqlQuery &q, QString *error)
{
    *error = q.lastError().text();
    return false;
}

// Dates are bound as yyyy-MM-dd text and cast with ::date inside the SQL.
QString iso(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

// "(?,?),(?,?)…": n rows of a statement's VALUES.
QString valueRows(int n, const QString &row)
{
    QString out;
    // The reserved size covers n rows plus separators. Example: n = 3 and row "(?,?)" reserve 18
    // characters, and 17 are used.
    out.reserve(n * (row.size() + 1));
    for (int i = 0; i < n; ++i) {
        if (i)
            out += QLatin1Char(',');
        out += row;
    }
    return out;
}

// Builds a PostgreSQL array literal of the 24 hourly counts, such as "{0,2,0,…}". It serves both
// as the column default and as the value bound with ?::int[].
QString hoursText(const std::array<int, 24> &hours)
{
    QString out = QStringLiteral("{");
    for (int h = 0; h < 24; ++h)
        out += (h ? QStringLiteral(",") : QString()) + QString::number(hours[h]);
    return out + QLatin1Char('}');
}

// Reads the array's text form back. mid() strips the braces; a missing, non-numeric or negative
// element becomes 0. Example: "{3,-1}" gives 3 for hour 0 and 0 for every other hour.
void readHours(const QString &text, std::array<int, 24> *hours)
{
    const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char(','));
    for (int h = 0; h < 24; ++h) {
        const int v = h < parts.size() ? parts[h].toInt() : 0;
        (*hours)[h] = v > 0 ? v : 0;
    }
}

// Each wait becomes an object with room, UTC time and seconds. write()'s SQL sorts the merged list
// by the "seconds" key.
QString longestText(const QVector<hqnights::LongWait> &longest)
{
    QJsonArray l;
    for (const hqnights::LongWait &x : longest)
        l.append(QJsonObject {{QStringLiteral("room"), x.room},
                              {QStringLiteral("at"), x.at.toUTC().toString(Qt::ISODateWithMs)},
                              {QStringLiteral("seconds"), x.seconds}});
    return QString::fromUtf8(QJsonDocument(l).toJson(QJsonDocument::Compact));
}

// Runs an upsert of many rows in statements of at most `chunk` rows.
// bindRow binds row i's values.
bool upsertRows(QSqlDatabase db, int count, int chunk, const QString &head, const QString &row,
                const QString &tail, const std::function<void(QSqlQuery &, int)> &bindRow,
                QString *error)
{
    // The statement is prepared again for each chunk because the last chunk may have fewer rows,
    // and the chunk bounds the parameters in one statement. Example: count 1200 with chunk 500
    // runs 500, 500 and 200 rows; count 0 runs nothing and returns true. bindRow must add its
    // values in the order of row's placeholders.
    QSqlQuery q(db);
    for (int from = 0; from < count; from += chunk) {
        const int n = std::min(chunk, count - from);
        if (!q.prepare(head + valueRows(n, row) + tail))
            return failed(q, error);
        for (int i = from; i < from + n; ++i)
            bindRow(q, i);
        if (!q.exec())
            return failed(q, error);
    }
    return true;
}

// Moves the nights' detail (JSON, version 1) into the columns and tables
// of version 2, a few hundred nights at a time.
bool moveDetail(QSqlDatabase db, QString *error)
{
    // Each round takes up to 200 nights whose detail is not empty. It zeroes their scalar columns
    // and empties the detail, then write() adds the old figures back into the new columns and
    // tables. Because the detail is emptied, the next SELECT returns the following nights, and the
    // loop ends when none are left. Nights with waits get waits_version raised by write(), so
    // setUpSchema's refreshStats() loop fills in their median and p90.
    QSqlQuery q(db);
    for (;;) {
        if (!q.exec(QStringLiteral("SELECT venue, night, calls, reads, late, peak_open, "
                                   "detail::text FROM nights WHERE detail <> '{}'::jsonb "
                                   "ORDER BY venue, night LIMIT 200")))
            return failed(q, error);
        // A QMap keeps the nights in key order, which write() relies on.
        QMap<NightKey, Night> nights;
        while (q.next()) {
            Night n;
            n.calls = q.value(2).toInt();
            n.reads = q.value(3).toInt();
            n.late = q.value(4).toInt();
            n.peakOpen = q.value(5).toInt();
            // The figures that version 1 kept in the JSON detail are filled into n.
            Night::readDetail(QJsonDocument::fromJson(q.value(6).toString().toUtf8()).object(), &n);
            nights.insert(NightKey {q.value(0).toString(), q.value(1).toDate()}, n);
        }
        if (nights.isEmpty())
            return true;
        const QList<NightKey> keys = nights.keys();
        // Hours and longest are not reset here; on columns just added they still hold their
        // defaults, a zero array and an empty list.
        if (!upsertRows(
                db, keys.size(), 500,
                QStringLiteral("UPDATE nights SET calls = 0, reads = 0, late = 0, peak_open = 0, "
                               "detail = '{}' FROM (VALUES "),
                QStringLiteral("(?,?::date)"),
                QStringLiteral(") AS k(venue, night) WHERE nights.venue = k.venue "
                               "AND nights.night = k.night"),
                [&](QSqlQuery &u, int i) {
                    u.addBindValue(keys[i].venue);
                    u.addBindValue(iso(keys[i].night));
                },
                error)
            || !write(db, nights, error))
            return false;
    }
}

} // namespace

// Reads the stored level from hq_meta; a missing row means level 0. Each step uses IF NOT EXISTS
// or IF EXISTS, so running a step again after it stopped part way does no harm. The new level is
// stored only after every step has succeeded.
bool setUpSchema(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    const auto exec = [&](const QString &sql) { return q.exec(sql) || failed(q, error); };
    if (!exec(QStringLiteral("SELECT value FROM hq_meta WHERE key = 'views'")))
        return false;
    int version = q.next() ? q.value(0).toInt() : 0;
    // A database already at a higher level is left untouched rather than used with an unknown
    // layout.
    if (version > ViewsVersion) {
        *error = QStringLiteral("the database was made by a newer korvella-hq (views %1)")
                     .arg(version);
        return false;
    }
    if (version < 1) {
        if (!exec(QStringLiteral("ALTER TABLE venues ADD COLUMN IF NOT EXISTS title text, "
                                 "ADD COLUMN IF NOT EXISTS tz text"))
            || !exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS nights(venue text NOT NULL, night date NOT NULL, "
                "calls int NOT NULL DEFAULT 0, reads int NOT NULL DEFAULT 0, "
                "median float8 NOT NULL DEFAULT 0, p90 float8 NOT NULL DEFAULT 0, "
                "late int NOT NULL DEFAULT 0, peak_open int NOT NULL DEFAULT 0, "
                "detail jsonb NOT NULL DEFAULT '{}', updated timestamptz, "
                "PRIMARY KEY (venue, night))"))
            || !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS nights_night ON nights(night)"))
            || !exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS open_calls(id bigserial PRIMARY KEY, "
                "venue text NOT NULL, room text NOT NULL, call_ts timestamptz NOT NULL, "
                "taker text, taken_ts timestamptz)"))
            || !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS open_calls_room ON "
                                    "open_calls(venue, room, call_ts) WHERE taker IS NULL"))
            || !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS open_calls_taker ON "
                                    "open_calls(venue, taker, taken_ts) WHERE taker IS NOT NULL")))
            return false;
        version = 1;
    }
    if (version < 2) {
        // The detail as columns and tables the ingest adds to with SQL
        // arithmetic (no read and rewrite of a night); the median and 90th
        // percentile worked out again from the waits when waits_version
        // moved past stats_version (refreshStats).
        std::array<int, 24> zero {};
        // hoursText(zero) puts a literal of 24 zeros into the column default.
        if (!exec(QStringLiteral("ALTER TABLE nights ADD COLUMN IF NOT EXISTS hours int[] NOT NULL "
                                 "DEFAULT '%1', ADD COLUMN IF NOT EXISTS longest jsonb NOT NULL "
                                 "DEFAULT '[]', ADD COLUMN IF NOT EXISTS waits_version bigint "
                                 "NOT NULL DEFAULT 0, ADD COLUMN IF NOT EXISTS stats_version "
                                 "bigint NOT NULL DEFAULT 0")
                      .arg(hoursText(zero)))
            || !exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS night_waits(venue text NOT NULL, night date NOT NULL, "
                "seconds float8 NOT NULL, n int NOT NULL, PRIMARY KEY (venue, night, seconds))"))
            || !exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS night_staff(venue text NOT NULL, night date NOT NULL, "
                "who text NOT NULL, taken int NOT NULL, done int NOT NULL, "
                "PRIMARY KEY (venue, night, who))"))
            || !exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS night_staff_times(venue text NOT NULL, "
                               "night date NOT NULL, who text NOT NULL, finish boolean NOT NULL, "
                               "seconds float8 NOT NULL, n int NOT NULL, "
                               "PRIMARY KEY (venue, night, who, finish, seconds))"))
            || !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS nights_due ON nights(venue, night) "
                                    "WHERE stats_version <> waits_version"))
            // The weeks view and the report read the figures from the index
            // alone (a night's rows are spread over the table).
            || !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS nights_figures ON nights(night) "
                                    "INCLUDE (venue, calls, reads, median, p90, late, peak_open)"))
            || !exec(QStringLiteral("DROP INDEX IF EXISTS nights_night")) || !moveDetail(db, error))
            return false;
        // The loop refreshes up to 1000 due nights per round and stops when a round finds none.
        // Nights locked by another transaction are skipped and stay due.
        int done = 0;
        do {
            if (!refreshStats(db, 1000, &done, error))
                return false;
        } while (done > 0);
        // The detail column is dropped only after moveDetail() has emptied it.
        if (!exec(QStringLiteral("ALTER TABLE nights DROP COLUMN IF EXISTS detail")))
            return false;
        version = 2;
    }
    // An upsert, so a stored lower level is overwritten and a missing row is created.
    return exec(QStringLiteral("INSERT INTO hq_meta(key, value) VALUES('views', '%1') "
                               "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
                    .arg(version));
}

// Handles four kinds and leaves every other kind untouched, returning true with *secondsSinceCall
// at -1. A call adds an unanswered row. A cancel removes the newest unanswered call of the room
// made at or before the event. A take gives the oldest unanswered call of the room at or before
// the event to the taker named in detail. A done removes that taker's oldest taken call. Take and
// done return the seconds since the call. FOR UPDATE locks the chosen row until the transaction
// ends.
bool matchCall(QSqlDatabase db, const HqEvent &e, double *secondsSinceCall, QString *error)
{
    *secondsSinceCall = -1;
    QSqlQuery q(db);
    const QString ts = e.ts.toUTC().toString(Qt::ISODateWithMs);
    if (e.kind == QLatin1String(HistoryKind::Call)) {
        q.prepare(QStringLiteral("INSERT INTO open_calls(venue, room, call_ts) VALUES(?, ?, ?)"));
        q.addBindValue(e.venue);
        // Room and taker are cut to 64 characters in every statement, so the inserted text and the
        // looked-up text compare equal.
        q.addBindValue(e.room.left(64));
        q.addBindValue(ts);
    } else if (e.kind == QLatin1String(HistoryKind::CallCancelled)) {
        q.prepare(QStringLiteral(
            "DELETE FROM open_calls WHERE id = (SELECT id FROM open_calls WHERE venue = ? "
            "AND room = ? AND taker IS NULL AND call_ts <= ?::timestamptz "
            "ORDER BY call_ts DESC LIMIT 1 FOR UPDATE)"));
        q.addBindValue(e.venue);
        q.addBindValue(e.room.left(64));
        q.addBindValue(ts);
    } else if (e.kind == QLatin1String(HistoryKind::CallTaken)) {
        q.prepare(QStringLiteral(
            "UPDATE open_calls SET taker = ?, taken_ts = ?::timestamptz WHERE id = "
            "(SELECT id FROM open_calls WHERE venue = ? AND room = ? AND taker IS NULL "
            "AND call_ts <= ?::timestamptz ORDER BY call_ts LIMIT 1 FOR UPDATE) "
            "RETURNING extract(epoch FROM ?::timestamptz - call_ts)"));
        q.addBindValue(e.detail.left(64));
        q.addBindValue(ts);
        q.addBindValue(e.venue);
        q.addBindValue(e.room.left(64));
        q.addBindValue(ts);
        // The event time is bound three times: as taken_ts, as the bound on call_ts, and for the
        // elapsed seconds.
        q.addBindValue(ts);
    } else if (e.kind == QLatin1String(HistoryKind::CallDone)) {
        q.prepare(QStringLiteral(
            "DELETE FROM open_calls WHERE id = (SELECT id FROM open_calls WHERE venue = ? "
            "AND taker = ? AND taken_ts <= ?::timestamptz ORDER BY taken_ts LIMIT 1 FOR UPDATE) "
            "RETURNING extract(epoch FROM ?::timestamptz - call_ts)"));
        q.addBindValue(e.venue);
        q.addBindValue(e.detail.left(64));
        q.addBindValue(ts);
        q.addBindValue(ts);
    } else {
        return true;
    }
    if (!q.exec())
        return failed(q, error);
    // No row means nothing matched, and -1 stays. A negative difference is clamped to 0.
    if (q.next())
        *secondsSinceCall = std::max(0.0, q.value(0).toDouble());
    return true;
}

bool matchCalls(QSqlDatabase db, const QVector<HqEvent> &events, QVector<double> *sinceCall,
                QString *error)
{
    // Consecutive calls are collected and inserted with one statement. The batch is flushed before
    // any take, done or cancel, so that event can match every earlier call. Example: Call A, Call
    // B, Taken A, Call C inserts A and B, matches the take, and inserts C at the end. sinceCall
    // has one entry per event, -1 for all but matched takes and dones.
    sinceCall->fill(-1, events.size());
    QVector<const HqEvent *> calls;
    const auto insertCalls = [&] {
        if (calls.isEmpty())
            return true;
        QString sql = QStringLiteral("INSERT INTO open_calls(venue, room, call_ts) VALUES ");
        for (int i = 0; i < calls.size(); ++i)
            sql += i ? QStringLiteral(",(?,?,?)") : QStringLiteral("(?,?,?)");
        QSqlQuery q(db);
        if (!q.prepare(sql))
            return failed(q, error);
        // The pointers point into events, which is not changed while they are held.
        for (const HqEvent *e : qAsConst(calls)) {
            q.addBindValue(e->venue);
            q.addBindValue(e->room.left(64));
            q.addBindValue(e->ts.toUTC().toString(Qt::ISODateWithMs));
        }
        calls.clear();
        return q.exec() || failed(q, error);
    };
    for (int i = 0; i < events.size(); ++i) {
        const HqEvent &e = events[i];
        if (e.kind == QLatin1String(HistoryKind::Call)) {
            calls.append(&e);
            continue;
        }
        if (e.kind != QLatin1String(HistoryKind::CallTaken)
            && e.kind != QLatin1String(HistoryKind::CallDone)
            && e.kind != QLatin1String(HistoryKind::CallCancelled))
            continue;
        if (!insertCalls() || !matchCall(db, e, &(*sinceCall)[i], error))
            return false;
    }
    return insertCalls();
}

// Removes rows whose call is more than a day old by the server's clock, taken or not.
bool pruneOpenCalls(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("DELETE FROM open_calls WHERE call_ts < now() - interval '1 day'"))
        || failed(q, error);
}

// Merges nights into the stored ones by adding, never by replacing. An empty map writes nothing.
bool write(QSqlDatabase db, const QMap<NightKey, Night> &nights, QString *error)
{
    if (nights.isEmpty())
        return true;
    // Every table's rows in key order (the map's, then the value's): two
    // serve processes adding to the same nights never deadlock.
    const QList<NightKey> keys = nights.keys();
    // The values come in the same order as keys, so the index i stands for the same night in both.
    const QList<Night> figures = nights.values();
    if (!upsertRows(
            db, keys.size(), 500,
            QStringLiteral("INSERT INTO nights AS n (venue, night, calls, reads, late, peak_open, "
                           "hours, longest, waits_version, updated) VALUES "),
            QStringLiteral("(?,?::date,?::int,?::int,?::int,?::int,?::int[],?::jsonb,?::bigint,"
                           "now())"),
            QStringLiteral(
                " ON CONFLICT (venue, night) DO UPDATE SET calls = n.calls + excluded.calls, "
                "reads = n.reads + excluded.reads, late = n.late + excluded.late, "
                "peak_open = GREATEST(n.peak_open, excluded.peak_open), "
                "hours = ARRAY(SELECT COALESCE(a, 0) + COALESCE(b, 0) FROM "
                "unnest(n.hours, excluded.hours) WITH ORDINALITY AS h(a, b, i) ORDER BY i), "
                // The longest waits: the ten longest of both, the earlier
                // first among equals (as Night::merge keeps them).
                "longest = CASE WHEN excluded.longest = '[]'::jsonb THEN n.longest ELSE "
                "(SELECT COALESCE(jsonb_agg(x ORDER BY s DESC, i), '[]'::jsonb) FROM "
                "(SELECT x, (x->>'seconds')::float8 AS s, i FROM "
                "jsonb_array_elements(n.longest || excluded.longest) WITH ORDINALITY AS e(x, i) "
                "ORDER BY s DESC, i LIMIT %1) l) END, "
                "waits_version = n.waits_version + excluded.waits_version, updated = now()")
                .arg(hqnights::LongestKept),
            [&](QSqlQuery &q, int i) {
                const Night &n = figures[i];
                q.addBindValue(keys[i].venue);
                q.addBindValue(iso(keys[i].night));
                q.addBindValue(n.calls);
                q.addBindValue(n.reads);
                q.addBindValue(n.late);
                q.addBindValue(n.peakOpen);
                q.addBindValue(hoursText(n.hours));
                q.addBindValue(longestText(n.longest));
                // The version rises by one for each write that brings waits, which makes the night
                // due for refreshStats().
                q.addBindValue(n.waits.isEmpty() ? 0 : 1);
            },
            error))
        return false;
    // One histogram bucket to upsert. For night_waits, who is empty and finish is false.
    struct Count
    {
        int night; // index into keys
        QString who;
        bool finish;
        double seconds;
        int n;
    };
    QVector<Count> waits, times;
    QVector<QPair<int, QString>> staff;
    for (int i = 0; i < keys.size(); ++i) {
        HistoryHistogram w = figures[i].waits;
        for (const auto &p : w.pairs())
            waits.append(Count {i, QString(), false, p.first, p.second});
        const auto &st = figures[i].staff;
        for (auto it = st.begin(); it != st.end(); ++it) {
            staff.append({i, it.key()});
            for (bool finish : {false, true}) {
                // finish true selects toFinish and false selects toTake, the same mapping
                // readNight() uses when reading.
                HistoryHistogram h = finish ? it->toFinish : it->toTake;
                for (const auto &p : h.pairs())
                    times.append(Count {i, it.key(), finish, p.first, p.second});
            }
        }
    }
    // Each chunk size keeps a statement's parameters to a few thousand (2000 rows of 4, 1000 of 5,
    // 1000 of 6). A night without waits or staff adds no rows to those tables.
    return upsertRows(
               db, waits.size(), 2000,
               QStringLiteral("INSERT INTO night_waits AS w (venue, night, seconds, n) VALUES "),
               QStringLiteral("(?,?::date,?::float8,?::int)"),
               QStringLiteral(" ON CONFLICT (venue, night, seconds) DO UPDATE SET n = w.n + "
                              "excluded.n"),
               [&](QSqlQuery &q, int i) {
                   const Count &c = waits[i];
                   q.addBindValue(keys[c.night].venue);
                   q.addBindValue(iso(keys[c.night].night));
                   q.addBindValue(c.seconds);
                   q.addBindValue(c.n);
               },
               error)
        && upsertRows(
               db, staff.size(), 1000,
               QStringLiteral("INSERT INTO night_staff AS s (venue, night, who, taken, done) "
                              "VALUES "),
               QStringLiteral("(?,?::date,?,?::int,?::int)"),
               QStringLiteral(" ON CONFLICT (venue, night, who) DO UPDATE SET "
                              "taken = s.taken + excluded.taken, done = s.done + excluded.done"),
               [&](QSqlQuery &q, int i) {
                   // The staff entry is looked up again by name through the night index kept in
                   // the pair.
                   const int k = staff[i].first;
                   const Staff &st = figures[k].staff[staff[i].second];
                   q.addBindValue(keys[k].venue);
                   q.addBindValue(iso(keys[k].night));
                   q.addBindValue(staff[i].second);
                   q.addBindValue(st.taken);
                   q.addBindValue(st.done);
               },
               error)
        && upsertRows(
               db, times.size(), 1000,
               QStringLiteral("INSERT INTO night_staff_times AS t (venue, night, who, finish, "
                              "seconds, n) VALUES "),
               QStringLiteral("(?,?::date,?,?::boolean,?::float8,?::int)"),
               QStringLiteral(" ON CONFLICT (venue, night, who, finish, seconds) DO UPDATE SET "
                              "n = t.n + excluded.n"),
               [&](QSqlQuery &q, int i) {
                   const Count &c = times[i];
                   q.addBindValue(keys[c.night].venue);
                   q.addBindValue(iso(keys[c.night].night));
                   q.addBindValue(c.who);
                   // Bound as text and cast with ?::boolean in the statement.
                   q.addBindValue(c.finish ? QStringLiteral("true") : QStringLiteral("false"));
                   q.addBindValue(c.seconds);
                   q.addBindValue(c.n);
               },
               error);
}

// Locks and takes up to limit due nights in key order, loads all their wait buckets in one join
// against a VALUES list, and computes each night's stats from a histogram. One UPDATE then writes
// median, p90 and the version read, so stats_version equals the waits_version the stats came from.
// *refreshed is 0 when nothing was due.
bool refreshStats(QSqlDatabase db, int limit, int *refreshed, QString *error)
{
    *refreshed = 0;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Nights another transaction is adding to are skipped: they are due
    // again once it commits.
    q.prepare(QStringLiteral("SELECT venue, night, waits_version FROM nights "
                             "WHERE stats_version <> waits_version ORDER BY venue, night "
                             "LIMIT ? FOR UPDATE SKIP LOCKED"));
    q.addBindValue(limit);
    if (!q.exec())
        return failed(q, error);
    QVector<NightKey> keys;
    QVector<qint64> versions;
    // Maps each night to its position in keys and versions. The primary key ensures a night
    // appears only once.
    QHash<NightKey, int> index;
    while (q.next()) {
        index.insert(NightKey {q.value(0).toString(), q.value(1).toDate()}, keys.size());
        keys.append(NightKey {q.value(0).toString(), q.value(1).toDate()});
        versions.append(q.value(2).toLongLong());
    }
    if (keys.isEmpty())
        return true;
    const auto bindKeys = [&](QSqlQuery &b) {
        for (const NightKey &k : qAsConst(keys)) {
            b.addBindValue(k.venue);
            b.addBindValue(iso(k.night));
        }
    };
    if (!q.prepare(QStringLiteral("SELECT w.venue, w.night, w.seconds, w.n FROM night_waits w "
                                  "JOIN (VALUES %1) AS k(venue, night) ON w.venue = k.venue "
                                  "AND w.night = k.night")
                       .arg(valueRows(keys.size(), QStringLiteral("(?,?::date)")))))
        return failed(q, error);
    bindKeys(q);
    if (!q.exec())
        return failed(q, error);
    QVector<HistoryHistogram> waits(keys.size());
    while (q.next()) {
        // A bucket of a night outside the list is ignored.
        const int i = index.value(NightKey {q.value(0).toString(), q.value(1).toDate()}, -1);
        if (i >= 0)
            waits[i].add(q.value(2).toDouble(), q.value(3).toInt());
    }
    if (!q.prepare(
            QStringLiteral("UPDATE nights SET median = v.median, p90 = v.p90, "
                           "stats_version = v.version FROM (VALUES %1) AS v(venue, night, "
                           "median, p90, version) WHERE nights.venue = v.venue "
                           "AND nights.night = v.night")
                .arg(valueRows(keys.size(),
                               QStringLiteral("(?,?::date,?::float8,?::float8,?::bigint)")))))
        return failed(q, error);
    for (int i = 0; i < keys.size(); ++i) {
        const WaitingStats w = waits[i].stats();
        q.addBindValue(keys[i].venue);
        q.addBindValue(iso(keys[i].night));
        q.addBindValue(w.median);
        q.addBindValue(w.p90);
        q.addBindValue(versions[i]);
    }
    if (!q.exec())
        return failed(q, error);
    *refreshed = keys.size();
    return true;
}

bool refreshDue(QSqlDatabase db, int maxNights, QString *error)
{
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // All rounds share one transaction, so the row locks are held until the commit. The loop stops
    // after a round of fewer than 500 nights or once the total reaches maxNights. Example: with
    // 1200 due nights and maxNights 1000, it stops at 1000; with 1500 due and maxNights 1200, the
    // third round brings the total to 1500.
    int total = 0, done = 0;
    do {
        if (!refreshStats(db, 500, &done, error)) {
            db.rollback();
            return false;
        }
        total += done;
    } while (done == 500 && total < maxNights);
    // A failed commit is followed by a rollback so the connection does not stay inside the
    // transaction.
    if (!db.commit()) {
        *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

// *out is reset first. A night with no nights row still reads its waits and staff, which are then
// usually empty. The query is reused for four selects, each bound to venue and night.
bool readNight(QSqlDatabase db, const QString &venue, const QDate &night, Night *out,
               QString *error)
{
    *out = Night();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const auto select = [&](const char *sql) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(venue);
        q.addBindValue(iso(night));
        return q.exec() || failed(q, error);
    };
    if (!select("SELECT calls, reads, late, peak_open, hours::text, longest::text FROM nights "
                "WHERE venue = ? AND night = ?::date"))
        return false;
    if (q.next()) {
        out->calls = q.value(0).toInt();
        out->reads = q.value(1).toInt();
        out->late = q.value(2).toInt();
        out->peakOpen = q.value(3).toInt();
        readHours(q.value(4).toString(), &out->hours);
        // A scratch Night receives only the wrapped list, and only its longest waits are kept.
        Night longest;
        Night::readDetail(
            QJsonObject {{QStringLiteral("longest"),
                          QJsonDocument::fromJson(q.value(5).toString().toUtf8()).array()}},
            &longest);
        out->longest = longest.longest;
    }
    if (!select("SELECT seconds, n FROM night_waits WHERE venue = ? AND night = ?::date"))
        return false;
    while (q.next())
        out->waits.add(q.value(0).toDouble(), q.value(1).toInt());
    if (!select("SELECT who, taken, done FROM night_staff WHERE venue = ? AND night = ?::date"))
        return false;
    while (q.next()) {
        // Indexing creates the staff entry on first sight, so a name found only in
        // night_staff_times still gets an entry.
        Staff &s = out->staff[q.value(0).toString()];
        s.taken = q.value(1).toInt();
        s.done = q.value(2).toInt();
    }
    if (!select("SELECT who, finish, seconds, n FROM night_staff_times WHERE venue = ? "
                "AND night = ?::date"))
        return false;
    while (q.next()) {
        Staff &s = out->staff[q.value(0).toString()];
        (q.value(1).toBool() ? s.toFinish : s.toTake)
            .add(q.value(2).toDouble(), q.value(3).toInt());
    }
    return true;
}

bool readVenues(QSqlDatabase db, QVector<VenueInfo> *venues, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A NULL title or time zone reads as an empty string, and venues come in name order.
    if (!q.exec(QStringLiteral("SELECT venue, COALESCE(title, ''), COALESCE(tz, '') FROM venues "
                               "ORDER BY venue")))
        return failed(q, error);
    venues->clear();
    while (q.next())
        venues->append(
            VenueInfo {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return true;
}

// A null title or tz pointer binds SQL NULL, and COALESCE then keeps the stored value, so only the
// given fields change. Without mustExist an unknown venue is inserted. With it, an unknown venue
// is refused before any write.
bool setVenue(QSqlDatabase db, const QString &venue, const QString *title, const QString *tz,
              bool mustExist, QString *error)
{
    QSqlQuery q(db);
    if (mustExist) {
        q.prepare(QStringLiteral("SELECT 1 FROM venues WHERE venue = ?"));
        q.addBindValue(venue);
        if (!q.exec())
            return failed(q, error);
        if (!q.next()) {
            *error = QStringLiteral("no venue %1 in the database").arg(venue);
            return false;
        }
    }
    q.prepare(QStringLiteral(
        "INSERT INTO venues(venue, title, tz) VALUES(?, ?, ?) ON CONFLICT (venue) DO UPDATE SET "
        "title = COALESCE(excluded.title, venues.title), tz = COALESCE(excluded.tz, venues.tz)"));
    q.addBindValue(venue);
    q.addBindValue(title ? QVariant(*title) : QVariant(QVariant::String));
    q.addBindValue(tz ? QVariant(*tz) : QVariant(QVariant::String));
    return q.exec() || failed(q, error);
}

namespace {

// Executes the prepared query and reads columns in RowColumns order into fresh rows.
bool readNightRows(QSqlQuery &q, QVector<NightRow> *rows, QString *error)
{
    if (!q.exec())
        return failed(q, error);
    rows->clear();
    while (q.next()) {
        NightRow r;
        r.venue = q.value(0).toString();
        r.title = q.value(1).toString();
        r.night = q.value(2).toDate();
        r.calls = q.value(3).toInt();
        r.reads = q.value(4).toInt();
        r.median = q.value(5).toDouble();
        r.p90 = q.value(6).toDouble();
        r.late = q.value(7).toInt();
        r.peakOpen = q.value(8).toInt();
        rows->append(r);
    }
    return true;
}

// The LEFT JOIN keeps nights whose venue has no venues row, and an empty or missing title falls
// back to the venue's name.
const char *RowColumns
    = "n.venue, COALESCE(NULLIF(v.title, ''), n.venue), n.night, n.calls, n.reads, n.median, "
      "n.p90, n.late, n.peak_open FROM nights n "
      "LEFT JOIN venues v ON v.venue = n.venue";

} // namespace

bool readRows(QSqlDatabase db, const QDate &from, const QDate &to, const QString &venue,
              QVector<NightRow> *rows, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The dates are an inclusive range. The venue placeholder is added only when a venue is given,
    // so the bind count always matches. Rows are ordered by night, then by title (column 2), then
    // by venue.
    q.prepare(QStringLiteral("SELECT %1 WHERE n.night >= ?::date AND n.night <= ?::date %2 "
                             "ORDER BY n.night, 2, n.venue")
                  .arg(QLatin1String(RowColumns),
                       venue.isEmpty() ? QString() : QStringLiteral("AND n.venue = ?")));
    q.addBindValue(iso(from));
    q.addBindValue(iso(to));
    if (!venue.isEmpty())
        q.addBindValue(venue);
    return readNightRows(q, rows, error);
}

bool readWeeks(QSqlDatabase db, const QDate &night, QVector<NightRow> *rows, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList nights;
    // Covers the given night and the same weekday in each of the seven weeks before it, that is
    // night, night−7, …, night−49. The dates are put into the SQL as ISO literals, and the rows
    // come back in no set order.
    for (int w = 0; w < 8; ++w)
        nights << QStringLiteral("'%1'::date").arg(iso(night.addDays(-7 * w)));
    q.prepare(QStringLiteral("SELECT %1 WHERE n.night IN (%2)")
                  .arg(QLatin1String(RowColumns), nights.join(QLatin1Char(','))));
    return readNightRows(q, rows, error);
}

// An unknown venue gives *found false with a true return, and *page is left unchanged. Tonight is
// the night of now in the venue's zone. Its full figures come from readNight(), and the seven
// nights before it come from their figure columns, newest first.
bool venuePage(QSqlDatabase db, const QString &venue, const QDateTime &now, QJsonObject *page,
               bool *found, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT COALESCE(title, ''), COALESCE(tz, ''), "
                             "COALESCE(online, false), COALESCE(state::text, '{}') "
                             "FROM venues WHERE venue = ?"));
    q.addBindValue(venue);
    if (!q.exec())
        return failed(q, error);
    *found = q.next();
    if (!*found)
        return true;
    const QString title = q.value(0).toString();
    const QString tz = q.value(1).toString();
    const QTimeZone zone = hqnights::zoneNamed(tz);
    const bool online = q.value(2).toBool();
    const QJsonObject state = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object();
    const QDate tonight = hqnights::nightOf(now, zone);
    Night tonightFigures;
    if (!readNight(db, venue, tonight, &tonightFigures, error))
        return false;
    q.prepare(QStringLiteral("SELECT night, calls, reads, median, p90, late, peak_open "
                             "FROM nights WHERE venue = ? AND night >= ?::date "
                             "AND night < ?::date ORDER BY night DESC"));
    q.addBindValue(venue);
    q.addBindValue(iso(tonight.addDays(-7)));
    q.addBindValue(iso(tonight));
    if (!q.exec())
        return failed(q, error);
    // Keyed by Julian day so that each of the seven days can be looked up directly.
    QHash<qint64, QJsonObject> before;
    while (q.next()) {
        const QDate d = q.value(0).toDate();
        before.insert(d.toJulianDay(),
                      QJsonObject {{QStringLiteral("night"), iso(d)},
                                   {QStringLiteral("calls"), q.value(1).toInt()},
                                   {QStringLiteral("reads"), q.value(2).toInt()},
                                   {QStringLiteral("median"), q.value(3).toDouble()},
                                   {QStringLiteral("p90"), q.value(4).toDouble()},
                                   {QStringLiteral("late"), q.value(5).toInt()},
                                   {QStringLiteral("peakOpen"), q.value(6).toInt()}});
    }
    QJsonArray nights;
    for (int d = 1; d <= 7; ++d) {
        const QDate day = tonight.addDays(-d);
        QJsonObject o = before.value(day.toJulianDay());
        // A night with no row is listed with every figure at zero, so nights always holds seven
        // entries.
        if (o.isEmpty())
            o = QJsonObject {{QStringLiteral("night"), iso(day)}, {QStringLiteral("calls"), 0},
                             {QStringLiteral("reads"), 0},        {QStringLiteral("median"), 0},
                             {QStringLiteral("p90"), 0},          {QStringLiteral("late"), 0},
                             {QStringLiteral("peakOpen"), 0}};
        nights.append(o);
    }
    QJsonObject figures = tonightFigures.pageJson();
    const auto count = [&](const char *key) {
        // A live count from the stored state is used only when it is finite, positive and below
        // 1e9, and it is truncated to an int. Example: 3.7 gives 3, while a string or -2 gives 0.
        const double v = state.value(QLatin1String(key)).toDouble(0);
        return std::isfinite(v) && v > 0 && v < 1e9 ? int(v) : 0;
    };
    *page = QJsonObject {
        {QStringLiteral("venue"), venue},
        {QStringLiteral("title"), title.isEmpty() ? venue : title},
        {QStringLiteral("tz"), QString::fromLatin1(zone.id())},
        {QStringLiteral("now"), now.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("night"), iso(tonight)},
        {QStringLiteral("nightStart"),
         hqnights::nightStart(tonight, zone).toString(Qt::ISODateWithMs)},
        {QStringLiteral("online"), online},
        {QStringLiteral("open"), count("open")},
        {QStringLiteral("locked"), count("locked")},
        {QStringLiteral("waiting"), count("waiting")},
        {QStringLiteral("oldestWait"), count("oldestWait")},
        {QStringLiteral("tonight"), figures},
        {QStringLiteral("nights"), nights},
    };
    return true;
}

} // namespace hqnightstore
