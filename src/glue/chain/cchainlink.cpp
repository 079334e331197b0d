/*
 * Runs the venue's chain link. start checks the settings, opens the history store, builds the
 * ChainOutbox and starts an MQTT connection whose handlers queue every event onto this object's
 * thread. onConnect subscribes the outbox's topics, publishes a retained "1" on the online topic
 * and marks the link connected before telling the outbox; publish refuses while disconnected. A
 * 200 ms timer drives poke, which feeds the state source to the outbox, lets it send and reports
 * each history restart once. The destructor flushes the outbox and, while connected, publishes "0"
 * before stopping.
 */
#include "cchainlink.h"

#include "clock.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <mosquitto.h>

#include <cstdio>

namespace {

// Handed to the broker as the keep-alive interval in start.
constexpr int KeepAliveSeconds = 30;
// Back-off between connection attempts: 1 s doubling up to 60 s.
constexpr unsigned ReconnectMin = 1, ReconnectMax = 60;

} // namespace

CChainLink::CChainLink(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    // The timer is started only at the end of a successful start, so poke never runs before the
    // outbox exists.
    m_timer.setInterval(PokeIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CChainLink::poke);
}

CChainLink::~CChainLink()
{
    // The outbox is created before the connection is started, so a running connection always has
    // one to flush.
    if (m_connection.running()) {
        if (m_outbox)
            m_outbox->flush();
        if (m_connected) {
            // Said before leaving, so headquarters need not wait for the will.
            m_connection.publish(m_outbox->onlineTopic().toStdString(), "0", 1, true);
        }
        m_connection.stop();
    }
}

// The steps run in this order because the outbox needs the opened store and the connection options
// need the outbox's online topic. Any failure leaves its reason in m_error and the timer stopped.
bool CChainLink::start(const ChainSettings &settings, const QString &historyPath)
{
    if (!settings.enabled()) {
        m_error = settings.errors.join(QStringLiteral("; "));
        return false;
    }
    // The CA file is checked only with TLS on and a file named; an empty name is passed on as it
    // is.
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
    // The outbox is given this object as its transport, so its sends go through publish and its
    // isConnected check.
    m_outbox = std::make_unique<ChainOutbox>(m_clock, m_store, *this, settings.venue);
    // Called here so that a restart found while opening the history is reported at once;
    // m_restartsSaid starts at 0.
    noticeRestarts();

    MqttConnectionOptions o;
    o.logName = "korvella";
    o.clientId = ("korvella-" + settings.venue).toStdString();
    // A persistent session under the fixed per-venue client id lets the broker keep subscriptions
    // and queued QoS 1 messages across reconnects.
    o.cleanSession = false;
    o.protocolVersion = MQTT_PROTOCOL_V311;
    o.host = settings.host.toStdString();
    o.port = settings.port;
    o.tls = settings.tls;
    o.caFile = settings.caFile.toStdString();
    o.user = settings.user.toStdString();
    o.password = settings.password.toStdString();
    o.willTopic = m_outbox->onlineTopic().toStdString();
    o.willPayload = "0";
    o.keepAliveSeconds = KeepAliveSeconds;
    o.reconnectMinSeconds = ReconnectMin;
    o.reconnectMaxSeconds = ReconnectMax;

    // The handlers run on the network thread: everything is handed to this
    // object's thread, and nothing arrives once it is gone.
    MqttConnection::Handlers h;
    // With this object as context, Qt drops a queued call whose target has already been destroyed.
    h.connected = [this](int rc) {
        QMetaObject::invokeMethod(
            this, [this, rc] { onConnect(rc); }, Qt::QueuedConnection);
    };
    h.disconnected = [this] {
        QMetaObject::invokeMethod(
            this, [this] { onDisconnect(); }, Qt::QueuedConnection);
    };
    h.published = [this](int mid) {
        QMetaObject::invokeMethod(
            this, [this, mid] { m_outbox->onPublished(mid); }, Qt::QueuedConnection);
    };
    // Topic and payload are copied on the network thread, because the queued lambda runs after the
    // mosquitto message is gone.
    h.message = [this](const mosquitto_message &m) {
        const QString topic = QString::fromUtf8(m.topic);
        // Anything longer than the outbox takes is cut here, so that a
        // big payload is not copied; the outbox then refuses it.
        const int len = qMin(m.payloadlen, ChainOutbox::MaxIncomingBytes + 1);
        // qMax keeps a negative payload length from reaching the QByteArray constructor.
        const QByteArray payload(static_cast<const char *>(m.payload), qMax(0, len));
        QMetaObject::invokeMethod(
            this,
            [this, topic, payload] {
                // The counters are read before onMessage so that their change shows the outcome:
                // text means a message to show, a higher alarm count means a fire alarm, and a
                // higher drop count means a refused message, of which the first 80 bytes are
                // logged.
                const int dropped = m_outbox->messagesDropped();
                const int fireAlarms = m_outbox->fireAlarmsRaised();
                if (std::optional<QString> text = m_outbox->onMessage(topic, payload))
                    emit chainMessage(*text);
                else if (m_outbox->fireAlarmsRaised() != fireAlarms)
                    emit chainFireAlarm();
                else if (m_outbox->messagesDropped() != dropped)
                    std::fprintf(stderr,
                                 "korvella: headquarters' message dropped (over 200 "
                                 "characters or within 10 s of the last): %s\n",
                                 payload.left(80).constData());
            },
            Qt::QueuedConnection);
    };
    std::string error;
    // On failure the store and outbox stay open, but the timer is never started.
    if (!m_connection.start(o, std::move(h), error)) {
        m_error = QString::fromStdString(error);
        return false;
    }
    m_timer.start();
    return true;
}

int CChainLink::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    // -1 while disconnected; otherwise the connection's publish result is returned unchanged.
    if (!m_connected)
        return -1;
    return m_connection.publish(topic.toStdString(), payload.constData(), payload.size(), retained);
}

void CChainLink::onConnect(int rc)
{
    // A refused connection is only logged; m_connected stays false until a later successful
    // connect.
    if (rc != 0) {
        std::fprintf(stderr, "korvella: chain broker refused the connection: %s\n",
                     mosquitto_connack_string(rc));
        return;
    }
    for (const QString &topic : m_outbox->subscriptions())
        m_connection.subscribe(topic.toStdString());
    // Subscriptions and the "1" go out before m_connected is set, and m_connected is set before
    // onConnected, so anything the outbox publishes there passes the check in publish.
    m_connection.publish(m_outbox->onlineTopic().toStdString(), "1", 1, true);
    m_connected = true;
    emit connectedChanged(true);
    m_outbox->onConnected();
}

void CChainLink::onDisconnect()
{
    // Repeated disconnect callbacks emit connectedChanged(false) only once.
    if (!m_connected)
        return;
    m_connected = false;
    emit connectedChanged(false);
}

void CChainLink::poke()
{
    // The state is taken only while connected, but poke still runs so the outbox can do its own
    // timed work.
    if (m_stateSource && m_connected)
        m_outbox->setState(m_stateSource());
    m_outbox->poke();
    noticeRestarts();
}

void CChainLink::noticeRestarts()
{
    if (m_outbox->restarts() == m_restartsSaid)
        return;
    m_restartsSaid = m_outbox->restarts();
    // A negative highest id means the file does not match the acknowledged id; otherwise the ids
    // went back, e.g. acknowledged 500 while the file's highest is 120.
    if (m_outbox->restartHighest() < 0)
        std::fprintf(stderr,
                     "korvella: chain: the history file is not the one the outbox's acknowledged "
                     "id %lld belongs to; publishing it from its first event, as history %s\n",
                     qint64(m_outbox->restartAcked()), qPrintable(m_outbox->history()));
    else
        std::fprintf(stderr,
                     "korvella: chain: the history's event ids started again (acknowledged up "
                     "to %lld, the file's highest is %lld); publishing from 1 as a new history "
                     "%s\n",
                     qint64(m_outbox->restartAcked()), qint64(m_outbox->restartHighest()),
                     qPrintable(m_outbox->history()));
    emit historyRestarted();
}
