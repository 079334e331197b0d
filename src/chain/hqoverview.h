#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

// Headquarters' overview of the chain, without the network or the
// database: where each venue stands (from its online flag and last state)
// and how it served tonight, ordered for the page.

// A venue as the venues table holds it.
struct HqVenueRow
{
    QString venue;
    bool online = false;
    QDateTime since; // when the online flag last changed (UTC), invalid if never
    QJsonObject state; // the venue's last state, {} when none came
    QDateTime updated; // when the row last changed (UTC)
    QString title; // the venue's name as people know it ("" when none was given)
    QDateTime lastEventAt; // when its last event was stored, invalid if never
    // Behind since then (a gap, or calls waiting and no event), invalid
    // when not behind.
    QDateTime behindSince;
};

// A venue's calls tonight and the waits of the calls read tonight.
struct HqVenueTonight
{
    int calls = 0;
    int reads = 0; // calls read, whose waits make the figures
    double median = 0; // seconds
    double p90 = 0;
};

// The start of the business day that now (local time) belongs to: the
// day runs from 06:00 local time to 06:00 the next day, so a night's
// calls after midnight count with the evening before.
QDateTime hqBusinessDayStart(const QDateTime &now);

// The overview as the page reads it:
//   {"now": ISO, "dayStart": ISO, "venues": [ {"venue", "title", "online",
//    "since", "fireAlarm" (ISO or null), "open", "locked", "offline",
//    "waiting", "oldestWait", "calls", "reads", "median", "p90",
//    "lastEventAt" (ISO or null), "behind", "behindSince" (ISO or null)}
//    … ]}
// Ordered by urgency: fire alarms (the earliest raised first), then the
// venues offline, then those behind, then the longest wait first, then by
// title (the id when it has none). Numbers missing from a state count as
// 0; a state's text never leaves as anything but strings and numbers.
QJsonObject hqOverview(const QVector<HqVenueRow> &venues,
                       const QHash<QString, HqVenueTonight> &tonight, const QDateTime &now,
                       const QDateTime &dayStart);
