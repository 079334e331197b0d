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

// One venue event as headquarters stores it.
struct HqEvent
{
    QString venue;
    qint64 id = 0;
    QDateTime ts; // UTC
    QString kind;
    std::optional<qint64> account;
    QString room;
    QString detail;
};

// A venue's state or online flag to store.
struct HqVenueUpdate
{
    QString venue;
    std::optional<bool> online;
    std::optional<QJsonObject> state;
};

// Headquarters' intake, without network or database: checks what arrives on
// the venues' topics (junk is skipped and counted), gathers the events for
// the next batch, and keeps per venue the id below which everything is
// committed. The broker's acknowledgements are not trusted for that: when a
// gap above it stays open for GapTimeoutMs, or the venue comes (back)
// online, it asks the venue to publish again from there (replay). A gap that
// several replays in a row do not fill (the venue's history no longer has
// those events) is given up and counted.
class HqIngest
{
public:
    static constexpr quint32 GapTimeoutMs = 5000;
    static constexpr int MaxPayloadBytes = 16384;
    static constexpr int MaxPendingPerVenue = 100000; // ids held above the complete one
    static constexpr int FruitlessReplays = 3;
    static constexpr int MaxBatch = 50000; // events waiting for the database

    explicit HqIngest(const Clock &clock) : m_clock(clock) { }

    // The venue's committed id as the database keeps it (at start).
    void setComplete(const QString &venue, qint64 id);
    qint64 complete(const QString &venue) const;
    QStringList venues() const { return m_venues.keys(); }

    // Something arrived on one of the subscribed topics.
    void onMessage(const QString &topic, const QByteArray &payload);

    // The events gathered since the last call, at most max, and the venues'
    // updates.
    QVector<HqEvent> takeEvents(int max);
    int pendingEvents() const { return m_batch.size(); }
    QVector<HqVenueUpdate> takeVenueUpdates();
    // The events of a batch are in the database.
    void committed(const QVector<HqEvent> &events);
    // A batch the database refused: back to the front of the next one.
    void requeue(const QVector<HqEvent> &events);
    // The venues whose committed id moved since the last call.
    QHash<QString, qint64> takeCompleteChanges();
    // The venues whose gap is due for a replay. With several serve
    // processes sharing the events each sees only some of them: before
    // asking a venue again, headquarters looks in the database for what
    // the others stored (storedElsewhere).
    QStringList gapsDue() const;
    void storedElsewhere(const QString &venue, const QVector<qint64> &ids);
    // The replays due now: venue and the id to publish again from. With
    // lookedUp (the gaps just looked up in the database), a gap is asked
    // for only when it is among them; a venue back online always is.
    QVector<QPair<QString, qint64>> dueReplays(const QSet<QString> *lookedUp = nullptr);

    int junk() const { return m_junk; }
    int duplicates() const { return m_duplicates; }
    int gapsGivenUp() const { return m_gapsGivenUp; }
    // Events not taken while the database lags (they come again by replay).
    int overflow() const { return m_overflow; }

    // The venue of a topic korvella/<venue>/<leaf> ("" when it is not one).
    static QString venueOf(const QString &topic, const QString &leaf);
    // One event message; nullopt when it is not a valid event.
    static std::optional<HqEvent> parseEvent(const QString &venue, const QByteArray &payload);

private:
    struct Venue
    {
        qint64 complete = 0; // every id up to here is committed
        std::set<qint64> above; // committed ids beyond complete + 1
        std::set<qint64> queued; // in the batch, not yet committed
        bool gapOpen = false;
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

    const Clock &m_clock;
    QHash<QString, Venue> m_venues;
    QVector<HqEvent> m_batch;
    QHash<QString, HqVenueUpdate> m_updates;
    int m_junk = 0;
    int m_duplicates = 0;
    int m_gapsGivenUp = 0;
    int m_overflow = 0;
};
