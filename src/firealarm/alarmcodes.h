#pragma once

#include <QByteArray>
#include <QString>

// The codes a fire-alarm panel and the front desk exchange on the serial
// line, as they are kept in the settings ("startFireAlarm", "stopFireAlarm").
namespace firealarm {

// Bytes of a code such as "aa_55_01": "_"-separated tokens, each read as a
// hexadecimal number (scanf "%x": leading blanks, sign and "0x" allowed, 0
// when nothing converts) of which the low 8 bits are kept.
QByteArray parseHexCode(const QString &text);

enum class Burst { Start, Stop, Other };

// What one burst read from the panel means, given the stored codes in lower
// case: the stop code wins when a burst matches both.
Burst judgeBurst(const QByteArray &bytes, const QString &startCode, const QString &stopCode);

} // namespace firealarm
