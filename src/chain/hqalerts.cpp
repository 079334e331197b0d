/*
 * Turns each pass over the venue rows into alerts and builds the webhook bodies and retry timing
 * for them. check() keeps a Seen record per venue holding the last fire time, whether offline was
 * told, and the tick each kind was last told. Fire alarms are reported on every change. The other
 * kinds go through tell(), which stays quiet for QuietMs per kind and venue. make() formats the
 * text in the chosen language.
 */
#include "hqalerts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace hqalerts {

namespace {

QString iso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Minutes and zero-padded seconds: 125 gives "2:05".
QString mss(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool Alert::rateLimited() const
{
    // Fire alerts are the only kinds not rate-limited.
    return kind != QLatin1String("fire_raised") && kind != QLatin1String("fire_ended");
}

bool Rules::quiet(Seen &s, const QString &kind, quint32 now) const
{
    const auto it = s.lastTold.constFind(kind);
    return it != s.lastTold.constEnd() && now - it.value() < quint32(QuietMs);
}

// The title falls back to the venue id, and the venue id is shown in brackets only when it differs
// from the title. A kind not listed here leaves the text empty.
Alert Rules::make(const HqVenueRow &v, const QString &kind, const QString &episode,
                  const QDateTime &at, int seconds) const
{
    Alert a;
    a.kind = kind;
    a.venue = v.venue;
    a.title = v.title.isEmpty() ? v.venue : v.title;
    a.time = m_clock.now().toUTC();
    a.episode = episode;
    const QString where
        = a.title == v.venue ? v.venue : QStringLiteral("%1 (%2)").arg(a.title, v.venue);
    const QString when
        = at.isValid() ? at.toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
    const bool zh = m_language == Language::Chinese;
    if (kind == QLatin1String("fire_raised"))
        a.text = zh ? QStringLiteral("【火警】%1 %2 发生火警").arg(where, when)
                    : QStringLiteral("FIRE ALARM at %1, raised at %2").arg(where, when);
    else if (kind == QLatin1String("fire_ended"))
        a.text = zh
            ? QStringLiteral("%1 火警已解除（%2 发生）").arg(where, when)
            : QStringLiteral("The fire alarm at %1 has ended (raised at %2)").arg(where, when);
    else if (kind == QLatin1String("offline"))
        a.text = zh ? QStringLiteral("%1 自 %2 起与总部断开").arg(where, when)
                    : QStringLiteral("%1 has been offline since %2").arg(where, when);
    else if (kind == QLatin1String("online"))
        a.text = zh ? QStringLiteral("%1 已重新连接（%2）").arg(where, when)
                    : QStringLiteral("%1 is back online (%2)").arg(where, when);
    else if (kind == QLatin1String("long_wait"))
        a.text = zh ? QStringLiteral("%1 有呼叫已等待 %2").arg(where, mss(seconds))
                    : QStringLiteral("A call at %1 has waited %2").arg(where, mss(seconds));
    else if (kind == QLatin1String("behind"))
        a.text = zh ? QStringLiteral("%1 的数据滞后，总部看到的不是最新情况").arg(where)
                    : QStringLiteral("%1 is behind: headquarters is not seeing its latest events")
                          .arg(where);
    return a;
}

QVector<Alert> Rules::check(const QVector<HqVenueRow> &venues)
{
    QVector<Alert> out;
    const QDateTime now = m_clock.now();
    const quint32 tick = m_clock.tick();
    for (const HqVenueRow &v : venues) {
        Seen &s = m_seen[v.venue];
        QDateTime fire;
        const QJsonValue f = v.state.value(QStringLiteral("fireAlarm"));
        // The alarm time is tried with milliseconds first, then without. A missing or unparsable
        // value counts as no alarm.
        if (f.isString()) {
            fire = QDateTime::fromString(f.toString(), Qt::ISODateWithMs);
            if (!fire.isValid())
                fire = QDateTime::fromString(f.toString(), Qt::ISODate);
        }
        // Fire alarms: every one raised and every one ended, at once.
        if (fire.isValid() && fire != s.fire)
            out.append(make(v, QStringLiteral("fire_raised"), iso(fire), fire));
        if (!fire.isValid() && s.fire.isValid())
            out.append(make(v, QStringLiteral("fire_ended"), iso(s.fire), s.fire));
        s.fire = fire;

        // Returns false while the kind is quiet, so the callers below keep their flags unchanged
        // and try again on the next check.
        const auto tell = [&](const QString &kind, const QString &episode, const QDateTime &at,
                              int seconds = 0) {
            if (quiet(s, kind, tick))
                return false;
            s.lastTold.insert(kind, tick);
            out.append(make(v, kind, episode, at, seconds));
            return true;
        };
        // Offline is told once per outage, after OfflineAfterMs, and online is told only if
        // offline was.
        if (!v.online && v.since.isValid() && v.since.msecsTo(now) >= OfflineAfterMs) {
            if (!s.offlineTold && tell(QStringLiteral("offline"), iso(v.since), v.since))
                s.offlineTold = true;
        } else if (v.online && s.offlineTold) {
            if (tell(QStringLiteral("online"), iso(v.since), v.since))
                s.offlineTold = false;
        }
        // A missing, non-numeric, non-positive or huge value counts as 0.
        const auto count = [&](const char *key) {
            const double d = v.state.value(QLatin1String(key)).toDouble(0);
            return d > 0 && d < 1e9 ? int(d) : 0;
        };
        const int oldest = count("oldestWait");
        if (v.online && count("waiting") > 0 && oldest >= LongWaitSeconds)
            tell(QStringLiteral("long_wait"), iso(now), QDateTime(), oldest);
        if (v.behindSince.isValid())
            tell(QStringLiteral("behind"), iso(now), QDateTime());
    }
    return out;
}

QByteArray body(const Alert &a, Format format)
{
    // Text format wraps the message as {"msgtype":"text","text":{"content":...}}. The JSON format
    // sends the time in ISO form without milliseconds.
    if (format == Format::Text)
        return QJsonDocument(QJsonObject {{QStringLiteral("msgtype"), QStringLiteral("text")},
                                          {QStringLiteral("text"),
                                           QJsonObject {{QStringLiteral("content"), a.text}}}})
            .toJson(QJsonDocument::Compact);
    return QJsonDocument(
               QJsonObject {{QStringLiteral("kind"), a.kind},
                            {QStringLiteral("venue"), a.venue},
                            {QStringLiteral("title"), a.title},
                            {QStringLiteral("text"), a.text},
                            {QStringLiteral("time"), a.time.toUTC().toString(Qt::ISODate)}})
        .toJson(QJsonDocument::Compact);
}

QString safeUrl(const QUrl &url)
{
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                  | QUrl::RemoveFragment)
        .toString();
}

bool isValidWebhook(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

qint64 retryDelayMs(int failures, qint64 sinceAlertMs)
{
    // The delay doubles from 5 s and is capped at 120 s: failures 1, 2, 3 give 5, 10, 20 s. With
    // sinceAlertMs 590000 and 20000 to wait, the 600000 limit is passed, so -1 is returned.
    const qint64 delay = std::min<qint64>(120000, 5000LL << std::min(failures - 1, 10));
    if (sinceAlertMs + delay > RetryForMs)
        return -1;
    return delay;
}

} // namespace hqalerts
