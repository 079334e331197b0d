/*
 * Turns recorded events into the history page's figures: calls counted by the hour of their
 * timestamp, and waiting times summed up per hour and for the day. historyDayWaiting keeps only
 * "call_read" events of the given date whose detail historyWaitSeconds accepts, groups them by
 * hour, and hands each group to historyWaitingStats, which sorts the group and takes its median
 * and 90th percentile through historyPercentile.
 */
#include "historystats.h"

#include <algorithm>
#include <cmath>

double historyPercentile(const QVector<double> &sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    // With five values and p 0.9 the rank is 0.9 × 4 = 3.6: below is 3, above is 4, fraction 0.6,
    // so the result lies 60% of the way from the fourth value to the fifth. With one value the
    // rank is 0 and above is held at 0.
    const double rank = qBound(0.0, p, 1.0) * double(sorted.size() - 1);
    const int below = int(std::floor(rank));
    const int above = qMin(below + 1, sorted.size() - 1);
    const double fraction = rank - below;
    return sorted.at(below) + fraction * (sorted.at(above) - sorted.at(below));
}

// Taken by value, so the sort reorders this function's own vector and not the caller's.
WaitingStats historyWaitingStats(QVector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    WaitingStats s;
    s.count = seconds.size();
    s.median = historyPercentile(seconds, 0.5);
    s.p90 = historyPercentile(seconds, 0.9);
    return s;
}

double historyWaitSeconds(const HistoryEvent &read)
{
    // Digits with at most one decimal point, a digit first, as the recorder
    // writes them.
    if (read.detail.isEmpty() || !read.detail.at(0).isDigit()
        || read.detail.count(QLatin1Char('.')) > 1)
        return -1;
    for (const QChar c : read.detail)
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.'))
            return -1;
    bool ok = false;
    const double seconds = read.detail.toDouble(&ok);
    return ok && seconds >= 0 && std::isfinite(seconds) ? seconds : -1;
}

std::array<int, 24> historyCallsPerHour(const QVector<HistoryEvent> &events, const QDate &day)
{
    std::array<int, 24> hours {};
    for (const HistoryEvent &e : events)
        if (e.kind == QLatin1String(HistoryKind::Call) && e.ts.date() == day)
            ++hours[size_t(e.ts.time().hour())];
    return hours;
}

DayWaiting historyDayWaiting(const QVector<HistoryEvent> &reads, const QDate &day)
{
    std::array<QVector<double>, 24> perHour;
    QVector<double> all;
    for (const HistoryEvent &e : reads) {
        if (e.kind != QLatin1String(HistoryKind::CallRead) || e.ts.date() != day)
            continue;
        const double seconds = historyWaitSeconds(e);
        if (seconds < 0)
            continue;
        // hour() is 0 to 23, so the index always stays inside the 24 bins.
        perHour[size_t(e.ts.time().hour())].append(seconds);
        all.append(seconds);
    }
    DayWaiting w;
    for (size_t h = 0; h < 24; ++h)
        w.perHour[h] = historyWaitingStats(perHour[h]);
    w.day = historyWaitingStats(all);
    return w;
}
