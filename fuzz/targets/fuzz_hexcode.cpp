// The fire-alarm code parser (firealarm::parseHexCode) on arbitrary text,
// taken as UTF-8 and as Latin-1 (the store holds any text a file gave it).
//
// Checked beyond "no crash, no sanitizer report": one byte per "_"-separated
// token, none for an empty text; and for ASCII tokens whose number fits 32
// bits, each byte is the low 8 bits of what the C library's sscanf "%x"
// reads from the token (0 when it reads nothing).
#include "alarmcodes.h"
#include "fuzzcheck.h"

#include <QStringList>

#include <cstdio>
#include <string>

namespace {

bool fitsScanf(const QString &token)
{
    // At most 8 significant hex digits after the optional blanks, sign and
    // "0x": longer numbers are outside what "%x" defines.
    int i = 0;
    const int n = token.size();
    while (i < n
           && (token.at(i) == QLatin1Char(' ')
               || (token.at(i) >= QLatin1Char('\t') && token.at(i) <= QLatin1Char('\r'))))
        ++i;
    if (i < n && (token.at(i) == QLatin1Char('+') || token.at(i) == QLatin1Char('-')))
        ++i;
    if (i + 1 < n && token.at(i) == QLatin1Char('0')
        && (token.at(i + 1) == QLatin1Char('x') || token.at(i + 1) == QLatin1Char('X')))
        i += 2;
    while (i < n && token.at(i) == QLatin1Char('0'))
        ++i;
    int digits = 0;
    while (i < n && isxdigit(token.at(i).toLatin1()) && token.at(i).unicode() < 128) {
        ++digits;
        ++i;
    }
    return digits <= 8;
}

void check(const QString &text)
{
    const QByteArray bytes = firealarm::parseHexCode(text);
    // Tokens: the runs between "_" separators, empty runs skipped.
    const QStringList tokens = text.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    FUZZ_CHECK(bytes.size() == tokens.size());
    for (int t = 0; t < tokens.size(); ++t) {
        const QString &token = tokens.at(t);
        bool ascii = true;
        for (const QChar c : token)
            ascii = ascii && c.unicode() > 0 && c.unicode() < 128;
        if (!ascii || !fitsScanf(token))
            continue;
        unsigned value = 0;
        const std::string s = token.toStdString();
        if (std::sscanf(s.c_str(), "%x", &value) != 1)
            value = 0;
        FUZZ_CHECK(quint8(bytes.at(t)) == (value & 0xFF));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *chars = reinterpret_cast<const char *>(data);
    check(QString::fromUtf8(chars, int(size)));
    check(QString::fromLatin1(chars, int(size)));
    return 0;
}
