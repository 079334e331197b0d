/*
 * Summarises a venue for headquarters as one JSON object. Rooms count as offline, locked or open
 * by how long ago they were last heard. The object also holds the number of unread guest calls,
 * the oldest one's wait in seconds and the fire-alarm time.
 */
#include "venuestate.h"

#include "roomtable.h"
#include "roomwatch.h"
#include "servicecalls.h"

#include <QJsonValue>

QJsonObject venueState(const QVector<RoomRecord> &rooms, const QVector<ServiceCall> &calls,
                       const QDateTime &fireAlarmRaisedAt, quint32 nowTick, const QDateTime &now)
{
    int open = 0, locked = 0, offline = 0;
    for (const RoomRecord &r : rooms) {
        if (r.isServer)
            continue;
        // Silence is checked before the lock flag, so a locked room unheard for the window counts
        // only as offline; server records are skipped entirely.
        if (nowTick - r.time >= RoomWatch::OnlineWindowMs)
            ++offline;
        else if (r.isCloseRoom)
            ++locked;
        else
            ++open;
    }
    int waiting = 0;
    qint64 oldest = 0;
    for (const ServiceCall &c : calls) {
        // Only unread calls of type 0 count; a call stamped after now adds 0 seconds, and one with
        // an invalid time counts as waiting without moving oldest.
        if (c.callType != 0 || c.read != 0)
            continue;
        ++waiting;
        if (c.calledAt.isValid())
            oldest = qMax(oldest, qMax<qint64>(0, c.calledAt.secsTo(now)));
    }
    QJsonObject o;
    o.insert(QStringLiteral("open"), open);
    o.insert(QStringLiteral("locked"), locked);
    o.insert(QStringLiteral("offline"), offline);
    o.insert(QStringLiteral("waiting"), waiting);
    o.insert(QStringLiteral("oldestWait"), double(oldest));
    o.insert(QStringLiteral("fireAlarm"),
             fireAlarmRaisedAt.isValid()
                 ? QJsonValue(fireAlarmRaisedAt.toUTC().toString(Qt::ISODateWithMs))
                 : QJsonValue());
    return o;
}
