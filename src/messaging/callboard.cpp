/*
 * Turns a list of service calls into board rows. Unread calls sharing a key merge into the row of
 * the first such call, which counts them, collects their ids and keeps the earliest valid call
 * time. Read or keyless calls each get a row of their own. The other functions pass ages to
 * timeformat and write minutes as a clock.
 */
#include "callboard.h"

#include "timeformat.h"

#include <QHash>

QVector<CallRow> groupCalls(const QVector<ServiceCall> &calls)
{
    QVector<CallRow> rows;
    rows.reserve(calls.size());
    // the row of a room's unread calls, and of its unread fee reminders
    QHash<QString, int> unreadRow;
    for (int i = 0; i < calls.size(); ++i) {
        const ServiceCall &c = calls.at(i);
        // Type 0 groups by account, with no key when the account is 0; any other type groups by
        // room name. The prefixes keep the two kinds apart.
        const QString key = c.callType == 0
            ? (c.account != 0 ? QStringLiteral("c") + QString::number(c.account) : QString())
            : QStringLiteral("f") + c.roomName;
        const bool groups = c.read == 0 && !key.isEmpty();
        if (groups) {
            const auto it = unreadRow.constFind(key);
            if (it != unreadRow.constEnd()) {
                CallRow &row = rows[it.value()];
                ++row.count;
                row.callIds.append(c.callId);
                if (c.calledAt.isValid() && (!row.oldestAt.isValid() || c.calledAt < row.oldestAt))
                    row.oldestAt = c.calledAt;
                continue;
            }
            unreadRow.insert(key, rows.size());
        }
        CallRow row;
        row.first = i;
        row.callIds.append(c.callId);
        row.oldestAt = c.calledAt;
        rows.append(row);
    }
    return rows;
}

CallAge callAgeLevel(qint64 seconds)
{
    return CallAge(int(timeformat::lateness(seconds)));
}

QString callAgeText(qint64 seconds)
{
    return timeformat::waitText(seconds);
}

QString clockOfMinutes(int minutes, bool padHours)
{
    // Negative minutes count as 0; 75 gives 1:15, or 01:15 with padHours.
    const int m = qMax(0, minutes);
    return QStringLiteral("%1:%2")
        .arg(m / 60, padHours ? 2 : 1, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}
