#pragma once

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
// are seconds from the day's midnight by the wall clock.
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

struct HistoryDay
{
    QDate day;
    int end = 86400; // the timeline ends here: the end of the day, or now for today
    int eventCount = 0;
    std::array<int, 24> callsPerHour {};
    DayWaiting waiting;
    QVector<HistoryRoomLine> rooms; // ordered by room name, then account
    QVector<HistoryAlarm> alarms;
};

// A room's state before the day began, as its last events left it.
struct HistoryPriorState
{
    HistoryRoomState lock = HistoryRoomState::Unknown; // Open, Locked or Unknown
    std::optional<bool> online;
};

// The bands of one room: from its state at midnight through its state
// events of the day (in time order; other kinds are ignored) up to `end`.
// Offline covers the other states; a time of unknown state has no band.
QVector<HistoryBand> historyBands(const HistoryPriorState &prior,
                                  const QVector<HistoryEvent> &events, const QDate &day, int end);

// Reads everything of the day from the store (one connection, the calling
// thread). `now` cuts the timeline of today (and of a day still to come) at
// the current time. Without callMarks the rooms' call marks are left out
// (the page shows the day first and adds them with historyLoadCallMarks()).
HistoryDay historyLoadDay(const HistoryStore &store, const QDate &day, const QDateTime &now,
                          bool callMarks = true);
// The calls of every room of the day by ten-minute slot, into day.rooms
// (rooms that only called are added).
void historyLoadCallMarks(const HistoryStore &store, HistoryDay &day);

// How far back the state of a room or of the fire alarm before the day is
// looked for.
inline constexpr int HistoryPriorLookBackDays = 14;
