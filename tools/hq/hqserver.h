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
//   events(venue text, id bigint, ts timestamptz, kind text, account bigint,
//          room text, detail text, primary key (venue, id, ts))
//          partitioned by the month of ts (hqpartitions)
//   venues(venue text primary key, online bool, state jsonb,
//          updated timestamptz, complete_to bigint not null default 0,
//          online_since timestamptz)   -- when online last changed (schema 2)
class HqServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int SchemaVersion = 2;
    static constexpr int OverviewIntervalMs = 1000;
    static constexpr int TonightIntervalMs = 5000;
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

private:
    bool openDatabase();
    void flush();
    bool writeBatch(const QVector<HqEvent> &events, const QVector<HqVenueUpdate> &updates);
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
    QHash<QString, qint64> m_completeToWrite;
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
