// hqhistorygen: weeks of history for headquarters' benchmark, straight into
// its PostgreSQL database (made by korvella-hq first, e.g. `korvella-hq venue
// list --db URL`):
//   hqhistorygen --db URL [--venues 1000] [--weeks 8] [--calls 25] [--prefix h]
//                [--names a,b,… --nights-only 1]
// Venues PREFIX-0001 … with titles and a zone, and for each of the last
// WEEKS x 7 nights a night's service: about CALLS calls (more on Fridays and
// Saturdays, busier venues and quieter ones), each read after a wait, some
// taken and finished on a phone, rooms opened and locked: some 70 events a
// venue and night, with consecutive ids per venue, and the nights' summary
// counted from them by the ingest's own code. Deterministic (a fixed seed).
// With --names the venues are those (their titles left as they are), and
// with --nights-only 1 only the nights' summary is written (the demo's
// history, beside venues whose events arrive live).
#include "hqnights.h"
#include "hqnightstore.h"
#include "hqpartitions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "hqhistorygen: %s\n", qPrintable(text));
    return 1;
}

constexpr int Batch = 1000;

bool insert(QSqlDatabase db, const QVector<HqEvent> &events, QString *error)
{
    QSqlQuery q(db);
    for (int from = 0; from < events.size(); from += Batch) {
        const int n = std::min<int>(Batch, events.size() - from);
        QString sql = QStringLiteral(
            "INSERT INTO events(venue, id, ts, kind, account, room, detail) VALUES ");
        for (int i = 0; i < n; ++i)
            sql += i ? QStringLiteral(",(?,?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?,?)");
        if (!q.prepare(sql)) {
            *error = q.lastError().text();
            return false;
        }
        for (int i = from; i < from + n; ++i) {
            const HqEvent &e = events[i];
            q.addBindValue(e.venue);
            q.addBindValue(e.id);
            // The timestamp is bound as ISO text with milliseconds, so sub-second times survive.
            q.addBindValue(e.ts.toString(Qt::ISODateWithMs));
            q.addBindValue(e.kind);
            // Account is bound as a null of 64-bit integer type, so every generated event has an
            // empty account.
            q.addBindValue(QVariant(QVariant::LongLong));
            q.addBindValue(e.room);
            q.addBindValue(e.detail);
        }
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString url, prefix = QStringLiteral("h");
    int venues = 1000, weeks = 8, calls = 25;
    QStringList names;
    bool nightsOnly = false;
    const QStringList args = app.arguments();
    // Options are read as key and value pairs. A trailing key without a value is skipped by the
    // loop bound. Any other key ends the run with exit code 1.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--db"))
            url = args[i + 1];
        else if (args[i] == QLatin1String("--venues"))
            venues = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--weeks"))
            weeks = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--calls"))
            calls = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--prefix"))
            prefix = args[i + 1];
        else if (args[i] == QLatin1String("--names"))
            names = args[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--nights-only"))
            nightsOnly = args[i + 1] == QLatin1String("1");
        else
            return fail(QStringLiteral("unknown option %1").arg(args[i]));
    }
    // A name list sets the venue count, overriding --venues.
    if (!names.isEmpty())
        venues = names.size();
    const QUrl u(url);
    // A non-numeric value reads as 0 and so fails these bounds, like a missing --db.
    if (url.isEmpty() || venues < 1 || venues > 20000 || weeks < 1 || weeks > 60 || calls < 1)
        return fail(QStringLiteral("usage: hqhistorygen --db URL [--venues N] [--weeks N] "
                                   "[--calls N] [--prefix P]"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    db.setHostName(u.host());
    // The connection comes from the URL's parts: the port defaults to 5432, and the database is
    // the path without its leading slash.
    db.setPort(u.port(5432));
    db.setUserName(u.userName());
    db.setPassword(u.password());
    db.setDatabaseName(u.path().mid(1));
    if (!db.open())
        return fail(db.lastError().text());
    const QDate today = QDate::currentDate();
    QString error;
    // Partitions are maintained before any insert, and a failure ends the run.
    if (!hqpartitions::maintain(db, QDateTime::currentDateTimeUtc().date(), 13, &error))
        return fail(error);

    // One generator serves all venues in turn. A venue's draws therefore depend on every earlier
    // venue, --weeks and --calls, while the dates move with the day the program runs.
    QRandomGenerator rnd(20260314);
    const QStringList phones {QString::fromUtf8("小王"), QString::fromUtf8("小李"),
                              QString::fromUtf8("阿芳"), QString::fromUtf8("小陈")};
    const QStringList zones {"Asia/Shanghai", "Asia/Shanghai", "Asia/Shanghai", "Asia/Singapore"};
    // Nights run from tonight minus (weeks × 7 − 1) days up to tonight. With 8 weeks that is 56
    // nights, the oldest first.
    const QDate tonight = today.addDays(-1); // the last whole night
    qint64 total = 0;
    QElapsedTimer timer;
    timer.start();
    for (int v = 1; v <= venues; ++v) {
        // Each venue is named by its prefix and a four-digit number, e.g. "h-0007" for v = 7, or
        // else by the (v−1)th name given.
        const QString venue = names.isEmpty()
            ? QStringLiteral("%1-%2").arg(prefix).arg(v, 4, 10, QLatin1Char('0'))
            : names[v - 1];
        const QString title = QString::fromUtf8("门店 %1 号").arg(v);
        // Venues take zones cyclically by v % 4, so v = 3, 7, 11, … get Singapore and the rest
        // Shanghai.
        const QString zoneName = zones[v % zones.size()];
        const QTimeZone zone(zoneName.toUtf8());
        // These per-venue factors hold for all of a venue's nights: busy lies in [0.6, 1.4) and
        // slowness in [0.7, 1.3).
        const double busy = 0.6 + 0.8 * rnd.generateDouble();
        const double slowness = 0.7 + 0.6 * rnd.generateDouble();
        QVector<HqEvent> events;
        for (int d = weeks * 7; d >= 1; --d) {
            const QDate night = tonight.addDays(-(d - 1));
            const int dow = night.dayOfWeek();
            // Qt numbers weekdays from Monday = 1, so Friday and Saturday get 1.6 and Sunday 0.8.
            const double day = (dow == 5 || dow == 6) ? 1.6 : (dow == 7 ? 0.8 : 1.0);
            // Now and then a night short of floor staff: waits twice as long.
            const double shortStaffed = rnd.bounded(30) == 0 ? 2.2 : 1.0;
            // There is at least one call a night. For example, calls 25, busy 1.0, a Friday and a
            // jitter of 1.0 give lround(40) = 40 calls.
            const int n = std::max(
                1, int(std::lround(calls * busy * day * (0.8 + 0.4 * rnd.generateDouble()))));
            const QDateTime start = hqnights::nightStart(night, zone);
            for (int c = 0; c < n; ++c) {
                // Calls from 19:00 to 03:00, most around 22:00.
                const double hour = 13
                    + std::clamp(4
                                     + 1.8
                                         * (rnd.generateDouble() + rnd.generateDouble()
                                            + rnd.generateDouble() - 1.5),
                                 0.0, 8.0);
                const QDateTime at = start.addMSecs(qint64(hour * 3600 * 1000));
                // Rooms are a letter A–C followed by 100–129, e.g. "B117".
                const QString room = QStringLiteral("%1%2")
                                         .arg(QChar('A' + rnd.bounded(3)))
                                         .arg(100 + rnd.bounded(30));
                // The wait is in seconds. With slowness 1 and a normal night, a draw of 0 gives 50
                // s and a draw near 1 gives about 20 + 30 × e^2.2 ≈ 291 s.
                const double wait = std::min(
                    1800.0,
                    20 + slowness * shortStaffed * 30 * std::exp(rnd.generateDouble() * 2.2));
                // One event is reused for all of a call's events: each append stores a copy, so
                // venue and room carry over and only ts, kind and detail change.
                HqEvent e;
                e.venue = venue;
                e.room = room;
                e.ts = at;
                e.kind = QStringLiteral("call");
                e.detail = QString::fromUtf8("加冰块");
                events.append(e);
                e.ts = at.addMSecs(qint64(wait * 1000));
                e.kind = QStringLiteral("call_read");
                // The read event's detail is the wait rounded to whole seconds.
                e.detail = QString::number(std::round(wait));
                events.append(e);
                // Four in ten calls are taken on a phone 5–65 s after the read and done 2–10
                // minutes later. The done event keeps the phone's name as its detail.
                if (rnd.bounded(10) < 4) {
                    const QString who = phones[rnd.bounded(phones.size())];
                    e.ts = at.addMSecs(qint64(wait * 1000) + 5000 + rnd.bounded(60000));
                    e.kind = QStringLiteral("call_taken");
                    e.detail = who;
                    events.append(e);
                    e.ts = e.ts.addMSecs(120000 + rnd.bounded(480000));
                    e.kind = QStringLiteral("call_done");
                    events.append(e);
                }
                // One call in three also gets a room_open event ten minutes before the call.
                if (rnd.bounded(3) == 0) {
                    e.ts = at.addSecs(-600);
                    e.kind = QStringLiteral("room_open");
                    e.detail = QStringLiteral("180");
                    events.append(e);
                }
            }
        }
        // Events are generated call by call, so a room_open or call_done can fall before or after
        // other calls. Sorting by time, stably for equal times, lets ids 1…n run in time order.
        std::stable_sort(events.begin(), events.end(),
                         [](const HqEvent &a, const HqEvent &b) { return a.ts < b.ts; });
        for (int i = 0; i < events.size(); ++i)
            events[i].id = i + 1;
        // The tally gives every event the venue's own zone, whatever venue name it asks for.
        hqnights::NightsTally tally([&](const QString &) { return zone; });
        for (const HqEvent &e : qAsConst(events))
            tally.add(e);
        QMap<hqnights::NightKey, hqnights::Night> nights = tally.take();
        // The open-room peak per night is drawn here, not counted from events. It is drawn in
        // nights-only mode as well, so both modes consume the same random sequence.
        for (auto it = nights.begin(); it != nights.end(); ++it)
            it->peakOpen = 10 + rnd.bounded(30);
        // Each venue gets its own transaction. A failure rolls back only the current venue, and
        // earlier venues stay committed.
        if (!db.transaction())
            return fail(db.lastError().text());
        QSqlQuery q(db);
        // In nights-only mode only the nights' summary is written; no venue, history or event
        // rows.
        if (nightsOnly) {
            if (!hqnightstore::write(db, nights, &error)) {
                db.rollback();
                return fail(error);
            }
            // The due refresh runs after the commit, outside the venue's transaction.
            if (!db.commit() || !hqnightstore::refreshDue(db, 1000, &error))
                return fail(error.isEmpty() ? db.lastError().text() : error);
            continue;
        }
        // complete_to is the event count, which equals the highest id because ids run 1…n. On a
        // conflict it, the title and the zone are overwritten.
        q.prepare(QStringLiteral(
            "INSERT INTO venues(venue, online, state, updated, complete_to, online_since, title, "
            "tz) VALUES(?, true, '{\"open\": 12, \"locked\": 18}'::jsonb, now(), ?, now(), ?, ?) "
            "ON CONFLICT (venue) DO UPDATE SET complete_to = excluded.complete_to, "
            "title = excluded.title, tz = excluded.tz"));
        q.addBindValue(venue);
        q.addBindValue(qint64(events.size()));
        q.addBindValue(title);
        q.addBindValue(zoneName);
        bool ok = q.exec();
        // How far the venue's history (the one before identities, '') is
        // stored: headquarters asks no replay for it.
        if (ok) {
            q.prepare(QStringLiteral("INSERT INTO histories(venue, history, complete_to, "
                                     "last_event_at) VALUES(?, '', ?, now()) ON CONFLICT "
                                     "(venue, history) DO UPDATE SET complete_to = "
                                     "excluded.complete_to"));
            q.addBindValue(venue);
            q.addBindValue(qint64(events.size()));
            ok = q.exec();
        }
        // If the venue or history statement failed, error is still empty and the query's own error
        // is reported instead.
        if (!ok || !insert(db, events, &error) || !hqnightstore::write(db, nights, &error)) {
            db.rollback();
            return fail(error.isEmpty() ? q.lastError().text() : error);
        }
        if (!db.commit() || !hqnightstore::refreshDue(db, 1000, &error))
            return fail(error.isEmpty() ? db.lastError().text() : error);
        total += events.size();
        // Progress goes to stderr every 100 venues; stdout gets only the final summary.
        if (v % 100 == 0)
            std::fprintf(stderr, "hqhistorygen: %d venues, %lld events, %.0f s\n", v,
                         static_cast<long long>(total), timer.elapsed() / 1000.0);
    }
    QSqlQuery q(db);
    // ANALYZE runs once all venues are in, so the planner's statistics include the new rows. Its
    // result is not checked.
    q.exec(QStringLiteral("ANALYZE"));
    std::printf("venues %d\nevents %lld\nseconds %.1f\n", venues, static_cast<long long>(total),
                timer.elapsed() / 1000.0);
    return 0;
}
