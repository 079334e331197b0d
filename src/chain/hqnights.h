#pragma once

#include "historycalls.h"
#include "historystats.h"
#include "hqingest.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTimeZone>
#include <QVector>

#include <array>
#include <deque>
#include <functional>

// Headquarters' nights, without the database: a venue's business night runs
// from 06:00 to 06:00 in the venue's time zone and is named by the date it
// starts. For every venue and night the ingest keeps a summary (calls,
// waits as a histogram, late calls, rooms open at the peak, calls per hour,
// the longest waits, the floor staff's figures) in the same transaction as
// the events, so no page reads the events themselves.
namespace hqnights {

constexpr int NightStartHour = 6;
constexpr int LateSeconds = 600; // a call read after this long counts as late
constexpr int LongestKept = 10;

// The night a moment belongs to, in zone (06:00 to 06:00 local time).
QDate nightOf(const QDateTime &t, const QTimeZone &zone);
// When a night starts (06:00 in zone on its date).
QDateTime nightStart(const QDate &night, const QTimeZone &zone);
// A zone from its IANA name; the server's own for an empty or unknown one.
QTimeZone zoneNamed(const QString &name);

struct LongWait
{
    QString room;
    QDateTime at; // when the call was read (UTC)
    double seconds = 0;
};

struct Staff
{
    int taken = 0;
    int done = 0;
    HistoryHistogram toTake; // seconds from the call to its take
    HistoryHistogram toFinish; // seconds from the call to its finish
};

// One venue's night.
struct Night
{
    int calls = 0;
    int reads = 0;
    int late = 0; // calls read after LateSeconds or more
    int peakOpen = 0; // the most rooms open at once, from the venue's states
    HistoryHistogram waits; // seconds from a call until it was read
    std::array<int, 24> hours {}; // calls by local hour (0 … 23)
    QVector<LongWait> longest; // the longest waits, longest first
    QMap<QString, Staff> staff; // by the phone's name

    bool isEmpty() const;
    // Adds what another tally of the same night counted.
    void merge(const Night &other);
    WaitingStats waitStats() const;
    // The figures kept beside the counted columns (histograms, hours,
    // longest waits, staff), and back; a damaged object gives what it can.
    QJsonObject detailJson() const;
    static void readDetail(const QJsonObject &o, Night *night);
    // The page's form: the figures with medians worked out.
    QJsonObject pageJson() const;
};

// A venue and night: the summary table's key.
struct NightKey
{
    QString venue;
    QDate night;
    bool operator==(const NightKey &o) const { return venue == o.venue && night == o.night; }
    bool operator<(const NightKey &o) const
    {
        return venue != o.venue ? venue < o.venue : night < o.night;
    }
};
inline uint qHash(const NightKey &k, uint seed = 0)
{
    return ::qHash(k.venue, seed) ^ ::qHash(k.night.toJulianDay(), seed);
}

// Counts committed events and venues' states into nights. Takes are matched
// to the room's oldest call not yet taken and finishes to the oldest call
// that phone took, as the desk's history does: here in memory (matchInMemory,
// for one writer that sees every event), or by the caller, who keeps the
// open calls where every serve process sees them (addMatched).
class NightsTally
{
public:
    static constexpr int MaxOpenPerRoom = 50;
    static constexpr int MaxOpenCalls = 200000;

    // zoneOf: a venue's time zone.
    explicit NightsTally(std::function<QTimeZone(const QString &venue)> zoneOf,
                         bool matchInMemory = true);

    // An event newly stored (not a duplicate), in each venue's id order.
    void add(const HqEvent &e);
    // A take or finish whose call the caller found: the seconds since the
    // call (negative when none was found: counted without a time).
    void addMatched(const HqEvent &e, double secondsSinceCall);
    // A venue's state at now: the rooms open count toward the night's peak.
    void state(const QString &venue, const QDateTime &now, const QJsonObject &state);
    bool isEmpty() const { return m_pending.isEmpty(); }
    // What was counted since the last call, per venue and night.
    QMap<NightKey, Night> take();

private:
    struct OpenCall
    {
        qint64 id = 0;
        QDateTime ts;
    };
    std::function<QTimeZone(const QString &)> m_zoneOf;
    bool m_matchInMemory;
    QMap<NightKey, Night> m_pending;
    QHash<QString, std::deque<OpenCall>> m_open; // venue \x1f room: calls not taken
    QHash<QString, std::deque<OpenCall>> m_taken; // venue \x1f phone: taken, not finished
    int m_openCount = 0;
    QHash<NightKey, int> m_peakCounted; // the peak already counted: only a new one is written
};

// A night whose median wait is more than 1.5 times the median of the
// nights it is compared with (its 8 same weekdays, itself included; nights
// without waits do not count).
bool isSlowNight(double median, const QVector<double> &medians);

// A night's row as the report and the weeks view read it.
struct NightRow
{
    QString venue;
    QString title;
    QDate night;
    int calls = 0;
    int reads = 0;
    double median = 0;
    double p90 = 0;
    int late = 0;
    int peakOpen = 0;
};

// The report: one line per venue and night, UTF-8 with a byte order mark
// (spreadsheet programs then read the Chinese right), CRLF line ends.
// Columns: night, venue, title, calls, calls_read, median_wait_s,
// p90_wait_s, calls_late, rooms_open_peak. A text starting with = + - @
// is kept from being read as a formula.
QByteArray reportCsv(const QVector<NightRow> &rows);

// The weeks view: per venue the night `night` and the seven same weekdays
// before it, oldest first, each with its figures and whether it was slow.
//   {"night": "YYYY-MM-DD", "venues": [{"venue", "title", "nights":
//     [{"night", "calls", "reads", "median", "p90", "late", "peakOpen",
//       "slow"}…8]}…]}
// titles: every venue to show (by id), rows: what the summary holds. As
// compact JSON text.
QByteArray weeksJson(const QDate &night, const QMap<QString, QString> &titles,
                     const QVector<NightRow> &rows);

} // namespace hqnights
