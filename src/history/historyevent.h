#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <optional>

// One entry of the shift history: something that happened at the front desk
// or in a room, as the events table keeps it.
struct HistoryEvent
{
    qint64 id = 0; // assigned by the store; 0 before it is written
    QDateTime ts; // the moment (read back in UTC), millisecond precision
    QString kind; // one of HistoryKind
    std::optional<quint32> account; // the room's account; none for venue-wide events
    QString room; // the room's name at the time ("" when none)
    QString detail;

    bool operator==(const HistoryEvent &o) const
    {
        return id == o.id && ts == o.ts && kind == o.kind && account == o.account && room == o.room
            && detail == o.detail;
    }
};

// The kinds of event, as written to the "kind" column.
namespace HistoryKind {
inline constexpr char RoomOpen[] = "room_open"; // detail: minutes, or "always"
inline constexpr char RoomLock[] = "room_lock";
inline constexpr char RoomTimedLockFired[] = "room_timed_lock_fired";
inline constexpr char RoomRename[] = "room_rename"; // detail: the new name
inline constexpr char RoomVolume[] = "room_volume"; // detail: the volume
inline constexpr char RoomReboot[] = "room_reboot";
inline constexpr char RoomShutdown[] = "room_shutdown";
inline constexpr char RoomDjOn[] = "room_dj_on";
inline constexpr char RoomDjOff[] = "room_dj_off";
inline constexpr char RoomOnline[] = "room_online"; // detail: "open" or "locked" as reported
inline constexpr char RoomOffline[] = "room_offline";
// A room's report contradicting the manager; detail: what it reported and
// the answer sent.
inline constexpr char RoomReportedState[] = "room_reported_state";
// detail: the request text; for a call from a guest's phone, the text
// after historyGuestPhoneMarker
inline constexpr char Call[] = "call";
inline constexpr char CallRead[] = "call_read"; // detail: seconds since the call
inline constexpr char CallCancelled[] = "call_cancelled";
// A floor phone took a call; detail: the phone's name.
inline constexpr char CallTaken[] = "call_taken";
// The phone that took a call finished it; detail: the phone's name.
inline constexpr char CallDone[] = "call_done";
inline constexpr char FeeDue[] = "fee_due";
inline constexpr char FeePaid[] = "fee_paid";
inline constexpr char FireAlarmStart[] = "fire_alarm_start"; // detail: "page", "serial" or "hq"
inline constexpr char FireAlarmStop[] = "fire_alarm_stop"; // detail: "page" or "serial"
inline constexpr char MessageSent[] = "message_sent"; // detail: text, rooms
inline constexpr char MessageSaved[] = "message_saved";
inline constexpr char MessageRemoved[] = "message_removed";
inline constexpr char StbCrash[] = "stb_crash";
inline constexpr char Login[] = "login";
inline constexpr char LoginFailed[] = "login_failed";
// Written by the store's writer itself: events it had to drop because the
// queue was full; detail: how many.
inline constexpr char EventsDropped[] = "events_dropped";
// Written by the writer for a room that sent more than its share of events
// in a minute; detail: how many were left out.
inline constexpr char EventsSuppressed[] = "events_suppressed";

// Every kind, in the order above.
QStringList all();
} // namespace HistoryKind

// The start of a call's detail when the call came from a guest's phone
// (not the room's box): "guest phone: 加冰块".
inline constexpr char historyGuestPhoneMarker[] = "guest phone: ";
inline QString historyGuestPhoneDetail(const QString &text)
{
    return QLatin1String(historyGuestPhoneMarker) + text;
}

// Timestamps as the "ts" column holds them: UTC, ISO 8601 with milliseconds
// and without an offset ("2026-03-14T20:05:09.120"). Texts of this form sort
// in time order, across clock changes too.
QString historyTimestamp(const QDateTime &ts);
// A timestamp text read back, as a UTC date-time (invalid when malformed).
QDateTime historyParseTimestamp(const QString &text);
// The same form in local time ("2026-03-14T21:05:09.120"), as the page and
// the CSV show it.
QString historyLocalTimestamp(const QDateTime &ts);

// A span of time [from, to): the events of a local day, or of any other span
// (a business day from 06:00 to 06:00 the next day), as the loaders read it.
struct HistoryRange
{
    QDateTime from; // UTC
    QDateTime to; // UTC, excluded
    // From the local midnight of the day to the next one (23 or 25 hours on
    // a day the clocks change).
    static HistoryRange localDay(const QDate &day);
    // From `hour` o'clock local time of the day to the same hour the next day.
    static HistoryRange localDayFrom(const QDate &day, int hour);
    qint64 seconds() const { return from.secsTo(to); }
    QString fromText() const { return historyTimestamp(from); }
    QString toText() const { return historyTimestamp(to); }
};

// The first timestamp text of the local day (its midnight, in UTC).
QString historyDayStart(const QDate &day);
