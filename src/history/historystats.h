#pragma once

#include "historyevent.h"

#include <QDate>
#include <QVector>

#include <array>

// Waiting times of guests' calls (from the call until a member of staff
// marked it read), in seconds.
struct WaitingStats
{
    int count = 0;
    double median = 0;
    double p90 = 0; // 90th percentile

    bool operator==(const WaitingStats &o) const
    {
        return count == o.count && median == o.median && p90 == o.p90;
    }
};

// The value below which the share p (0 … 1) of the sorted values lies,
// interpolated linearly between the two closest ranks (rank p × (n − 1)
// counted from 0): p 0.5 is the usual median. 0 for no values.
double historyPercentile(const QVector<double> &sorted, double p);

// Median and 90th percentile of the given waiting times (any order).
WaitingStats historyWaitingStats(QVector<double> seconds);

// The waiting time a "call_read" event carries (its detail), or -1 when the
// detail is not a number of seconds.
double historyWaitSeconds(const HistoryEvent &read);

// The calls of the day by hour: "call" events dated on that day, counted by
// the hour of their time.
std::array<int, 24> historyCallsPerHour(const QVector<HistoryEvent> &events, const QDate &day);

// The waiting times of the calls read on the day, by the hour they were
// read and for the whole day, from "call_read" events (other events are
// ignored).
struct DayWaiting
{
    std::array<WaitingStats, 24> perHour;
    WaitingStats day;
};
DayWaiting historyDayWaiting(const QVector<HistoryEvent> &reads, const QDate &day);
