#pragma once

#include "mqttconnection.h"

#include <QObject>
#include <QString>
#include <QUrl>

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
class MqttClient : public QObject
{
    Q_OBJECT
public:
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

signals:
    void connected();
    void disconnected();
    void refused(const QString &reason);
    void message(const QString &topic, const QByteArray &payload);
    void published(int mid);

private:
    void onConnect(int rc);

    MqttConnection m_connection;
    QStringList m_subscriptions;
    bool m_connected = false;
    QString m_error;
};
