#pragma once

#include "clock.h"
#include "hqoverview.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QVector>

// Headquarters' alerts, without the network or the database: what is worth
// telling the chain's owner (a fire alarm raised or ended, a venue offline
// for more than five minutes and back, a call waiting more than ten
// minutes, a venue behind), the message bodies, and when a failed delivery
// is tried again.
namespace hqalerts {

constexpr qint64 OfflineAfterMs = 5 * 60 * 1000;
constexpr int LongWaitSeconds = 600;
constexpr qint64 QuietMs = 10 * 60 * 1000; // one alert per kind and venue (not fire)
constexpr qint64 RetryForMs = 10 * 60 * 1000;

struct Alert
{
    QString kind; // fire_raised, fire_ended, offline, online, long_wait, behind
    QString venue;
    QString title;
    QString text;
    QDateTime time; // UTC
    // What makes it one alert whichever serve process decides it: the same
    // kind, venue and episode are sent once.
    QString episode;
    bool rateLimited() const;
};

enum class Language { Chinese, English };

// Watches the venues as the overview reads them (every second) and says
// which alerts are due. A venue first seen offline for long, or in alarm,
// is told too (the database's claim keeps it from going out twice).
class Rules
{
public:
    explicit Rules(const Clock &clock, Language language = Language::Chinese)
        : m_clock(clock), m_language(language)
    { }
    void setLanguage(Language language) { m_language = language; }
    QVector<Alert> check(const QVector<HqVenueRow> &venues);

private:
    struct Seen
    {
        QDateTime fire;
        bool offlineTold = false;
        QHash<QString, quint32> lastTold; // kind: tick
    };
    bool quiet(Seen &s, const QString &kind, quint32 now) const;
    Alert make(const HqVenueRow &v, const QString &kind, const QString &episode,
               const QDateTime &at, int seconds = 0) const;
    const Clock &m_clock;
    Language m_language;
    QHash<QString, Seen> m_seen;
};

enum class Format { Json, Text };

// The POST body: json {"kind", "venue", "title", "text", "time"} or text
// {"msgtype": "text", "text": {"content": "…"}}.
QByteArray body(const Alert &alert, Format format);

// A webhook as the log may show it: scheme, host and port only (the path
// and query often carry the secret).
QString safeUrl(const QUrl &url);
// An alert webhook must be http(s) with a host.
bool isValidWebhook(const QUrl &url);

// When to try a failed delivery again: 5 s, then doubling up to 2 min,
// until RetryForMs after the alert; -1 when it is given up.
qint64 retryDelayMs(int failures, qint64 sinceAlertMs);

} // namespace hqalerts
