#include "historyevent.h"

QStringList HistoryKind::all()
{
    return {QLatin1String(RoomOpen),
            QLatin1String(RoomLock),
            QLatin1String(RoomTimedLockFired),
            QLatin1String(RoomRename),
            QLatin1String(RoomVolume),
            QLatin1String(RoomReboot),
            QLatin1String(RoomShutdown),
            QLatin1String(RoomDjOn),
            QLatin1String(RoomDjOff),
            QLatin1String(RoomOnline),
            QLatin1String(RoomOffline),
            QLatin1String(RoomReportedState),
            QLatin1String(Call),
            QLatin1String(CallRead),
            QLatin1String(CallCancelled),
            QLatin1String(CallTaken),
            QLatin1String(CallDone),
            QLatin1String(FeeDue),
            QLatin1String(FeePaid),
            QLatin1String(FireAlarmStart),
            QLatin1String(FireAlarmStop),
            QLatin1String(MessageSent),
            QLatin1String(MessageSaved),
            QLatin1String(MessageRemoved),
            QLatin1String(StbCrash),
            QLatin1String(Login),
            QLatin1String(LoginFailed),
            QLatin1String(EventsDropped),
            QLatin1String(EventsSuppressed)};
}

namespace {

// Writes n as `digits` decimal digits at out.
void putDigits(QChar *out, int n, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = QLatin1Char(char('0' + n % 10));
        n /= 10;
    }
}

} // namespace

namespace {

QString formatStamp(const QDateTime &ts)
{
    // Built by hand: this runs for every event recorded, on the caller's
    // thread, and the format never changes.
    const QDate d = ts.date();
    const QTime t = ts.time();
    QString s(23, QLatin1Char('-'));
    QChar *p = s.data();
    putDigits(p, qBound(0, d.year(), 9999), 4);
    putDigits(p + 5, d.month(), 2);
    putDigits(p + 8, d.day(), 2);
    p[10] = QLatin1Char('T');
    putDigits(p + 11, t.hour(), 2);
    p[13] = QLatin1Char(':');
    putDigits(p + 14, t.minute(), 2);
    p[16] = QLatin1Char(':');
    putDigits(p + 17, t.second(), 2);
    p[19] = QLatin1Char('.');
    putDigits(p + 20, t.msec(), 3);
    return s;
}

} // namespace

QString historyTimestamp(const QDateTime &ts)
{
    return formatStamp(ts.timeSpec() == Qt::UTC ? ts : ts.toUTC());
}

QString historyLocalTimestamp(const QDateTime &ts)
{
    return formatStamp(ts.timeSpec() == Qt::LocalTime ? ts : ts.toLocalTime());
}

namespace {

// The number of `digits` decimal digits at p, or -1.
int getDigits(const QChar *p, int digits)
{
    int n = 0;
    for (int i = 0; i < digits; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

} // namespace

QDateTime historyParseTimestamp(const QString &text)
{
    // By hand as well: the history page reads a whole day of these.
    if (text.size() != 23 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(10) != QLatin1Char('T') || text.at(13) != QLatin1Char(':')
        || text.at(16) != QLatin1Char(':') || text.at(19) != QLatin1Char('.'))
        return QDateTime();
    const QChar *p = text.constData();
    const QDate date(getDigits(p, 4), getDigits(p + 5, 2), getDigits(p + 8, 2));
    const QTime time(getDigits(p + 11, 2), getDigits(p + 14, 2), getDigits(p + 17, 2),
                     getDigits(p + 20, 3));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

HistoryRange HistoryRange::localDay(const QDate &day)
{
    return localDayFrom(day, 0);
}

HistoryRange HistoryRange::localDayFrom(const QDate &day, int hour)
{
    // A local time that a clock change skips (a midnight in some places)
    // is moved on by the gap, so the day still starts there.
    const QTime start(qBound(0, hour, 23), 0);
    return {QDateTime(day, start).toUTC(), QDateTime(day.addDays(1), start).toUTC()};
}

QString historyDayStart(const QDate &day)
{
    return HistoryRange::localDay(day).fromText();
}
