#pragma once

#include "hqnights.h"

#include <QSqlDatabase>

// Headquarters' summaries in PostgreSQL: the venues' titles and time zones,
// the nights table, and what the pages read from them.
//
//   venues.title text, venues.tz text        -- set by korvella-hq venue
//   nights(venue text, night date, calls int, reads int, median float8,
//          p90 float8, late int, peak_open int, detail jsonb, updated
//          timestamptz, primary key (venue, night))
//          detail: the waits' histogram, calls per hour, the longest waits
//          and the staff's figures (hqnights::Night::detailJson)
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

// Adds counted nights to the table, inside the caller's transaction: each
// row is made if missing, locked and read (in key order, so two serve
// processes never deadlock), merged and written back with its median and
// 90th percentile.
bool write(QSqlDatabase db, const QMap<hqnights::NightKey, hqnights::Night> &nights,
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
