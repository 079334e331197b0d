#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QVector>
#include <QtGlobal>

#include "testsupport.h" // stbInfoReport

// Hostile traffic toward the front desk's room link, from one sender on the
// STB host of the network sandbox: what a misbehaving device or an attacker
// on the venue LAN could send. Shared by the flood test and the flood
// benchmark.
namespace testsupport {

enum class FloodKind {
    HugeServiceCalls, // "service" for one room, a 60 KB "strParam" that never repeats
    HugeNewQueries, // 20 KB datagrams, each with a new "query"
    NewAccounts, // "stbInfo" reports, each from a new account (and never a repeat)
    ServiceCalls, // "service" with new texts just below the size limit
    NewQueries, // new "query" values just below the size limit
};
constexpr FloodKind allFloodKinds[]
    = {FloodKind::HugeServiceCalls, FloodKind::HugeNewQueries, FloodKind::NewAccounts,
       FloodKind::ServiceCalls, FloodKind::NewQueries};

const char *floodName(FloodKind kind);

// The datagrams of one flood; each call of next() gives the following one
// (a counter inside keeps every datagram distinct). account: the room the
// service calls name; new accounts are counted from firstNewAccount.
class FloodDatagrams
{
public:
    FloodDatagrams(FloodKind kind, quint32 account, quint32 firstNewAccount = 100000);
    const QByteArray &next();

private:
    QByteArray m_datagram;
    QVector<int> m_counterAt; // where the counter's digits stand
    int m_counterWidth = 0;
    bool m_padWithSpaces = false; // a JSON number (spaces before it) or text (zeros)
    quint64 m_counter = 0;
};

struct FloodStats
{
    qint64 sent = 0;
    qint64 failed = 0;
    qint64 elapsedMs = 0;
    bool opened = false; // the sender's socket could be made on the STB host
};

// Sends the flood from `from` (an address of the STB host) to the room
// link's group as fast as one socket can, until ms milliseconds passed or
// maxCount datagrams were sent. Blocks the calling thread, which it
// switches into the STB host's namespace for the socket only.
FloodStats sendFlood(FloodKind kind, const QHostAddress &from, quint32 account, qint64 ms,
                     qint64 maxCount);

// Memory of this process, in kB, from /proc/self/status ("VmRSS:",
// "VmHWM:", ...); -1 when it cannot be read.
long statusKb(const char *field);
// Starts a new peak: VmHWM falls back to the current resident size.
bool resetPeakRss();

} // namespace testsupport
