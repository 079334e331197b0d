#include "chainoutbox.h"

#include "clock.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

ChainOutbox::ChainOutbox(const Clock &clock, OutboxStore &store, OutboxTransport &transport,
                         const QString &venue)
    : m_clock(clock), m_store(store), m_transport(transport), m_venue(venue)
{
    if (const std::optional<qint64> acked = m_store.acknowledged()) {
        m_acked = qMax<qint64>(0, *acked);
        m_savedAcked = m_acked;
    }
    m_next = m_acked + 1;
    m_highestHandedOut = m_acked;
    m_lastSaveTick = m_clock.tick();
    m_identity = m_store.identity();
    const std::optional<QPair<QString, qint64>> stream = m_store.stream();
    if (stream && stream->first != m_identity) {
        // Another file's acknowledged id: this one is published from 1.
        restartStream(m_identity, -1);
    } else if (stream) {
        m_first = qMax<qint64>(1, stream->second);
        m_streamSaved = true;
    } else if (m_store.acknowledged()) {
        // The first start with identities: what the broker acknowledged
        // before went out without one, and is not sent again.
        m_first = m_acked + 1;
        m_streamSaved = m_store.setStream(m_identity, m_first, m_acked);
    }
    m_lastId = m_acked;
    checkIdsReused();
}

void ChainOutbox::checkIdsReused()
{
    if (m_acked <= 0)
        return;
    const std::optional<qint64> highest = m_store.highestId();
    if (!highest || *highest >= m_acked)
        return;
    // The events were all removed and the ids started again: the file's
    // events from here on are another history.
    const QString identity = m_store.renewIdentity();
    if (!identity.isEmpty())
        restartStream(identity, *highest);
}

void ChainOutbox::restartStream(const QString &identity, qint64 highest)
{
    if (identity.isEmpty() || !m_store.setStream(identity, 1, 0))
        return; // tried again at the next poke
    m_streamSaved = true;
    ++m_restarts;
    m_restartAcked = m_acked;
    m_restartHighest = highest;
    m_identity = identity;
    m_first = 1;
    m_acked = 0;
    m_savedAcked = 0;
    m_lastId = 0;
    restartAfterAcked();
}

QString ChainOutbox::eventsTopic() const
{
    return QStringLiteral("korvella/%1/events").arg(m_venue);
}

QString ChainOutbox::stateTopic() const
{
    return QStringLiteral("korvella/%1/state").arg(m_venue);
}

QString ChainOutbox::onlineTopic() const
{
    return QStringLiteral("korvella/%1/online").arg(m_venue);
}

QString ChainOutbox::replayTopic() const
{
    return QStringLiteral("korvella/%1/replay").arg(m_venue);
}

QString ChainOutbox::messagesTopic() const
{
    return QStringLiteral("korvella/%1/messages").arg(m_venue);
}

QString ChainOutbox::allMessagesTopic()
{
    return QStringLiteral("korvella/all/messages");
}

QStringList ChainOutbox::subscriptions() const
{
    return {messagesTopic(), allMessagesTopic(), replayTopic()};
}

bool ChainOutbox::isValidVenue(const QString &venue)
{
    static const QRegularExpression re(QStringLiteral("^[a-z0-9-]{1,32}$"));
    // "all" names the chain-wide topic, never a venue.
    return re.match(venue).hasMatch() && venue != QLatin1String("all");
}

QByteArray ChainOutbox::eventPayload(const HistoryEvent &e, const QString &history, qint64 first)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), double(e.id));
    if (!history.isEmpty()) {
        o.insert(QStringLiteral("history"), history);
        o.insert(QStringLiteral("first"), double(first));
    }
    o.insert(QStringLiteral("ts"), e.ts.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("kind"), e.kind);
    o.insert(QStringLiteral("account"), e.account ? QJsonValue(double(*e.account)) : QJsonValue());
    o.insert(QStringLiteral("room"), e.room);
    o.insert(QStringLiteral("detail"), e.detail);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void ChainOutbox::poke()
{
    const quint32 now = m_clock.tick();
    if (m_transport.isConnected()) {
        if (!m_inflight.empty() && now - m_progressTick >= AckTimeoutMs)
            restartAfterAcked();
        publishEvents();
        publishState();
    }
    if (m_acked != m_savedAcked && now - m_lastSaveTick >= SaveIntervalMs)
        flush();
}

void ChainOutbox::publishEvents()
{
    while (int(m_inflight.size()) < Window) {
        const QVector<HistoryEvent> events
            = m_store.eventsFrom(m_next, Window - int(m_inflight.size()));
        if (events.isEmpty()) {
            if (m_next > m_acked + 1 || !m_inflight.empty())
                return;
            // Nothing after the acknowledged id: is there still one?
            const int restarts = m_restarts;
            checkIdsReused();
            if (m_restarts == restarts)
                return;
            continue;
        }
        for (const HistoryEvent &e : events) {
            const int mid
                = m_transport.publish(eventsTopic(), eventPayload(e, m_identity, m_first), false);
            if (mid < 0)
                return;
            if (m_inflight.empty())
                m_progressTick = m_clock.tick();
            m_inflight.emplace(mid, e.id);
            m_inflightIds.insert(e.id);
            m_next = e.id + 1;
            m_highestHandedOut = qMax(m_highestHandedOut, e.id);
            m_lastId = qMax(m_lastId, e.id);
        }
    }
}

void ChainOutbox::publishState()
{
    if (!m_stateSet)
        return;
    // With the history and its newest event handed out: headquarters asks
    // again for what it has not got, the last events too.
    QJsonObject o = m_stateObject;
    o.insert(QStringLiteral("history"), m_identity);
    o.insert(QStringLiteral("last"), double(m_lastId));
    m_state = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (m_stateEverPublished && m_state == m_statePublished)
        return;
    const quint32 now = m_clock.tick();
    if (m_stateEverPublished && now - m_stateTick < StateIntervalMs)
        return;
    if (m_transport.publish(stateTopic(), m_state, true) < 0)
        return;
    m_statePublished = m_state;
    m_stateEverPublished = true;
    m_stateTick = now;
}

void ChainOutbox::onConnected()
{
    restartAfterAcked();
    // The broker may have lost the retained state with its store.
    m_statePublished.clear();
    m_stateEverPublished = false;
    poke();
}

void ChainOutbox::restartAfterAcked()
{
    m_inflight.clear();
    m_inflightIds.clear();
    m_next = m_acked + 1;
    m_highestHandedOut = m_acked;
}

void ChainOutbox::onPublished(int messageId)
{
    const auto it = m_inflight.find(messageId);
    if (it == m_inflight.end())
        return; // from before a restart, or the state
    m_inflightIds.erase(m_inflightIds.find(it->second));
    m_inflight.erase(it);
    m_progressTick = m_clock.tick();
    advanceAcked();
}

void ChainOutbox::advanceAcked()
{
    // Events go out in id order, so everything below the lowest one still
    // in flight has been acknowledged.
    const qint64 upTo = m_inflightIds.empty() ? m_highestHandedOut : *m_inflightIds.begin() - 1;
    m_acked = qMax(m_acked, upTo);
}

std::optional<QString> ChainOutbox::onMessage(const QString &topic, const QByteArray &payload)
{
    const bool isReplay = topic == replayTopic();
    const bool isMessage = topic == messagesTopic() || topic == allMessagesTopic();
    QJsonParseError error;
    const QJsonDocument doc = payload.size() <= MaxIncomingBytes
        ? QJsonDocument::fromJson(payload, &error)
        : QJsonDocument();
    if ((!isReplay && !isMessage) || !doc.isObject()) {
        ++m_junk;
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (isReplay) {
        const QJsonValue from = o.value(QStringLiteral("from"));
        const double f = from.toDouble(-1);
        if (!from.isDouble() || f < 1 || f > 9.0e15 || f != qint64(f)) {
            ++m_junk;
            return std::nullopt;
        }
        // A replay of another history (the file this one replaced) has
        // nothing here to send.
        const QJsonValue history = o.value(QStringLiteral("history"));
        if (history.isString() && history.toString() != m_identity)
            return std::nullopt;
        ++m_replays;
        // Only backwards: what comes after m_next goes out anyway. What is
        // below the first id went out under no identity before.
        m_next = qMin(m_next, qMax(m_first, qint64(f)));
        poke();
        return std::nullopt;
    }
    // A fire alarm raised by headquarters: it reaches the desk once; a
    // repetition within the interval would only tell the rooms again.
    const QJsonValue fire = o.value(QStringLiteral("fireAlarm"));
    if (!fire.isUndefined()) {
        const quint32 now = m_clock.tick();
        if (fire != QJsonValue(QStringLiteral("raise")) || o.size() != 1) {
            ++m_junk;
        } else if (!m_fireAlarmEver || now - m_fireAlarmTick >= MessageIntervalMs) {
            m_fireAlarmEver = true;
            m_fireAlarmTick = now;
            ++m_fireAlarms;
        }
        return std::nullopt;
    }
    const QJsonValue text = o.value(QStringLiteral("text"));
    const QString t = text.toString().trimmed();
    if (!text.isString() || t.isEmpty()) {
        ++m_junk;
        return std::nullopt;
    }
    const quint32 now = m_clock.tick();
    if (t.toUcs4().size() > MaxMessageChars
        || (m_messageEver && now - m_messageTick < MessageIntervalMs)) {
        ++m_messagesDropped;
        return std::nullopt;
    }
    m_messageEver = true;
    m_messageTick = now;
    return t;
}

void ChainOutbox::setState(const QJsonObject &state)
{
    m_stateObject = state;
    m_stateSet = true;
    if (m_transport.isConnected())
        publishState();
}

void ChainOutbox::flush()
{
    m_lastSaveTick = m_clock.tick();
    if (m_acked == m_savedAcked)
        return;
    if (!m_streamSaved) {
        if ((m_streamSaved = m_store.setStream(m_identity, m_first, m_acked)))
            m_savedAcked = m_acked;
    } else if (m_store.setAcknowledged(m_acked)) {
        m_savedAcked = m_acked;
    }
}
