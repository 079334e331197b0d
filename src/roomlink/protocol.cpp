/*
 * Reads and writes the room link's JSON datagrams. Inbound members are read with fixed fallbacks
 * (empty text or 0), so a malformed report yields defaults rather than partial values. repeatKey
 * builds a text key from sender, query and parameters. RepeatFilter hashes that key with a secret
 * drawn for each filter and remembers it in two generations of time. formatCommand builds the
 * outbound text by hand, so it can cut the content at a character boundary to stay within
 * maxDatagramText.
 */
#include "protocol.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QVariant>
#include <cmath>
#include <limits>
#include <xxhash.h>

namespace roomlink {

QString readString(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

int readInt(const QJsonObject &object, const char *key)
{
    return integral(object.value(QLatin1String(key)));
}

int integral(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Fractions, NaN, infinities and values beyond int all give 0, never a truncated or saturated
    // number. For example, 3.5 gives 0, 2147483648 gives 0, and -7 stays -7.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

quint32 readAccount(const QJsonObject &object)
{
    const QJsonValue v = object.value(QLatin1String("account"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Unlike integral, a fraction in range is truncated by the cast, so 12.9 gives 12.
        if (!std::isfinite(d) || d < 0 || d > 4294967295.0)
            return 0;
        return quint32(d);
    }
    if (v.isString()) {
        bool ok = false;
        // Surrounding spaces are trimmed. Text that is not a decimal number in range makes toUInt
        // fail, which gives 0.
        const uint n = v.toString().trimmed().toUInt(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

QString ipv4Text(quint32 a)
{
    // Fifteen characters hold the longest form, 255.255.255.255.
    QChar buf[15];
    int n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint part = (a >> shift) & 0xff;
        // Leading zeros are skipped: a part of 7 writes one digit, 42 writes two and 200 writes
        // three.
        if (part >= 100)
            buf[n++] = QLatin1Char(char('0' + part / 100));
        if (part >= 10)
            buf[n++] = QLatin1Char(char('0' + part / 10 % 10));
        buf[n++] = QLatin1Char(char('0' + part % 10));
        if (shift)
            buf[n++] = QLatin1Char('.');
    }
    return QString(buf, n);
}

QJsonObject parseDatagram(const QByteArray &bytes)
{
    // Text that is not JSON, or a top-level array, gives an empty object. Every later read then
    // falls back to its default.
    return QJsonDocument::fromJson(bytes).object();
}

QString repeatKey(quint32 sender, const QJsonObject &object)
{
    return repeatKey(sender, readString(object, "query"), object);
}

QString repeatKey(quint32 sender, const QString &query, const QJsonObject &object)
{
    QString key;
    // The reserve allows roughly the sender's ten digits and a separator; the key grows past it
    // when needed.
    key.reserve(12 + query.size());
    key += QString::number(sender);
    key += QLatin1Char('|');
    key += query;
    const auto param = object.constFind(QLatin1String("strParam"));
    // The parameter part is added only when strParam is present. A non-string strParam adds empty
    // text, and nParam comes along read as 0 when absent. For example, sender 10, query service
    // and strParam "tea" give "10|service|tea|0".
    if (param != object.constEnd()) {
        key += QLatin1Char('|');
        key += param->isString() ? param->toString() : QString();
        key += QLatin1Char('|');
        key += QString::number(readInt(object, "nParam"));
    }
    return key;
}

RepeatFilter::RepeatFilter()
{
    // 48 random 32-bit words fill the 192 secret bytes, one secret for each filter.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_secret.data()),
                                          m_secret.size() / sizeof(quint32));
}

quint64 RepeatFilter::hash(const QString &key) const
{
    // The UTF-16 code units are hashed, two bytes per QChar, so equal keys always hash alike
    // within one filter.
    return XXH3_64bits_withSecret(key.constData(), size_t(key.size()) * sizeof(QChar),
                                  m_secret.data(), m_secret.size());
}

void RepeatFilter::turnOver(quint32 now)
{
    // Everything in the older generation was seen before the current one
    // began; a second after that it is all stale.
    if (now - m_generationStart > 2 * WindowMs)
        m_previous = Table();
    else
        m_previous = std::move(m_current);
    // Either way a fresh current generation starts now. With a gap over 2000 ms, such as start 0
    // and now 2500, both tables end empty.
    m_current = Table();
    m_generationStart = now;
}

bool RepeatFilter::acceptHash(quint64 keyHash, quint32 now)
{
    // Unsigned subtraction stays right across the tick wrap: start 4294967000 and now 200 differ
    // by 496, so no turnover happens.
    if (now - m_generationStart > WindowMs)
        turnOver(now);
    auto it = m_current.find(keyHash);
    if (it == m_current.end()) {
        const auto old = m_previous.find(keyHash);
        if (old != m_previous.end()) {
            // The key was accepted within the last generation and is still inside its window.
            if (!stale(old.value(), now)) {
                // A repeat. A time "after" now means the tick wrapped:
                // restart from now.
                if (old.value() > now)
                    old.value() = now;
                return false;
            }
            // A stale entry in the older generation is removed, and the key then counts as new.
            m_previous.erase(old);
        }
        // Each generation is held to half of MaxEntries before an insert, so both together stay
        // near MaxEntries.
        if (m_current.size() >= MaxEntries / 2)
            turnOver(now); // full: the oldest keys go first
        m_current.insert(keyHash, now);
        return true;
    }
    // A key already in the current generation is new again once more than 1000 ms have passed
    // since it was accepted. Repeats do not move its time. For example, accepted at 100, a repeat
    // at 900 is dropped and one at 1101 is accepted.
    if (stale(it.value(), now)) {
        it.value() = now;
        return true;
    }
    if (it.value() > now)
        it.value() = now;
    return false;
}

QByteArray escapeJsonString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 8);
    // The text is walked byte by byte as UTF-8. Bytes of multi-byte characters are 0x80 or above,
    // so they match no case and are copied unchanged.
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                char buf[8];
                qsnprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

namespace {
QByteArray frame(const QByteArray &ip, int type, const QByteArray &content, int times)
{
    // Type and times are sent as quoted strings, not JSON numbers.
    return "{\"clientIP\":\"" + ip + "\",\"type\":\"" + QByteArray::number(type)
        + "\",\"content\":\"" + content + "\",\"times\":\"" + QByteArray::number(times) + "\"}";
}
} // namespace

QByteArray formatCommand(const QString &clientIp, int type, const QString &content, int times)
{
    const QByteArray ip = escapeJsonString(clientIp);
    QByteArray text = frame(ip, type, escapeJsonString(content), times);
    if (text.size() <= maxDatagramText)
        return text;
    // Too long: keep as many whole characters of the content as fit. Each
    // character is escaped on its own, so a cut between characters never
    // splits an escape or a UTF-8 sequence.
    const int overhead = frame(ip, type, QByteArray(), times).size();
    int budget = maxDatagramText - overhead;
    QByteArray kept;
    int i = 0;
    while (i < content.size() && budget > 0) {
        // A surrogate pair is taken as one character, so a character outside the BMP is never cut
        // in half. An unpaired surrogate goes alone.
        int len = (content.at(i).isHighSurrogate() && i + 1 < content.size()
                   && content.at(i + 1).isLowSurrogate())
            ? 2
            : 1;
        const QByteArray piece = escapeJsonString(content.mid(i, len));
        // The first character that does not fit ends the copy even if a later, shorter one would
        // fit, so the result stays a prefix.
        if (piece.size() > budget)
            break;
        kept += piece;
        budget -= piece.size();
        i += len;
    }
    if (overhead > maxDatagramText)
        return frame(ip, type, QByteArray(), times).left(maxDatagramText);
    return frame(ip, type, kept, times);
}

} // namespace roomlink
