#pragma once

#include "reconnectbackoff.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

// How to reach a broker and what the session is.
struct MqttConnectionOptions
{
    std::string logName; // the program's name on stderr
    std::string clientId;
    bool cleanSession = false;
    int protocolVersion = 4; // MQTT_PROTOCOL_V311 (4) or MQTT_PROTOCOL_V5 (5)
    int sessionExpirySeconds = 0; // MQTT 5: how long the broker keeps the session
    std::string host;
    int port = 0;
    bool tls = true;
    std::string caFile; // "" : the system's authorities
    std::string user;
    std::string password;
    std::string willTopic; // "" : no last will
    std::string willPayload;
    int keepAliveSeconds = 30;
    // Back-off between attempts: from the least, doubling up to the most;
    // back to the least once a connection has held 30 s.
    unsigned reconnectMinSeconds = 1;
    unsigned reconnectMaxSeconds = 60;
    // MQTT 5: the largest packet the broker may send us (0: no limit
    // asked); the broker drops bigger ones for this client.
    unsigned maximumPacketSize = 0;
};

// One MQTT client connection (libmosquitto) with a network thread of its
// own that connects again, with back-off, after whatever ended the
// connection, until stop(): the library's own loop gives up for good after
// some errors (a protocol error, a failed TLS handshake, a name that does
// not resolve). Every attempt, the first one too (and so the broker's name
// lookup), is made on that thread. The thread drives the client with
// poll() on its socket (mosquitto_loop_read/write/misc), not the library's
// select() loop, so a socket numbered 1024 or more works. The handlers run
// on the network thread; publish and subscribe may be called from any
// thread and wake it.
class MqttConnection
{
public:
    struct Handlers
    {
        std::function<void(int reasonCode)> connected; // 0: accepted
        std::function<void()> disconnected;
        std::function<void(int mid)> published;
        std::function<void(const mosquitto_message &message)> message;
        // Right before each attempt to connect (the broker's name is
        // looked up in it).
        std::function<void()> attempting;
    };

    MqttConnection();
    ~MqttConnection();
    MqttConnection(const MqttConnection &) = delete;
    MqttConnection &operator=(const MqttConnection &) = delete;

    // Sets the client up, makes the first attempt and starts the network
    // thread. False with the reason in error when it cannot even begin (a
    // broker not reachable yet is tried again, not an error).
    bool start(const MqttConnectionOptions &options, Handlers handlers, std::string &error);
    // Sends a disconnect when connected and ends the network thread.
    void stop();
    bool running() const { return m_mosq != nullptr; }

    // QoS 1; the message id, or -1.
    int publish(const std::string &topic, const void *payload, int length, bool retained);
    bool subscribe(const std::string &topic);

private:
    void run();
    // One attempt to connect (the first, or again after a failure); false
    // when it failed at once.
    bool attempt(bool first);
    // Waits for the socket (or a wake) at most timeoutMs and lets the
    // library read, write and keep the connection; its result.
    int step(int socket, int timeoutMs);
    void wake();
    void report(const std::string &reason);

    MqttConnectionOptions m_options;
    Handlers m_handlers;
    struct mosquitto *m_mosq = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // under m_mutex
    int m_wakeFd = -1; // an eventfd: publish and stop wake the thread
    // The network thread's own.
    ReconnectBackoff m_backoff {1, 60};
    bool m_reported = false;
    bool m_everAttempted = false;
    int m_writeStalls = 0;
    std::string m_lastFailure;
};
