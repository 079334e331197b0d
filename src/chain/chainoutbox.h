#pragma once

#include "historyevent.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <map>
#include <optional>
#include <set>

class Clock;

// Where the outbox reads the events to publish and keeps how far the broker
// has acknowledged them: the history file itself (HistoryOutboxStore), or a
// table in memory in tests.
class OutboxStore
{
public:
    virtual ~OutboxStore() = default;
    // Up to limit events with id >= firstId, in id order (empty on an error).
    virtual QVector<HistoryEvent> eventsFrom(qint64 firstId, int limit) = 0;
    // The highest id acknowledged so far (none before the first).
    virtual std::optional<qint64> acknowledged() = 0;
    virtual bool setAcknowledged(qint64 id) = 0;

    // The file's identity, made with it (HistoryStore::identity()): every
    // event goes out with it, so headquarters tells a replaced file's
    // events from the old one's.
    virtual QString identity() = 0;
    // A new identity for the file, when its ids started again ("" on an
    // error).
    virtual QString renewIdentity() = 0;
    // The highest event id in the file (0 when it has none; none on an
    // error).
    virtual std::optional<qint64> highestId() = 0;
    // The identity the acknowledged id belongs to and the first id
    // published under it (none before the first was saved).
    virtual std::optional<QPair<QString, qint64>> stream() = 0;
    // Starts publishing a history: its identity, its first id and the
    // acknowledged id, in one write.
    virtual bool setStream(const QString &identity, qint64 first, qint64 acked) = 0;
};

// What the outbox needs of the connection to the broker (the MQTT glue, or a
// fake in tests). Messages go out with QoS 1.
class OutboxTransport
{
public:
    virtual ~OutboxTransport() = default;
    virtual bool isConnected() const = 0;
    // Hands a message to the connection; its message id (acknowledged later
    // through ChainOutbox::onPublished), or -1 when it cannot be taken now.
    virtual int publish(const QString &topic, const QByteArray &payload, bool retained) = 0;
};

// A venue's side of the chain: the history is the outbox. Events are
// published in id order to korvella/<venue>/events; the highest id below
// which the broker acknowledged everything is kept in the store, and
// publishing resumes after it when the connection comes back or the
// program starts again. Nothing is lost; an event may go out twice, and
// headquarters drops the second by (venue, history identity, id).
// Headquarters may ask for everything again from an id (replay).
//
// The ids belong to the file: when the acknowledged id is above the file's
// highest id (its events were all removed and the ids started again at 1),
// the file gets a new identity and publishing starts again at 1; so it does
// when the identity saved with the acknowledged id is not the file's (the
// file was replaced). Each such restart is counted (restarts()), and the
// glue says so. A file from before the identities goes on after its
// acknowledged id: its events carry "first", the first id published under
// the identity, and headquarters never asks for what is below it.
//
// It also takes headquarters' chain-wide messages (bounded in size and rate)
// and fire alarms raised by headquarters ({"fireAlarm": "raise"} on the same
// topics, at most one every 10 s; ending an alarm takes the venue's own
// password, so headquarters cannot), and publishes the venue's state,
// retained, at most once a second when it changed. Nothing else from
// headquarters is accepted.
//
// Driven by the glue: poke() after events were recorded and from a timer,
// onConnected()/onPublished() from the connection, onMessage() for what
// arrives on the subscribed topics.
class ChainOutbox
{
public:
    static constexpr int Window = 100; // messages in flight at most
    static constexpr int MaxMessageChars = 200;
    static constexpr quint32 MessageIntervalMs = 10000;
    static constexpr quint32 StateIntervalMs = 1000;
    static constexpr quint32 SaveIntervalMs = 1000;
    // An acknowledgement that does not come within this while connected
    // counts as lost: publishing starts again after the last acknowledged id.
    static constexpr quint32 AckTimeoutMs = 30000;
    static constexpr int MaxIncomingBytes = 4096;

    ChainOutbox(const Clock &clock, OutboxStore &store, OutboxTransport &transport,
                const QString &venue);

    // The topics of this venue.
    QString eventsTopic() const;
    QString stateTopic() const;
    QString onlineTopic() const;
    QString replayTopic() const;
    QString messagesTopic() const;
    static QString allMessagesTopic();
    // The topics to subscribe to: this venue's messages and replay requests,
    // and the chain-wide messages.
    QStringList subscriptions() const;

    // A venue id is 1 to 32 of [a-z0-9-].
    static bool isValidVenue(const QString &venue);
    // One event as it goes to headquarters: with the file's identity
    // ("history") and the first id published under it ("first").
    static QByteArray eventPayload(const HistoryEvent &e, const QString &history = QString(),
                                   qint64 first = 1);

    // Publishes what it can: events after the last one handed out, the state
    // when due; saves the acknowledged id when due.
    void poke();
    // A (re)connection: in-flight messages of the old one are not waited
    // for; publishing starts again after the last acknowledged id.
    void onConnected();
    void onPublished(int messageId);
    // Something arrived on a subscribed topic. A chain-wide message that
    // passes is returned, to be sent to every room; a fire alarm raised by
    // headquarters that passes counts in fireAlarmsRaised().
    std::optional<QString> onMessage(const QString &topic, const QByteArray &payload);
    // The venue's state as of now; published when it differs from the last,
    // with the history's identity ("history") and the newest event id
    // handed out ("last").
    void setState(const QJsonObject &state);
    // Writes the acknowledged id now (before the program ends).
    void flush();

    qint64 acknowledged() const { return m_acked; }
    qint64 nextId() const { return m_next; }
    int inFlight() const { return int(m_inflight.size()); }
    int messagesDropped() const { return m_messagesDropped; }
    int fireAlarmsRaised() const { return m_fireAlarms; }
    int junkDropped() const { return m_junk; }
    int replays() const { return m_replays; }
    QString history() const { return m_identity; }
    qint64 firstId() const { return m_first; }
    // Times publishing started again at 1, and the acknowledged id and the
    // file's highest id that made it start again the last time.
    int restarts() const { return m_restarts; }
    qint64 restartAcked() const { return m_restartAcked; }
    qint64 restartHighest() const { return m_restartHighest; }

private:
    void publishEvents();
    void publishState();
    void advanceAcked();
    void restartAfterAcked();
    // The acknowledged id is above the file's highest id: start again at 1.
    void checkIdsReused();
    void restartStream(const QString &identity, qint64 highest);

    const Clock &m_clock;
    OutboxStore &m_store;
    OutboxTransport &m_transport;
    QString m_venue;
    QString m_identity;
    qint64 m_first = 1;
    bool m_streamSaved = false;
    int m_restarts = 0;
    qint64 m_restartAcked = 0;
    qint64 m_restartHighest = 0;

    qint64 m_acked = 0; // everything up to here is acknowledged
    qint64 m_savedAcked = 0;
    qint64 m_next = 1; // the next id to hand out
    std::map<int, qint64> m_inflight; // message id -> event id
    std::multiset<qint64> m_inflightIds;
    qint64 m_highestHandedOut = 0;
    quint32 m_progressTick = 0; // the last acknowledgement, or the first send after none
    quint32 m_lastSaveTick = 0;

    QJsonObject m_stateObject; // the latest state
    bool m_stateSet = false;
    QByteArray m_state; // as it goes out
    qint64 m_lastId = 0; // the newest event handed out
    QByteArray m_statePublished;
    bool m_stateEverPublished = false;
    quint32 m_stateTick = 0;

    bool m_messageEver = false;
    quint32 m_messageTick = 0;
    int m_messagesDropped = 0;
    bool m_fireAlarmEver = false;
    quint32 m_fireAlarmTick = 0;
    int m_fireAlarms = 0;
    int m_junk = 0;
    int m_replays = 0;
};
