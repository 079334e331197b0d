#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "pairingstore.h"
#include "phonecallboard.h"
#include "phoneserver.h"

class CMessager;
class CConfigFile;
class Clock;

// The floor staff's phones: the phone server (on its own thread) over the
// messenger's call list, the room table and the fire alarm, the pairing
// store shared with korvella-phones, and what the desk's Phones dialog
// shows. Its settings (port, escalation time, certificate and key) are
// Settings' phone keys.
class CPhoneService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY statusChanged)
    Q_PROPERTY(bool https READ https NOTIFY statusChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QVariantList phones READ phones NOTIFY phonesChanged)
    // Counts the board's changes (who took which call, escalations), so the
    // desk's rows look again.
    Q_PROPERTY(int boardRevision READ boardRevision NOTIFY boardChanged)
public:
    CPhoneService(CMessager *messager, const Clock &clock, QObject *parent = nullptr);
    ~CPhoneService() override;

    // Reads the settings from config and listens on address (the room
    // link's interface).
    void start(CConfigFile &config, const QString &address);
    // Listens as asked (tests).
    bool start(const QString &address, quint16 port, int escalateSeconds,
               const QString &certFile = QString(), const QString &keyFile = QString());

    // Stops listening and closes the phones' connections (at quit, before
    // the history closes); the service stays stopped.
    void stop();

    bool running() const;
    bool https() const;
    quint16 port() const;
    QString address() const { return m_address; }
    // Why the service is not running, "" when it is.
    QString status() const { return m_status; }
    // The paired phones: {name, pairedAt, lastSeen} (local "yyyy-MM-dd hh:mm").
    QVariantList phones() const;

    // A pairing code for the phone called name: {code, url} or {error}.
    Q_INVOKABLE QVariantMap newPairing(const QString &name);
    Q_INVOKABLE bool revoke(const QString &name);
    // Who took the call and since when ("小王 · 12:03"), "" when nobody has.
    Q_INVOKABLE QString takenText(const QString &callId) const;
    // Whether a call nobody took waited past the escalation time.
    Q_INVOKABLE bool escalated(const QString &callId) const;

    const PhoneCallBoard &board() const { return m_board; }
    int boardRevision() const { return m_boardRevision; }
    // The state every phone gets, as sent (without the time).
    QByteArray stateBody() const { return m_lastBody; }

signals:
    void statusChanged();
    void phonesChanged();
    void boardChanged();

private:
    void syncBoard();
    void everySecond();
    // Reads the pairing store again when it changed; channels opened with a
    // token that is no longer paired are closed.
    void refreshPhones();
    void publish(bool force = false);
    void onAction(const PhoneServer::Hooks::Action &action);
    // The current state to the one phone whose action could not be done.
    void answer(const PhoneServer::Hooks::Action &action);
    QByteArray assetFor(const QByteArray &path, QByteArray *type) const;

    CMessager *m_messager;
    const Clock &m_clock;
    std::unique_ptr<PhoneServer> m_server;
    mutable QMutex m_storeMutex; // the store is used on the server's thread too
    PairingStore m_store;
    PhoneCallBoard m_board;
    QHash<QByteArray, QByteArray> m_assets; // path -> bytes, read once
    QTimer m_syncTimer;
    QTimer m_secondTimer;
    QString m_address;
    QString m_status;
    QByteArray m_lastBody;
    QByteArray m_lastRooms; // the rooms and counts last sent
    mutable QMutex m_snapshotMutex;
    QByteArray m_snapshot;
    QSet<QString> m_knownPhones;
    QSet<QByteArray> m_knownTokens; // hashes
    int m_beat = 0;
    int m_boardRevision = 0;
};
