/*
 * Builds streams of distinct JSON datagrams in several shapes and sends them as fast as one UDP
 * socket allows from the STB host's network namespace, counting what went out and what failed.
 * FloodDatagrams builds one datagram once and, on each next(), overwrites a fixed-width counter in
 * place, so no datagram is rebuilt and its size never changes. sendFlood owns the socket, the
 * multicast target and the time and count limits. statusKb and resetPeakRss read and reset this
 * process's memory figures in /proc.
 */
#include "floodsender.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

const char *floodName(FloodKind kind)
{
    switch (kind) {
    case FloodKind::HugeServiceCalls: return "60 KB service calls";
    case FloodKind::HugeNewQueries: return "20 KB new queries";
    case FloodKind::NewAccounts: return "reports from new accounts";
    case FloodKind::ServiceCalls: return "service calls just under 8 KB";
    case FloodKind::NewQueries: return "new queries just under 8 KB";
    }
    return "?";
}

// In the text shapes the counter is the first 12 bytes of the string value, zero padded, and the
// filler is sized so the whole datagram is exactly total bytes: for ServiceCalls total is 8192 -
// 16 = 8176, and head + 12 counter bytes + filler + the closing two bytes add up to it.
FloodDatagrams::FloodDatagrams(FloodKind kind, quint32 account, quint32 firstNewAccount)
{
    constexpr int width = 12;
    const QByteArray zeros(width, '0');
    const QByteArray room = QByteArray::number(account);
    QByteArray head;
    QByteArray tail;
    switch (kind) {
    case FloodKind::HugeServiceCalls:
    case FloodKind::ServiceCalls: {
        // "strParam" filled up to 60 KB, or to just under the 8 KB limit
        head = R"({"query":"service","account":)" + room + R"(,"roomName":"V)" + room
            + R"(","nParam":0,"strParam":")";
        // 60 * 1024 = 61440 bytes for the huge shape, otherwise 16 bytes under 8192.
        const int total = kind == FloodKind::HugeServiceCalls ? 60 * 1024 : 8192 - 16;
        tail = QByteArray(total - head.size() - width - 2, 'w') + "\"}";
        break;
    }
    case FloodKind::HugeNewQueries:
    case FloodKind::NewQueries: {
        head = R"({"account":)" + room + R"(,"query":")";
        const int total = kind == FloodKind::HugeNewQueries ? 20 * 1024 : 8192 - 16;
        tail = QByteArray(total - head.size() - width - 2, 'q') + "\"}";
        break;
    }
    case FloodKind::NewAccounts: {
        // A JSON number may not have leading zeros: the counter is padded
        // with the spaces JSON allows before a value. The same counter in
        // "strParam" makes every report's repeat key new as well.
        head = R"({"query":"stbInfo","roomName":"junk","isServer":0,"isCloseRoom":0,)"
               R"("musicVolume":50,"cprtQrCode":"","cprtPayStatus":0,"cprtSigned":0,"account":)";
        const QByteArray middle = R"(,"strParam":")";
        // Two counter positions: the account number right after head, and the start of the
        // strParam text, which comes after the 12-byte account field and middle.
        m_counterAt << head.size() << head.size() + width + middle.size();
        m_datagram = head + QByteArray(width, ' ') + middle + QByteArray(width, ' ') + "\"}";
        m_padWithSpaces = true;
        m_counter = firstNewAccount;
        m_counterWidth = width;
        // Returns early so the shared text-shape assembly below does not overwrite this datagram.
        return;
    }
    }
    m_counterAt << head.size();
    m_counterWidth = width;
    m_datagram = head + zeros + tail;
}

// Pads the counter to the fixed width, spaces for the JSON number and zeros inside a string, and
// truncates so it never grows past 12 bytes and shifts the JSON around it; account 100000 becomes
// six spaces then "100000". The returned reference is the same buffer the next call rewrites.
const QByteArray &FloodDatagrams::next()
{
    const QByteArray digits
        = QByteArray::number(m_counter++)
              .rightJustified(m_counterWidth, m_padWithSpaces ? ' ' : '0', true);
    for (int at : qAsConst(m_counterAt))
        memcpy(m_datagram.data() + at, digits.constData(), size_t(m_counterWidth));
    return m_datagram;
}

// Returns stats with opened false, and everything zero, when the namespace cannot be entered or
// the socket cannot be made or bound.
FloodStats sendFlood(FloodKind kind, const QHostAddress &from, quint32 account, qint64 ms,
                     qint64 maxCount)
{
    FloodStats stats;
    inNamespace(Sandbox::stbNamespace(), [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from.toIPv4Address());
        // Binds only the source address, port left to the system, so datagrams leave from the
        // given STB address.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        stats.opened = true;
        sockaddr_in group {};
        group.sin_family = AF_INET;
        group.sin_port = htons(19262);
        ::inet_pton(AF_INET, "224.0.0.8", &group.sin_addr);

        FloodDatagrams datagrams(kind, account);
        QElapsedTimer clock;
        clock.start();
        // Stops at whichever comes first, the count of attempts (sent plus failed) or the time
        // limit.
        while (stats.sent + stats.failed < maxCount && clock.elapsed() < ms) {
            const QByteArray &d = datagrams.next();
            // A send counts only if the whole datagram was accepted; short or failed sends both
            // count as failed.
            if (::sendto(fd, d.constData(), size_t(d.size()), 0,
                         reinterpret_cast<sockaddr *>(&group), sizeof group)
                == d.size())
                ++stats.sent;
            else
                ++stats.failed;
        }
        stats.elapsedMs = clock.elapsed();
        ::close(fd);
    });
    return stats;
}

// Matches the first line starting with field and returns the first number after it, so "VmRSS:
// 1234 kB" gives 1234; -1 when the file cannot be opened or no line matches.
long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name(field);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// True only when the one-byte command written to clear_refs was fully accepted.
bool resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace testsupport
