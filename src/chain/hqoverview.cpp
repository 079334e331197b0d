/*
 * Builds headquarters' overview as JSON. hqBusinessDayStart picks the 06:00 local boundary.
 * hqOverview turns each venue row and its tonight figures into one JSON object, cleaning state
 * numbers through count() and times through utc(). It then orders the objects by urgency and wraps
 * them with now and dayStart. The fire-alarm time is parsed once per venue and kept beside its
 * object, so the sort compares real times rather than text.
 */
#include "hqoverview.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

QDateTime hqBusinessDayStart(const QDateTime &now)
{
    // Converting first means a UTC now is judged by the server's local clock: 03:30 local on the
    // 5th is before 06:00, so the day becomes the 4th and the start is 06:00 on the 4th.
    const QDateTime local = now.toLocalTime();
    QDate day = local.date();
    if (local.time() < QTime(6, 0))
        day = day.addDays(-1);
    return QDateTime(day, QTime(6, 0), Qt::LocalTime);
}

namespace {

// Missing, non-numeric, NaN, infinite, zero or negative values, and values of 1e9 or more, all
// give 0, so a damaged state cannot overflow the int cast; fractions are truncated (3.7 gives 3).
int count(const QJsonObject &state, const char *key)
{
    const double v = state.value(QLatin1String(key)).toDouble(0);
    return std::isfinite(v) && v > 0 && v < 1e9 ? int(v) : 0;
}

// An invalid time becomes JSON null rather than an empty string, so the page can tell "never" from
// a time.
QJsonValue utc(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

} // namespace

QJsonObject hqOverview(const QVector<HqVenueRow> &venues,
                       const QHash<QString, HqVenueTonight> &tonight, const QDateTime &now,
                       const QDateTime &dayStart)
{
    // fire stays outside the JSON for the sort; an alarm text that parses in neither ISO form
    // stays invalid, so it is written as null and sorts as no alarm.
    struct Entry
    {
        QDateTime fire;
        QJsonObject o;
    };
    QVector<Entry> entries;
    entries.reserve(venues.size());
    for (const HqVenueRow &v : venues) {
        Entry e;
        const QJsonValue fire = v.state.value(QStringLiteral("fireAlarm"));
        if (fire.isString()) {
            // The form with milliseconds is tried first, then plain ISO; a non-string fireAlarm
            // such as null leaves fire invalid.
            e.fire = QDateTime::fromString(fire.toString(), Qt::ISODateWithMs);
            if (!e.fire.isValid())
                e.fire = QDateTime::fromString(fire.toString(), Qt::ISODate);
        }
        QJsonObject &o = e.o;
        o.insert(QStringLiteral("venue"), v.venue);
        o.insert(QStringLiteral("title"), v.title.isEmpty() ? v.venue : v.title);
        o.insert(QStringLiteral("online"), v.online);
        o.insert(QStringLiteral("since"), utc(v.since));
        o.insert(QStringLiteral("fireAlarm"), utc(e.fire));
        // Every listed key goes through count(), so the page only ever gets a non-negative integer
        // for these, whatever the state held.
        for (const char *key : {"open", "locked", "offline", "waiting", "oldestWait"})
            o.insert(QLatin1String(key), count(v.state, key));
        // value() gives a zeroed HqVenueTonight for a venue with no figures tonight, so calls,
        // reads, median and p90 read 0.
        const HqVenueTonight t = tonight.value(v.venue);
        o.insert(QStringLiteral("calls"), t.calls);
        o.insert(QStringLiteral("reads"), t.reads);
        // Rounds to one decimal for the page: 12.34 s becomes 12.3 and 12.35 becomes 12.4.
        o.insert(QStringLiteral("median"), std::round(t.median * 10) / 10);
        o.insert(QStringLiteral("p90"), std::round(t.p90 * 10) / 10);
        o.insert(QStringLiteral("lastEventAt"), utc(v.lastEventAt));
        o.insert(QStringLiteral("behind"), v.behindSince.isValid());
        o.insert(QStringLiteral("behindSince"), utc(v.behindSince));
        entries.append(e);
    }
    // The order goes alarmed before not, with the earliest alarm first. Then offline before
    // online, then behind before not. Then the longer oldest wait first, and then title without
    // case, with the venue id last. Only rows with equal ids stay in input order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.fire.isValid() != b.fire.isValid())
            return a.fire.isValid();
        if (a.fire.isValid() && a.fire != b.fire)
            return a.fire < b.fire;
        const auto flag = [](const Entry &e, const char *key) {
            return e.o.value(QLatin1String(key)).toBool();
        };
        if (flag(a, "online") != flag(b, "online"))
            return !flag(a, "online");
        if (flag(a, "behind") != flag(b, "behind"))
            return flag(a, "behind");
        // A venue with nothing waiting gets -1, so one whose waiting call is 0 seconds old
        // (oldestWait 0) still sorts above it.
        const int wa = a.o.value(QStringLiteral("waiting")).toInt() > 0
            ? a.o.value(QStringLiteral("oldestWait")).toInt()
            : -1;
        const int wb = b.o.value(QStringLiteral("waiting")).toInt() > 0
            ? b.o.value(QStringLiteral("oldestWait")).toInt()
            : -1;
        if (wa != wb)
            return wa > wb;
        const QString ta = a.o.value(QStringLiteral("title")).toString();
        const QString tb = b.o.value(QStringLiteral("title")).toString();
        const int c = ta.compare(tb, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        return a.o.value(QStringLiteral("venue")).toString()
            < b.o.value(QStringLiteral("venue")).toString();
    });
    QJsonArray list;
    for (const Entry &e : entries)
        list.append(e.o);
    return QJsonObject {{QStringLiteral("now"), utc(now)},
                        {QStringLiteral("dayStart"), utc(dayStart)},
                        {QStringLiteral("venues"), list}};
}
