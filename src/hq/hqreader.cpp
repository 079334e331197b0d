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
    m_weeksConnection = QStringLiteral("korvella-hq-weeks-%1").arg(quintptr(this));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("hq-reader"));
    m_thread.start();
    m_weeksWorker = new QObject;
    m_weeksWorker->moveToThread(&m_weeksThread);
    QObject::connect(&m_weeksThread, &QThread::finished, m_weeksWorker, &QObject::deleteLater);
    m_weeksThread.setObjectName(QStringLiteral("hq-weeks"));
    m_weeksThread.start();
    // Tonight's weeks view, ready for the first who asks.
    m_tonightAskedMs = m_clock.now().toMSecsSinceEpoch();
    QMetaObject::invokeMethod(
        m_weeksWorker,
        [this] {
            m_weeksTimer = new QTimer(m_weeksWorker);
            m_weeksTimer->setInterval(WeeksRefreshMs);
            QObject::connect(m_weeksTimer, &QTimer::timeout, m_weeksWorker,
                             [this] { refreshTonight(); });
            m_weeksTimer->start();
            refreshTonight();
        },
        Qt::QueuedConnection);
}

HqReader::~HqReader()
{
    // Each connection is closed on its own thread, then the threads end.
    QMetaObject::invokeMethod(
        m_weeksWorker,
        [this] {
            if (m_weeksTimer)
                m_weeksTimer->stop();
            QSqlDatabase::database(m_weeksConnection, false).close();
        },
        Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        m_worker, [this] { QSqlDatabase::database(m_connection, false).close(); },
        Qt::BlockingQueuedConnection);
    m_weeksThread.quit();
    m_weeksThread.wait();
    m_thread.quit();
    m_thread.wait();
    QSqlDatabase::removeDatabase(m_weeksConnection);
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

bool HqReader::open(const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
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
        if (!open(m_connection))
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
            if (night == tonight) {
                m_tonightAskedMs = now.toMSecsSinceEpoch();
                QByteArray kept;
                {
                    std::lock_guard<std::mutex> lock(m_tonightMutex);
                    if (m_tonight.night == night && m_tonight.made.isValid()
                        && m_tonight.made.msecsTo(now) >= 0
                        && m_tonight.made.msecsTo(now) <= WeeksMaxAgeMs)
                        kept = m_tonight.body;
                }
                if (!kept.isEmpty())
                    return reply(200, "application/json", kept);
            }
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
    *body = hqnights::weeksJson(night, titles, rows);
    return true;
}

void HqReader::refreshTonight()
{
    const QDateTime now = m_clock.now();
    if (now.toMSecsSinceEpoch() - m_tonightAskedMs > WeeksKeptMs || !open(m_weeksConnection))
        return;
    const QDate tonight = hqnights::nightOf(now, QTimeZone::systemTimeZone());
    QSqlDatabase db = QSqlDatabase::database(m_weeksConnection, false);
    WeeksCopy copy;
    copy.night = tonight;
    copy.made = now;
    QString failure;
    if (!readWeeks(db, tonight, &copy.body, &failure)) {
        // The pages' requests read it themselves meanwhile.
        std::fprintf(stderr, "korvella-hq: /weeks: %s\n", qPrintable(failure));
        db.close();
        return;
    }
    std::lock_guard<std::mutex> lock(m_tonightMutex);
    m_tonight = copy;
}
