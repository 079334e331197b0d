#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <optional>
#include <set>

class Clock;

// A venue's history file as headquarters tells them apart: the venue and
// the file's identity ("" for what venues sent before files had one). The
// ids of one file never meet another's.
struct HqStream
{
    QString venue;
    QString history;
    bool operator==(const HqStream &o) const { return venue == o.venue && history == o.history; }
    bool operator<(const HqStream &o) const
    {
        return venue != o.venue ? venue < o.venue : history < o.history;
    }
};
inline uint qHash(const HqStream &s, uint seed = 0)
{
    return qHash(s.venue, seed) ^ qHash(s.history, seed + 1);
}

// One venue event as headquarters stores it.
struct HqEvent
{
    QString venue;
    QString history; // the identity of the venue's history file
    qint64 id = 0;
    QDateTime ts; // UTC
    QString kind;
    std::optional<qint64> account;
    QString room;
    QString detail;

    HqStream stream() const { return {venue, history}; }
    // Roughly what it holds in memory.
    qint64 bytes() const;
};

// A venue's state or online flag to store.
struct HqVenueUpdate
{
    QString venue;
    std::optional<bool> online;
    std::optional<QJsonObject> state;
};

// A request to a venue to publish one history again from an id.
struct HqReplay
{
    HqStream stream;
    qint64 from = 0;
    bool operator==(const HqReplay &o) const { return stream == o.stream && from == o.from; }
    // The message on korvella/<venue>/replay.
    QByteArray payload() const;
};

// Headquarters' intake, without network or database: checks what arrives on
// the venues' topics (junk is skipped and counted), gathers the events for
// the next batch, and keeps per history (venue and file identity) the id
// below which everything is committed. The broker's acknowledgements are
// not trusted for that: when a gap above it stays open for GapTimeoutMs,
// events were dropped on the way (lost()), or the venue comes (back)
// online, it asks the venue to publish again from there (replay). A gap
// that several replays in a row do not fill (the venue's history no longer
// has those events) is given up and counted.
//
// A history first heard of starts below the event's "first" (the first id
// the venue published under that identity), so a file from before the
// identities is not asked for what went out without one. A venue's latest
// history is the one asked for when it comes online. The venue's state
// names its history and the newest event it handed out ("last"): events up
// to there that never came (the last ones of a burst, taken by a serve
// process that was killed) leave a gap too. At most MaxHistories per venue
// are held; one whose ids are all committed makes room.
class HqIngest
{
public:
    static constexpr quint32 GapTimeoutMs = 5000;
    static constexpr int MaxPayloadBytes = 16384;
    static constexpr int MaxPendingPerVenue = 100000; // ids held above the complete one
    static constexpr int FruitlessReplays = 3;
    static constexpr int MaxBatch = 50000; // events waiting for the database
    static constexpr qint64 MaxBatchBytes = 32 << 20; // and their size
    static constexpr int MaxHistories = 4; // per venue
    // A gap open this long (nothing committed meanwhile) leaves the venue
    // behind.
    static constexpr quint32 BehindMs = 60000;

    explicit HqIngest(const Clock &clock) : m_clock(clock) { }

    // The history's committed id as the database keeps it (at start).
    void setComplete(const HqStream &stream, qint64 id);
    void setComplete(const QString &venue, qint64 id) { setComplete(HqStream {venue, {}}, id); }
    qint64 complete(const HqStream &stream) const;
    qint64 complete(const QString &venue) const { return complete(HqStream {venue, {}}); }
    // The venue's latest history (at start, from the database).
    void setCurrent(const QString &venue, const QString &history);
    QString current(const QString &venue) const { return m_current.value(venue); }
    QList<HqStream> streams() const { return m_venues.keys(); }

    // Something arrived on one of the subscribed topics.
    void onMessage(const QString &topic, const QByteArray &payload);
    // Events of the venue were dropped before they got here: its latest
    // history is asked for again (when the database can tell from where).
    void lost(const QString &venue);

    // The events gathered since the last call, at most max, and the venues'
    // updates.
    QVector<HqEvent> takeEvents(int max);
    int pendingEvents() const { return m_batch.size(); }
    qint64 pendingBytes() const { return m_batchBytes; }
    QVector<HqVenueUpdate> takeVenueUpdates();
    // Updates a failed write did not store, back under any newer ones
    // (a newer state or online flag wins).
    void requeueVenueUpdates(const QVector<HqVenueUpdate> &updates);
    // What committing these events would make the committed ids, for the
    // histories whose committed id would move (written with them).
    QHash<HqStream, qint64> completeAfter(const QVector<HqEvent> &events) const;
    // The events of a batch are in the database.
    void committed(const QVector<HqEvent> &events);
    // A batch the database refused: back to the front of the next one.
    void requeue(const QVector<HqEvent> &events);
    // The histories whose committed id moved since the last call.
    QHash<HqStream, qint64> takeCompleteChanges();
    // The histories whose gap is due for a replay. With several serve
    // processes sharing the events each sees only some of them: before
    // asking a venue again, headquarters looks in the database for what
    // the others stored (storedElsewhere).
    QVector<HqStream> gapsDue() const;
    void storedElsewhere(const HqStream &stream, const QVector<qint64> &ids);
    void storedElsewhere(const QString &venue, const QVector<qint64> &ids)
    {
        storedElsewhere(HqStream {venue, {}}, ids);
    }
    // The replays due now. With lookedUp (the gaps just looked up in the
    // database), a gap is asked for only when it is among them; a venue
    // back online always is.
    QVector<HqReplay> dueReplays(const QSet<HqStream> *lookedUp = nullptr);
    // The histories whose gap has been open for BehindMs with nothing
    // committed, and how long ago it opened (ms).
    QHash<HqStream, quint32> behindGaps() const;

    int junk() const { return m_junk; }
    int duplicates() const { return m_duplicates; }
    int gapsGivenUp() const { return m_gapsGivenUp; }
    // Events not taken while the database lags (they come again by replay).
    int overflow() const { return m_overflow; }

    // The venue of a topic korvella/<venue>/<leaf> ("" when it is not one).
    static QString venueOf(const QString &topic, const QString &leaf);
    // One event message; nullopt when it is not a valid event. first: the
    // first id published under its history.
    static std::optional<HqEvent> parseEvent(const QString &venue, const QByteArray &payload,
                                             qint64 *first = nullptr);
    static bool isValidHistory(const QString &history);

private:
    struct Venue
    {
        qint64 complete = 0; // every id up to here is committed
        std::set<qint64> above; // committed ids beyond complete + 1
        std::set<qint64> queued; // in the batch, not yet committed
        bool gapOpen = false;
        bool lost = false; // events dropped on the way: a replay is wanted
        qint64 knownLast = 0; // the newest id the venue's state says it sent
        quint32 gapSince = 0;
        bool replayWanted = false;
        bool replayed = false;
        quint32 lastReplay = 0;
        qint64 completeAtReplay = -1;
        int fruitless = 0;
        bool changed = false;
    };
    void absorb(Venue &v);
    bool gapDue(const Venue &v, quint32 now) const;
    void onEvent(const QString &venue, const QByteArray &payload);
    // The history's entry, made (within MaxHistories) when new.
    Venue *entry(const HqStream &stream, qint64 first);

    const Clock &m_clock;
    QHash<HqStream, Venue> m_venues;
    QHash<QString, QString> m_current; // venue -> its latest history
    QVector<HqEvent> m_batch;
    qint64 m_batchBytes = 0;
    QHash<QString, HqVenueUpdate> m_updates;
    int m_junk = 0;
    int m_duplicates = 0;
    int m_gapsGivenUp = 0;
    int m_overflow = 0;
};
