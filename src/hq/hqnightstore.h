#pragma once

#include "hqnights.h"

#include <QSqlDatabase>

// Headquarters' summaries in PostgreSQL: the venues' titles and time zones,
// the nights table, and what the pages read from them.
//
//   venues.title text, venues.tz text        -- set by korvella-hq venue
//   nights(venue text, night date, calls int, reads int, median float8,
//          p90 float8, late int, peak_open int, hours int[24],
//          longest jsonb (the 10 longest waits), waits_version bigint,
//          stats_version bigint, updated timestamptz,
//          primary key (venue, night))
//   night_waits(venue, night, seconds float8, n int)      -- the waits
//   night_staff(venue, night, who text, taken int, done int)
//   night_staff_times(venue, night, who, finish boolean, seconds, n)
// The ingest adds to them with SQL arithmetic (counts added, the hours
// added element-wise, the longest merged, a histogram's counts added per
// value), so a batch never reads a night back. The histograms hold every
// value as the venue sent it (exact, as the desk's history keeps them); the
// median and 90th percentile in nights are worked out from night_waits by
// refreshStats once waits_version moved past stats_version (the serve
// process does it every 2 s); the venue page works tonight's out itself.
namespace hqnightstore {

// Adds the columns and tables above (hq_meta key "views" holds their
// version); runs inside setUpSchema's transaction.
bool setUpSchema(QSqlDatabase db, QString *error);

// The calls not yet finished, where every serve process sees them: a call
// goes in, a withdrawal takes the room's latest untaken call out, a take
// marks the room's oldest untaken call with the phone, a finish takes that
// phone's oldest taken call out (as the desk's history matches them).
//   open_calls(id bigserial, venue text, room text, call_ts timestamptz,
//              taker text, taken_ts timestamptz)
// For a take or finish, *secondsSinceCall is the time since its call (-1
// when no call was found). Other kinds do nothing.
bool matchCall(QSqlDatabase db, const HqEvent &e, double *secondsSinceCall, QString *error);
// The same for a batch (in each venue's order): the calls go in together, in
// one statement before the next take, finish or withdrawal; *sinceCall gets
// one value per event (-1 for all but takes and finishes found).
bool matchCalls(QSqlDatabase db, const QVector<HqEvent> &events, QVector<double> *sinceCall,
                QString *error);
// Drops calls open for more than a day.
bool pruneOpenCalls(QSqlDatabase db, QString *error);

// Adds counted nights to the tables, inside the caller's transaction, in
// key order (two serve processes never deadlock).
bool write(QSqlDatabase db, const QMap<hqnights::NightKey, hqnights::Night> &nights,
           QString *error);
// Works out the median and 90th percentile of at most limit nights whose
// waits changed since (inside the caller's transaction; nights locked by
// another are left for the next time); *refreshed says how many.
bool refreshStats(QSqlDatabase db, int limit, int *refreshed, QString *error);
// refreshStats in a transaction of its own, until no night is due or
// maxNights were worked out.
bool refreshDue(QSqlDatabase db, int maxNights, QString *error);
// A night in full (all zero when there is no such night).
bool readNight(QSqlDatabase db, const QString &venue, const QDate &night, hqnights::Night *out,
               QString *error);

// A venue's title and zone (korvella-hq venue add, rename, tz).
struct VenueInfo
{
    QString venue;
    QString title;
    QString tz;
};
bool readVenues(QSqlDatabase db, QVector<VenueInfo> *venues, QString *error);
bool setVenue(QSqlDatabase db, const QString &venue, const QString *title, const QString *tz,
              bool mustExist, QString *error);

// The rows of nights from..to (both included), of one venue or all.
bool readRows(QSqlDatabase db, const QDate &from, const QDate &to, const QString &venue,
              QVector<hqnights::NightRow> *rows, QString *error);
// The nights night, night - 7, … night - 49 of every venue.
bool readWeeks(QSqlDatabase db, const QDate &night, QVector<hqnights::NightRow> *rows,
               QString *error);
// A venue's page: its title, zone, tonight's figures in full and the
// nights before (JSON for the page). false with an error; *found false
// when there is no such venue.
bool venuePage(QSqlDatabase db, const QString &venue, const QDateTime &now, QJsonObject *page,
               bool *found, QString *error);

} // namespace hqnightstore
