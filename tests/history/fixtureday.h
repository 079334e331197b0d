#pragma once

// A small fixture: the shift of Saturday 2026-03-14 at a venue of four
// rooms, with a few events of the evening before and the night after.
//
// Waiting times (call → call_read) of the calls read on the 14th, by the
// hour they were read:
//   0h: 720 (the call at 23:50 the evening before)   10h: 90, 30   11h: 45
//   14h: 300, 120   21h: 60, 15   22h: 600, 75
// sorted: 15 30 45 60 75 90 120 300 600 720 (n = 10)
//   median: rank 4.5 → (75 + 90) / 2 = 82.5
//   p90:    rank 8.1 → 600 + 0.1 × (720 − 600) = 612
// The call at 23:58 is read at 00:02 on the 15th (240 s) and belongs there.
// Calls per hour on the 14th: 10h 3 (one cancelled), 11h 1, 14h 2, 21h 3,
// 22h 1, 23h 1; 11 in all.

#include "historyevent.h"
#include "historystore.h"

#include <QDate>
#include <QVector>

namespace fixture {

inline const QDate kDay(2026, 3, 14);

struct Row
{
    const char *ts;
    const char *kind;
    qint64 account; // -1: none
    const char *room;
    const char *detail;
};

inline const Row kRows[] = {
    {"2026-03-13T23:40:00.000", "room_online", 1001, "A101", "open"},
    {"2026-03-13T23:45:00.000", "room_online", 1008, "VIP 巴黎", "open"},
    {"2026-03-13T23:50:00.000", "call", 1001, "A101", "加冰块"},
    {"2026-03-14T00:02:00.000", "call_read", 1001, "A101", "720"},
    {"2026-03-14T09:58:03.120", "login", -1, "", ""},
    {"2026-03-14T09:59:10.000", "login_failed", -1, "", ""},
    {"2026-03-14T10:00:00.000", "room_online", 1002, "A102", "locked"},
    {"2026-03-14T10:00:05.000", "room_online", 1005, "B201", "open"},
    {"2026-03-14T10:05:00.000", "room_open", 1002, "A102", "120"},
    {"2026-03-14T10:06:10.500", "call", 1002, "A102", "加冰块"},
    {"2026-03-14T10:07:40.500", "call_read", 1002, "A102", "90"},
    {"2026-03-14T10:20:00.000", "call", 1005, "B201", "需要纸巾"},
    {"2026-03-14T10:20:30.000", "call_read", 1005, "B201", "30"},
    {"2026-03-14T10:40:00.000", "call", 1001, "A101", "点歌, 换\"麦克风\""},
    {"2026-03-14T10:41:00.000", "call_cancelled", 1001, "A101", ""},
    {"2026-03-14T11:15:00.000", "call", 1002, "A102", "送果盘"},
    {"2026-03-14T11:15:45.000", "call_read", 1002, "A102", "45"},
    {"2026-03-14T11:30:00.000", "room_volume", 1002, "A102", "75"},
    {"2026-03-14T12:05:00.000", "room_timed_lock_fired", 1002, "A102", ""},
    {"2026-03-14T13:00:00.000", "room_rename", 1008, "VIP 东京", "VIP 东京"},
    {"2026-03-14T13:30:00.000", "room_reported_state", 1001, "A101", "reported locked, sent open"},
    {"2026-03-14T14:10:00.000", "call", 1001, "A101", "结账"},
    {"2026-03-14T14:15:00.000", "call_read", 1001, "A101", "300"},
    {"2026-03-14T14:50:00.000", "call", 1008, "VIP 东京", "加两瓶啤酒"},
    {"2026-03-14T14:52:00.000", "call_read", 1008, "VIP 东京", "120"},
    {"2026-03-14T15:00:00.000", "room_offline", 1005, "B201", ""},
    {"2026-03-14T15:20:00.000", "room_online", 1005, "B201", "open"},
    {"2026-03-14T16:00:00.000", "fee_due", 1005, "B201", ""},
    {"2026-03-14T16:30:00.000", "fee_paid", 1005, "B201", ""},
    {"2026-03-14T17:00:00.000", "room_dj_off", 1008, "VIP 东京", ""},
    {"2026-03-14T17:05:00.000", "room_dj_on", 1008, "VIP 东京", ""},
    {"2026-03-14T18:00:00.000", "message_sent", -1, "", "欢迎光临, 今晚\"抽奖\"; 全部包厢"},
    {"2026-03-14T18:01:00.000", "message_saved", -1, "", "=HYPERLINK(\"x\")\n19:00-20:00"},
    {"2026-03-14T18:02:00.000", "message_removed", -1, "", "-1"},
    {"2026-03-14T19:00:00.000", "room_lock", 1005, "B201", ""},
    {"2026-03-14T19:30:00.000", "stb_crash", 1005, "B201", "10.213.7.5"},
    {"2026-03-14T20:00:00.000", "fire_alarm_start", -1, "", "page"},
    {"2026-03-14T20:03:30.000", "fire_alarm_stop", -1, "", "serial"},
    {"2026-03-14T21:00:00.000", "call", 1001, "A101", "加冰块"},
    {"2026-03-14T21:01:00.000", "call_read", 1001, "A101", "60"},
    {"2026-03-14T21:10:00.000", "call", 1008, "VIP 东京", "需要纸巾"},
    {"2026-03-14T21:10:15.000", "call_read", 1008, "VIP 东京", "15"},
    {"2026-03-14T21:55:00.000", "call", 1001, "A101", "结账"},
    {"2026-03-14T22:05:00.000", "call_read", 1001, "A101", "600"},
    {"2026-03-14T22:30:00.000", "call", 1008, "VIP 东京", "送果盘"},
    {"2026-03-14T22:31:15.000", "call_read", 1008, "VIP 东京", "75"},
    {"2026-03-14T23:00:00.000", "room_reboot", 1008, "VIP 东京", ""},
    {"2026-03-14T23:10:00.000", "room_shutdown", 1001, "A101", ""},
    {"2026-03-14T23:10:30.000", "room_offline", 1001, "A101", ""},
    {"2026-03-14T23:58:00.000", "call", 1008, "VIP 东京", "加冰块"},
    {"2026-03-15T00:02:00.000", "call_read", 1008, "VIP 东京", "240"},
    {"2026-03-15T00:30:00.000", "room_lock", 1008, "VIP 东京", ""},
};

inline QVector<HistoryEvent> events()
{
    QVector<HistoryEvent> out;
    for (const Row &r : kRows) {
        HistoryEvent e;
        e.ts = QDateTime::fromString(QLatin1String(r.ts), Qt::ISODateWithMs); // local time
        e.kind = QLatin1String(r.kind);
        if (r.account >= 0)
            e.account = quint32(r.account);
        e.room = QString::fromUtf8(r.room);
        e.detail = QString::fromUtf8(r.detail);
        out.append(e);
    }
    return out;
}

// Writes the fixture into a store that is open.
inline bool write(HistoryStore &store)
{
    QVector<HistoryEvent> all = events();
    return store.append(all);
}

} // namespace fixture
