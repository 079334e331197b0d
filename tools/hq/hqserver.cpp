#include "hqserver.h"

#include "clock.h"
#include "hqalertsender.h"
#include "hqnightstore.h"
#include "hqpartitions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstdio>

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
      m_nights([this](const QString &venue) { return zoneOf(venue); }, false),
      m_alertRules(clock)
{
    m_connection = QStringLiteral("korvella-hq-%1").arg(quintptr(this));
    connect(&m_mqtt, &MqttClient::message, this,
            [this](const QString &topic, const QByteArray &payload) {
                m_ingest.onMessage(topic, payload);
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
    if (!q.exec(QStringLiteral("SELECT venue, complete_to FROM venues"))) {
        m_error = q.lastError().text();
        return false;
    }
    while (q.next())
        m_ingest.setComplete(q.value(0).toString(), q.value(1).toLongLong());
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
        m_db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return false;
    }
    if (!setUpSchema(m_db, &m_error)) {
        m_db.close();
        return false;
    }
    return true;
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
    QSet<QString> lookedUp;
    if (m_db.isOpen()) {
        QSqlQuery q(m_db);
        for (const QString &venue : m_ingest.gapsDue()) {
            q.prepare(QStringLiteral("SELECT id FROM events WHERE venue = ? AND id > ? "
                                     "ORDER BY id LIMIT %1")
                          .arg(HqIngest::MaxPendingPerVenue));
            q.addBindValue(venue);
            q.addBindValue(m_ingest.complete(venue));
            if (!q.exec())
                break;
            QVector<qint64> ids;
            while (q.next())
                ids.append(q.value(0).toLongLong());
            m_ingest.storedElsewhere(venue, ids);
            lookedUp.insert(venue);
        }
    }
    for (const auto &r : m_ingest.dueReplays(&lookedUp)) {
        const QByteArray payload = QStringLiteral("{\"from\":%1}").arg(r.second).toUtf8();
        if (m_mqtt.publish(QStringLiteral("korvella/%1/replay").arg(r.first), payload) >= 0)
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
        if (!writeBatch(events, updates)) {
            std::fprintf(stderr, "korvella-hq: database: %s\n", qPrintable(m_error));
            m_ingest.requeue(events);
            // The venues' updates are newer next time, or lost with the
            // state they carried; the next state replaces them.
            m_db.close();
            return;
        }
        m_stored += events.size();
        m_ingest.committed(events);
        const QHash<QString, qint64> changes = m_ingest.takeCompleteChanges();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            m_completeToWrite.insert(it.key(), it.value());
        if (events.size() < BatchMax)
            return;
    }
}

bool HqServer::writeBatch(const QVector<HqEvent> &events, const QVector<HqVenueUpdate> &updates)
{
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
            "INSERT INTO events(venue, id, ts, kind, account, room, detail) VALUES ");
        for (int i = 0; i < events.size(); ++i)
            sql += i ? QStringLiteral(",(?,?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?,?)");
        // What was new (not a duplicate) counts into the nights.
        sql += QStringLiteral(" ON CONFLICT DO NOTHING RETURNING venue, id");
        if (!q.prepare(sql))
            return fail();
        for (const HqEvent &e : events) {
            q.addBindValue(e.venue);
            q.addBindValue(e.id);
            q.addBindValue(e.ts.toString(Qt::ISODateWithMs));
            q.addBindValue(e.kind);
            q.addBindValue(e.account ? QVariant(*e.account) : QVariant(QVariant::LongLong));
            q.addBindValue(e.room);
            q.addBindValue(e.detail);
        }
        if (!q.exec())
            return fail();
        QHash<QPair<QString, qint64>, int> index;
        for (int i = 0; i < events.size(); ++i)
            index.insert(qMakePair(events[i].venue, events[i].id), i);
        QVector<int> stored;
        while (q.next()) {
            const int i = index.value(qMakePair(q.value(0).toString(), q.value(1).toLongLong()), -1);
            if (i >= 0)
                stored.append(i);
        }
        std::sort(stored.begin(), stored.end());
        for (int i : qAsConst(stored)) {
            // Takes and finishes are matched to their calls in the database,
            // where every serve process's calls are.
            double sinceCall = -1;
            QString matchError;
            if (!hqnightstore::matchCall(m_db, events[i], &sinceCall, &matchError)) {
                m_error = matchError;
                m_db.rollback();
                return false;
            }
            m_nights.addMatched(events[i], sinceCall);
        }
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
    // The venues' rows are written in the order of their names, as every
    // serve process does: two writing the same rows never deadlock.
    QVector<HqVenueUpdate> sorted = updates;
    std::sort(sorted.begin(), sorted.end(),
              [](const HqVenueUpdate &a, const HqVenueUpdate &b) { return a.venue < b.venue; });
    for (const HqVenueUpdate &u : qAsConst(sorted)) {
        if (!q.prepare(QStringLiteral(
                "INSERT INTO venues(venue, online, state, updated, online_since) "
                "VALUES(?, ?, ?::jsonb, now(), CASE WHEN ?::bool IS NULL THEN NULL ELSE now() END) "
                "ON CONFLICT (venue) DO UPDATE SET "
                "online_since = CASE WHEN excluded.online IS NOT NULL AND "
                "excluded.online IS DISTINCT FROM venues.online THEN now() "
                "ELSE venues.online_since END, "
                "online = COALESCE(excluded.online, venues.online), "
                "state = COALESCE(excluded.state, venues.state), updated = now()")))
            return fail();
        q.addBindValue(u.venue);
        q.addBindValue(u.online ? QVariant(*u.online) : QVariant(QVariant::Bool));
        q.addBindValue(u.state ? QVariant(QString::fromUtf8(
                           QJsonDocument(*u.state).toJson(QJsonDocument::Compact)))
                               : QVariant(QVariant::String));
        q.addBindValue(u.online ? QVariant(*u.online) : QVariant(QVariant::Bool));
        if (!q.exec())
            return fail();
    }
    QStringList venues = m_completeToWrite.keys();
    venues.sort();
    for (const QString &venue : qAsConst(venues)) {
        if (!q.prepare(QStringLiteral(
                "INSERT INTO venues(venue, complete_to) VALUES(?, ?) ON CONFLICT (venue) "
                "DO UPDATE SET complete_to = GREATEST(venues.complete_to, excluded.complete_to)")))
            return fail();
        q.addBindValue(venue);
        q.addBindValue(m_completeToWrite.value(venue));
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
                                        "gaps given up %5, overflow %6")
                             .arg(m_stored)
                             .arg(m_ingest.junk())
                             .arg(m_ingest.duplicates())
                             .arg(m_replays)
                             .arg(m_ingest.gapsGivenUp())
                             .arg(m_ingest.overflow());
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
            m_alertList.append(QJsonObject {
                {QStringLiteral("kind"), q.value(0).toString()},
                {QStringLiteral("venue"), q.value(1).toString()},
                {QStringLiteral("title"), q.value(2).toString()},
                {QStringLiteral("text"), q.value(3).toString()},
                {QStringLiteral("time"),
                 q.value(4).toDateTime().toUTC().toString(Qt::ISODateWithMs)},
                {QStringLiteral("delivered"), !q.value(5).isNull()}});
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT venue, night, calls, reads, median, p90 FROM nights "
                                 "WHERE night >= ?::date"));
        q.addBindValue(hqnights::nightOf(now, QTimeZone::systemTimeZone())
                           .addDays(-1)
                           .toString(Qt::ISODate));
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
                               "COALESCE(state::text, '{}'), updated, COALESCE(title, ''), "
                               "COALESCE(tz, '') FROM venues"))) {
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
        r.title = q.value(5).toString();
        const QString tz = q.value(6).toString();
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
