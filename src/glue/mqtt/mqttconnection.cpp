#include "mqttconnection.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// How long the network thread waits for the socket at a time; a publish
// from another thread wakes it earlier.
constexpr int LoopTimeoutMs = 1000;
// How long a stop waits for the disconnect to be written.
constexpr auto StopGrace = std::chrono::seconds(2);

std::string describe(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(savedErrno);
    return mosquitto_strerror(rc);
}

} // namespace

MqttConnection::MqttConnection()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

MqttConnection::~MqttConnection()
{
    stop();
}

bool MqttConnection::start(const MqttConnectionOptions &o, Handlers handlers, std::string &error)
{
    stop();
    m_options = o;
    m_handlers = std::move(handlers);
    m_stopping = false;
    m_delay = std::max(1u, o.reconnectMinSeconds);
    m_reported = false;
    m_lastFailure.clear();

    m_mosq = mosquitto_new(o.clientId.c_str(), o.cleanSession, this);
    if (!m_mosq) {
        error = "cannot make an MQTT client";
        return false;
    }
    // The network loop runs on a thread of ours: the library must lock.
    int rc = mosquitto_threaded_set(m_mosq, true);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, o.protocolVersion);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_username_pw_set(m_mosq, o.user.c_str(), o.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !o.willTopic.empty())
        rc = mosquitto_will_set(m_mosq, o.willTopic.c_str(), int(o.willPayload.size()),
                                o.willPayload.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && o.tls)
        rc = o.caFile.empty()
            ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(m_mosq, o.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }

    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *obj, int reason) {
        auto *self = static_cast<MqttConnection *>(obj);
        if (reason == 0) {
            self->m_delay = std::max(1u, self->m_options.reconnectMinSeconds);
            self->m_reported = false;
            self->m_lastFailure.clear();
        }
        if (self->m_handlers.connected)
            self->m_handlers.connected(reason);
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *obj, int) {
        auto *self = static_cast<MqttConnection *>(obj);
        if (self->m_handlers.disconnected)
            self->m_handlers.disconnected();
    });
    mosquitto_publish_callback_set(m_mosq, [](mosquitto *, void *obj, int mid) {
        auto *self = static_cast<MqttConnection *>(obj);
        if (self->m_handlers.published)
            self->m_handlers.published(mid);
    });
    mosquitto_message_callback_set(m_mosq, [](mosquitto *, void *obj, const mosquitto_message *m) {
        auto *self = static_cast<MqttConnection *>(obj);
        if (self->m_handlers.message && m)
            self->m_handlers.message(*m);
    });

    // The first attempt: without a session expiry it does not wait for the
    // network; with one (MQTT 5 properties) it waits for the TCP connection
    // only. Whatever keeps it from reaching the broker (no route, a name
    // not resolved, a failed handshake) is tried again by the thread.
    if (o.protocolVersion == MQTT_PROTOCOL_V5 && o.sessionExpirySeconds > 0) {
        mosquitto_property *props = nullptr;
        mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                     uint32_t(o.sessionExpirySeconds));
        rc = mosquitto_connect_bind_v5(m_mosq, o.host.c_str(), o.port, o.keepAliveSeconds, nullptr,
                                       props);
        mosquitto_property_free_all(&props);
    } else {
        rc = mosquitto_connect_async(m_mosq, o.host.c_str(), o.port, o.keepAliveSeconds);
    }
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_NOMEM || rc == MOSQ_ERR_NOT_SUPPORTED) {
        error = mosquitto_strerror(rc);
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS)
        m_lastFailure = describe(rc, errno);
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &e) {
        error = e.what();
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }
    return true;
}

void MqttConnection::stop()
{
    if (!m_mosq)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        mosquitto_disconnect(m_mosq);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

int MqttConnection::publish(const std::string &topic, const void *payload, int length,
                            bool retained)
{
    if (!m_mosq)
        return -1;
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic.c_str(), length, payload, 1, retained);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

bool MqttConnection::subscribe(const std::string &topic)
{
    return m_mosq && mosquitto_subscribe(m_mosq, nullptr, topic.c_str(), 1) == MOSQ_ERR_SUCCESS;
}

void MqttConnection::report(const std::string &reason)
{
    if (m_reported)
        return;
    m_reported = true;
    std::fprintf(stderr, "%s: no connection to the broker %s:%d (%s); connecting again\n",
                 m_options.logName.c_str(), m_options.host.c_str(), m_options.port, reason.c_str());
}

void MqttConnection::run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point stopDeadline;
    bool stopSeen = false;
    for (;;) {
        const int rc = mosquitto_loop(m_mosq, LoopTimeoutMs, 1);
        const int savedErrno = errno;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping) {
            // The disconnect is written, then the socket closes; a broker
            // that no longer reads is not waited for long.
            if (!stopSeen) {
                stopSeen = true;
                stopDeadline = Clock::now() + StopGrace;
            }
            if (rc != MOSQ_ERR_SUCCESS || Clock::now() >= stopDeadline)
                return;
            continue;
        }
        if (rc == MOSQ_ERR_SUCCESS)
            continue;
        // Whatever ended the connection (or kept it from starting), the
        // next attempt comes after the back-off.
        report(rc == MOSQ_ERR_NO_CONN && !m_lastFailure.empty() ? m_lastFailure
                                                                : describe(rc, savedErrno));
        if (m_wake.wait_for(lock, std::chrono::seconds(m_delay), [this] { return m_stopping; }))
            return;
        m_delay = std::min(m_delay * 2, std::max(m_delay, m_options.reconnectMaxSeconds));
        const int again = mosquitto_reconnect_async(m_mosq);
        if (again != MOSQ_ERR_SUCCESS)
            m_lastFailure = describe(again, errno);
    }
}
