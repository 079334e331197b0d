// chainload: publishes as N venues to a chain's broker, each venue as the
// manager's outbox does it: one MQTT 3.1.1 client per venue with a
// persistent session, its events with consecutive ids as JSON on korvella/VENUE/events
// with QoS 1, at most 100 in flight, publishing again after the highest id
// the broker acknowledged when it connects again, and from the id that
// headquarters asks for on korvella/VENUE/replay.
//
//   chainload --host H --port P --user U --password-file F [--ca-file CA]
//             --prefix NAME --venues N --rate R --seconds S [--drain-seconds D]
//             [--linger 1] [--padding BYTES]
// (TLS with the broker's authority CA when --ca-file is given; with
// --padding each event's detail is that many bytes, up to 65,000.)
//
// Venue v (0 … N-1) is NAME-v; its event i (1, 2, …) is recorded at
//   t0 + ((i - 1) * N + v) * 1000 / (R * N) ms
// and carries that time as its "ts", so headquarters' commit time minus ts
// is the whole lag from the venue to the database. Events are recorded for
// S seconds whether or not the broker is there; then it waits at most D
// seconds (default 60) for the broker to acknowledge all of them.
// With --linger 1 the venues stay after that, answering headquarters'
// replay requests as a running manager does, until SIGTERM or the end of
// the D seconds: an event the broker acknowledged but lost (a broker
// restart forgets headquarters' shared subscription) reaches the database
// only through a replay.
// Prints "t0_ms T" at the start and, at the end, one line
//   "recorded N acknowledged N published N replays N"
// and exits 0 when everything recorded was acknowledged.
#include "mqttconnection.h"

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Window = 100;

volatile std::sig_atomic_t g_terminated = 0;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string isoUtc(int64_t ms)
{
    const time_t secs = time_t(ms / 1000);
    struct tm tm;
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
    return buf;
}

struct Options
{
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string user = "hq";
    std::string password;
    std::string caFile; // TLS when set
    std::string prefix = "bench";
    int venues = 200;
    int rate = 2;
    int seconds = 30;
    int drainSeconds = 60;
    bool linger = false;
    int padding = 0;
};

struct Venue
{
    std::string name;
    int index = 0;
    MqttConnection mqtt;
    std::mutex lock;
    bool connected = false;
    int64_t next = 1; // the next id to publish
    int64_t acked = 0; // every id up to this one was acknowledged
    std::set<int64_t> ackedAbove; // acknowledged ids above acked
    std::map<int, int64_t> inflight; // message id -> event id
    int64_t published = 0;
    int64_t replays = 0;

    void restartAfterAcked()
    {
        inflight.clear();
        next = acked + 1;
    }
};

Options g_options;
int64_t g_t0 = 0;

int64_t recordedAt(const Venue &v, int64_t id)
{
    const int64_t n = g_options.venues, r = g_options.rate;
    return g_t0 + ((id - 1) * n + v.index) * 1000 / (r * n);
}

// How many events the venue recorded up to the time ms, inclusive: the ids
// i = k + 1 with ((k * N + v) * 1000) / (R * N) <= ms - t0.
int64_t recordedBy(const Venue &v, int64_t ms)
{
    const int64_t n = g_options.venues, r = g_options.rate;
    const int64_t num = (ms - g_t0 + 1) * r * n - int64_t(v.index) * 1000;
    if (num <= 0)
        return 0;
    return (num + n * 1000 - 1) / (n * 1000);
}

void onConnect(Venue *v, int rc)
{
    if (rc != 0)
        return;
    v->mqtt.subscribe("korvella/" + v->name + "/replay");
    std::lock_guard<std::mutex> g(v->lock);
    v->connected = true;
    v->restartAfterAcked();
}

void onDisconnect(Venue *v)
{
    std::lock_guard<std::mutex> g(v->lock);
    v->connected = false;
}

void onPublish(Venue *v, int mid)
{
    std::lock_guard<std::mutex> g(v->lock);
    const auto it = v->inflight.find(mid);
    if (it == v->inflight.end())
        return;
    const int64_t id = it->second;
    v->inflight.erase(it);
    if (id > v->acked)
        v->ackedAbove.insert(id);
    while (!v->ackedAbove.empty() && *v->ackedAbove.begin() <= v->acked + 1) {
        v->acked = std::max(v->acked, *v->ackedAbove.begin());
        v->ackedAbove.erase(v->ackedAbove.begin());
    }
}

void onMessage(Venue *v, const mosquitto_message *m)
{
    // {"from":ID}
    std::string payload(static_cast<const char *>(m->payload), size_t(std::max(0, m->payloadlen)));
    const size_t at = payload.find("\"from\":");
    if (at == std::string::npos)
        return;
    const int64_t from = std::strtoll(payload.c_str() + at + 7, nullptr, 10);
    if (from < 1)
        return;
    std::lock_guard<std::mutex> g(v->lock);
    ++v->replays;
    if (from < v->next) {
        v->inflight.clear();
        v->next = from;
    }
}

// Publishes what venue v has recorded and may send now.
void pump(Venue &v, int64_t recorded)
{
    std::lock_guard<std::mutex> g(v.lock);
    if (!v.connected)
        return;
    const std::string topic = "korvella/" + v.name + "/events";
    static const std::string detail
        = g_options.padding > 0 ? std::string(size_t(g_options.padding), 'x') : "bench";
    std::string payload;
    while (v.next <= recorded && int(v.inflight.size()) < Window) {
        const int64_t id = v.next;
        char head[160];
        std::snprintf(head, sizeof head,
                      "{\"id\":%" PRId64 ",\"ts\":\"%s\",\"kind\":\"call\",\"account\":%d,"
                      "\"room\":\"A%03d\",\"detail\":\"",
                      id, isoUtc(recordedAt(v, id)).c_str(), 1000 + int(id % 40), int(id % 40));
        payload = head + detail + "\"}";
        const int len = int(payload.size());
        const int mid = v.mqtt.publish(topic, payload.data(), len, false);
        if (mid < 0)
            return;
        v.inflight.emplace(mid, id);
        ++v.published;
        ++v.next;
    }
}

bool parse(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--host")
            g_options.host = value;
        else if (key == "--port")
            g_options.port = std::atoi(value.c_str());
        else if (key == "--user")
            g_options.user = value;
        else if (key == "--password-file") {
            FILE *f = std::fopen(value.c_str(), "r");
            if (!f)
                return false;
            char buf[256] = {};
            const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
            std::fclose(f);
            g_options.password.assign(buf, n);
            while (!g_options.password.empty()
                   && (g_options.password.back() == '\n' || g_options.password.back() == ' '))
                g_options.password.pop_back();
        } else if (key == "--ca-file")
            g_options.caFile = value;
        else if (key == "--prefix")
            g_options.prefix = value;
        else if (key == "--venues")
            g_options.venues = std::atoi(value.c_str());
        else if (key == "--rate")
            g_options.rate = std::atoi(value.c_str());
        else if (key == "--seconds")
            g_options.seconds = std::atoi(value.c_str());
        else if (key == "--drain-seconds")
            g_options.drainSeconds = std::atoi(value.c_str());
        else if (key == "--linger")
            g_options.linger = value == "1";
        else if (key == "--padding")
            g_options.padding = std::atoi(value.c_str());
        else
            return false;
    }
    return argc % 2 == 1 && g_options.venues >= 1 && g_options.venues <= 1000 && g_options.rate >= 1
        && g_options.rate <= 100000 && g_options.seconds >= 1 && g_options.seconds <= 600
        && g_options.drainSeconds >= 0 && g_options.drainSeconds <= 600 && g_options.padding >= 0
        && g_options.padding <= 65000;
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse(argc, argv)) {
        std::fprintf(stderr,
                     "usage: chainload --host H --port P --user U --password-file F "
                     "[--ca-file CA] --prefix NAME --venues N --rate R --seconds S "
                     "[--drain-seconds D]\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { g_terminated = 1; });
    mosquitto_lib_init();
    std::vector<std::unique_ptr<Venue>> venues;
    for (int i = 0; i < g_options.venues; ++i) {
        auto v = std::make_unique<Venue>();
        char name[64];
        std::snprintf(name, sizeof name, "%s-%03d", g_options.prefix.c_str(), i);
        v->name = name;
        v->index = i;
        // The manager's own client connection; the back-off is shortened so
        // that the catch-up after an outage shows headquarters, not the wait.
        MqttConnectionOptions o;
        o.logName = "chainload";
        o.clientId = "bench-" + v->name;
        o.host = g_options.host;
        o.port = g_options.port;
        o.tls = !g_options.caFile.empty();
        o.caFile = g_options.caFile;
        o.user = g_options.user;
        o.password = g_options.password;
        o.reconnectMaxSeconds = 5;
        Venue *venue = v.get();
        MqttConnection::Handlers h;
        h.connected = [venue](int rc) { onConnect(venue, rc); };
        h.disconnected = [venue] { onDisconnect(venue); };
        h.published = [venue](int mid) { onPublish(venue, mid); };
        h.message = [venue](const mosquitto_message &m) { onMessage(venue, &m); };
        std::string error;
        if (!v->mqtt.start(o, h, error)) {
            std::fprintf(stderr, "chainload: %s\n", error.c_str());
            return 1;
        }
        venues.push_back(std::move(v));
    }
    g_t0 = nowMs() + 1000; // every client connected by then, as a rule
    std::printf("t0_ms %" PRId64 "\n", g_t0);
    std::fflush(stdout);

    const int64_t end = g_t0 + int64_t(g_options.seconds) * 1000;
    const int64_t giveUp = end + int64_t(g_options.drainSeconds) * 1000;
    int64_t recordedTotal = 0;
    for (;;) {
        const int64_t now = std::min(nowMs(), end - 1);
        bool done = nowMs() >= end;
        recordedTotal = 0;
        for (auto &v : venues) {
            const int64_t recorded = recordedBy(*v, now);
            recordedTotal += recorded;
            pump(*v, recorded);
            std::lock_guard<std::mutex> g(v->lock);
            done = done && v->acked >= recorded;
        }
        if ((done && (!g_options.linger || g_terminated)) || nowMs() >= giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    int64_t acked = 0, published = 0, replays = 0;
    for (auto &v : venues) {
        v->mqtt.stop();
        std::lock_guard<std::mutex> g(v->lock);
        acked += v->acked;
        published += v->published;
        replays += v->replays;
    }
    venues.clear();
    mosquitto_lib_cleanup();
    std::printf("recorded %" PRId64 " acknowledged %" PRId64 " published %" PRId64
                " replays %" PRId64 "\n",
                recordedTotal, acked, published, replays);
    return acked >= recordedTotal ? 0 : 1;
}
