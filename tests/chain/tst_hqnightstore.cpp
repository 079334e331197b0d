// Headquarters' nights in PostgreSQL (scripts/chain-db, inside the sandbox):
// a night added to batch by batch with SQL arithmetic, its medians worked
// out afterwards, reads back as the same night counted in one go; and a
// database of the earlier layout (the detail as JSON) moves to the columns
// and tables without losing a figure.
#include "hqnights.h"
#include "hqnightstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace hqnights;

// QtTest runs the slots in the order they are declared, so movesTheEarlierLayout converts the
// earlier tables before the batch tests write to the new layout.
class TestHqNightStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void movesTheEarlierLayout();
    void batchesAddUpToTheWhole_data();
    void batchesAddUpToTheWhole();

private:
    // Runs scripts/chain-db with the given arguments; it returns false on a 60 s timeout, a crash
    // or a nonzero exit, printing stderr; on success the trimmed stdout goes to *out.
    bool chainDb(const QStringList &args, QByteArray *out = nullptr);
    void compare(const QString &venue, const QMap<NightKey, Night> &whole);

    // This directory holds the database files for the run.
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    // These are the nights counted in one go for venue "old" and stored in the earlier layout;
    // after the move they are read back to be compared.
    QMap<NightKey, Night> m_earlier;
};

namespace {

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate).toUTC();
}

HqEvent event(const QString &venue, qint64 id, const char *ts, const char *kind, const char *room,
              const QString &detail = QString())
{
    HqEvent e;
    e.venue = venue;
    e.id = id;
    e.ts = utc(ts);
    e.kind = QLatin1String(kind);
    e.room = QLatin1String(room);
    e.detail = detail;
    return e;
}

// Two nights of a venue (in UTC): calls over several hours, waits that
// repeat a value, late ones (600 s and over), more waits than the longest
// list keeps with ties among them, reads recorded out of order, a read
// after 06:00 (the next night), takes and finishes by two phones.
QVector<HqEvent> fixture(const QString &venue)
{
    const QString wang = QString::fromUtf8("小王"), fang = QString::fromUtf8("阿芳");
    QVector<HqEvent> e;
    e << event(venue, 0, "2026-03-13T19:00:00Z", "call", "A1")
      << event(venue, 0, "2026-03-13T19:00:05Z", "call", "A2")
      << event(venue, 0, "2026-03-13T19:00:30Z", "call_read", "A1", "30")
      << event(venue, 0, "2026-03-13T19:00:40Z", "call_taken", "A1", wang)
      << event(venue, 0, "2026-03-13T19:00:35Z", "call_read", "A2", "30")
      << event(venue, 0, "2026-03-13T19:01:00Z", "call_taken", "A2", fang)
      << event(venue, 0, "2026-03-13T19:03:00Z", "call_done", "A1", wang)
      << event(venue, 0, "2026-03-13T21:10:00Z", "call", "B7")
      << event(venue, 0, "2026-03-13T21:20:00Z", "call_read", "B7", "600")
      << event(venue, 0, "2026-03-13T21:21:00Z", "call_taken", "B7", wang)
      << event(venue, 0, "2026-03-13T21:25:30Z", "call_done", "B7", wang)
      << event(venue, 0, "2026-03-13T23:00:00Z", "call", "C3")
      << event(venue, 0, "2026-03-13T23:11:40Z", "call_read", "C3", "700")
      << event(venue, 0, "2026-03-13T23:20:00Z", "call_done", "A2", fang)
      << event(venue, 0, "2026-03-13T22:00:00Z", "call_read", "C4", "45.5")
      << event(venue, 0, "2026-03-13T22:01:00Z", "call_read", "C5", "not a number");
    // Twelve D1 calls at 01:10–01:21Z on the 14th, still the night of the 13th; even i waits 30 s,
    // odd i waits 12+i: 13, 15, 17, 19, 21, 23.
    for (int i = 0; i < 12; ++i) {
        const QByteArray at = QStringLiteral("2026-03-14T01:%1:00Z")
                                  .arg(10 + i, 2, 10, QLatin1Char('0'))
                                  .toLatin1();
        e << event(venue, 0, at.constData(), "call", "D1")
          << event(venue, 0, at.constData(), "call_read", "D1",
                   QString::number(i % 2 == 0 ? 30 : 12 + i));
    }
    e << event(venue, 0, "2026-03-14T06:30:00Z", "call", "A1")
      << event(venue, 0, "2026-03-14T06:30:20Z", "call_read", "A1", "20")
      << event(venue, 0, "2026-03-14T06:31:00Z", "call_cancelled", "A1");
    // Ids are numbered 1, 2, … in list order, which is not time order.
    for (int i = 0; i < e.size(); ++i)
        e[i].id = i + 1;
    return e;
}

// Feeds events [from, to) into t and empties it through take(), so the same tally can count the
// next batch.
QMap<NightKey, Night> tally(const QVector<HqEvent> &events, int from, int to, NightsTally *t)
{
    for (int i = from; i < to; ++i)
        t->add(events[i]);
    return t->take();
}

} // namespace

bool TestHqNightStore::chainDb(const QStringList &args, QByteArray *out)
{
    QProcess p;
    // If KORVELLA_SOURCE_DIR is unset, the path becomes /scripts/chain-db from the root.
    p.start(qEnvironmentVariable("KORVELLA_SOURCE_DIR") + QStringLiteral("/scripts/chain-db"),
            args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput().trimmed();
    return true;
}

void TestHqNightStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QTemporaryDir creates the directory for the owner only; this also gives group and others
    // read and enter rights (0755).
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QByteArray url;
    // With "start", the script prints a connection URL for the server on port 5434.
    QVERIFY(chainDb({QStringLiteral("start"), m_dir.path() + QStringLiteral("/db"),
                     QStringLiteral("--port"), QStringLiteral("5434")},
                    &url));
    const QUrl u(QString::fromUtf8(url));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    m_db.setHostName(u.host());
    m_db.setPort(u.port(5432));
    m_db.setUserName(u.userName());
    m_db.setPassword(u.password());
    // The URL's path minus its leading slash is the database name.
    m_db.setDatabaseName(u.path().mid(1));
    QVERIFY2(m_db.open(), qPrintable(m_db.lastError().text()));
    // The tables as the earlier headquarters made them, with a night in them.
    QSqlQuery q(m_db);
    // These are the earlier tables: hq_meta marks views as '1', and each night keeps its detail as
    // jsonb instead of separate columns and tables.
    for (const char *sql :
         {"CREATE TABLE hq_meta(key text PRIMARY KEY, value text)",
          "INSERT INTO hq_meta VALUES('views', '1')",
          "CREATE TABLE venues(venue text PRIMARY KEY, title text, tz text)",
          "CREATE TABLE nights(venue text NOT NULL, night date NOT NULL, "
          "calls int NOT NULL DEFAULT 0, reads int NOT NULL DEFAULT 0, "
          "median float8 NOT NULL DEFAULT 0, p90 float8 NOT NULL DEFAULT 0, "
          "late int NOT NULL DEFAULT 0, peak_open int NOT NULL DEFAULT 0, "
          "detail jsonb NOT NULL DEFAULT '{}', updated timestamptz, PRIMARY KEY (venue, night))",
          "CREATE TABLE open_calls(id bigserial PRIMARY KEY, venue text NOT NULL, "
          "room text NOT NULL, call_ts timestamptz NOT NULL, taker text, taken_ts timestamptz)"})
        QVERIFY2(q.exec(QLatin1String(sql)), qPrintable(q.lastError().text()));
    NightsTally t([](const QString &) { return QTimeZone::utc(); });
    const QVector<HqEvent> events = fixture(QStringLiteral("old"));
    m_earlier = tally(events, 0, events.size(), &t);
    QCOMPARE(m_earlier.size(), 2);
    // A night of the earlier layout with no waits but a median set by hand
    // keeps it.
    q.exec(QStringLiteral("INSERT INTO nights(venue, night, calls, reads, median, p90) "
                          "VALUES('old', '2026-03-01', 5, 4, 61, 90)"));
    for (auto it = m_earlier.begin(); it != m_earlier.end(); ++it) {
        q.prepare(QStringLiteral("INSERT INTO nights(venue, night, calls, reads, median, p90, "
                                 "late, peak_open, detail) VALUES(?, ?::date, ?, ?, ?, ?, ?, ?, "
                                 "?::jsonb)"));
        const WaitingStats w = it->waitStats();
        q.addBindValue(it.key().venue);
        q.addBindValue(it.key().night.toString(Qt::ISODate));
        q.addBindValue(it->calls);
        q.addBindValue(it->reads);
        q.addBindValue(w.median);
        q.addBindValue(w.p90);
        q.addBindValue(it->late);
        q.addBindValue(it->peakOpen);
        // The detail is stored as compact JSON text and cast to jsonb by the SQL.
        q.addBindValue(
            QString::fromUtf8(QJsonDocument(it->detailJson()).toJson(QJsonDocument::Compact)));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
}

void TestHqNightStore::cleanupTestCase()
{
    // The handle is released before removeDatabase so that no copy of the connection is still
    // alive; after that the server is stopped.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    chainDb({QStringLiteral("stop"), m_dir.path() + QStringLiteral("/db")});
}

void TestHqNightStore::compare(const QString &venue, const QMap<NightKey, Night> &whole)
{
    for (auto it = whole.begin(); it != whole.end(); ++it) {
        Night stored;
        QString error;
        QVERIFY2(hqnightstore::readNight(m_db, venue, it.key().night, &stored, &error),
                 qPrintable(error));
        // The pages are compared as serialized JSON text, so any difference in a figure, key or
        // order fails.
        QCOMPARE(QJsonDocument(stored.pageJson()).toJson(), QJsonDocument(it->pageJson()).toJson());
        QSqlQuery q(m_db);
        // Besides the page, the stored median and p90 columns must equal the in-memory statistics,
        // and stats_version must have caught up with waits_version.
        q.prepare(QStringLiteral("SELECT median, p90, stats_version = waits_version FROM nights "
                                 "WHERE venue = ? AND night = ?::date"));
        q.addBindValue(venue);
        q.addBindValue(it.key().night.toString(Qt::ISODate));
        QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
        const WaitingStats w = it->waitStats();
        QCOMPARE(q.value(0).toDouble(), w.median);
        QCOMPARE(q.value(1).toDouble(), w.p90);
        QVERIFY(q.value(2).toBool());
    }
}

void TestHqNightStore::movesTheEarlierLayout()
{
    QString error;
    QVERIFY(m_db.transaction());
    // The move runs inside one transaction that is committed only after setUpSchema succeeds.
    QVERIFY2(hqnightstore::setUpSchema(m_db, &error), qPrintable(error));
    QVERIFY(m_db.commit());
    compare(QStringLiteral("old"), m_earlier);
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT median, p90 FROM nights WHERE venue = 'old' "
                                  "AND night = '2026-03-01'"))
            && q.next());
    QCOMPARE(q.value(0).toDouble(), 61.0);
    QCOMPARE(q.value(1).toDouble(), 90.0);
    // The detail column is gone; the layout is the new one.
    QVERIFY(q.exec(QStringLiteral("SELECT value FROM hq_meta WHERE key = 'views'")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("2"));
    // The query must fail, because the detail column no longer exists.
    QVERIFY(!q.exec(QStringLiteral("SELECT detail FROM nights")));
}

void TestHqNightStore::batchesAddUpToTheWhole_data()
{
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("refreshEvery"); // batches between medians worked out
    QTest::newRow("an event a batch, medians each time") << 1 << 1;
    // With 1000, round % 1000 is 0 only in round 0, so the medians are worked out there and in the
    // final call only.
    QTest::newRow("an event a batch, medians at the end") << 1 << 1000;
    QTest::newRow("three events a batch") << 3 << 2;
    QTest::newRow("seven events a batch") << 7 << 1;
    // 1000 is more than the fixture's events, so everything is written as a single batch.
    QTest::newRow("all at once") << 1000 << 1;
}

void TestHqNightStore::batchesAddUpToTheWhole()
{
    QFETCH(int, batch);
    QFETCH(int, refreshEvery);
    // Each row gets its own venue, so the rows do not add into one another's nights.
    const QString venue = QStringLiteral("v-%1-%2").arg(batch).arg(refreshEvery);
    const QVector<HqEvent> events = fixture(venue);
    const auto zone = [](const QString &) { return QTimeZone::utc(); };
    NightsTally whole(zone);
    QMap<NightKey, Night> expected = tally(events, 0, events.size(), &whole);
    NightsTally parts(zone);
    QString error;
    int round = 0;
    // The rooms open, seen now and then: the highest counts.
    const int open[] = {12, 9, 15, 4};
    for (int from = 0; from < events.size(); from += batch, ++round) {
        // The state is recorded at the timestamp of the batch's first event, so its open count
        // goes to that event's night.
        parts.state(venue, events[from].ts, QJsonObject {{"open", open[round % 4]}});
        QMap<NightKey, Night> counted
            = tally(events, from, std::min<int>(events.size(), from + batch), &parts);
        QVERIFY(m_db.transaction());
        // Each batch is added to the stored nights in its own transaction.
        QVERIFY2(hqnightstore::write(m_db, counted, &error), qPrintable(error));
        QVERIFY(m_db.commit());
        if (round % refreshEvery == 0)
            QVERIFY2(hqnightstore::refreshDue(m_db, 100, &error), qPrintable(error));
    }
    // A last refresh makes every stored median current before the comparison.
    QVERIFY2(hqnightstore::refreshDue(m_db, 100, &error), qPrintable(error));
    // The whole tally saw the same states.
    round = 0;
    NightsTally states(zone);
    for (int from = 0; from < events.size(); from += batch, ++round)
        states.state(venue, events[from].ts, QJsonObject {{"open", open[round % 4]}});
    const QMap<NightKey, Night> peaks = states.take();
    for (auto it = peaks.begin(); it != peaks.end(); ++it)
        expected[it.key()].merge(it.value());
    QCOMPARE(expected.size(), 2);
    // The first night has 17 reads: A1, A2, B7, C3, C4 and twelve D1 reads; "not a number" is not
    // counted. The late ones are 600 and 700.
    QCOMPARE(expected.first().reads, 17);
    QCOMPARE(expected.first().late, 2);
    compare(venue, expected);
}

QTEST_GUILESS_MAIN(TestHqNightStore)
#include "tst_hqnightstore.moc"
