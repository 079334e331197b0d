#pragma once

#include "mqttconnection.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <mutex>
#include <set>
#include <string>

// Where and how headquarters reaches the broker.
struct BrokerOptions
{
    QUrl url; // mqtts://host[:port] or mqtt://host[:port]
    QString user = QStringLiteral("hq");
    QString password;
    QString caFile; // "" : the system's authorities
    QString clientId = QStringLiteral("korvella-hq");
    bool persistent = true; // a session the broker keeps across connections

    // Checks the URL; an error text, or "" when usable.
    QString check() const;
};

// Headquarters' MQTT 5 client (libmosquitto through MqttConnection): a
// session kept by the broker, reconnection with back-off until stopped,
// everything the network thread reports handed to this object's thread.
// The broker is told the largest packet it may send (64 KB). The messages
// waiting for this object's thread are bounded (MaxQueued, MaxQueuedBytes):
// what does not fit is dropped, counted and its topic reported (lost()),
// so the venue can be asked for it again; a venue's online flag always
// gets through.
class MqttClient : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned MaxPacketBytes = 64 * 1024;
    static constexpr int MaxQueued = 20000;
    static constexpr qint64 MaxQueuedBytes = 16 << 20;

    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    // Starts connecting (and reconnecting); false with errorString when it
    // cannot even begin.
    bool start(const BrokerOptions &options, const QStringList &subscriptions);
    QString errorString() const { return m_error; }
    bool isConnected() const { return m_connected; }
    // QoS 1; the message id, or -1.
    int publish(const QString &topic, const QByteArray &payload, bool retained = false);
    void stop();
    // Messages dropped because the queue was full.
    qint64 dropped() const;
    // The largest the queue has been, in bytes.
    qint64 queuedBytesPeak() const;

signals:
    void connected();
    void disconnected();
    void refused(const QString &reason);
    void message(const QString &topic, const QByteArray &payload);
    void published(int mid);
    // Messages on this topic were dropped (once per topic and drain).
    void lost(const QString &topic);

private:
    void onConnect(int rc);
    // On the network thread: queue a message, or drop it.
    void enqueue(const struct mosquitto_message &m);
    void drain();

    struct Pending
    {
        QString topic;
        QByteArray payload;
    };
    mutable std::mutex m_queueLock;
    std::deque<Pending> m_queue;
    qint64 m_queuedBytes = 0;
    qint64 m_queuedBytesPeak = 0;
    bool m_drainPosted = false;
    qint64 m_dropped = 0;
    std::set<std::string> m_lostTopics;

    MqttConnection m_connection;
    QStringList m_subscriptions;
    bool m_connected = false;
    QString m_error;
};
