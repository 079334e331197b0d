#pragma once

#include "chainoutbox.h"
#include "chainsettings.h"
#include "historyoutboxstore.h"
#include "mqttconnection.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class Clock;

// The venue's link to its chain's broker (libmosquitto through
// MqttConnection, MQTT 3.1.1, QoS 1, a persistent session, reconnection
// with back-off until stopped, the last will "0" on
// korvella/<venue>/online). The network thread hands everything to this
// object's thread; the outbox (plain) decides what goes out. It reads the history file through a
// connection of its own.
class CChainLink : public QObject, public OutboxTransport
{
    Q_OBJECT
public:
    static constexpr int PokeIntervalMs = 200;

    CChainLink(const Clock &clock, QObject *parent = nullptr);
    ~CChainLink() override;

    // Connects with these settings to the broker, publishing out of the
    // history file. False (see errorString) when the settings or the file
    // cannot be used; the link then stays off.
    bool start(const ChainSettings &settings, const QString &historyPath);
    QString errorString() const { return m_error; }
    bool running() const { return m_connection.running(); }
    ChainOutbox *outbox() const { return m_outbox.get(); }

    // The venue's state as of now (called at every poke when set).
    void setStateSource(std::function<QJsonObject()> source) { m_stateSource = std::move(source); }

    // OutboxTransport
    bool isConnected() const override { return m_connected; }
    int publish(const QString &topic, const QByteArray &payload, bool retained) override;

signals:
    // A chain-wide message from headquarters that passed the outbox's limits.
    void chainMessage(const QString &text);
    // Headquarters raised the fire alarm at this venue (or chain-wide).
    void chainFireAlarm();
    void connectedChanged(bool connected);
    // The history file's event numbers started again: publishing began
    // again at 1 under a new identity (said on stderr too).
    void historyRestarted();

private:
    void onConnect(int rc);
    void onDisconnect();
    void poke();
    // Says on stderr when the outbox started its history again.
    void noticeRestarts();

    const Clock &m_clock;
    ChainSettings m_settings;
    HistoryOutboxStore m_store;
    std::unique_ptr<ChainOutbox> m_outbox;
    std::function<QJsonObject()> m_stateSource;
    MqttConnection m_connection;
    bool m_connected = false;
    int m_restartsSaid = 0;
    QTimer m_timer;
    QString m_error;
};
