#pragma once

#include <QString>
#include <QtGlobal>

// The one way the desk shows time, shared by the board, the call list and
// the dialogs (the phones' and headquarters' pages follow the same rule):
// a wait counts up as m:ss, time left reads "1 h 35 min" / "1小时35分", and
// a waiting guest is late from two minutes (amber) and very late from five
// (red).
namespace timeformat {

// Seconds from which a wait is amber, and from which it is red.
constexpr qint64 amberFromSecs = 120;
constexpr qint64 redFromSecs = 300;

enum class Lateness { Normal = 0, Amber = 1, Red = 2 };
Lateness lateness(qint64 waitedSecs);

// A wait as minutes and seconds: "0:07", "4:59", "62:03" (minutes never
// roll over into hours). A negative wait (the clock went back) is "0:00".
QString waitText(qint64 waitedSecs);

// Time left, in whole minutes: "1 h 35 min", "2 h", "35 min", "0 min";
// chinese: "1小时35分", "2小时", "35分钟", "0分钟". Negative counts as 0.
QString timeLeftText(int minutes, bool chinese);

} // namespace timeformat
