#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>

// The datagram formats of the room link.
namespace roomlink {

constexpr quint16 stbReportPort = 19262; // STB -> front desk
constexpr quint16 stbCommandPort = 18108; // front desk -> STB
inline const char *reportGroup()
{
    return "224.0.0.8";
}
inline const char *commandGroup()
{
    return "224.0.0.19";
}
constexpr int maxDatagramText = 511;
// Every report, call and cancel an STB sends is a few hundred bytes; larger
// datagrams are taken off the socket unread and dropped.
constexpr qint64 maxInboundDatagram = 8192;
// Datagrams read at one socket notification; the rest wait for the next one,
// so a flood cannot hold the event loop.
constexpr int maxDatagramsPerRead = 64;

// Command codes ("type").
enum Command {
    CmdScrollMessage = 1,
    CmdOpenRoom = 3,
    CmdLockRoom = 4,
    CmdFireAlarmStart = 5,
    CmdFireAlarmStop = 6,
    CmdReboot = 11,
    CmdDiscoMedley = 17,
    CmdRename = 18,
    CmdMusicVolume = 19,
    CmdShutdown = 20,
};

// Reading rules for inbound members: a missing or mistyped string is "";
// a number that is not an integral JSON number is 0.
QString readString(const QJsonObject &object, const char *key);
int readInt(const QJsonObject &object, const char *key);
// The same rule for one value.
int integral(const QJsonValue &value);
// "account" as a JSON number or a string of digits; 0 when unconvertible.
quint32 readAccount(const QJsonObject &object);

// Dotted text of an IPv4 address.
QString ipv4Text(quint32 address);

// The top-level object of a datagram (empty when it is not a JSON object).
QJsonObject parseDatagram(const QByteArray &bytes);

// Repeat key: sender address as a number, "|", query, and with "strParam"
// present "|" strParam "|" nParam.
QString repeatKey(quint32 sender, const QJsonObject &object);
// The same with the query already read.
QString repeatKey(quint32 sender, const QString &query, const QJsonObject &object);

// Drops datagrams seen within the last 1000 ms (same sender, kind and
// parameters). Ticks are 32-bit milliseconds compared with unsigned
// arithmetic.
//
// The table keeps a 64-bit keyed hash of each repeat key (with a secret
// drawn at random for each filter), never the key's text, so an entry costs
// the same whatever the datagram held. Entries live in two generations of at
// most a second each: the older one is dropped whole once every entry in it
// is stale, or early when the table is full, so a flood of distinct keys
// costs at most MaxEntries entries (the oldest go first; a key dropped early
// is taken as new when it comes again).
class RepeatFilter
{
public:
    static constexpr int MaxEntries = 65536;
    static constexpr quint32 WindowMs = 1000;

    RepeatFilter();

    // True when the datagram is new and should be acted on.
    bool accept(const QString &key, quint32 now) { return acceptHash(hash(key), now); }
    bool acceptHash(quint64 keyHash, quint32 now);
    // The table's hash of a repeat key.
    quint64 hash(const QString &key) const;
    // Keys remembered (stale ones may linger until their generation goes).
    int size() const { return m_current.size() + m_previous.size(); }

private:
    static bool stale(quint32 seen, quint32 now) { return seen < now && now - seen > WindowMs; }
    void turnOver(quint32 now);

    using Table = QHash<quint64, quint32>;
    Table m_current; // keys first seen since m_generationStart
    Table m_previous; // the generation before
    quint32 m_generationStart = 0;
    std::array<unsigned char, 192> m_secret {};
};

// The outbound command text,
// {"clientIP":"…","type":"…","content":"…","times":"…"}, at most 511 bytes.
// An over-long content is shortened to a prefix that ends on a whole
// character, so the datagram always stays a JSON object.
QByteArray formatCommand(const QString &clientIp, int type, const QString &content, int times);

// The JSON string escape of text (without the quotes).
QByteArray escapeJsonString(const QString &text);

} // namespace roomlink
