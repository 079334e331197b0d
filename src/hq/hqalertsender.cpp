/*
 * Claims alerts in PostgreSQL so that only one process sends each one, then posts every claimed
 * alert to each configured webhook and retries failures on a timer. submit() uses one transaction
 * per alert: it takes an advisory lock on the kind and venue, then runs a conditional insert, and
 * the returned id marks the claim. Each claimed alert becomes one Delivery per webhook, and send()
 * handles it from then on, posting a copy with a higher failure count until a 2xx answer arrives
 * or retryDelayMs returns a negative delay. m_inFlight counts deliveries that are posted or
 * waiting for a retry, and it goes down only on success or when a delivery is given up.
 */
#include "hqalertsender.h"

#include "clock.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QTimer>
#include <QVariant>

#include <cstdio>

HqAlertSender::HqAlertSender(const Clock &clock, const Options &options, QObject *parent)
    : QObject(parent), m_clock(clock), m_options(options)
{ }

// Both statements are idempotent, so running this on every start leaves an existing table and
// index unchanged. The unique key on kind, venue and episode is what makes submit()'s second
// insert of the same episode do nothing.
bool HqAlertSender::setUpSchema(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS alerts(id bigserial PRIMARY KEY, kind text NOT NULL, "
            "venue text NOT NULL, episode text NOT NULL, title text, text text, "
            "time timestamptz NOT NULL, delivered_at timestamptz, "
            "UNIQUE (kind, venue, episode))"))
        && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS alerts_time ON alerts(time)")))
        return true;
    *error = q.lastError().text();
    return false;
}

bool HqAlertSender::submit(QSqlDatabase db, const QVector<hqalerts::Alert> &alerts, QString *error)
{
    for (const hqalerts::Alert &a : alerts) {
        // Each alert gets its own transaction. When a later alert fails and false is returned, the
        // earlier alerts in the list stay claimed and sent.
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        QSqlQuery q(db);
        // One claim at a time per kind and venue: two processes deciding the
        // same alert, or two of a kind within the quiet time, send one.
        q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(? || ' ' || ?))"));
        q.addBindValue(a.kind);
        q.addBindValue(a.venue);
        bool ok = q.exec();
        if (ok) {
            // A row is inserted only when it is new for its kind, venue and episode. For a
            // rate-limited alert, there must also be no alert of the same kind and venue timed
            // within the 10 minutes before this one. An alert that is not rate-limited binds true
            // to the first condition and skips that window. Example: a rate-limited alert eight
            // minutes after one of the same kind and venue inserts nothing.
            q.prepare(
                QStringLiteral("INSERT INTO alerts(kind, venue, episode, title, text, time) "
                               "SELECT ?, ?, ?, ?, ?, ?::timestamptz WHERE ?::bool OR NOT EXISTS "
                               "(SELECT 1 FROM alerts WHERE kind = ? AND venue = ? "
                               "AND time > ?::timestamptz - interval '10 minutes') "
                               "ON CONFLICT DO NOTHING RETURNING id"));
            // The time is converted to UTC with milliseconds, bound as text and cast to
            // timestamptz. The same string is the row's time and the end of the 10-minute window.
            const QString time = a.time.toUTC().toString(Qt::ISODateWithMs);
            // The bind order follows the placeholders: the six row values, the bypass flag, then
            // kind, venue and time for the window's subquery.
            for (const QVariant &v : QVariantList {a.kind, a.venue, a.episode, a.title, a.text,
                                                   time, !a.rateLimited(), a.kind, a.venue, time})
                q.addBindValue(v);
            ok = q.exec();
        }
        if (!ok) {
            *error = q.lastError().text();
            db.rollback();
            return false;
        }
        // When the insert was skipped, no row comes back, and the id reads as 0.
        const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
        // The commit releases the transaction-scoped advisory lock. Another process waiting on the
        // same kind and venue then sees this row.
        if (!db.commit()) {
            *error = db.lastError().text();
            return false;
        }
        if (id == 0)
            continue; // another process sends it, or one of its kind went out lately
        std::fprintf(stderr, "korvella-hq: alert %s for %s\n", qPrintable(a.kind),
                     qPrintable(a.venue));
        // The body is built for each webhook from the same alert and format. A delivery refused
        // because of the cap is only logged and never retried, while the claim stays committed.
        for (int w = 0; w < m_options.webhooks.size(); ++w) {
            Delivery d;
            d.id = id;
            d.body = hqalerts::body(a, m_options.format);
            d.kind = a.kind;
            d.webhook = w;
            d.started = m_clock.tick();
            if (m_inFlight >= MaxInFlight) {
                std::fprintf(stderr, "korvella-hq: too many alerts waiting; %s not sent to %s\n",
                             qPrintable(a.kind),
                             qPrintable(hqalerts::safeUrl(m_options.webhooks[w])));
                continue;
            }
            ++m_inFlight;
            send(d);
        }
    }
    return true;
}

void HqAlertSender::send(const Delivery &d)
{
    const QUrl url = m_options.webhooks[d.webhook];
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Redirects are not followed, so a 3xx answer is not 2xx and takes the failure path below.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    // A stalled transfer is aborted after this many milliseconds. It then finishes with an error
    // and is retried like any other failure.
    req.setTransferTimeout(RequestTimeoutMs);
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The extra certificates are appended to the default set, so a webhook whose certificate
        // chains to a system authority still verifies.
        if (!m_options.caCertificates.isEmpty()) {
            QList<QSslCertificate> cas = ssl.caCertificates();
            cas += m_options.caCertificates;
            ssl.setCaCertificates(cas);
        }
        req.setSslConfiguration(ssl);
    }
    QNetworkReply *reply = m_net.post(req, d.body);
    // The lambda holds its own copy of d. Each retry posts a copy with failures one higher and the
    // original start tick, so the elapsed time given to retryDelayMs covers all attempts so far.
    connect(reply, &QNetworkReply::finished, this, [this, reply, d] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString where = hqalerts::safeUrl(m_options.webhooks[d.webhook]);
        // Success needs both no network error and a status from 200 to 299. A status of 0 means no
        // HTTP answer was read.
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            --m_inFlight;
            emit delivered(d.id);
            return;
        }
        Delivery next = d;
        ++next.failures;
        const qint64 delay = hqalerts::retryDelayMs(next.failures, m_clock.tick() - d.started);
        // The reason without the address: Qt's error texts quote the URL.
        const QString why = status ? QStringLiteral("HTTP %1").arg(status)
                                   : QStringLiteral("network error %1").arg(int(reply->error()));
        // A negative delay ends this delivery: it leaves the in-flight count and is only logged.
        if (delay < 0) {
            --m_inFlight;
            std::fprintf(stderr, "korvella-hq: alert %s to %s given up after 10 min (%s)\n",
                         qPrintable(d.kind), qPrintable(where), qPrintable(why));
            return;
        }
        std::fprintf(stderr, "korvella-hq: alert %s to %s failed (%s); again in %d s\n",
                     qPrintable(d.kind), qPrintable(where), qPrintable(why), int(delay / 1000));
        // The delivery stays counted in m_inFlight while its timer waits. The timer is parented to
        // this object, so it does not fire after the sender is destroyed.
        QTimer::singleShot(int(delay), this, [this, next] { send(next); });
    });
}
