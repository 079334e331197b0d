#pragma once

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
    // Back-off between attempts: from the least, doubling up to the most.
    unsigned reconnectMinSeconds = 1;
    unsigned reconnectMaxSeconds = 60;
};

// One MQTT client connection (libmosquitto) with a network thread of its
// own that connects again, with back-off, after whatever ended the
// connection, until stop(): the library's own loop gives up for good after
// some errors (a protocol error, a failed TLS handshake, a name that does
// not resolve). The handlers run on the network thread; publish and
// subscribe may be called from any thread.
class MqttConnection
{
public:
    struct Handlers
    {
        std::function<void(int reasonCode)> connected; // 0: accepted
        std::function<void()> disconnected;
        std::function<void(int mid)> published;
        std::function<void(const mosquitto_message &message)> message;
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
    void report(const std::string &reason);

    MqttConnectionOptions m_options;
    Handlers m_handlers;
    struct mosquitto *m_mosq = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // under m_mutex
    // The network thread's own.
    unsigned m_delay = 1;
    bool m_reported = false;
    std::string m_lastFailure;
};
