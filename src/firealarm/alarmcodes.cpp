/*
 * Turns stored fire-alarm codes into bytes and classifies bytes read from the panel. parseHexCode
 * gives one byte per "_"-separated token. judgeBurst compares a burst's text and its first byte's
 * hex with the start and stop codes.
 */
#include "alarmcodes.h"

namespace firealarm {

namespace {

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool isBlank(QChar c)
{
    // The same characters C's isspace accepts in the C locale: space, tab, newline, vertical tab,
    // form feed and carriage return.
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

} // namespace

QByteArray parseHexCode(const QString &text)
{
    QByteArray bytes;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        // Leading, trailing or repeated underscores make no byte, so "aa__55" gives two bytes,
        // like "aa_55".
        if (text.at(i) == QLatin1Char('_')) {
            ++i;
            continue;
        }
        // One token, read the way scanf("%x") reads it.
        int j = i;
        while (j < n && isBlank(text.at(j)))
            ++j;
        bool negative = false;
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-'))) {
            negative = text.at(j) == QLatin1Char('-');
            ++j;
        }
        if (j + 1 < n && text.at(j) == QLatin1Char('0')
            && (text.at(j + 1) == QLatin1Char('x') || text.at(j + 1) == QLatin1Char('X')))
            j += 2; // "0x" alone reads as 0
        quint32 value = 0;
        while (j < n && isHexDigit(text.at(j))) {
            // Overflow wraps in 32 bits, and any text after the digits up to the next "_" is
            // skipped. So "aa_55_01" gives AA 55 01, "1ff" gives FF, "-1" gives FF, and "zz" gives
            // 00.
            value = value * 16 + quint32(QString(text.at(j)).toUInt(nullptr, 16));
            ++j;
        }
        if (negative)
            value = 0u - value;
        bytes.append(char(value & 0xFF));
        while (i < n && text.at(i) != QLatin1Char('_'))
            ++i;
    }
    return bytes;
}

Burst judgeBurst(const QByteArray &bytes, const QString &startCode, const QString &stopCode)
{
    if (bytes.isEmpty())
        return Burst::Other;
    // Judged burst by burst: the text up to the first zero byte, and the
    // first byte as lower-case hex without leading zeros (0x0c is "c").
    const QString text = QString::fromLatin1(bytes.constData(),
                                             int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    const QString first = QString::number(quint8(bytes.at(0)), 16);
    if (text == stopCode || first == stopCode)
        return Burst::Stop;
    if (text == startCode || first == startCode)
        return Burst::Start;
    return Burst::Other;
}

} // namespace firealarm
