/*
 * Wraps a libmosquitto client that has its own network thread, which polls the client's socket
 * together with an eventfd so that other threads can wake it. start() configures the client,
 * registers callbacks that forward to the Handlers, and launches run(). run() makes the first
 * connection attempt, steps the socket, and on failure reports once and waits out a back-off
 * before trying again. stop() sets m_stopping under m_mutex, queues a disconnect and wakes the
 * thread, then joins it and frees the client and the eventfd. publish() and subscribe() only queue
 * work in the library and wake the thread to write it.
 */
#include "mqttconnection.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// How long the network thread waits for the socket at a time (the
// library's keepalive and retries are looked after at least this often);
// a publish from another thread wakes it earlier.
constexpr int LoopTimeoutMs = 1000;
// How long a stop waits for the disconnect to be written.
constexpr auto StopGrace = std::chrono::seconds(2);

// MOSQ_ERR_ERRNO means the real cause is in errno, so callers pass the errno they saved right
// after the failing call; other codes have their own library text.
std::string describe(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(savedErrno);
    return mosquitto_strerror(rc);
}

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

MqttConnection::MqttConnection()
{
    // The library is initialised once per process, however many connections are made.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

MqttConnection::~MqttConnection()
{
    // The network thread is joined before members are destroyed, since its callbacks use this
    // object.
    stop();
}

bool MqttConnection::start(const MqttConnectionOptions &o, Handlers handlers, std::string &error)
{
    // Any earlier session is torn down first, so start() can be called again with new options.
    stop();
    m_options = o;
    m_handlers = std::move(handlers);
    m_stopping = false;
    // The back-off, the once-per-outage report flag and the last failure all start fresh for this
    // session.
    m_backoff = ReconnectBackoff(o.reconnectMinSeconds, o.reconnectMaxSeconds);
    m_reported = false;
    m_everAttempted = false;
    m_lastFailure.clear();

    // Non-blocking, so wake() does not block when the counter is full and step() can drain it
    // until the read fails.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // this is the user data that each callback below casts back to the connection.
    m_mosq = mosquitto_new(o.clientId.c_str(), o.cleanSession, this);
    if (!m_mosq) {
        error = "cannot make an MQTT client";
        ::close(m_wakeFd);
        m_wakeFd = -1;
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
    // With TLS but no CA file, the system certificate directory is used instead.
    if (rc == MOSQ_ERR_SUCCESS && o.tls)
        rc = o.caFile.empty()
            ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(m_mosq, o.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    // Every failure path undoes what was created so far and leaves m_mosq null, which stop(),
    // publish() and subscribe() check for.
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        ::close(m_wakeFd);
        m_wakeFd = -1;
        return false;
    }

    // The callbacks run on the network thread. A successful connect (reason 0) resets the
    // back-off, re-arms report() and clears the last failure before the handler sees it.
    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *obj, int reason) {
        auto *self = static_cast<MqttConnection *>(obj);
        if (reason == 0) {
            self->m_backoff.connected(steadyMs());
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

    try {
        // The thread starts only once the client and its callbacks are complete, since run() uses
        // both straight away.
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &e) {
        error = e.what();
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        ::close(m_wakeFd);
        m_wakeFd = -1;
        return false;
    }
    return true;
}

void MqttConnection::stop()
{
    // Without a client there is nothing to stop, so repeated calls and the destructor after a
    // failed start return at once.
    if (!m_mosq)
        return;
    {
        // m_stopping is set under the mutex that run() holds while it checks the flag and waits,
        // so the notify below cannot fall between the check and the wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        mosquitto_disconnect(m_mosq);
    }
    // The condition variable ends a back-off wait; the eventfd ends a poll() in step().
    m_wake.notify_all();
    wake();
    if (m_thread.joinable())
        m_thread.join();
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    ::close(m_wakeFd);
    m_wakeFd = -1;
}

void MqttConnection::wake()
{
    const uint64_t one = 1;
    // EAGAIN means the counter cannot take more, so a wake is already pending.
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        std::fprintf(stderr, "%s: cannot wake the MQTT thread: %s\n", m_options.logName.c_str(),
                     std::strerror(errno));
}

int MqttConnection::publish(const std::string &topic, const void *payload, int length,
                            bool retained)
{
    if (!m_mosq)
        return -1;
    int mid = 0;
    // Sent at QoS 1; the message id returned lets the published handler match the acknowledgement,
    // and -1 is returned when there is no client or the library refuses.
    const int rc = mosquitto_publish(m_mosq, &mid, topic.c_str(), length, payload, 1, retained);
    // Queued by the library: the network thread writes it.
    wake();
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

bool MqttConnection::subscribe(const std::string &topic)
{
    if (!m_mosq)
        return false;
    const bool ok = mosquitto_subscribe(m_mosq, nullptr, topic.c_str(), 1) == MOSQ_ERR_SUCCESS;
    wake();
    return ok;
}

void MqttConnection::report(const std::string &reason)
{
    // At most one message per outage: the connect callback clears m_reported once a connection
    // succeeds.
    if (m_reported)
        return;
    m_reported = true;
    std::fprintf(stderr, "%s: no connection to the broker %s:%d (%s); connecting again\n",
                 m_options.logName.c_str(), m_options.host.c_str(), m_options.port, reason.c_str());
}

bool MqttConnection::attempt(bool first)
{
    const MqttConnectionOptions &o = m_options;
    if (m_handlers.attempting)
        m_handlers.attempting();
    int rc;
    if (first) {
        // With MQTT 5 properties the connection is made here (the TCP part
        // waits; this thread may). Without, it goes on in the loop.
        mosquitto_property *props = nullptr;
        // Properties apply only to MQTT 5 and only when their option is positive; with none set,
        // the plain asynchronous connect is used.
        if (o.protocolVersion == MQTT_PROTOCOL_V5 && o.sessionExpirySeconds > 0)
            mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                         uint32_t(o.sessionExpirySeconds));
        if (o.protocolVersion == MQTT_PROTOCOL_V5 && o.maximumPacketSize > 0)
            mosquitto_property_add_int32(&props, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                         uint32_t(o.maximumPacketSize));
        rc = props ? mosquitto_connect_bind_v5(m_mosq, o.host.c_str(), o.port, o.keepAliveSeconds,
                                               nullptr, props)
                   : mosquitto_connect_async(m_mosq, o.host.c_str(), o.port, o.keepAliveSeconds);
        // An invalid-argument or out-of-memory failure leaves m_everAttempted false, so run()
        // repeats this full first connect instead of a reconnect.
        mosquitto_property_free_all(&props);
        // A later attempt goes the way of this one, properties and all.
        m_everAttempted = rc != MOSQ_ERR_INVAL && rc != MOSQ_ERR_NOMEM;
    } else {
        rc = mosquitto_reconnect_async(m_mosq);
    }
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    // Kept so that run() can report the actual connect error instead of the general no-connection
    // code.
    m_lastFailure = describe(rc, errno);
    return false;
}

int MqttConnection::step(int socket, int timeoutMs)
{
    // While a TLS handshake waits for the broker, the queued CONNECT makes
    // the socket look writable to no purpose: after two such turns the
    // thread waits for reading only, briefly.
    const bool wantWrite = mosquitto_want_write(m_mosq);
    // m_writeStalls counts consecutive turns in which the socket was only writable while the
    // library still had data to write; at 2, POLLOUT is dropped and poll() waits 20 ms instead of
    // LoopTimeoutMs.
    const bool watchWrite = wantWrite && m_writeStalls < 2;
    pollfd fds[2]
        = {{socket, short(POLLIN | (watchWrite ? POLLOUT : 0)), 0}, {m_wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, wantWrite && !watchWrite ? 20 : timeoutMs);
    if (n < 0 && errno != EINTR)
        return MOSQ_ERR_ERRNO;
    if (fds[1].revents & POLLIN) {
        uint64_t count;
        // The counter is drained until the read fails, so the next poll() does not return at once
        // for an old wake.
        while (::read(m_wakeFd, &count, sizeof count) > 0) { }
    }
    int rc = MOSQ_ERR_SUCCESS;
    // Reading also carries a TLS handshake on, whichever way it waits.
    if (fds[0].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))
        rc = mosquitto_loop_read(m_mosq, 1);
    // The socket is checked again because reading may have closed it.
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) >= 0 && mosquitto_want_write(m_mosq))
        rc = mosquitto_loop_write(m_mosq, 1);
    // loop_misc runs on every turn, including when poll() only timed out, so the library's
    // keepalive and timeouts are handled at least once per LoopTimeoutMs.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(m_mosq);
    const bool writeOnly = (fds[0].revents & (POLLOUT | POLLIN)) == POLLOUT;
    // Example: two turns in a row that saw POLLOUT alone with data still queued bring the count to
    // 2; any turn that reads, or has nothing left to write, resets it to 0.
    m_writeStalls = writeOnly && mosquitto_want_write(m_mosq) ? m_writeStalls + 1 : 0;
    return rc;
}

void MqttConnection::run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point stopDeadline;
    bool stopSeen = false;
    // A first attempt that fails at once skips stepping and goes straight to the back-off.
    bool failedAtOnce = !attempt(true);
    for (;;) {
        // A client that has no socket yet also ends up with MOSQ_ERR_NO_CONN.
        int rc = MOSQ_ERR_NO_CONN;
        int savedErrno = 0;
        if (!failedAtOnce) {
            const int socket = mosquitto_socket(m_mosq);
            if (socket >= 0) {
                rc = step(socket, LoopTimeoutMs);
                // errno is saved right away, before locking or logging can change it.
                savedErrno = errno;
            }
        }
        failedAtOnce = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping) {
            // The disconnect is written, then the socket closes; a broker
            // that no longer reads is not waited for long.
            if (!stopSeen) {
                stopSeen = true;
                stopDeadline = Clock::now() + StopGrace;
            }
            // While stopping, the loop keeps stepping so the disconnect can go out, and returns
            // once a step fails (as when the socket closes) or StopGrace of 2 seconds has passed.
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
        const unsigned delay = m_backoff.failed(steadyMs());
        // The wait ends early, and run() returns, as soon as stop() sets m_stopping and notifies.
        if (m_wake.wait_for(lock, std::chrono::seconds(delay), [this] { return m_stopping; }))
            return;
        // The lock is released before attempting, since a connect may block on TCP and stop()
        // needs the mutex meanwhile.
        lock.unlock();
        // Until an attempt gets past the argument checks, the full first connect is repeated;
        // after that, reconnects are used.
        failedAtOnce = !attempt(!m_everAttempted);
    }
}
