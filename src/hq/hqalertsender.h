#pragma once

#include "hqalerts.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSqlDatabase>
#include <QSslCertificate>
#include <QUrl>

class Clock;

// Sends headquarters' alerts to the webhooks (--alert-webhook): each alert
// is first claimed in the database (a row per kind, venue and episode, and
// at most one of a kind per venue in 10 minutes but for fire alarms), so
// that of several serve processes one sends it. Each webhook gets it until
// it answers 2xx, tried again with back-off for 10 minutes; HTTPS verifies
// the certificate (against --alert-ca-file when given). The log names a
// webhook by its scheme, host and port only.
class HqAlertSender : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QList<QUrl> webhooks;
        hqalerts::Format format = hqalerts::Format::Json;
        QList<QSslCertificate> caCertificates; // added to the system's
    };
    static constexpr int RequestTimeoutMs = 10000;
    static constexpr int MaxInFlight = 200; // deliveries waiting; more are dropped and logged

    HqAlertSender(const Clock &clock, const Options &options, QObject *parent = nullptr);
    bool enabled() const { return !m_options.webhooks.isEmpty(); }
    // Claims each alert in db (false on a database error: the alert is
    // decided again later) and sends those claimed here.
    bool submit(QSqlDatabase db, const QVector<hqalerts::Alert> &alerts, QString *error);
    // The table the claims go into (inside setUpSchema's transaction).
    static bool setUpSchema(QSqlDatabase db, QString *error);

signals:
    void delivered(qint64 id);

private:
    struct Delivery
    {
        qint64 id = 0;
        QByteArray body;
        QString kind;
        int webhook = 0;
        int failures = 0;
        qint64 started = 0; // clock ms
    };
    void send(const Delivery &d);
    const Clock &m_clock;
    Options m_options;
    QNetworkAccessManager m_net;
    int m_inFlight = 0;
};
