/*
 * Takes venue messages (events, online flags, state) and keeps per-stream bookkeeping, where a
 * stream is a venue plus its history. complete is the highest id below which everything is stored,
 * above holds stored ids past a hole, and queued holds ids waiting in the batch. The caller drains
 * takeEvents(), stores the events, then calls committed() or requeue(). absorb() advances complete
 * and opens or closes gaps. Open gaps become replay requests through dueReplays(), and moved
 * completes and venue updates are drained for the database.
 */
#include "hqingest.h"

#include "chainoutbox.h"
#include "clock.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

qint64 HqEvent::bytes() const
{
    // A memory estimate: 160 bytes plus 2 per UTF-16 character. Venue 5, kind 4, room 3 and detail
    // 10 characters with no history give 160 + 44 = 204.
    return 160 + 2 * (venue.size() + history.size() + kind.size() + room.size() + detail.size());
}

QByteArray HqReplay::payload() const
{
    // The history is sent only when the stream has one, so a stream with no history asks by id
    // alone.
    QJsonObject o {{QStringLiteral("from"), double(from)}};
    if (!stream.history.isEmpty())
        o.insert(QStringLiteral("history"), stream.history);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void HqIngest::setComplete(const HqStream &stream, qint64 id)
{
    Venue &v = m_venues[stream];
    // A negative id is clamped to 0. absorb() then folds in any stored ids that now follow on.
    v.complete = qMax<qint64>(0, id);
    absorb(v);
}

qint64 HqIngest::complete(const HqStream &stream) const
{
    const auto it = m_venues.constFind(stream);
    return it == m_venues.constEnd() ? 0 : it->complete;
}

void HqIngest::setCurrent(const QString &venue, const QString &history)
{
    m_current.insert(venue, history);
}

bool HqIngest::isValidHistory(const QString &history)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z-]{1,64}$"));
    return re.match(history).hasMatch();
}

// Returns the stream's record, creating it if needed, or nullptr when the venue already has
// MaxHistories streams and none is idle.
HqIngest::Venue *HqIngest::entry(const HqStream &stream, qint64 first)
{
    auto it = m_venues.find(stream);
    if (it == m_venues.end()) {
        QVector<HqStream> mine, idle;
        for (auto j = m_venues.cbegin(); j != m_venues.cend(); ++j)
            if (j.key().venue == stream.venue) {
                mine.append(j.key());
                // All committed and written: the database keeps its place.
                if (!j->gapOpen && !j->lost && j->queued.empty() && !j->changed && !j->replayWanted
                    && j.key().history != m_current.value(stream.venue))
                    idle.append(j.key());
            }
        // A full venue gives up the first idle, non-current stream found to make room.
        if (mine.size() >= MaxHistories) {
            if (idle.isEmpty())
                return nullptr;
            m_venues.remove(idle.first());
        }
        it = m_venues.insert(stream, Venue());
    }
    // Nothing below the first id was ever published under this history.
    if (it->complete < first - 1) {
        it->complete = first - 1;
        it->changed = true;
        absorb(*it);
    }
    return &*it;
}

QString HqIngest::venueOf(const QString &topic, const QString &leaf)
{
    const QStringList parts = topic.split(QLatin1Char('/'));
    // Exactly three segments are required: "korvella", a valid venue, then the expected leaf.
    if (parts.size() != 3 || parts[0] != QLatin1String("korvella") || parts[2] != leaf
        || !ChainOutbox::isValidVenue(parts[1]))
        return QString();
    return parts[1];
}

std::optional<HqEvent> HqIngest::parseEvent(const QString &venue, const QByteArray &payload,
                                            qint64 *first)
{
    if (payload.size() > MaxPayloadBytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // A JSON number counts as an integer only if it survives a round trip through qint64 and lies
    // within [min, max].
    const auto isInteger = [](const QJsonValue &v, double min, double max) {
        return v.isDouble() && v.toDouble() >= min && v.toDouble() <= max
            && v.toDouble() == double(qint64(v.toDouble()));
    };
    const auto isText
        = [](const QJsonValue &v, int max) { return v.isString() && v.toString().size() <= max; };
    const QJsonValue id
        = o.value(QStringLiteral("id")),
        ts = o.value(QStringLiteral("ts")), kind = o.value(QStringLiteral("kind")),
        account = o.value(QStringLiteral("account")), room = o.value(QStringLiteral("room")),
        detail = o.value(QStringLiteral("detail")), history = o.value(QStringLiteral("history")),
        firstId = o.value(QStringLiteral("first"));
    // "first" must lie between 1 and the event's own id.
    if (!(history.isUndefined() || (history.isString() && isValidHistory(history.toString())))
        || !(firstId.isUndefined() || isInteger(firstId, 1, id.toDouble())))
        return std::nullopt;
    // account must be null or an integer from 0 to 4294967295, and kind must not be empty.
    if (!isInteger(id, 1, 9.0e15) || !isText(ts, 40) || !isText(kind, 64)
        || kind.toString().isEmpty() || !(account.isNull() || isInteger(account, 0, 4294967295.0))
        || !isText(room, 256) || !isText(detail, 4096))
        return std::nullopt;
    HqEvent e;
    e.ts = QDateTime::fromString(ts.toString(), Qt::ISODateWithMs);
    // A timestamp without an offset or Z parses as local time and is refused.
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
    e.history = history.toString();
    // An event without "first" is taken to start its history at id 1.
    if (first)
        *first = firstId.isUndefined() ? 1 : qint64(firstId.toDouble());
    return e;
}

void HqIngest::onMessage(const QString &topic, const QByteArray &payload)
{
    if (QString venue = venueOf(topic, QStringLiteral("events")); !venue.isEmpty()) {
        onEvent(venue, payload);
    } else if (QString venue = venueOf(topic, QStringLiteral("online")); !venue.isEmpty()) {
        // Only the exact payloads "1" and "0" are accepted.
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
            if (Venue *v = entry({venue, m_current.value(venue)}, 1))
                v->replayWanted = true;
    } else if (QString venue = venueOf(topic, QStringLiteral("state")); !venue.isEmpty()) {
        // An oversized state payload is treated as unparsable, so it counts as junk.
        const QJsonDocument doc = payload.size() <= MaxPayloadBytes
            ? QJsonDocument::fromJson(payload)
            : QJsonDocument();
        if (!doc.isObject()) {
            ++m_junk;
            return;
        }
        m_updates[venue].venue = venue;
        m_updates[venue].state = doc.object();
        // The venue's history and the newest event it handed out: events
        // lost at the end (nothing after them shows a gap) are asked for.
        const QJsonValue history = doc.object().value(QStringLiteral("history")),
                         last = doc.object().value(QStringLiteral("last"));
        const double l = last.toDouble(-1);
        // last must be an integer from 1 to 9e15. A higher knownLast than complete opens a gap, so
        // events lost at the end are asked for as well.
        if (history.isString() && isValidHistory(history.toString()) && l >= 1 && l <= 9.0e15
            && l == double(qint64(l))) {
            m_current.insert(venue, history.toString());
            Venue *v = entry({venue, history.toString()}, 1);
            if (v && qint64(l) > v->knownLast) {
                v->knownLast = qint64(l);
                absorb(*v);
            }
        }
    } else {
        ++m_junk;
    }
}

void HqIngest::onEvent(const QString &venue, const QByteArray &payload)
{
    qint64 first = 1;
    std::optional<HqEvent> e = parseEvent(venue, payload, &first);
    Venue *found = e ? entry(e->stream(), first) : nullptr;
    if (!found) {
        ++m_junk;
        return;
    }
    Venue &v = *found;
    // The event's history becomes the venue's current one.
    m_current.insert(venue, e->history);
    // An id already stored, already past a hole or already queued is counted as a duplicate and
    // dropped.
    if (e->id <= v.complete || v.above.count(e->id) || v.queued.count(e->id)) {
        ++m_duplicates;
        return;
    }
    const qint64 bytes = e->bytes();
    // When the batch is full the event is dropped and the stream marked lost. Its gap clock starts
    // only if no gap was already open.
    if (m_batch.size() >= MaxBatch || m_batchBytes + bytes > MaxBatchBytes) {
        // Asked for again once the database has caught up.
        ++m_overflow;
        if (!v.lost) {
            v.lost = true;
            if (!v.gapOpen)
                v.gapSince = m_clock.tick();
            v.gapOpen = true;
        }
        return;
    }
    // An id more than MaxPendingPerVenue past complete is not held, which bounds the size of above
    // and queued.
    if (e->id - v.complete > MaxPendingPerVenue) {
        // Too far ahead to hold: it comes again with the replay.
        ++m_junk;
        return;
    }
    v.queued.insert(e->id);
    m_batchBytes += bytes;
    m_batch.append(*e);
}

void HqIngest::lost(const QString &venue)
{
    // Marks the venue's current stream lost, so the next due replay asks again from complete + 1.
    Venue *v = entry({venue, m_current.value(venue)}, 1);
    if (!v || v->lost)
        return;
    v->lost = true;
    if (!v->gapOpen)
        v->gapSince = m_clock.tick();
    v->gapOpen = true;
}

QVector<HqEvent> HqIngest::takeEvents(int max)
{
    const int n = qMin(max, int(m_batch.size()));
    // Takes from the front of the batch and subtracts each event's estimate, keeping m_batchBytes
    // equal to the sum over the events still batched.
    QVector<HqEvent> out = m_batch.mid(0, n);
    m_batch.remove(0, n);
    for (const HqEvent &e : qAsConst(out))
        m_batchBytes -= e.bytes();
    return out;
}

void HqIngest::requeue(const QVector<HqEvent> &events)
{
    // The events go back in front, in their order, so a retry stores them in the same sequence.
    m_batch = events + m_batch;
    for (const HqEvent &e : events)
        m_batchBytes += e.bytes();
}

void HqIngest::requeueVenueUpdates(const QVector<HqVenueUpdate> &updates)
{
    // A venue absent from m_updates gets the old update whole. Otherwise the newer entry wins, and
    // a field is taken from the old one only where the newer field tests false.
    for (const HqVenueUpdate &old : updates) {
        auto it = m_updates.find(old.venue);
        if (it == m_updates.end()) {
            m_updates.insert(old.venue, old);
            continue;
        }
        // What arrived since is newer; the rest of the old one stays.
        if (!it->online)
            it->online = old.online;
        if (!it->state)
            it->state = old.state;
    }
}

// Works out, without changing anything, where complete would stand if these events were committed.
// Complete 10, above {12,15} and fresh {11,13} advance to 13, with 15 still waiting past a hole.
QHash<HqStream, qint64> HqIngest::completeAfter(const QVector<HqEvent> &events) const
{
    QHash<HqStream, std::set<qint64>> ids;
    for (const HqEvent &e : events)
        ids[e.stream()].insert(e.id);
    QHash<HqStream, qint64> out;
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        const auto v = m_venues.constFind(it.key());
        if (v == m_venues.constEnd())
            continue;
        qint64 complete = v->complete;
        auto above = v->above.begin();
        auto fresh = it->begin();
        for (;;) {
            // Both sets are sorted, so taking whichever next id is at most complete + 1 walks the
            // run of contiguous ids.
            if (above != v->above.end() && *above <= complete + 1) {
                complete = qMax(complete, *above++);
            } else if (fresh != it->end() && *fresh <= complete + 1) {
                complete = qMax(complete, *fresh++);
            } else {
                break;
            }
        }
        if (complete != v->complete)
            out.insert(it.key(), complete);
    }
    return out;
}

QVector<HqVenueUpdate> HqIngest::takeVenueUpdates()
{
    QVector<HqVenueUpdate> out;
    for (const HqVenueUpdate &u : qAsConst(m_updates))
        out.append(u);
    // Updates are handed out once. A failed store should pass them back through
    // requeueVenueUpdates().
    m_updates.clear();
    return out;
}

void HqIngest::committed(const QVector<HqEvent> &events)
{
    for (const HqEvent &e : events) {
        Venue &v = m_venues[e.stream()];
        v.queued.erase(e.id);
        // An id at or below complete is already covered and is not kept.
        if (e.id > v.complete)
            v.above.insert(e.id);
    }
    // Every stream is absorbed, not only the ones touched here.
    for (auto it = m_venues.begin(); it != m_venues.end(); ++it)
        absorb(*it);
}

void HqIngest::absorb(Venue &v)
{
    const qint64 before = v.complete;
    // Complete 10 with above {11,12,14} becomes complete 12 with above {14}.
    while (!v.above.empty() && *v.above.begin() <= v.complete + 1) {
        v.complete = qMax(v.complete, *v.above.begin());
        v.above.erase(v.above.begin());
    }
    if (v.complete != before)
        v.changed = true;
    // A gap is open while ids wait past a hole, events were dropped, or the venue reported a last
    // id beyond complete.
    const bool gap = !v.above.empty() || v.lost || v.knownLast > v.complete;
    // A gap counts from when the committed id last moved: with several
    // serve processes the others' newest events always leave one open, and
    // it is due only when nothing has come in for GapTimeoutMs.
    if (gap && (!v.gapOpen || v.complete != before))
        v.gapSince = m_clock.tick();
    v.gapOpen = gap;
    // Closing the gap resets the count of replays that moved nothing.
    if (!gap)
        v.fruitless = 0;
}

QHash<HqStream, qint64> HqIngest::takeCompleteChanges()
{
    QHash<HqStream, qint64> out;
    for (auto it = m_venues.begin(); it != m_venues.end(); ++it) {
        if (it->changed)
            out.insert(it.key(), it->complete);
        // Each flag is cleared as it is read, so each change is reported once.
        it->changed = false;
    }
    return out;
}

bool HqIngest::gapDue(const Venue &v, quint32 now) const
{
    // A gap is due when it has been open for GapTimeoutMs and the last replay, if any, was at
    // least that long ago.
    return v.gapOpen && now - v.gapSince >= GapTimeoutMs
        && (!v.replayed || now - v.lastReplay >= GapTimeoutMs);
}

QVector<HqStream> HqIngest::gapsDue() const
{
    QVector<HqStream> out;
    const quint32 now = m_clock.tick();
    for (auto it = m_venues.cbegin(); it != m_venues.cend(); ++it)
        if (gapDue(*it, now))
            out << it.key();
    return out;
}

void HqIngest::storedElsewhere(const HqStream &stream, const QVector<qint64> &ids)
{
    const auto it = m_venues.find(stream);
    if (it == m_venues.end())
        return;
    Venue &v = *it;
    // Ids stored by another process are kept only within the same window that onEvent() uses.
    for (qint64 id : ids)
        if (id > v.complete && id - v.complete <= MaxPendingPerVenue)
            v.above.insert(id);
    absorb(v);
}

QVector<HqReplay> HqIngest::dueReplays(const QSet<HqStream> *lookedUp)
{
    QVector<HqReplay> out;
    const quint32 now = m_clock.tick();
    for (auto it = m_venues.begin(); it != m_venues.end(); ++it) {
        Venue &v = *it;
        // When lookedUp is given, only those streams may replay for a gap. A replay wanted since
        // the venue came back online is not limited this way.
        const bool gapDue = this->gapDue(v, now) && (!lookedUp || lookedUp->contains(it.key()));
        if (!v.replayWanted && !gapDue)
            continue;
        if (gapDue && !v.replayWanted) {
            // The last replay for this gap moved nothing.
            if (v.replayed && v.completeAtReplay == v.complete)
                ++v.fruitless;
            // After FruitlessReplays replays that moved nothing, the hole is skipped. Complete 10
            // with above {14} jumps to 13, then absorbs to 14. With nothing above, it jumps to
            // knownLast. No replay is sent for that stream this time.
            if (v.fruitless >= FruitlessReplays && (!v.above.empty() || v.knownLast > v.complete)) {
                v.complete = v.above.empty() ? v.knownLast : *v.above.begin() - 1;
                ++m_gapsGivenUp;
                v.fruitless = 0;
                absorb(v);
                v.changed = true;
                continue;
            }
        }
        // Recording complete here lets the next due check tell whether this replay moved anything.
        v.replayWanted = false;
        v.replayed = true;
        v.lastReplay = now;
        v.completeAtReplay = v.complete;
        // The replay brings again whatever was dropped on the way.
        if (v.lost) {
            // Clearing lost before absorb() lets the gap close if nothing else holds it open.
            v.lost = false;
            absorb(v);
        }
        // The replay starts at the first id not yet stored.
        out.append({it.key(), v.complete + 1});
    }
    return out;
}

QHash<HqStream, quint32> HqIngest::behindGaps() const
{
    QHash<HqStream, quint32> out;
    const quint32 now = m_clock.tick();
    for (auto it = m_venues.cbegin(); it != m_venues.cend(); ++it)
        if (it->gapOpen && now - it->gapSince >= BehindMs)
            out.insert(it.key(), now - it->gapSince);
    return out;
}
