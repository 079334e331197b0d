#pragma once

#include "hqalerts.h"
#include "hqingest.h"
#include "hqnights.h"
#include "hqoverview.h"
#include "hqweb.h"
#include "mqttclient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

// Where headquarters keeps the chain: postgresql://user:password@host[:port]/db
struct DatabaseOptions
{
    QUrl url;
    QString check() const;
};

// `korvella-hq serve`: the venues' events, states and online flags from the
// broker into PostgreSQL, in batches. A venue's events count as received
// only once their batch is committed; what the broker delivered but the
// database never got is asked for again (HqIngest's replays).
//
// Schema (made and migrated here; hq_meta holds its version):
//   events(venue text, history text, id bigint, ts timestamptz, kind text,
//          account bigint, room text, detail text,
//          primary key (venue, history, id, ts))
//     history: the identity of the venue's history file (schema 3; '' for
//     the events stored before); partitioned by the month of ts
//     (hqpartitions)
//   histories(venue, history, complete_to bigint, -- committed up to here
//          last_event_at timestamptz, gap_since timestamptz, -- a gap open
//          for a minute, since when (schema 3)
//          primary key (venue, history))
//   venues(venue text primary key, online bool, state jsonb,
//          updated timestamptz, complete_to bigint (before schema 3),
//          online_since timestamptz, -- when online last changed (schema 2)
//          history text, -- the latest history's identity (schema 3)
//          last_event_at timestamptz, -- when its last event was stored
//          behind_since timestamptz) -- behind: a gap open for a minute, or
//          calls waiting a minute that no event came for; null when not
//
// Connections to the database give up a statement after 20 s and a host
// that stops answering after 20 s (TCP user timeout, keepalives).
class HqServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int SchemaVersion = 3;
    static constexpr int StatementTimeoutMs = 20000;
    static constexpr int TcpUserTimeoutMs = 20000;
    static constexpr int BehindIntervalMs = 1000;
    static constexpr int OverviewIntervalMs = 1000;
    static constexpr int TonightIntervalMs = 5000;
    // How often the nights' medians are worked out again where waits came.
    static constexpr int StatsIntervalMs = 2000;
    static constexpr int BatchMax = 1000;
    static constexpr int FlushIntervalMs = 100;
    static constexpr int PartitionIntervalMs = 3600 * 1000;

    HqServer(const Clock &clock, QObject *parent = nullptr);
    ~HqServer() override;

    // Opens the database (creating or migrating its schema), then connects
    // to the broker. False with errorString when either cannot start.
    bool start(const DatabaseOptions &db, const BrokerOptions &broker);
    QString errorString() const { return m_error; }
    // Serves the web overview too; call before start().
    void setWeb(HqWeb *web) { m_web = web; }
    // Sends alerts through sender (call before start()).
    void setAlerts(class HqAlertSender *sender, hqalerts::Language language);
    // Months of events kept (whole months; the current one counts).
    void setKeepMonths(int months) { m_keepMonths = months; }

    static QStringList subscriptions();
    // Creates or migrates the schema of an open database.
    static bool setUpSchema(QSqlDatabase db, QString *error);
    // The libpq options of the connections.
    static QString connectOptions();

private:
    bool openDatabase();
    void flush();
    bool writeBatch(QVector<HqEvent> events, const QVector<HqVenueUpdate> &updates,
                    const QHash<HqStream, qint64> &completeAfter);
    // Marks the venues that are behind (and no longer).
    bool updateBehind();
    void report();
    // The overview for the web page, from the database.
    void refreshOverview();
    void overviewFailed(const QSqlQuery &q);
    void maintainPartitions();
    // A venue's time zone, as the venues table last said (the server's own
    // until then).
    QTimeZone zoneOf(const QString &venue) const;

    const Clock &m_clock;
    DatabaseOptions m_dbOptions;
    QString m_connection;
    QSqlDatabase m_db;
    MqttClient m_mqtt;
    HqIngest m_ingest;
    QHash<HqStream, qint64> m_completeToWrite;
    QElapsedTimer m_sinceBehind;
    QTimer m_flushTimer;
    QTimer m_reportTimer;
    QElapsedTimer m_sinceDbAttempt;
    qint64 m_stored = 0;
    qint64 m_replays = 0;
    QString m_lastReport;
    QString m_error;
    HqWeb *m_web = nullptr;
    QTimer m_overviewTimer;
    QElapsedTimer m_sinceTonight;
    QElapsedTimer m_sinceStats;
    QHash<QString, HqVenueTonight> m_tonight;
    hqnights::NightsTally m_nights;
    int m_keepMonths = 13;
    class HqAlertSender *m_alerts = nullptr;
    hqalerts::Rules m_alertRules;
    QVector<hqalerts::Alert> m_alertsUnclaimed;
    QJsonArray m_alertList;
    QTimer m_partitionTimer;
    QHash<QString, QString> m_zoneNames;
    QHash<QString, QTimeZone> m_zones;
};
