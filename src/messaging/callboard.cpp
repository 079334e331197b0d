#include "callboard.h"

#include <QHash>

QVector<CallRow> groupCalls(const QVector<ServiceCall> &calls)
{
    QVector<CallRow> rows;
    rows.reserve(calls.size());
    // the row of a room's unread calls, and of its unread fee reminders
    QHash<QString, int> unreadRow;
    for (int i = 0; i < calls.size(); ++i) {
        const ServiceCall &c = calls.at(i);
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
    if (seconds >= CallLateSecs)
        return CallAge::Late;
    if (seconds >= CallWaitingSecs)
        return CallAge::Waiting;
    return CallAge::Fresh;
}

QString callAgeText(qint64 seconds)
{
    const qint64 s = qMax<qint64>(0, seconds);
    const qint64 h = s / 3600;
    const qint64 m = (s / 60) % 60;
    const QString ss = QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
    return QStringLiteral("%1:%2").arg(m).arg(ss);
}

QString clockOfMinutes(int minutes, bool padHours)
{
    const int m = qMax(0, minutes);
    return QStringLiteral("%1:%2")
        .arg(m / 60, padHours ? 2 : 1, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}
