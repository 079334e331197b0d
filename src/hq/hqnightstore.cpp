#include "hqnightstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>

using hqnights::Night;
using hqnights::NightKey;
using hqnights::NightRow;

namespace hqnightstore {

namespace {

constexpr int ViewsVersion = 1;

bool failed(const QSqlQuery &q, QString *error)
{
    *error = q.lastError().text();
    return false;
}

QString iso(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

} // namespace

bool setUpSchema(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    const auto exec = [&](const QString &sql) { return q.exec(sql) || failed(q, error); };
    if (!exec(QStringLiteral("SELECT value FROM hq_meta WHERE key = 'views'")))
        return false;
    int version = q.next() ? q.value(0).toInt() : 0;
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
    return exec(QStringLiteral("INSERT INTO hq_meta(key, value) VALUES('views', '%1') "
                               "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
                    .arg(version));
}

bool matchCall(QSqlDatabase db, const HqEvent &e, double *secondsSinceCall, QString *error)
{
    *secondsSinceCall = -1;
    QSqlQuery q(db);
    const QString ts = e.ts.toUTC().toString(Qt::ISODateWithMs);
    if (e.kind == QLatin1String(HistoryKind::Call)) {
        q.prepare(QStringLiteral("INSERT INTO open_calls(venue, room, call_ts) VALUES(?, ?, ?)"));
        q.addBindValue(e.venue);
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
    if (q.next())
        *secondsSinceCall = std::max(0.0, q.value(0).toDouble());
    return true;
}

bool matchCalls(QSqlDatabase db, const QVector<HqEvent> &events, QVector<double> *sinceCall,
                QString *error)
{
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

bool pruneOpenCalls(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("DELETE FROM open_calls WHERE call_ts < now() - interval '1 day'"))
        || failed(q, error);
}

bool write(QSqlDatabase db, const QMap<NightKey, Night> &nights, QString *error)
{
    if (nights.isEmpty())
        return true;
    QSqlQuery q(db);
    // Made when missing, then locked in key order (the map's order).
    QString values;
    QVariantList venues, dates;
    for (auto it = nights.begin(); it != nights.end(); ++it) {
        values += values.isEmpty() ? QStringLiteral("(?,?::date)") : QStringLiteral(",(?,?::date)");
        venues << it.key().venue;
        dates << iso(it.key().night);
    }
    if (!q.prepare(QStringLiteral("INSERT INTO nights(venue, night) VALUES %1 "
                                  "ON CONFLICT DO NOTHING")
                       .arg(values)))
        return failed(q, error);
    for (int i = 0; i < venues.size(); ++i) {
        q.addBindValue(venues[i]);
        q.addBindValue(dates[i]);
    }
    if (!q.exec())
        return failed(q, error);
    if (!q.prepare(QStringLiteral("SELECT n.venue, n.night, n.calls, n.reads, n.late, "
                                  "n.peak_open, n.detail::text FROM nights n "
                                  "JOIN (VALUES %1) AS k(venue, night) "
                                  "ON n.venue = k.venue AND n.night = k.night "
                                  "ORDER BY n.venue, n.night FOR UPDATE OF n")
                       .arg(values)))
        return failed(q, error);
    for (int i = 0; i < venues.size(); ++i) {
        q.addBindValue(venues[i]);
        q.addBindValue(dates[i]);
    }
    if (!q.exec())
        return failed(q, error);
    QMap<NightKey, Night> merged;
    while (q.next()) {
        Night n;
        n.calls = q.value(2).toInt();
        n.reads = q.value(3).toInt();
        n.late = q.value(4).toInt();
        n.peakOpen = q.value(5).toInt();
        Night::readDetail(QJsonDocument::fromJson(q.value(6).toString().toUtf8()).object(), &n);
        const NightKey k {q.value(0).toString(), q.value(1).toDate()};
        n.merge(nights.value(k));
        merged.insert(k, n);
    }
    // All rows back in one statement.
    QString rows;
    for (int i = 0; i < merged.size(); ++i)
        rows += i ? QStringLiteral(",(?,?::date,?::int,?::int,?::float8,?::float8,?::int,?::int,"
                                   "?::jsonb)")
                  : QStringLiteral("(?,?::date,?::int,?::int,?::float8,?::float8,?::int,?::int,"
                                   "?::jsonb)");
    if (merged.isEmpty())
        return true;
    if (!q.prepare(
            QStringLiteral("UPDATE nights SET calls = v.calls, reads = v.reads, median = v.median, "
                           "p90 = v.p90, "
                           "late = v.late, peak_open = v.peak, detail = v.detail, updated = now() "
                           "FROM (VALUES %1) AS v(venue, night, calls, reads, median, p90, late, "
                           "peak, detail) "
                           "WHERE nights.venue = v.venue AND nights.night = v.night")
                .arg(rows)))
        return failed(q, error);
    for (auto it = merged.begin(); it != merged.end(); ++it) {
        const WaitingStats w = it->waitStats();
        q.addBindValue(it.key().venue);
        q.addBindValue(iso(it.key().night));
        q.addBindValue(it->calls);
        q.addBindValue(it->reads);
        q.addBindValue(w.median);
        q.addBindValue(w.p90);
        q.addBindValue(it->late);
        q.addBindValue(it->peakOpen);
        q.addBindValue(
            QString::fromUtf8(QJsonDocument(it->detailJson()).toJson(QJsonDocument::Compact)));
    }
    if (!q.exec())
        return failed(q, error);
    return true;
}

bool readVenues(QSqlDatabase db, QVector<VenueInfo> *venues, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT venue, COALESCE(title, ''), COALESCE(tz, '') FROM venues "
                               "ORDER BY venue")))
        return failed(q, error);
    venues->clear();
    while (q.next())
        venues->append(
            VenueInfo {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return true;
}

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
    for (int w = 0; w < 8; ++w)
        nights << QStringLiteral("'%1'::date").arg(iso(night.addDays(-7 * w)));
    q.prepare(QStringLiteral("SELECT %1 WHERE n.night IN (%2)")
                  .arg(QLatin1String(RowColumns), nights.join(QLatin1Char(','))));
    return readNightRows(q, rows, error);
}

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
    q.prepare(QStringLiteral("SELECT night, calls, reads, median, p90, late, peak_open, "
                             "CASE WHEN night = ?::date THEN detail::text ELSE '{}' END "
                             "FROM nights WHERE venue = ? AND night >= ?::date "
                             "AND night <= ?::date ORDER BY night DESC"));
    q.addBindValue(iso(tonight));
    q.addBindValue(venue);
    q.addBindValue(iso(tonight.addDays(-7)));
    q.addBindValue(iso(tonight));
    if (!q.exec())
        return failed(q, error);
    Night tonightFigures;
    QHash<qint64, QJsonObject> before;
    while (q.next()) {
        const QDate d = q.value(0).toDate();
        if (d == tonight) {
            tonightFigures.calls = q.value(1).toInt();
            tonightFigures.reads = q.value(2).toInt();
            tonightFigures.late = q.value(5).toInt();
            tonightFigures.peakOpen = q.value(6).toInt();
            Night::readDetail(QJsonDocument::fromJson(q.value(7).toString().toUtf8()).object(),
                              &tonightFigures);
            continue;
        }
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
        if (o.isEmpty())
            o = QJsonObject {{QStringLiteral("night"), iso(day)}, {QStringLiteral("calls"), 0},
                             {QStringLiteral("reads"), 0},        {QStringLiteral("median"), 0},
                             {QStringLiteral("p90"), 0},          {QStringLiteral("late"), 0},
                             {QStringLiteral("peakOpen"), 0}};
        nights.append(o);
    }
    QJsonObject figures = tonightFigures.pageJson();
    const auto count = [&](const char *key) {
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
