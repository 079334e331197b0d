#include "hqserver.h"

#include "clock.h"
#include "hqalertsender.h"
#include "hqnightstore.h"
#include "hqpartitions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace {

// A text column's value: "" never goes as NULL.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

} // namespace

QString DatabaseOptions::check() const
{
    if (!url.isValid()
        || (url.scheme() != QLatin1String("postgresql")
            && url.scheme() != QLatin1String("postgres")))
        return QStringLiteral("the database must be postgresql://user:password@host[:port]/db");
    if (url.path().size() < 2)
        return QStringLiteral("the database URL names no database");
    return QString();
}

HqServer::HqServer(const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_ingest(clock),
      m_nights([this](const QString &venue) { return zoneOf(venue); }, false), m_alertRules(clock)
{
    m_connection = QStringLiteral("korvella-hq-%1").arg(quintptr(this));
    connect(&m_mqtt, &MqttClient::message, this,
            [this](const QString &topic, const QByteArray &payload) {
                m_ingest.onMessage(topic, payload);
            });
    connect(&m_mqtt, &MqttClient::lost, this, [this](const QString &topic) {
        const QString venue = HqIngest::venueOf(topic, QStringLiteral("events"));
        if (!venue.isEmpty())
            m_ingest.lost(venue);
    });
    connect(&m_mqtt, &MqttClient::connected, this,
            [] { std::fprintf(stderr, "korvella-hq: connected to the broker\n"); });
    connect(&m_mqtt, &MqttClient::disconnected, this,
            [] { std::fprintf(stderr, "korvella-hq: lost the broker; connecting again\n"); });
    connect(&m_mqtt, &MqttClient::refused, this, [](const QString &reason) {
        std::fprintf(stderr, "korvella-hq: the broker refused: %s\n", qPrintable(reason));
    });
    m_flushTimer.setInterval(FlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &HqServer::flush);
    m_reportTimer.setInterval(2000);
    connect(&m_reportTimer, &QTimer::timeout, this, &HqServer::report);
    m_partitionTimer.setInterval(PartitionIntervalMs);
    connect(&m_partitionTimer, &QTimer::timeout, this, &HqServer::maintainPartitions);
    m_overviewTimer.setInterval(OverviewIntervalMs);
    connect(&m_overviewTimer, &QTimer::timeout, this, &HqServer::refreshOverview);
}

HqServer::~HqServer()
{
    m_mqtt.stop();
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QStringList HqServer::subscriptions()
{
    // The events are shared between the serve processes; every process
    // sees every state and online flag.
    return {QStringLiteral("$share/hq/korvella/+/events"), QStringLiteral("korvella/+/state"),
            QStringLiteral("korvella/+/online")};
}

bool HqServer::start(const DatabaseOptions &db, const BrokerOptions &broker)
{
    m_error = db.check();
    if (!m_error.isEmpty())
        return false;
    m_dbOptions = db;
    if (!openDatabase())
        return false;
    // Where each venue stands, before anything arrives.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT venue, history, complete_to FROM histories"))) {
        m_error = q.lastError().text();
        return false;
    }
    while (q.next())
        m_ingest.setComplete(HqStream {q.value(0).toString(), q.value(1).toString()},
                             q.value(2).toLongLong());
    if (!q.exec(QStringLiteral("SELECT venue, history FROM venues WHERE history IS NOT NULL"))) {
        m_error = q.lastError().text();
        return false;
    }
    while (q.next())
        m_ingest.setCurrent(q.value(0).toString(), q.value(1).toString());
    m_ingest.takeCompleteChanges();
    if (!m_mqtt.start(broker, subscriptions())) {
        m_error = m_mqtt.errorString();
        return false;
    }
    maintainPartitions();
    m_partitionTimer.start();
    m_flushTimer.start();
    m_reportTimer.start();
    // The venues' titles and zones (and the page's figures) every second.
    refreshOverview();
    m_overviewTimer.start();
    return true;
}

bool HqServer::openDatabase()
{
    m_sinceDbAttempt.start();
    if (!m_db.isValid()) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        const QUrl &u = m_dbOptions.url;
        m_db.setHostName(u.host());
        m_db.setPort(u.port(5432));
        m_db.setUserName(u.userName());
        m_db.setPassword(u.password());
        m_db.setDatabaseName(u.path().mid(1));
        m_db.setConnectOptions(connectOptions());
    }
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return false;
    }
    if (!setUpSchema(m_db, &m_error)) {
        m_db.close();
        return false;
    }
    // No statement holds the service longer than this (the schema's
    // migration above may).
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SET statement_timeout = %1").arg(StatementTimeoutMs))) {
        m_error = q.lastError().text();
        m_db.close();
        return false;
    }
    return true;
}

QString HqServer::connectOptions()
{
    // A database host that stops answering is noticed within seconds, not
    // the system's minutes: unacknowledged data gives up after the TCP
    // user timeout, an idle connection is probed by keepalives.
    return QStringLiteral("connect_timeout=5;keepalives=1;keepalives_idle=10;"
                          "keepalives_interval=5;keepalives_count=3;tcp_user_timeout=%1")
        .arg(TcpUserTimeoutMs);
}

bool HqServer::setUpSchema(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    const auto exec = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        *error = q.lastError().text();
        return false;
    };
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // One migration at a time, each in the same transaction as the version
    // it reaches; two processes starting together wait on the lock (an
    // advisory one first: CREATE TABLE IF NOT EXISTS run by two at once
    // fails in one of them).
    bool ok = exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('korvella-hq schema'))"))
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS hq_meta("
                               "key text PRIMARY KEY, value text NOT NULL)"))
        && exec(QStringLiteral("LOCK TABLE hq_meta IN EXCLUSIVE MODE"))
        // A migration of a big events table takes its time.
        && exec(QStringLiteral("SET LOCAL statement_timeout = 0"))
        && exec(QStringLiteral("SELECT value FROM hq_meta WHERE key = 'schema'"));
    int version = ok && q.next() ? q.value(0).toInt() : 0;
    if (ok && version > SchemaVersion) {
        *error = QStringLiteral("the database was made by a newer korvella-hq (schema %1)")
                     .arg(version);
        ok = false;
    }
    if (ok && version < 1) {
        ok = exec(QStringLiteral("CREATE TABLE IF NOT EXISTS events(venue text NOT NULL, "
                                 "id bigint NOT NULL, ts timestamptz NOT NULL, kind text NOT NULL, "
                                 "account bigint, room text, detail text, "
                                 "PRIMARY KEY (venue, id))"))
            && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS events_ts ON events(ts)"))
            && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS venues(venue text PRIMARY KEY, "
                                   "online bool, state jsonb, updated timestamptz, "
                                   "complete_to bigint NOT NULL DEFAULT 0)"));
        version = 1;
    }
    if (ok && version < 2) {
        // When each venue came online or went offline, for the overview.
        ok = exec(QStringLiteral("ALTER TABLE venues ADD COLUMN IF NOT EXISTS online_since "
                                 "timestamptz"))
            && exec(QStringLiteral("UPDATE venues SET online_since = updated "
                                   "WHERE online_since IS NULL AND online IS NOT NULL"));
        version = 2;
    }
    if (ok && version < 3) {
        // The venues' history files told apart: events keyed by venue,
        // history identity and id ('' for what came before identities);
        // how far each history is committed; when each venue's last event
        // came and since when it is behind.
        ok = exec(QStringLiteral("ALTER TABLE events ADD COLUMN IF NOT EXISTS history text "
                                 "NOT NULL DEFAULT ''"))
            && exec(QStringLiteral("ALTER TABLE events DROP CONSTRAINT IF EXISTS events_pkey"))
            // A table partitioned by ts (see hqpartitions) keeps ts in its key.
            && exec(QStringLiteral("SELECT relkind = 'p' FROM pg_class WHERE oid = "
                                   "'events'::regclass"))
            && q.next()
            && exec(
                 q.value(0).toBool()
                     ? QStringLiteral("ALTER TABLE events ADD PRIMARY KEY (venue, history, id, ts)")
                     : QStringLiteral("ALTER TABLE events ADD PRIMARY KEY (venue, history, id)"))
            && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS histories(venue text NOT NULL, "
                                   "history text NOT NULL, complete_to bigint NOT NULL DEFAULT 0, "
                                   "last_event_at timestamptz, gap_since timestamptz, "
                                   "PRIMARY KEY (venue, history))"))
            && exec(QStringLiteral("INSERT INTO histories(venue, history, complete_to) "
                                   "SELECT venue, '', complete_to FROM venues "
                                   "ON CONFLICT DO NOTHING"))
            && exec(QStringLiteral("ALTER TABLE venues ADD COLUMN IF NOT EXISTS history text, "
                                   "ADD COLUMN IF NOT EXISTS last_event_at timestamptz, "
                                   "ADD COLUMN IF NOT EXISTS behind_since timestamptz"));
        version = 3;
    }
    // The summaries the pages read (their own version, in hq_meta "views").
    ok = ok && hqnightstore::setUpSchema(db, error) && HqAlertSender::setUpSchema(db, error)
        && hqpartitions::setUp(db, QDateTime::currentDateTimeUtc().date(), error);
    ok = ok
        && exec(QStringLiteral("INSERT INTO hq_meta(key, value) VALUES('schema', '%1') "
                               "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
                    .arg(version));
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = db.lastError().text();
        return false;
    }
    return true;
}

void HqServer::flush()
{
    // The gaps due now are looked up in the database (what the other serve
    // processes stored) and only those are asked of their venues: one that
    // comes due while the lookups run waits for the next batch. Without the
    // database nothing is looked up and no venue is asked on that guess.
    QSet<HqStream> lookedUp;
    if (m_db.isOpen()) {
        QSqlQuery q(m_db);
        for (const HqStream &stream : m_ingest.gapsDue()) {
            q.prepare(QStringLiteral("SELECT id FROM events WHERE venue = ? AND history = ? "
                                     "AND id > ? ORDER BY id LIMIT %1")
                          .arg(HqIngest::MaxPendingPerVenue));
            q.addBindValue(stream.venue);
            q.addBindValue(text(stream.history));
            q.addBindValue(m_ingest.complete(stream));
            if (!q.exec())
                break;
            QVector<qint64> ids;
            while (q.next())
                ids.append(q.value(0).toLongLong());
            m_ingest.storedElsewhere(stream, ids);
            lookedUp.insert(stream);
        }
    }
    for (const HqReplay &r : m_ingest.dueReplays(&lookedUp)) {
        if (m_mqtt.publish(QStringLiteral("korvella/%1/replay").arg(r.stream.venue), r.payload())
            >= 0)
            ++m_replays;
    }
    if (!m_db.isOpen()) {
        if (m_sinceDbAttempt.elapsed() < 1000 || !openDatabase())
            return;
        std::fprintf(stderr, "korvella-hq: database back\n");
    }
    for (;;) {
        const QVector<HqEvent> events = m_ingest.takeEvents(BatchMax);
        const QVector<HqVenueUpdate> updates = m_ingest.takeVenueUpdates();
        if (events.isEmpty() && updates.isEmpty() && m_completeToWrite.isEmpty())
            return;
        const QHash<HqStream, qint64> completeAfter = m_ingest.completeAfter(events);
        if (!writeBatch(events, updates, completeAfter)) {
            std::fprintf(stderr, "korvella-hq: database: %s\n", qPrintable(m_error));
            m_ingest.requeue(events);
            // The venues' updates go again with the next batch, under any
            // newer ones that came meanwhile.
            m_ingest.requeueVenueUpdates(updates);
            m_db.close();
            return;
        }
        m_stored += events.size();
        m_ingest.committed(events);
        // Written with the batch already; what moved otherwise goes next.
        const QHash<HqStream, qint64> changes = m_ingest.takeCompleteChanges();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            if (completeAfter.value(it.key(), -1) != it.value())
                m_completeToWrite.insert(it.key(), it.value());
        if (events.size() < BatchMax)
            break;
    }
    if (!m_sinceBehind.isValid() || m_sinceBehind.elapsed() >= BehindIntervalMs) {
        m_sinceBehind.start();
        if (!updateBehind()) {
            std::fprintf(stderr, "korvella-hq: database: %s\n", qPrintable(m_error));
            m_db.close();
        }
    }
}

bool HqServer::updateBehind()
{
    QSqlQuery q(m_db);
    // The gaps this process has seen open for a minute; another process
    // may have seen them first.
    const QHash<HqStream, quint32> gaps = m_ingest.behindGaps();
    QList<HqStream> streams = gaps.keys();
    std::sort(streams.begin(), streams.end());
    for (const HqStream &s : qAsConst(streams)) {
        q.prepare(QStringLiteral("UPDATE histories SET gap_since = LEAST(gap_since, "
                                 "now() - make_interval(secs => ?)) "
                                 "WHERE venue = ? AND history = ?"));
        q.addBindValue(double(gaps.value(s)) / 1000);
        q.addBindValue(s.venue);
        q.addBindValue(text(s.history));
        if (!q.exec()) {
            m_error = q.lastError().text();
            return false;
        }
        q.prepare(
            QStringLiteral("UPDATE histories SET gap_since = now() - make_interval(secs => ?) "
                           "WHERE venue = ? AND history = ? AND gap_since IS NULL"));
        q.addBindValue(double(gaps.value(s)) / 1000);
        q.addBindValue(s.venue);
        q.addBindValue(text(s.history));
        if (!q.exec()) {
            m_error = q.lastError().text();
            return false;
        }
    }
    // A gap is closed once everything stored is committed in order.
    // A venue is behind while a history of it has a gap open, or while its
    // state says calls wait and nothing came since the oldest was made
    // (with a few seconds for the state's own lateness), for a minute.
    const QString sql = QStringLiteral(
        "UPDATE histories h SET gap_since = NULL WHERE gap_since IS NOT NULL AND NOT EXISTS "
        "(SELECT 1 FROM events e WHERE e.venue = h.venue AND e.history = h.history "
        "AND e.id > h.complete_to)");
    const QString behind
        = QStringLiteral(
              "UPDATE venues v SET behind_since = s.since FROM ("
              " SELECT x.venue, CASE WHEN g.since IS NOT NULL OR w.call_at IS NOT NULL"
              "  THEN COALESCE(x.behind_since, LEAST(g.since, w.call_at)) END AS since"
              " FROM venues x"
              " LEFT JOIN (SELECT venue, min(gap_since) AS since FROM histories"
              "  WHERE gap_since IS NOT NULL GROUP BY venue) g ON g.venue = x.venue"
              " LEFT JOIN LATERAL (SELECT c.call_at FROM (SELECT x.updated - make_interval(secs =>"
              "   LEAST(GREATEST((x.state->>'oldestWait')::numeric, 0), 864000)::float8) AS "
              "call_at) c"
              "  WHERE x.online AND jsonb_typeof(x.state->'waiting') = 'number'"
              "   AND jsonb_typeof(x.state->'oldestWait') = 'number'"
              "   AND (x.state->>'waiting')::numeric > 0"
              "   AND c.call_at < now() - interval '%1 seconds'"
              "   AND COALESCE(x.last_event_at, '-infinity') < c.call_at - interval '5 seconds') w"
              "  ON true) s"
              " WHERE v.venue = s.venue AND v.behind_since IS DISTINCT FROM s.since")
              .arg(HqIngest::BehindMs / 1000);
    if (!q.exec(sql) || !q.exec(behind)) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool HqServer::writeBatch(QVector<HqEvent> events, const QVector<HqVenueUpdate> &updates,
                          const QHash<HqStream, qint64> &completeAfter)
{
    // Rows in one order in every serve process: two writing the same rows
    // (a replay heard by both) never deadlock.
    const QVector<HqEvent> arrival = events;
    std::sort(events.begin(), events.end(), [](const HqEvent &a, const HqEvent &b) {
        return a.venue != b.venue    ? a.venue < b.venue
            : a.history != b.history ? a.history < b.history
                                     : a.id < b.id;
    });
    if (!m_db.transaction()) {
        m_error = m_db.lastError().text();
        return false;
    }
    QSqlQuery q(m_db);
    const auto fail = [&] {
        m_error = q.lastError().text();
        m_db.rollback();
        return false;
    };
    if (!events.isEmpty()) {
        QString sql = QStringLiteral(
            "INSERT INTO events(venue, history, id, ts, kind, account, room, detail) VALUES ");
        for (int i = 0; i < events.size(); ++i)
            sql += i ? QStringLiteral(",(?,?,?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?,?,?)");
        // What was new (not a duplicate) counts into the nights.
        sql += QStringLiteral(" ON CONFLICT DO NOTHING RETURNING venue, history, id");
        if (!q.prepare(sql))
            return fail();
        for (const HqEvent &e : events) {
            q.addBindValue(e.venue);
            q.addBindValue(text(e.history));
            q.addBindValue(e.id);
            q.addBindValue(e.ts.toString(Qt::ISODateWithMs));
            q.addBindValue(e.kind);
            q.addBindValue(e.account ? QVariant(*e.account) : QVariant(QVariant::LongLong));
            q.addBindValue(e.room);
            q.addBindValue(e.detail);
        }
        if (!q.exec())
            return fail();
        QHash<QString, int> index;
        const auto key = [](const QString &venue, const QString &history, qint64 id) {
            return venue + QLatin1Char('\x1f') + history + QLatin1Char('\x1f')
                + QString::number(id);
        };
        for (int i = 0; i < events.size(); ++i)
            index.insert(key(events[i].venue, events[i].history, events[i].id), i);
        QVector<int> stored;
        while (q.next()) {
            const int i = index.value(
                key(q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong()), -1);
            if (i >= 0)
                stored.append(i);
        }
        std::sort(stored.begin(), stored.end());
        // Takes and finishes are matched to their calls in the database,
        // where every serve process's calls are.
        QVector<HqEvent> fresh;
        fresh.reserve(stored.size());
        for (int i : qAsConst(stored))
            fresh.append(events[i]);
        QVector<double> sinceCall;
        QString matchError;
        if (!hqnightstore::matchCalls(m_db, fresh, &sinceCall, &matchError)) {
            m_error = matchError;
            m_db.rollback();
            return false;
        }
        for (int i = 0; i < fresh.size(); ++i)
            m_nights.addMatched(fresh[i], sinceCall[i]);
    }
    const QDateTime now = m_clock.now();
    for (const HqVenueUpdate &u : updates)
        if (u.state)
            m_nights.state(u.venue, now, *u.state);
    QString nightsError;
    if (!hqnightstore::write(m_db, m_nights.take(), &nightsError)) {
        m_error = nightsError;
        m_db.rollback();
        return false;
    }
    // Per history the committed id and when its last event came; per venue
    // its latest history (the last event's) and that an event came now.
    QMap<HqStream, std::optional<qint64>> histories;
    QSet<HqStream> withEvents;
    for (const HqEvent &e : qAsConst(events)) {
        histories.insert(e.stream(), std::nullopt);
        withEvents.insert(e.stream());
    }
    for (auto it = m_completeToWrite.cbegin(); it != m_completeToWrite.cend(); ++it)
        histories[it.key()] = it.value();
    for (auto it = completeAfter.cbegin(); it != completeAfter.cend(); ++it)
        histories[it.key()] = qMax(it.value(), histories.value(it.key()).value_or(0));
    // Then the venues' rows, in the order of their names. Every serve
    // process writes the tables in this order and each table's rows in
    // order, so two writing the same rows never deadlock.
    // One statement per table and batch (a batch may touch hundreds of
    // venues), its rows in key order.
    const auto rows = [](int n, const char *row) {
        QString out;
        for (int i = 0; i < n; ++i)
            out += (i ? QStringLiteral(",") : QString()) + QLatin1String(row);
        return out;
    };
    if (!histories.isEmpty()) {
        if (!q.prepare(
                QStringLiteral("INSERT INTO histories(venue, history, complete_to, last_event_at) "
                               "SELECT venue, history, complete_to, CASE WHEN e THEN now() END "
                               "FROM (VALUES %1) AS x(venue, history, complete_to, e) "
                               "ON CONFLICT (venue, history) "
                               "DO UPDATE SET complete_to = GREATEST(histories.complete_to, "
                               "excluded.complete_to), "
                               "last_event_at = COALESCE(excluded.last_event_at, "
                               "histories.last_event_at)")
                    .arg(rows(histories.size(), "(?::text,?::text,?::bigint,?::bool)"))))
            return fail();
        for (auto it = histories.cbegin(); it != histories.cend(); ++it) {
            q.addBindValue(it.key().venue);
            q.addBindValue(text(it.key().history));
            q.addBindValue(it.value().value_or(0));
            q.addBindValue(withEvents.contains(it.key()));
        }
        if (!q.exec())
            return fail();
    }
    // Per venue its state and online flag (when they came) and its latest
    // history (when events came).
    QMap<QString, HqVenueUpdate> venueUpdates;
    for (const HqVenueUpdate &u : updates)
        venueUpdates.insert(u.venue, u);
    QMap<QString, QString> latest;
    for (const HqEvent &e : arrival)
        latest.insert(e.venue, e.history);
    QStringList venues = venueUpdates.keys() + latest.keys();
    venues.sort();
    venues.removeDuplicates();
    if (!venues.isEmpty()) {
        if (!q.prepare(
                QStringLiteral("INSERT INTO venues AS v (venue, online, state, updated, "
                               "online_since, history, "
                               "last_event_at) "
                               "SELECT venue, online, state, CASE WHEN u THEN now() END, "
                               "CASE WHEN online IS NULL THEN NULL ELSE now() END, history, "
                               "CASE WHEN history IS NOT NULL THEN now() END "
                               "FROM (VALUES %1) AS x(venue, u, online, state, history) "
                               "ON CONFLICT (venue) DO UPDATE SET "
                               "online_since = CASE WHEN excluded.online IS NOT NULL AND "
                               "excluded.online IS DISTINCT FROM v.online THEN now() "
                               "ELSE v.online_since END, "
                               "online = COALESCE(excluded.online, v.online), "
                               "state = COALESCE(excluded.state, v.state), "
                               "updated = COALESCE(excluded.updated, v.updated), "
                               "history = COALESCE(excluded.history, v.history), "
                               "last_event_at = COALESCE(excluded.last_event_at, v.last_event_at)")
                    .arg(rows(venues.size(), "(?::text,?::bool,?::bool,?::jsonb,?::text)"))))
            return fail();
        for (const QString &venue : qAsConst(venues)) {
            const auto u = venueUpdates.constFind(venue);
            const bool updated = u != venueUpdates.constEnd();
            q.addBindValue(venue);
            q.addBindValue(updated);
            q.addBindValue(updated && u->online ? QVariant(*u->online) : QVariant(QVariant::Bool));
            q.addBindValue(updated && u->state ? QVariant(QString::fromUtf8(
                               QJsonDocument(*u->state).toJson(QJsonDocument::Compact)))
                                               : QVariant(QVariant::String));
            const auto l = latest.constFind(venue);
            q.addBindValue(l != latest.constEnd() ? QVariant(text(*l))
                                                  : QVariant(QVariant::String));
        }
        if (!q.exec())
            return fail();
    }
    if (!m_db.commit()) {
        m_error = m_db.lastError().text();
        m_db.rollback();
        return false;
    }
    m_completeToWrite.clear();
    return true;
}

void HqServer::report()
{
    const QString line = QStringLiteral("stored %1, junk %2, duplicates %3, replays %4, "
                                        "gaps given up %5, overflow %6, dropped %7")
                             .arg(m_stored)
                             .arg(m_ingest.junk())
                             .arg(m_ingest.duplicates())
                             .arg(m_replays)
                             .arg(m_ingest.gapsGivenUp())
                             .arg(m_ingest.overflow())
                             .arg(m_mqtt.dropped());
    if (line != m_lastReport)
        std::fprintf(stderr, "korvella-hq: %s\n", qPrintable(line));
    m_lastReport = line;
}

void HqServer::overviewFailed(const QSqlQuery &q)
{
    std::fprintf(stderr, "korvella-hq: overview: %s\n", qPrintable(q.lastError().text()));
    // The connection may be gone: the next flush opens it again. Until then
    // the page keeps the last figures and shows since when they are old.
    m_db.close();
}

void HqServer::refreshOverview()
{
    if (!m_db.isOpen())
        return;
    if (!m_sinceStats.isValid() || m_sinceStats.elapsed() >= StatsIntervalMs) {
        m_sinceStats.start();
        QString error;
        if (!hqnightstore::refreshDue(m_db, 5000, &error))
            std::fprintf(stderr, "korvella-hq: the nights' medians: %s\n", qPrintable(error));
    }
    const QDateTime now = m_clock.now();
    const QDateTime dayStart = hqBusinessDayStart(now);
    QSqlQuery q(m_db);
    // Tonight's calls and waits, from the nights' summary: every venue's
    // night in its own zone (so the nights from yesterday on are read).
    if (m_web && (!m_sinceTonight.isValid() || m_sinceTonight.elapsed() >= TonightIntervalMs)) {
        // The alerts of the last day, newest first, for the page's list.
        if (!q.exec(QStringLiteral("SELECT kind, venue, title, text, time, delivered_at "
                                   "FROM alerts WHERE time > now() - interval '1 day' "
                                   "ORDER BY time DESC LIMIT 20"))) {
            overviewFailed(q);
            return;
        }
        m_alertList = QJsonArray();
        while (q.next())
            m_alertList.append(
                QJsonObject {{QStringLiteral("kind"), q.value(0).toString()},
                             {QStringLiteral("venue"), q.value(1).toString()},
                             {QStringLiteral("title"), q.value(2).toString()},
                             {QStringLiteral("text"), q.value(3).toString()},
                             {QStringLiteral("time"),
                              q.value(4).toDateTime().toUTC().toString(Qt::ISODateWithMs)},
                             {QStringLiteral("delivered"), !q.value(5).isNull()}});
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT venue, night, calls, reads, median, p90 FROM nights "
                                 "WHERE night >= ?::date"));
        q.addBindValue(
            hqnights::nightOf(now, QTimeZone::systemTimeZone()).addDays(-1).toString(Qt::ISODate));
        if (!q.exec()) {
            overviewFailed(q);
            return;
        }
        m_tonight.clear();
        while (q.next()) {
            const QString venue = q.value(0).toString();
            if (q.value(1).toDate() != hqnights::nightOf(now, zoneOf(venue)))
                continue;
            HqVenueTonight t;
            t.calls = q.value(2).toInt();
            t.reads = q.value(3).toInt();
            t.median = q.value(4).toDouble();
            t.p90 = q.value(5).toDouble();
            m_tonight.insert(venue, t);
        }
        m_sinceTonight.start();
    }
    if (!q.exec(QStringLiteral("SELECT venue, COALESCE(online, false), online_since, "
                               "COALESCE(state::text, '{}'), updated, last_event_at, "
                               "behind_since, COALESCE(title, ''), COALESCE(tz, '') "
                               "FROM venues"))) {
        overviewFailed(q);
        return;
    }
    QVector<HqVenueRow> rows;
    while (q.next()) {
        HqVenueRow r;
        r.venue = q.value(0).toString();
        r.online = q.value(1).toBool();
        r.since = q.value(2).toDateTime();
        r.state = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object();
        r.updated = q.value(4).toDateTime();
        r.lastEventAt = q.value(5).toDateTime();
        r.behindSince = q.value(6).toDateTime();
        r.title = q.value(7).toString();
        const QString tz = q.value(8).toString();
        if (tz != m_zoneNames.value(r.venue)) {
            m_zoneNames.insert(r.venue, tz);
            m_zones.insert(r.venue, hqnights::zoneNamed(tz));
        }
        rows.append(r);
    }
    if (m_alerts && m_alerts->enabled()) {
        // Alerts decided but not claimed (the database failed) are tried
        // again with the next ones.
        QVector<hqalerts::Alert> due = m_alertsUnclaimed + m_alertRules.check(rows);
        m_alertsUnclaimed.clear();
        QString error;
        if (!due.isEmpty() && !m_alerts->submit(m_db, due, &error)) {
            std::fprintf(stderr, "korvella-hq: alerts: %s\n", qPrintable(error));
            m_alertsUnclaimed = due.mid(std::max(0, int(due.size()) - 100));
        }
    }
    if (m_web) {
        QJsonObject o = hqOverview(rows, m_tonight, now, dayStart);
        o.insert(QStringLiteral("alerts"), m_alertList);
        m_web->setOverview(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
}

QTimeZone HqServer::zoneOf(const QString &venue) const
{
    const auto it = m_zones.constFind(venue);
    return it != m_zones.constEnd() ? it.value() : QTimeZone::systemTimeZone();
}

void HqServer::setAlerts(HqAlertSender *sender, hqalerts::Language language)
{
    m_alerts = sender;
    m_alertRules.setLanguage(language);
    if (!sender)
        return;
    connect(sender, &HqAlertSender::delivered, this, [this](qint64 id) {
        if (!m_db.isOpen())
            return;
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE alerts SET delivered_at = COALESCE(delivered_at, now()) "
                                 "WHERE id = ?"));
        q.addBindValue(id);
        if (!q.exec())
            std::fprintf(stderr, "korvella-hq: alerts: %s\n", qPrintable(q.lastError().text()));
    });
}

void HqServer::maintainPartitions()
{
    if (!m_db.isOpen())
        return;
    QString error;
    int dropped = 0;
    if (!hqpartitions::maintain(m_db, m_clock.now().toUTC().date(), m_keepMonths, &error,
                                &dropped)) {
        std::fprintf(stderr, "korvella-hq: the events' months: %s\n", qPrintable(error));
        return;
    }
    if (dropped > 0)
        std::fprintf(stderr, "korvella-hq: dropped %d month(s) of events older than %d months\n",
                     dropped, m_keepMonths);
    if (!hqnightstore::pruneOpenCalls(m_db, &error))
        std::fprintf(stderr, "korvella-hq: the open calls: %s\n", qPrintable(error));
}
