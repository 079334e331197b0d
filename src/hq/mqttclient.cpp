#include "mqttclient.h"

#include <QFileInfo>
#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr int KeepAliveSeconds = 30;
constexpr int SessionExpirySeconds = 7 * 24 * 3600;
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
    c.maximumPacketSize = MaxPacketBytes;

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
    h.message = [this](const mosquitto_message &m) { enqueue(m); };
    std::string error;
    if (!m_connection.start(c, std::move(h), error)) {
        m_error = QString::fromStdString(error);
        return false;
    }
    return true;
}

void MqttClient::enqueue(const mosquitto_message &m)
{
    // Larger payloads are cut: whatever checks them refuses them.
    const int len = qBound(0, m.payloadlen, MaxIncomingBytes + 1);
    const qint64 bytes = 64 + len + (m.topic ? qint64(std::strlen(m.topic)) * 2 : 0);
    const bool online = len <= 1 && m.topic && QByteArray(m.topic).endsWith("/online");
    std::lock_guard<std::mutex> g(m_queueLock);
    if (!online && (int(m_queue.size()) >= MaxQueued || m_queuedBytes + bytes > MaxQueuedBytes)) {
        ++m_dropped;
        if (m.topic && m_lostTopics.size() < 10000)
            m_lostTopics.insert(m.topic);
    } else {
        m_queue.push_back(
            {QString::fromUtf8(m.topic), QByteArray(static_cast<const char *>(m.payload), len)});
        m_queuedBytes += bytes;
        m_queuedBytesPeak = qMax(m_queuedBytesPeak, m_queuedBytes);
    }
    if (!m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }
}

void MqttClient::drain()
{
    std::deque<Pending> taken;
    std::set<std::string> lostTopics;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        taken.swap(m_queue);
        lostTopics.swap(m_lostTopics);
        m_queuedBytes = 0;
        m_drainPosted = false;
    }
    for (const std::string &topic : lostTopics)
        emit lost(QString::fromStdString(topic));
    while (!taken.empty()) {
        const Pending p = std::move(taken.front());
        taken.pop_front();
        emit message(p.topic, p.payload);
    }
}

qint64 MqttClient::dropped() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_dropped;
}

qint64 MqttClient::queuedBytesPeak() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_queuedBytesPeak;
}

void MqttClient::onConnect(int rc)
{
    if (rc != 0) {
        emit refused(QString::fromUtf8(mosquitto_reason_string(rc)));
        return;
    }
    for (const QString &s : qAsConst(m_subscriptions))
        m_connection.subscribe(s.toStdString());
    m_connected = true;
    emit connected();
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    return m_connection.publish(topic.toStdString(), payload.constData(), payload.size(), retained);
}
