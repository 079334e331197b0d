/*
 * Runs an MQTT 5 connection on behalf of a Qt object. start checks BrokerOptions, turns them into
 * MqttConnectionOptions and gives MqttConnection four handlers. Those handlers run on the network
 * thread and only post lambdas to this object's thread through queued invocations, so onConnect,
 * the connected flag and every signal are handled there. A successful connect subscribes each
 * stored topic filter before connected is emitted. stop clears the flag, and the destructor calls
 * stop.
 */
#include "mqttclient.h"

#include <QFileInfo>
#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdio>

namespace {
constexpr int KeepAliveSeconds = 30;
// Seven days, 7 * 24 * 3600 = 604800 seconds, asked for only when the session is persistent.
constexpr int SessionExpirySeconds = 7 * 24 * 3600;
// 1 << 20 = 1048576 bytes; the message handler clamps payloads to one byte more than this.
constexpr int MaxIncomingBytes = 1 << 20;
// Back-off between connection attempts: 1 s doubling up to 30 s.
constexpr unsigned ReconnectMin = 1, ReconnectMax = 30;
} // namespace

QString BrokerOptions::check() const
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("mqtts") && scheme != QLatin1String("mqtt")))
        return QStringLiteral("the broker must be mqtts://host[:port] or mqtt://host[:port]");
    // An empty caFile skips the test; any other value must name a file that is readable at the
    // time of the check.
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable())
        return QStringLiteral("cannot read the CA file %1").arg(caFile);
    return QString();
}

MqttClient::MqttClient(QObject *parent) : QObject(parent) { }

MqttClient::~MqttClient()
{
    stop();
}

void MqttClient::stop()
{
    m_connection.stop();
    m_connected = false;
}

bool MqttClient::start(const BrokerOptions &o, const QStringList &subscriptions)
{
    // check returns an empty string when the options are usable, so a non-empty m_error means
    // nothing was started and the connection is untouched.
    m_error = o.check();
    if (!m_error.isEmpty())
        return false;
    m_subscriptions = subscriptions;
    const bool tls = o.url.scheme() == QLatin1String("mqtts");
    if (!tls)
        std::fprintf(stderr, "korvella-hq: warning: mqtt:// without TLS\n");

    MqttConnectionOptions c;
    c.logName = "korvella-hq";
    c.clientId = o.clientId.toStdString();
    // Both session settings follow persistent: a persistent client asks for a kept session with
    // SessionExpirySeconds, otherwise a clean session with expiry 0.
    c.cleanSession = !o.persistent;
    c.protocolVersion = MQTT_PROTOCOL_V5;
    c.sessionExpirySeconds = o.persistent ? SessionExpirySeconds : 0;
    c.host = o.url.host().toStdString();
    c.port = o.url.port(tls ? 8883 : 1883);
    c.tls = tls;
    c.caFile = o.caFile.toStdString();
    c.user = o.user.toStdString();
    c.password = o.password.toStdString();
    c.keepAliveSeconds = KeepAliveSeconds;
    c.reconnectMinSeconds = ReconnectMin;
    c.reconnectMaxSeconds = ReconnectMax;

    // The handlers run on the network thread: everything is handed to this
    // object's thread, and nothing arrives once it is gone.
    MqttConnection::Handlers h;
    h.connected = [this](int rc) {
        QMetaObject::invokeMethod(
            this, [this, rc] { onConnect(rc); }, Qt::QueuedConnection);
    };
    h.disconnected = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // m_connected is set only in onConnect, so this check stops disconnected from
                // being emitted twice, or before any successful connect.
                if (m_connected) {
                    m_connected = false;
                    emit disconnected();
                }
            },
            Qt::QueuedConnection);
    };
    h.published = [this](int mid) {
        QMetaObject::invokeMethod(
            this, [this, mid] { emit published(mid); }, Qt::QueuedConnection);
    };
    h.message = [this](const mosquitto_message &m) {
        const QString topic = QString::fromUtf8(m.topic);
        // Larger payloads are cut: whatever checks them refuses them.
        const int len = qBound(0, m.payloadlen, MaxIncomingBytes + 1);
        const QByteArray payload(static_cast<const char *>(m.payload), len);
        QMetaObject::invokeMethod(
            this, [this, topic, payload] { emit message(topic, payload); }, Qt::QueuedConnection);
    };
    std::string error;
    if (!m_connection.start(c, std::move(h), error)) {
        m_error = QString::fromStdString(error);
        return false;
    }
    return true;
}

void MqttClient::onConnect(int rc)
{
    // A non-zero rc is reported through refused with libmosquitto's reason text; no subscriptions
    // are sent and the connected flag is not set.
    if (rc != 0) {
        emit refused(QString::fromUtf8(mosquitto_reason_string(rc)));
        return;
    }
    // The subscriptions are sent again on every successful connect, reconnects included.
    for (const QString &s : qAsConst(m_subscriptions))
        m_connection.subscribe(s.toStdString());
    m_connected = true;
    emit connected();
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    return m_connection.publish(topic.toStdString(), payload.constData(), payload.size(), retained);
}
