#include "hqingest.h"

#include "chainoutbox.h"
#include "clock.h"

#include <QJsonDocument>
#include <QJsonValue>

void HqIngest::setComplete(const QString &venue, qint64 id)
{
    Venue &v = m_venues[venue];
    v.complete = qMax<qint64>(0, id);
    absorb(v);
}

qint64 HqIngest::complete(const QString &venue) const
{
    const auto it = m_venues.constFind(venue);
    return it == m_venues.constEnd() ? 0 : it->complete;
}

QString HqIngest::venueOf(const QString &topic, const QString &leaf)
{
    const QStringList parts = topic.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0] != QLatin1String("korvella") || parts[2] != leaf
        || !ChainOutbox::isValidVenue(parts[1]))
        return QString();
    return parts[1];
}

std::optional<HqEvent> HqIngest::parseEvent(const QString &venue, const QByteArray &payload)
{
    if (payload.size() > MaxPayloadBytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto isInteger = [](const QJsonValue &v, double min, double max) {
        return v.isDouble() && v.toDouble() >= min && v.toDouble() <= max
            && v.toDouble() == double(qint64(v.toDouble()));
    };
    const auto isText
        = [](const QJsonValue &v, int max) { return v.isString() && v.toString().size() <= max; };
    const QJsonValue id = o.value(QStringLiteral("id")), ts = o.value(QStringLiteral("ts")),
                     kind = o.value(QStringLiteral("kind")),
                     account = o.value(QStringLiteral("account")),
                     room = o.value(QStringLiteral("room")),
                     detail = o.value(QStringLiteral("detail"));
    if (!isInteger(id, 1, 9.0e15) || !isText(ts, 40) || !isText(kind, 64)
        || kind.toString().isEmpty() || !(account.isNull() || isInteger(account, 0, 4294967295.0))
        || !isText(room, 256) || !isText(detail, 4096))
        return std::nullopt;
    HqEvent e;
    e.ts = QDateTime::fromString(ts.toString(), Qt::ISODateWithMs);
    if (!e.ts.isValid() || e.ts.timeSpec() == Qt::LocalTime)
        return std::nullopt; // a time without its offset is not a point in time
    e.ts = e.ts.toUTC();
    e.venue = venue;
    e.id = qint64(id.toDouble());
    e.kind = kind.toString();
    if (!account.isNull())
        e.account = qint64(account.toDouble());
    e.room = room.toString();
    e.detail = detail.toString();
    return e;
}

void HqIngest::onMessage(const QString &topic, const QByteArray &payload)
{
    if (QString venue = venueOf(topic, QStringLiteral("events")); !venue.isEmpty()) {
        onEvent(venue, payload);
    } else if (QString venue = venueOf(topic, QStringLiteral("online")); !venue.isEmpty()) {
        if (payload != "1" && payload != "0") {
            ++m_junk;
            return;
        }
        const bool online = payload == "1";
        m_updates[venue].venue = venue;
        m_updates[venue].online = online;
        // Back online: whatever it published while headquarters could not
        // hear it comes again.
        if (online)
            m_venues[venue].replayWanted = true;
    } else if (QString venue = venueOf(topic, QStringLiteral("state")); !venue.isEmpty()) {
        const QJsonDocument doc = payload.size() <= MaxPayloadBytes
            ? QJsonDocument::fromJson(payload)
            : QJsonDocument();
        if (!doc.isObject()) {
            ++m_junk;
            return;
        }
        m_updates[venue].venue = venue;
        m_updates[venue].state = doc.object();
    } else {
        ++m_junk;
    }
}

void HqIngest::onEvent(const QString &venue, const QByteArray &payload)
{
    std::optional<HqEvent> e = parseEvent(venue, payload);
    if (!e) {
        ++m_junk;
        return;
    }
    Venue &v = m_venues[venue];
    if (e->id <= v.complete || v.above.count(e->id) || v.queued.count(e->id)) {
        ++m_duplicates;
        return;
    }
    if (m_batch.size() >= MaxBatch) {
        ++m_overflow;
        return;
    }
    if (e->id - v.complete > MaxPendingPerVenue) {
        // Too far ahead to hold: it comes again with the replay.
        ++m_junk;
        return;
    }
    v.queued.insert(e->id);
    m_batch.append(*e);
}

QVector<HqEvent> HqIngest::takeEvents(int max)
{
    const int n = qMin(max, int(m_batch.size()));
    QVector<HqEvent> out = m_batch.mid(0, n);
    m_batch.remove(0, n);
    return out;
}

void HqIngest::requeue(const QVector<HqEvent> &events)
{
    m_batch = events + m_batch;
}

QVector<HqVenueUpdate> HqIngest::takeVenueUpdates()
{
    QVector<HqVenueUpdate> out;
    for (const HqVenueUpdate &u : qAsConst(m_updates))
        out.append(u);
    m_updates.clear();
    return out;
}

void HqIngest::committed(const QVector<HqEvent> &events)
{
    for (const HqEvent &e : events) {
        Venue &v = m_venues[e.venue];
        v.queued.erase(e.id);
        if (e.id > v.complete)
            v.above.insert(e.id);
    }
    for (auto it = m_venues.begin(); it != m_venues.end(); ++it)
        absorb(*it);
}

void HqIngest::absorb(Venue &v)
{
    const qint64 before = v.complete;
    while (!v.above.empty() && *v.above.begin() <= v.complete + 1) {
        v.complete = qMax(v.complete, *v.above.begin());
        v.above.erase(v.above.begin());
    }
    if (v.complete != before)
        v.changed = true;
    const bool gap = !v.above.empty();
    // A gap counts from when the committed id last moved: with several
    // serve processes the others' newest events always leave one open, and
    // it is due only when nothing has come in for GapTimeoutMs.
    if (gap && (!v.gapOpen || v.complete != before))
        v.gapSince = m_clock.tick();
    v.gapOpen = gap;
    if (!gap)
        v.fruitless = 0;
}

QHash<QString, qint64> HqIngest::takeCompleteChanges()
{
    QHash<QString, qint64> out;
    for (auto it = m_venues.begin(); it != m_venues.end(); ++it) {
        if (it->changed)
            out.insert(it.key(), it->complete);
        it->changed = false;
    }
    return out;
}

bool HqIngest::gapDue(const Venue &v, quint32 now) const
{
    return v.gapOpen && now - v.gapSince >= GapTimeoutMs
        && (!v.replayed || now - v.lastReplay >= GapTimeoutMs);
}

QStringList HqIngest::gapsDue() const
{
    QStringList out;
    const quint32 now = m_clock.tick();
    for (auto it = m_venues.cbegin(); it != m_venues.cend(); ++it)
        if (gapDue(*it, now))
            out << it.key();
    return out;
}

void HqIngest::storedElsewhere(const QString &venue, const QVector<qint64> &ids)
{
    Venue &v = m_venues[venue];
    for (qint64 id : ids)
        if (id > v.complete && id - v.complete <= MaxPendingPerVenue)
            v.above.insert(id);
    absorb(v);
}

QVector<QPair<QString, qint64>> HqIngest::dueReplays(const QSet<QString> *lookedUp)
{
    QVector<QPair<QString, qint64>> out;
    const quint32 now = m_clock.tick();
    for (auto it = m_venues.begin(); it != m_venues.end(); ++it) {
        Venue &v = *it;
        const bool gapDue = this->gapDue(v, now) && (!lookedUp || lookedUp->contains(it.key()));
        if (!v.replayWanted && !gapDue)
            continue;
        if (gapDue && !v.replayWanted) {
            // The last replay for this gap moved nothing.
            if (v.replayed && v.completeAtReplay == v.complete)
                ++v.fruitless;
            if (v.fruitless >= FruitlessReplays) {
                v.complete = *v.above.begin() - 1;
                ++m_gapsGivenUp;
                v.fruitless = 0;
                absorb(v);
                v.changed = true;
                continue;
            }
        }
        v.replayWanted = false;
        v.replayed = true;
        v.lastReplay = now;
        v.completeAtReplay = v.complete;
        out.append({it.key(), v.complete + 1});
    }
    return out;
}
