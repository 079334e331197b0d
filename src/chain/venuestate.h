#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QVector>

struct RoomRecord;
struct ServiceCall;

// The venue's state as headquarters sees it (korvella/<venue>/state):
//   {"open": n, "locked": n, "offline": n, "waiting": n,
//    "oldestWait": seconds (0 with none waiting),
//    "fireAlarm": null or the UTC time it was raised (ISO 8601)}
// A room is offline after the room link's online window of silence; open
// and locked count the rooms heard within it, as the front desk sees them.
// Waiting counts the unread guest calls (fee reminders are not calls).
QJsonObject venueState(const QVector<RoomRecord> &rooms, const QVector<ServiceCall> &calls,
                       const QDateTime &fireAlarmRaisedAt, quint32 nowTick, const QDateTime &now);
