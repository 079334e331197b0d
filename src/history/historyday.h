#pragma once

#include "historycalls.h"
#include "historyevent.h"
#include "historystats.h"

#include <QDate>
#include <QString>
#include <QVector>

#include <array>
#include <optional>

class HistoryStore;

// What the history page shows of one day, apart from the event table:
// a timeline per room, calls per hour, waiting times and fire alarms. Times
// are seconds elapsed since the start of the span read (the day's midnight;
// a day the clocks go back has 90,000 of them). Hours are the local
// clock's: the hour a clock change repeats counts in one bin.
enum class HistoryRoomState { Unknown, Open, Locked, Offline };

struct HistoryBand
{
    int from = 0;
    int to = 0;
    HistoryRoomState state = HistoryRoomState::Unknown;
    bool operator==(const HistoryBand &o) const
    {
        return from == o.from && to == o.to && state == o.state;
    }
};

// The calls of a room in one ten-minute slot.
struct HistoryCallMark
{
    int at = 0; // start of the slot
    int count = 0;
    bool operator==(const HistoryCallMark &o) const { return at == o.at && count == o.count; }
};

struct HistoryRoomLine
{
    quint32 account = 0;
    QString room; // the last name the room had by the end of the day
    QVector<HistoryBand> bands; // in time order, no gaps between bands of known state
    QVector<HistoryCallMark> calls; // in time order
};

struct HistoryAlarm
{
    int from = 0;
    int to = 0; // the end of the day shown when it was still raised
    QString source; // "page" or "serial" of the start
};

// One of the longest waits of the day: a call read late.
struct HistoryLongWait
{
    quint32 account = 0;
    QString room; // the name at the time of the read
    QString request; // the call's text ("" when the call is not found)
    QDateTime calledAt; // UTC: the read less the wait
    QDateTime readAt; // UTC
    double waited = 0; // seconds
};

struct HistoryDay
{
    QDate day; // the local day (of the span's start)
    HistoryRange range; // the span read
    int end = 86400; // the timeline ends here: the end of the span, or now for today
    int eventCount = 0;
    std::array<int, 24> callsPerHour {};
    DayWaiting waiting;
    QVector<HistoryRoomLine> rooms; // ordered by room name, then account
    QVector<HistoryAlarm> alarms;
    // The most rooms open at once within each clock hour, and in the whole
    // span.
    std::array<int, 24> roomsOpenPerHour {};
    int peakRoomsOpen = 0;
    // The waits read in the span, longest first (ties: read first), at most
    // HistoryLongestWaits of them.
    QVector<HistoryLongWait> longestWaits;
    // Calls taken on the phones in the span, per phone (most taken first)
    // and for everybody (who "").
    QVector<HistoryStaffFigures> staff;
    HistoryStaffFigures staffAll;
};

inline constexpr int HistoryLongestWaits = 10;

// The clock hour with the most calls; ties go to the one that comes first
// in a day starting at `startHour`. -1 when there were no calls.
int historyBusiestHour(const std::array<int, 24> &callsPerHour, int startHour);

// The most rooms open at once, by clock hour of the span and over the span,
// from the rooms' bands (seconds since range.from, up to `end`).
std::array<int, 24> historyRoomsOpenPerHour(const QVector<HistoryRoomLine> &rooms,
                                            const HistoryRange &range, int end, int *peak);

// A room's state before the day began, as its last events left it.
struct HistoryPriorState
{
    HistoryRoomState lock = HistoryRoomState::Unknown; // Open, Locked or Unknown
    std::optional<bool> online;
};

// The bands of one room: from its state at midnight through its state
// events of the day (in time order; other kinds are ignored) up to `end`.
// Offline covers the other states; a time of unknown state has no band.
// Times are seconds since `from`.
QVector<HistoryBand> historyBands(const HistoryPriorState &prior,
                                  const QVector<HistoryEvent> &events, const QDateTime &from,
                                  int end);
// The same from the local midnight of day.
QVector<HistoryBand> historyBands(const HistoryPriorState &prior,
                                  const QVector<HistoryEvent> &events, const QDate &day, int end);

// Reads everything of a span from the store (one connection, the calling
// thread). `now` cuts the timeline of a span under way (and of one still to
// come) at the current time. Without callMarks the rooms' call marks are
// left out (the page shows the day first and adds them with
// historyLoadCallMarks()).
HistoryDay historyLoadRange(const HistoryStore &store, const HistoryRange &range,
                            const QDateTime &now, bool callMarks = true);
// The local day: historyLoadRange(HistoryRange::localDay(day)).
HistoryDay historyLoadDay(const HistoryStore &store, const QDate &day, const QDateTime &now,
                          bool callMarks = true);
// The calls of every room of the day by ten-minute slot, into day.rooms
// (rooms that only called are added).
void historyLoadCallMarks(const HistoryStore &store, HistoryDay &day);

// How far back the state of a room or of the fire alarm before the day is
// looked for.
inline constexpr int HistoryPriorLookBackDays = 14;
