/*
 * Turns waits and remaining times into the desk's short texts, and sorts a wait into normal, amber
 * or red by the thresholds in the header.
 */
#include "timeformat.h"

namespace timeformat {

Lateness lateness(qint64 waitedSecs)
{
    if (waitedSecs >= redFromSecs)
        return Lateness::Red;
    if (waitedSecs >= amberFromSecs)
        return Lateness::Amber;
    return Lateness::Normal;
}

QString waitText(qint64 waitedSecs)
{
    const qint64 s = qMax<qint64>(0, waitedSecs);
    // Seconds are zero-padded to two digits but minutes are not: 125 s gives 2:05, and 3725 s
    // gives 62:05.
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString timeLeftText(int minutes, bool chinese)
{
    const int m = qMax(0, minutes);
    const int hours = m / 60;
    const int rest = m % 60;
    if (chinese) {
        if (hours == 0)
            return QStringLiteral("%1分钟").arg(rest);
        return rest == 0 ? QStringLiteral("%1小时").arg(hours)
                         : QStringLiteral("%1小时%2分").arg(hours).arg(rest);
    }
    if (hours == 0)
        return QStringLiteral("%1 min").arg(rest);
    return rest == 0 ? QStringLiteral("%1 h").arg(hours)
                     : QStringLiteral("%1 h %2 min").arg(hours).arg(rest);
}

} // namespace timeformat
