#pragma once

#include <QString>
#include <QVector>

#include "servicecalls.h"

// How the call column shows the call list: a room's unread calls as one
// row with their count, each row's age and its urgency. No timers: ages
// are worked out against the time given.

// One row of the call column.
struct CallRow
{
    int first = 0; // position in the call list of the row's newest entry
    int count = 1; // entries in the row (a room's unread calls)
    QVector<quint64> callIds; // callId of every entry of the row, newest first
    QDateTime oldestAt; // when the row's oldest entry came
};

// A row per entry, except that a room's unread service calls share the row
// of its newest one, and so do its unread fee reminders (apart from its
// calls). Read entries keep a row each; the order of the list is kept.
QVector<CallRow> groupCalls(const QVector<ServiceCall> &calls);

// Urgency of an unread call by its age (timeformat's lateness): waiting
// under two minutes, over two, over five.
enum class CallAge { Fresh = 0, Waiting = 1, Late = 2 };
CallAge callAgeLevel(qint64 seconds);

// Age as a count-up clock (timeformat's wait): "0:07", "4:59", "62:03".
QString callAgeText(qint64 seconds);

// Time left before a timed lock as a clock: "1:35", with padHours "01:35".
QString clockOfMinutes(int minutes, bool padHours);
