#include "cchainlink.h"

#include "clock.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <mosquitto.h>

#include <cstdio>
#include <mutex>

namespace {

constexpr int KeepAliveSeconds = 30;
// Back-off between connection attempts: 1 s doubling up to 60 s.
constexpr unsigned ReconnectMin = 1, ReconnectMax = 60;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

CChainLink::CChainLink(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_timer.setInterval(PokeIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CChainLink::poke);
}

CChainLink::~CChainLink()
{
    if (m_mosq) {
        if (m_outbox)
            m_outbox->flush();
        if (m_connected) {
            // Said before leaving, so headquarters need not wait for the will.
            const QByteArray topic = m_outbox->onlineTopic().toUtf8();
            mosquitto_publish(m_mosq, nullptr, topic.constData(), 1, "0", 1, true);
        }
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
}

bool CChainLink::start(const ChainSettings &settings, const QString &historyPath)
{
    if (!settings.enabled()) {
        m_error = settings.errors.join(QStringLiteral("; "));
        return false;
    }
    if (settings.tls && !settings.caFile.isEmpty() && !QFileInfo(settings.caFile).isReadable()) {
        m_error = QStringLiteral("chainCaFile %1 cannot be read").arg(settings.caFile);
        return false;
    }
    if (!m_store.open(historyPath)) {
        m_error = m_store.errorString();
        return false;
    }
    m_settings = settings;
    for (const QString &w : settings.warnings)
        std::fprintf(stderr, "korvella: %s\n", qPrintable(w));
    m_outbox = std::make_unique<ChainOutbox>(m_clock, m_store, *this, settings.venue);

    initLibrary();
    const QByteArray clientId = ("korvella-" + settings.venue).toUtf8();
    m_mosq = mosquitto_new(clientId.constData(), false, this);
    if (!m_mosq) {
        m_error = QStringLiteral("cannot make an MQTT client");
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_reconnect_delay_set(m_mosq, ReconnectMin, ReconnectMax, true);
    const QByteArray user = settings.user.toUtf8(), password = settings.password.toUtf8();
    const QByteArray online = m_outbox->onlineTopic().toUtf8();
    int rc = mosquitto_username_pw_set(m_mosq, user.constData(), password.constData());
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_will_set(m_mosq, online.constData(), 1, "0", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && settings.tls) {
        const QByteArray ca = settings.caFile.toUtf8();
        rc = settings.caFile.isEmpty()
            ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        m_error = QString::fromUtf8(mosquitto_strerror(rc));
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }

    // The library calls these on its network thread: everything is handed
    // to this object's thread, and nothing arrives once it is gone.
    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *obj, int rc) {
        auto *self = static_cast<CChainLink *>(obj);
        QMetaObject::invokeMethod(
            self, [self, rc] { self->onConnect(rc); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *obj, int) {
        auto *self = static_cast<CChainLink *>(obj);
        QMetaObject::invokeMethod(
            self, [self] { self->onDisconnect(); }, Qt::QueuedConnection);
    });
    mosquitto_publish_callback_set(m_mosq, [](mosquitto *, void *obj, int mid) {
        auto *self = static_cast<CChainLink *>(obj);
        QMetaObject::invokeMethod(
            self, [self, mid] { self->m_outbox->onPublished(mid); }, Qt::QueuedConnection);
    });
    mosquitto_message_callback_set(m_mosq, [](mosquitto *, void *obj, const mosquitto_message *m) {
        auto *self = static_cast<CChainLink *>(obj);
        const QString topic = QString::fromUtf8(m->topic);
        // Anything longer than the outbox takes is cut here, so that a
        // big payload is not copied; the outbox then refuses it.
        const int len = qMin(m->payloadlen, ChainOutbox::MaxIncomingBytes + 1);
        const QByteArray payload(static_cast<const char *>(m->payload), qMax(0, len));
        QMetaObject::invokeMethod(
            self,
            [self, topic, payload] {
                const int dropped = self->m_outbox->messagesDropped();
                if (std::optional<QString> text = self->m_outbox->onMessage(topic, payload))
                    emit self->chainMessage(*text);
                else if (self->m_outbox->messagesDropped() != dropped)
                    std::fprintf(stderr,
                                 "korvella: headquarters' message dropped (over 200 "
                                 "characters or within 10 s of the last): %s\n",
                                 payload.left(80).constData());
            },
            Qt::QueuedConnection);
    });

    const QByteArray host = settings.host.toUtf8();
    rc = mosquitto_connect_async(m_mosq, host.constData(), settings.port, KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_EAI)
        std::fprintf(stderr, "korvella: chain broker %s: %s\n", host.constData(),
                     mosquitto_strerror(rc));
    // The network thread connects (again) by itself, with back-off.
    rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        m_error = QString::fromUtf8(mosquitto_strerror(rc));
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }
    m_timer.start();
    return true;
}

int CChainLink::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    if (!m_mosq || !m_connected)
        return -1;
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, t.constData(), payload.size(),
                                     payload.constData(), 1, retained);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

void CChainLink::onConnect(int rc)
{
    if (rc != 0) {
        std::fprintf(stderr, "korvella: chain broker refused the connection: %s\n",
                     mosquitto_connack_string(rc));
        return;
    }
    for (const QString &topic : m_outbox->subscriptions()) {
        const QByteArray t = topic.toUtf8();
        mosquitto_subscribe(m_mosq, nullptr, t.constData(), 1);
    }
    const QByteArray online = m_outbox->onlineTopic().toUtf8();
    mosquitto_publish(m_mosq, nullptr, online.constData(), 1, "1", 1, true);
    m_connected = true;
    emit connectedChanged(true);
    m_outbox->onConnected();
}

void CChainLink::onDisconnect()
{
    if (!m_connected)
        return;
    m_connected = false;
    emit connectedChanged(false);
}

void CChainLink::poke()
{
    if (m_stateSource && m_connected)
        m_outbox->setState(m_stateSource());
    m_outbox->poke();
}
