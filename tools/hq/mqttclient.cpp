#include "mqttclient.h"

#include <QFileInfo>
#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <mutex>

namespace {
constexpr int KeepAliveSeconds = 30;
constexpr int SessionExpirySeconds = 7 * 24 * 3600;
constexpr int MaxIncomingBytes = 1 << 20;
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

MqttClient::MqttClient(QObject *parent) : QObject(parent)
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

MqttClient::~MqttClient()
{
    stop();
}

void MqttClient::stop()
{
    if (!m_mosq)
        return;
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    m_connected = false;
}

bool MqttClient::start(const BrokerOptions &o, const QStringList &subscriptions)
{
    m_error = o.check();
    if (!m_error.isEmpty())
        return false;
    m_subscriptions = subscriptions;
    const bool tls = o.url.scheme() == QLatin1String("mqtts");
    const QByteArray id = o.clientId.toUtf8();
    m_mosq = mosquitto_new(id.constData(), !o.persistent, this);
    if (!m_mosq) {
        m_error = QStringLiteral("cannot make an MQTT client");
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_reconnect_delay_set(m_mosq, 1, 30, true);
    const QByteArray user = o.user.toUtf8(), password = o.password.toUtf8(), ca = o.caFile.toUtf8();
    int rc = mosquitto_username_pw_set(m_mosq, user.constData(), password.constData());
    if (rc == MOSQ_ERR_SUCCESS && tls)
        rc = o.caFile.isEmpty()
            ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        m_error = QString::fromUtf8(mosquitto_strerror(rc));
        stop();
        return false;
    }
    if (!o.url.scheme().startsWith(QLatin1String("mqtts")))
        std::fprintf(stderr, "korvella-hq: warning: mqtt:// without TLS\n");

    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *obj, int rc) {
        auto *self = static_cast<MqttClient *>(obj);
        QMetaObject::invokeMethod(
            self, [self, rc] { self->onConnect(rc); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *obj, int) {
        auto *self = static_cast<MqttClient *>(obj);
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self->m_connected) {
                    self->m_connected = false;
                    emit self->disconnected();
                }
            },
            Qt::QueuedConnection);
    });
    mosquitto_publish_callback_set(m_mosq, [](mosquitto *, void *obj, int mid) {
        auto *self = static_cast<MqttClient *>(obj);
        QMetaObject::invokeMethod(
            self, [self, mid] { emit self->published(mid); }, Qt::QueuedConnection);
    });
    mosquitto_message_callback_set(m_mosq, [](mosquitto *, void *obj, const mosquitto_message *m) {
        auto *self = static_cast<MqttClient *>(obj);
        const QString topic = QString::fromUtf8(m->topic);
        // Larger payloads are cut: whatever checks them refuses them.
        const int len = qBound(0, m->payloadlen, MaxIncomingBytes + 1);
        const QByteArray payload(static_cast<const char *>(m->payload), len);
        QMetaObject::invokeMethod(
            self, [self, topic, payload] { emit self->message(topic, payload); },
            Qt::QueuedConnection);
    });

    mosquitto_property *props = nullptr;
    if (o.persistent)
        mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                     SessionExpirySeconds);
    const QByteArray host = o.url.host().toUtf8();
    rc = mosquitto_connect_bind_v5(m_mosq, host.constData(), o.url.port(tls ? 8883 : 1883),
                                   KeepAliveSeconds, nullptr, props);
    mosquitto_property_free_all(&props);
    // A broker that is not there yet is tried again by the network thread.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_EAI) {
        m_error = QString::fromUtf8(mosquitto_strerror(rc));
        stop();
        return false;
    }
    rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        m_error = QString::fromUtf8(mosquitto_strerror(rc));
        stop();
        return false;
    }
    return true;
}

void MqttClient::onConnect(int rc)
{
    if (rc != 0) {
        emit refused(QString::fromUtf8(mosquitto_reason_string(rc)));
        return;
    }
    for (const QString &s : qAsConst(m_subscriptions)) {
        const QByteArray t = s.toUtf8();
        mosquitto_subscribe(m_mosq, nullptr, t.constData(), 1);
    }
    m_connected = true;
    emit connected();
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    if (!m_mosq)
        return -1;
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, t.constData(), payload.size(),
                                     payload.constData(), 1, retained);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}
