#include "hqreader.h"

#include "chainoutbox.h"
#include "clock.h"
#include "hqnightstore.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

HqReader::HqReader(const Clock &clock, const DatabaseOptions &db) : m_clock(clock), m_options(db)
{
    m_connection = QStringLiteral("korvella-hq-reader-%1").arg(quintptr(this));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("hq-reader"));
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_weeksTimer = new QTimer(m_worker);
            m_weeksTimer->setInterval(WeeksRefreshMs);
            QObject::connect(m_weeksTimer, &QTimer::timeout, m_worker, [this] { refreshWeeks(); });
            m_weeksTimer->start();
            // Tonight's weeks view, ready for the first who asks.
            const QDateTime now = m_clock.now();
            m_weeks.insert(hqnights::nightOf(now, QTimeZone::systemTimeZone()).toJulianDay(),
                           WeeksCopy {QByteArray(), QDateTime(), now});
            refreshWeeks();
        },
        Qt::QueuedConnection);
}

HqReader::~HqReader()
{
    // The connection is closed on its own thread, then the thread ends.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            if (m_weeksTimer)
                m_weeksTimer->stop();
            QSqlDatabase::database(m_connection, false).close();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    QSqlDatabase::removeDatabase(m_connection);
}

bool HqReader::request(const QByteArray &path, const QByteArray &query, Reply reply)
{
    if (m_waiting.fetch_add(1) >= MaxWaiting) {
        --m_waiting;
        return false;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [this, path, query, reply] {
            answer(path, query, reply);
            --m_waiting;
        },
        Qt::QueuedConnection);
    return true;
}

bool HqReader::open()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        const QUrl &u = m_options.url;
        db.setHostName(u.host());
        db.setPort(u.port(5432));
        db.setUserName(u.userName());
        db.setPassword(u.password());
        db.setDatabaseName(u.path().mid(1));
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (db.isOpen())
        return true;
    if (!db.open()) {
        std::fprintf(stderr, "korvella-hq: the pages' database connection: %s\n",
                     qPrintable(db.lastError().text()));
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SET statement_timeout = %1").arg(StatementTimeoutMs))) {
        db.close();
        return false;
    }
    return true;
}

void HqReader::answer(const QByteArray &path, const QByteArray &query, const Reply &reply)
{
    const auto json = [&](int status, const QJsonObject &o) {
        reply(status, "application/json", QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    const auto error = [&](int status, const char *what) {
        json(status, QJsonObject {{QStringLiteral("error"), QLatin1String(what)}});
    };
    const QUrlQuery q(QString::fromUtf8(query));
    const auto param = [&](const char *name) {
        return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded).left(64);
    };
    const auto date = [&](const char *name, const QDate &fallback) {
        const QString text = param(name);
        return text.isEmpty() ? fallback : QDate::fromString(text, Qt::ISODate);
    };
    const QString venue = param("v");
    if (!venue.isEmpty() && !ChainOutbox::isValidVenue(venue))
        return error(400, "venue");
    // A connection the database dropped (a restart) fails once: opened
    // again, the request is tried once more.
    QString failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!open())
            return error(503, "database");
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        const QDateTime now = m_clock.now();
        const QDate tonight = hqnights::nightOf(now, QTimeZone::systemTimeZone());
        bool ok = false;
        if (path == "/venue") {
            if (venue.isEmpty())
                return error(400, "venue");
            QJsonObject page;
            bool found = false;
            ok = hqnightstore::venuePage(db, venue, now, &page, &found, &failure);
            if (ok)
                return found ? json(200, page) : error(404, "venue");
        } else if (path == "/weeks") {
            const QDate night = date("night", tonight);
            if (!night.isValid())
                return error(400, "night");
            WeeksCopy &copy = m_weeks[night.toJulianDay()];
            copy.asked = now;
            if (copy.made.isValid() && copy.made.msecsTo(now) >= 0
                && copy.made.msecsTo(now) <= WeeksMaxAgeMs)
                return reply(200, "application/json", copy.body);
            QByteArray body;
            ok = readWeeks(db, night, &body, &failure);
            if (ok) {
                copy.body = body;
                copy.made = now;
                // At most a few nights' copies.
                while (m_weeks.size() > WeeksCopies) {
                    auto oldest = m_weeks.begin();
                    for (auto it = m_weeks.begin(); it != m_weeks.end(); ++it)
                        if (it->asked < oldest->asked)
                            oldest = it;
                    m_weeks.erase(oldest);
                }
                return reply(200, "application/json", body);
            }
        } else if (path == "/report.csv") {
            const QDate to = date("to", tonight);
            const QDate from = date("from", to.isValid() ? to.addDays(-27) : QDate());
            if (!from.isValid() || !to.isValid() || from > to || from.daysTo(to) >= MaxReportDays)
                return error(400, "dates");
            QVector<hqnights::NightRow> rows;
            ok = hqnightstore::readRows(db, from, to, venue, &rows, &failure);
            if (ok)
                return reply(200, "text/csv; charset=utf-8", hqnights::reportCsv(rows));
        } else {
            return error(404, "path");
        }
        std::fprintf(stderr, "korvella-hq: %s: %s\n", path.constData(), qPrintable(failure));
        db.close();
    }
    error(503, "database");
}

bool HqReader::readWeeks(QSqlDatabase db, const QDate &night, QByteArray *body, QString *failure)
{
    QVector<hqnightstore::VenueInfo> venues;
    QVector<hqnights::NightRow> rows;
    if (!hqnightstore::readVenues(db, &venues, failure)
        || !hqnightstore::readWeeks(db, night, &rows, failure))
        return false;
    QMap<QString, QString> titles;
    for (const auto &v : venues)
        titles.insert(v.venue, v.title.isEmpty() ? v.venue : v.title);
    *body = QJsonDocument(hqnights::weeksJson(night, titles, rows)).toJson(QJsonDocument::Compact);
    return true;
}

void HqReader::refreshWeeks()
{
    const QDateTime now = m_clock.now();
    for (auto it = m_weeks.begin(); it != m_weeks.end();) {
        if (!it->asked.isValid() || it->asked.msecsTo(now) > WeeksKeptMs)
            it = m_weeks.erase(it);
        else
            ++it;
    }
    if (m_weeks.isEmpty() || !open())
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    for (auto it = m_weeks.begin(); it != m_weeks.end(); ++it) {
        QByteArray body;
        QString failure;
        if (!readWeeks(db, QDate::fromJulianDay(it.key()), &body, &failure)) {
            // Asked for again, it is read then (and the connection opened
            // again if it was lost).
            std::fprintf(stderr, "korvella-hq: /weeks: %s\n", qPrintable(failure));
            db.close();
            return;
        }
        it->body = body;
        it->made = now;
    }
}
