#include "historyday.h"

#include "historystore.h"

#include <QHash>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

bool is(const QString &kind, const char *name)
{
    return kind == QLatin1String(name);
}

// By room name, then account.
void sortRooms(QVector<HistoryRoomLine> &rooms)
{
    std::sort(rooms.begin(), rooms.end(), [](const HistoryRoomLine &a, const HistoryRoomLine &b) {
        const int c = QString::localeAwareCompare(a.room, b.room);
        return c != 0 ? c < 0 : a.account < b.account;
    });
}

// The timestamp text `seconds` into the span (its end at the most).
QString secondOf(const HistoryRange &range, qint64 seconds)
{
    return seconds >= range.seconds() ? range.toText()
                                      : historyTimestamp(range.from.addSecs(seconds));
}

// Seconds since `from`, within [0, end].
int secondsSince(const QDateTime &ts, const QDateTime &from, int end)
{
    return int(qBound<qint64>(0, from.msecsTo(ts) / 1000, end));
}

// The local clock's hour at which the hour `seconds` into the span begins.
int clockHour(const HistoryRange &range, qint64 seconds)
{
    return range.from.addSecs(seconds).toLocalTime().time().hour();
}

// Applies one event to the two halves of a room's state; false when the
// event does not touch them.
bool apply(const QString &kind, const QString &detail, HistoryPriorState &s)
{
    if (is(kind, HistoryKind::RoomOpen)) {
        s.lock = HistoryRoomState::Open;
    } else if (is(kind, HistoryKind::RoomLock) || is(kind, HistoryKind::RoomTimedLockFired)) {
        s.lock = HistoryRoomState::Locked;
    } else if (is(kind, HistoryKind::RoomOnline)) {
        s.online = true;
        if (detail == QLatin1String("open"))
            s.lock = HistoryRoomState::Open;
        else if (detail == QLatin1String("locked"))
            s.lock = HistoryRoomState::Locked;
    } else if (is(kind, HistoryKind::RoomOffline)) {
        s.online = false;
    } else {
        return false;
    }
    return true;
}

HistoryRoomState shown(const HistoryPriorState &s)
{
    if (s.online && !*s.online)
        return HistoryRoomState::Offline;
    return s.lock;
}

// The longest waits among the calls read in the span: those at least as
// long as `threshold` (the HistoryLongestWaits-th longest), from the calls'
// index of waits.
void loadLongestWaits(const QSqlDatabase &db, const HistoryRange &range, double threshold,
                      bool none, QVector<HistoryLongWait> &out)
{
    out.clear();
    if (none)
        return;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT read_ts, account, room, request, waited, ts FROM calls "
                             "WHERE waited IS NOT NULL AND waited >= ? AND read_ts >= ? "
                             "AND read_ts < ? ORDER BY waited DESC, read_ts LIMIT ?"));
    q.addBindValue(threshold);
    q.addBindValue(range.fromText());
    q.addBindValue(range.toText());
    q.addBindValue(HistoryLongestWaits);
    if (!q.exec()) {
        qWarning("history: %s", qPrintable(q.lastError().text()));
        return;
    }
    while (q.next()) {
        HistoryLongWait w;
        w.readAt = historyParseTimestamp(q.value(0).toString());
        w.account = quint32(q.value(1).toLongLong());
        w.room = q.value(2).toString();
        w.request = q.value(3).toString();
        w.waited = q.value(4).toDouble();
        w.calledAt = w.readAt.addMSecs(-qint64(std::llround(w.waited * 1000)));
        out.append(w);
    }
}

} // namespace

int historyBusiestHour(const std::array<int, 24> &callsPerHour, int startHour)
{
    int best = -1;
    for (int i = 0; i < 24; ++i) {
        const int hour = (((startHour + i) % 24) + 24) % 24;
        if (callsPerHour[size_t(hour)] > 0
            && (best < 0 || callsPerHour[size_t(hour)] > callsPerHour[size_t(best)]))
            best = hour;
    }
    return best;
}

std::array<int, 24> historyRoomsOpenPerHour(const QVector<HistoryRoomLine> &rooms,
                                            const HistoryRange &range, int end, int *peak)
{
    // +1 where an open band starts, -1 where it ends; ends sort before
    // starts at the same second (a room locked and another opened at once
    // were never open together).
    QVector<QPair<int, int>> steps;
    for (const HistoryRoomLine &line : rooms)
        for (const HistoryBand &b : line.bands)
            if (b.state == HistoryRoomState::Open && b.to > b.from) {
                steps.append({b.from, 1});
                steps.append({b.to, -1});
            }
    std::sort(steps.begin(), steps.end());
    std::array<int, 24> perHour {};
    int open = 0;
    int best = 0;
    int i = 0;
    for (qint64 at = 0; at < end; at += 3600) {
        const qint64 hourEnd = qMin<qint64>(at + 3600, end);
        while (i < steps.size() && steps.at(i).first <= at) {
            open += steps.at(i).second;
            ++i;
        }
        int most = open;
        while (i < steps.size() && steps.at(i).first < hourEnd) {
            open += steps.at(i).second;
            most = qMax(most, open);
            ++i;
        }
        int &bin = perHour[size_t(clockHour(range, at))];
        bin = qMax(bin, most);
        best = qMax(best, most);
    }
    if (peak)
        *peak = best;
    return perHour;
}

QVector<HistoryBand> historyBands(const HistoryPriorState &prior,
                                  const QVector<HistoryEvent> &events, const QDate &day, int end)
{
    return historyBands(prior, events, HistoryRange::localDay(day).from, end);
}

QVector<HistoryBand> historyBands(const HistoryPriorState &prior,
                                  const QVector<HistoryEvent> &events, const QDateTime &from,
                                  int end)
{
    QVector<HistoryBand> bands;
    HistoryPriorState s = prior;
    int since = 0;
    const auto close = [&](int at) {
        const HistoryRoomState state = shown(s);
        if (at > since && state != HistoryRoomState::Unknown) {
            if (!bands.isEmpty() && bands.last().state == state && bands.last().to == since)
                bands.last().to = at;
            else
                bands.append({since, at, state});
        }
        since = qMax(since, at);
    };
    for (const HistoryEvent &e : events) {
        HistoryPriorState next = s;
        if (!apply(e.kind, e.detail, next))
            continue;
        const int at = secondsSince(e.ts, from, end);
        close(at);
        s = next;
    }
    close(end);
    return bands;
}

HistoryDay historyLoadDay(const HistoryStore &store, const QDate &day, const QDateTime &now,
                          bool callMarks)
{
    HistoryDay out = historyLoadRange(store, HistoryRange::localDay(day), now, callMarks);
    out.day = day;
    return out;
}

HistoryDay historyLoadRange(const HistoryStore &store, const HistoryRange &range,
                            const QDateTime &now, bool callMarks)
{
    HistoryDay out;
    out.range = range;
    out.day = range.from.toLocalTime().date();
    const qint64 length = range.seconds();
    out.end = int(qBound<qint64>(0, range.from.secsTo(now), length));
    const QSqlDatabase db = store.database();
    const QString dayStart = range.fromText();
    const QString dayEnd = range.toText();
    const QString lookBack = historyTimestamp(range.from.addDays(-HistoryPriorLookBackDays));
    const auto run = [](QSqlQuery &q) {
        q.setForwardOnly(true);
        if (!q.exec())
            qWarning("history: %s", qPrintable(q.lastError().text()));
    };

    struct Line
    {
        HistoryRoomLine line;
        HistoryPriorState prior;
        QVector<HistoryEvent> events; // the day's state events
        QString name; // the last name seen
        bool today = false; // has events on the day
    };
    QHash<quint32, Line> lines;

    // The rooms' states before the day: their state events of the days
    // before, oldest first.
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT account, kind, detail, room FROM events "
                                 "WHERE %1 AND ts >= ? AND ts < ? ORDER BY ts, id")
                      .arg(HistoryStore::timelineCondition()));
        q.addBindValue(lookBack);
        q.addBindValue(dayStart);
        run(q);
        while (q.next()) {
            if (q.value(0).isNull())
                continue; // a fire alarm
            Line &l = lines[quint32(q.value(0).toLongLong())];
            apply(q.value(1).toString(), q.value(2).toString(), l.prior);
            const QString room = q.value(3).toString();
            if (!room.isEmpty())
                l.name = room;
        }
    }

    // The state events, renames and fire alarms of the day.
    QVector<HistoryEvent> alarms;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT ts, kind, account, room, detail FROM events "
                                 "WHERE %1 AND ts >= ? AND ts < ? ORDER BY ts, id")
                      .arg(HistoryStore::timelineCondition()));
        q.addBindValue(dayStart);
        q.addBindValue(dayEnd);
        run(q);
        while (q.next()) {
            HistoryEvent e;
            e.ts = historyParseTimestamp(q.value(0).toString());
            e.kind = q.value(1).toString();
            e.room = q.value(3).toString();
            e.detail = q.value(4).toString();
            if (q.value(2).isNull()) {
                if (e.kind.startsWith(QLatin1String("fire_alarm_")))
                    alarms.append(e);
                continue;
            }
            Line &l = lines[quint32(q.value(2).toLongLong())];
            l.today = true;
            if (!e.room.isEmpty())
                l.name = e.room;
            l.events.append(e);
        }
    }

    // Calls per hour, waiting times, the longest waits and the phones'
    // figures: from the calls' summary by quarter hour, kept as the events
    // are written (a busy day's calls and reads are not read one by one).
    // Waits count in the hour they were read, takes and finishes in the
    // hour they happened.
    {
        std::array<HistoryHistogram, 24> waitsPerHour;
        HistoryHistogram allWaits;
        QMap<QString, std::pair<HistoryHistogram, HistoryHistogram>> staff;
        // The local hour of each quarter hour, asked once per quarter (the
        // time zone's rules cost a look at the files each time).
        QHash<qint64, int> offsets;
        out.eventCount = 0;
        // (the calls and reads up to the end of the hour under way: a day
        // still to come has none)
        const qint64 readTo = (qint64(out.end) + 3599) / 3600 * 3600;
        const QDateTime upTo = readTo >= range.seconds() ? range.to : range.from.addSecs(readTo);
        for (const HistorySummaryRow &row : store.callSummary(range)) {
            if (row.slot >= upTo && row.kind != QLatin1String("events"))
                continue;
            const qint64 secs = row.slot.toSecsSinceEpoch();
            auto offset = offsets.constFind(secs);
            if (offset == offsets.constEnd())
                offset = offsets.insert(secs, row.slot.toLocalTime().offsetFromUtc());
            const int hour = int((((secs + *offset) / 3600) % 24 + 24) % 24);
            if (row.kind == QLatin1String("events")) {
                out.eventCount += row.count;
            } else if (row.kind == QLatin1String("call")) {
                out.callsPerHour[size_t(hour)] += row.count;
            } else if (row.kind == QLatin1String("wait")) {
                waitsPerHour[size_t(hour)].add(row.hist);
            } else if (row.kind == QLatin1String("take")) {
                staff[row.who].first.add(row.hist);
            } else if (row.kind == QLatin1String("done")) {
                staff[row.who].second.add(row.hist);
            }
        }
        for (size_t hour = 0; hour < waitsPerHour.size(); ++hour) {
            out.waiting.perHour[hour] = waitsPerHour[hour].stats();
            allWaits.add(waitsPerHour[hour]);
        }
        out.waiting.day = allWaits.stats();
        HistoryHistogram allTakes, allDones;
        for (auto it = staff.begin(); it != staff.end(); ++it) {
            HistoryStaffFigures f;
            f.who = it.key();
            f.toTake = it->first.stats();
            f.toFinish = it->second.stats();
            f.taken = f.toTake.count;
            allTakes.add(it->first);
            allDones.add(it->second);
            out.staff.append(f);
        }
        std::sort(out.staff.begin(), out.staff.end(),
                  [](const HistoryStaffFigures &a, const HistoryStaffFigures &b) {
                      return a.taken != b.taken ? a.taken > b.taken
                                                : QString::localeAwareCompare(a.who, b.who) < 0;
                  });
        out.staffAll.toTake = allTakes.stats();
        out.staffAll.toFinish = allDones.stats();
        out.staffAll.taken = out.staffAll.toTake.count;
        loadLongestWaits(db, {range.from, upTo}, allWaits.nthLargest(HistoryLongestWaits),
                         allWaits.isEmpty(), out.longestWaits);
    }

    // Rooms whose name none of the above gave: their last event's.
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT room FROM events WHERE account = ? AND ts < ? "
                                 "ORDER BY ts DESC, id DESC LIMIT 1"));
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            if (!it->name.isEmpty() || !it->today)
                continue;
            q.bindValue(0, qint64(it.key()));
            q.bindValue(1, dayEnd);
            if (q.exec() && q.next())
                it->name = q.value(0).toString();
            q.finish();
        }
    }

    for (auto it = lines.begin(); it != lines.end(); ++it) {
        Line &l = it.value();
        // A room quiet all day shows only while it was there at midnight.
        if (!l.today && (!l.prior.online || !*l.prior.online))
            continue;
        l.line.account = it.key();
        l.line.room = l.name;
        l.line.bands = historyBands(l.prior, l.events, range.from, out.end);
        out.rooms.append(std::move(l.line));
    }
    sortRooms(out.rooms);
    out.roomsOpenPerHour = historyRoomsOpenPerHour(out.rooms, range, out.end, &out.peakRoomsOpen);

    // Fire alarms: one raised before midnight and not yet ended, then the day's.
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT kind, detail FROM events "
                                 "WHERE %1 AND kind IN (?, ?) AND ts >= ? AND ts < ? "
                                 "ORDER BY ts DESC, id DESC LIMIT 1")
                      .arg(HistoryStore::timelineCondition()));
        q.addBindValue(QLatin1String(HistoryKind::FireAlarmStart));
        q.addBindValue(QLatin1String(HistoryKind::FireAlarmStop));
        q.addBindValue(lookBack);
        q.addBindValue(dayStart);
        run(q);
        std::optional<HistoryAlarm> open;
        if (q.next() && is(q.value(0).toString(), HistoryKind::FireAlarmStart))
            open = HistoryAlarm {0, 0, q.value(1).toString()};
        for (const HistoryEvent &e : alarms) {
            const int at = secondsSince(e.ts, range.from, out.end);
            if (is(e.kind, HistoryKind::FireAlarmStart)) {
                if (!open)
                    open = HistoryAlarm {at, at, e.detail};
            } else if (open) {
                open->to = at;
                out.alarms.append(*open);
                open.reset();
            }
        }
        if (open) {
            open->to = out.end;
            out.alarms.append(*open);
        }
    }

    if (callMarks)
        historyLoadCallMarks(store, out);
    return out;
}

void historyLoadCallMarks(const HistoryStore &store, HistoryDay &out)
{
    const QSqlDatabase db = store.database();
    QHash<quint32, int> rowOf;
    for (int i = 0; i < out.rooms.size(); ++i) {
        out.rooms[i].calls.clear();
        rowOf.insert(out.rooms.at(i).account, i);
    }
    // One ten-minute slot at a time, the callers' accounts in one text and
    // counted here: SQLite's GROUP BY over a busy day, or a row per call,
    // costs several times as much.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT group_concat(account) FROM events WHERE %1 AND ts >= ? "
                             "AND ts < ? AND account IS NOT NULL")
                  .arg(HistoryStore::callsCondition()));
    QHash<quint32, int> perAccount;
    bool added = false;
    const HistoryRange range
        = out.range.from.isValid() ? out.range : HistoryRange::localDay(out.day);
    for (int slot = 0; slot * 600 < out.end; ++slot) {
        q.bindValue(0, secondOf(range, qint64(slot) * 600));
        q.bindValue(1, secondOf(range, qint64(slot) * 600 + 600));
        if (!q.exec())
            qWarning("history: %s", qPrintable(q.lastError().text()));
        perAccount.clear();
        if (q.next()) {
            const QString text = q.value(0).toString();
            for (const QStringRef &token : text.splitRef(QLatin1Char(','), Qt::SkipEmptyParts))
                ++perAccount[token.toUInt()];
        }
        q.finish();
        for (auto it = perAccount.constBegin(); it != perAccount.constEnd(); ++it) {
            auto row = rowOf.constFind(it.key());
            if (row == rowOf.constEnd()) {
                // A room that only called (online since before the days
                // looked back on): a line of calls alone.
                HistoryRoomLine line;
                line.account = it.key();
                row = rowOf.insert(it.key(), out.rooms.size());
                out.rooms.append(line);
                added = true;
            }
            out.rooms[*row].calls.append({slot * 600, it.value()});
        }
    }
    if (!added)
        return;
    QSqlQuery name(db);
    name.prepare(QStringLiteral("SELECT room FROM events WHERE account = ? AND ts < ? "
                                "ORDER BY ts DESC, id DESC LIMIT 1"));
    for (HistoryRoomLine &line : out.rooms) {
        if (!line.room.isEmpty())
            continue;
        name.bindValue(0, qint64(line.account));
        name.bindValue(1, range.toText());
        if (name.exec() && name.next())
            line.room = name.value(0).toString();
        name.finish();
    }
    sortRooms(out.rooms);
}
