// The desk's event-loop delay while one paired phone floods its live
// channel: the program's phone service (CMainApp, the messenger with 20
// waiting calls, the real server on the sandbox's desk address) and a
// timer on the GUI thread that should fire every 10 ms. How late it fires
// is taken at idle, then while one phone sends actions as fast as it can
// (takes of calls that do not exist and of calls it has, opening its
// channel again each time the server closes it for its budget), then while
// it POSTs them as fast as it can. Bounded: about 4 + 2 x SECONDS seconds.
//
//     scripts/sandbox build/bench/phones/bench_phoneflood [SECONDS]
//
// Prints the timer's lateness (median, 99th percentile, max) in each window
// and what the flood got through.

#include "cmainapp.h"
#include "cmessager.h"
#include "cphoneservice.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Figures
{
    double median = 0, p99 = 0, max = 0;
    int samples = 0;
};

Figures figuresOf(std::vector<double> late)
{
    Figures f;
    if (late.empty())
        return f;
    std::sort(late.begin(), late.end());
    f.samples = int(late.size());
    f.median = late[late.size() / 2];
    f.p99 = late[std::min(late.size() - 1, late.size() * 99 / 100)];
    f.max = late.back();
    return f;
}

// The GUI thread's lateness: a 10-ms timer, how late each firing is.
class LoopProbe : public QObject
{
public:
    LoopProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            if (m_last > 0)
                m_late.push_back(std::max(0.0, now - m_last - 10));
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    std::vector<double> take()
    {
        std::vector<double> out;
        out.swap(m_late);
        return out;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    std::vector<double> m_late;
};

int connectTo(const std::string &host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string &bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

std::string maskedText(const std::string &text, std::mt19937 &rng)
{
    std::string f;
    f += char(0x81);
    f += char(0x80 | text.size()); // short messages only
    char mask[4];
    for (char &m : mask)
        m = char(rng());
    f.append(mask, 4);
    for (size_t i = 0; i < text.size(); ++i)
        f += char(text[i] ^ mask[i % 4]);
    return f;
}

// One phone flooding: its channel opened again whenever it is closed.
struct Flooder
{
    std::string host;
    int port = 0;
    std::string token;
    std::vector<quint64> calls;
    std::atomic<bool> run {false};
    std::atomic<long> sent {0}, opened {0}, posted {0};

    void channels(const std::atomic<bool> &until)
    {
        std::mt19937 rng(7);
        const std::string upgrade = "GET /live HTTP/1.1\r\nHost: " + host + ':'
            + std::to_string(port) + "\r\nOrigin: http://" + host + ':' + std::to_string(port)
            + "\r\nCookie: korvella_phone=" + token
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        std::vector<std::string> actions;
        for (int i = 0; i < 64; ++i)
            actions.push_back(maskedText(
                "{\"op\":\"take\",\"id\":\""
                    + std::to_string(i % 2 ? 900000 + i : calls[size_t(i) % calls.size()]) + "\"}",
                rng));
        std::string burst;
        for (const auto &a : actions)
            burst += a;
        while (until) {
            const int fd = connectTo(host, port);
            if (fd < 0)
                continue;
            ++opened;
            bool ok = sendAll(fd, upgrade);
            // Sends as fast as the socket takes them until the server's
            // close comes (its code, 4002, in the frame).
            char buffer[65536];
            const char closeFrame[] = {char(0x88), 0, char(0x0f), char(0xa2)};
            while (ok && until) {
                ok = sendAll(fd, burst);
                if (ok)
                    sent += long(actions.size());
                ssize_t n;
                while (ok && (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                    const char *end = buffer + n;
                    for (const char *c = buffer; c + 4 <= end; ++c)
                        if (c[0] == closeFrame[0] && c[2] == closeFrame[2] && c[3] == closeFrame[3])
                            ok = false;
                }
            }
            ::close(fd);
        }
    }

    void posts(const std::atomic<bool> &until)
    {
        const std::string one = "POST /take HTTP/1.1\r\nHost: " + host + ':' + std::to_string(port)
            + "\r\nOrigin: http://" + host + ':' + std::to_string(port)
            + "\r\nCookie: korvella_phone=" + token + "\r\nContent-Length: 6\r\n\r\n900001";
        std::string burst;
        for (int i = 0; i < 32; ++i)
            burst += one;
        char buffer[65536];
        while (until) {
            const int fd = connectTo(host, port);
            if (fd < 0)
                continue;
            while (until && sendAll(fd, burst)) {
                posted += 32;
                while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) { }
            }
            ::close(fd);
        }
    }
};

std::string redeem(const std::string &host, int port, const QString &code)
{
    const int fd = connectTo(host, port);
    if (fd < 0)
        return {};
    sendAll(fd,
            "GET /pair?code=" + code.toStdString() + " HTTP/1.1\r\nHost: " + host
                + "\r\nConnection: close\r\n\r\n");
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        bytes.append(buffer, size_t(n));
    ::close(fd);
    const std::string key = "korvella_phone=";
    const size_t at = bytes.find(key);
    if (at == std::string::npos)
        return {};
    return bytes.substr(at + key.size(), bytes.find(';', at) - at - key.size());
}

void print(const char *what, const Figures &f)
{
    std::printf("%-34s lateness median %6.2f ms  p99 %7.2f ms  max %7.2f ms  (%d ticks)\n", what,
                f.median, f.p99, f.max, f.samples);
}

// Runs the loop for ms, then returns the probe's lateness in that window.
Figures window(LoopProbe &probe, int ms)
{
    probe.take();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return figuresOf(probe.take());
}

} // namespace

int main(int argc, char **argv)
{
    if (!testsupport::Sandbox::available()) {
        std::fputs("bench_phoneflood: run it inside scripts/sandbox\n", stderr);
        return 2;
    }
    const int seconds = argc > 1 ? std::max(2, std::min(60, std::atoi(argv[1]))) : 10;
    // No window, no speech.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KORVELLA_NO_SPEECH", "1");
    testsupport::TempWorkDir workDir;
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    CPhoneService *service = app.phones();
    if (!service->running()) {
        std::fprintf(stderr, "bench_phoneflood: %s\n", qPrintable(service->status()));
        return 1;
    }
    CMessager *messager = app.messager();
    for (quint32 i = 0; i < 20; ++i)
        messager->addServiceCall(1000 + i, QStringLiteral("A%1").arg(100 + i),
                                 QStringLiteral("两瓶水"));

    Flooder flood;
    flood.host = service->address().toStdString();
    flood.port = service->port();
    flood.token = redeem(
        flood.host, flood.port,
        service->newPairing(QStringLiteral("flood")).value(QStringLiteral("code")).toString());
    if (flood.token.empty()) {
        std::fputs("bench_phoneflood: pairing failed\n", stderr);
        return 1;
    }
    LoopProbe probe;
    window(probe, 2000); // settles
    for (const BoardCall &c : service->board().calls())
        flood.calls.push_back(c.callId);
    if (flood.calls.empty()) {
        std::fputs("bench_phoneflood: no calls on the board\n", stderr);
        return 1;
    }

    const Figures idle = window(probe, 2000);
    std::atomic<bool> flooding {true};
    std::thread channelThread([&] { flood.channels(flooding); });
    const Figures channelFlood = window(probe, seconds * 1000);
    flooding = false;
    channelThread.join();
    const long channelSent = flood.sent, channelOpened = flood.opened;
    window(probe, 500);
    std::atomic<bool> posting {true};
    std::thread postThread([&] { flood.posts(posting); });
    const Figures postFlood = window(probe, seconds * 1000);
    posting = false;
    postThread.join();

    print("idle", idle);
    print("one phone flooding its channel", channelFlood);
    print("one phone flooding POST actions", postFlood);
    std::printf("channel flood: %ld actions sent in %d s, the channel tried %ld times "
                "(each closed or refused for the phone's budget)\n",
                channelSent, seconds, channelOpened);
    std::printf("POST flood: %ld actions sent in %d s\n", long(flood.posted), seconds);
    app.closeDown();
    return 0;
}
