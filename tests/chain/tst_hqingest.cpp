// Headquarters' intake: junk skipped and counted, duplicates dropped, the
// committed id per venue, replays for gaps that stay open and for venues
// coming online, hopeless gaps given up. Time is the manual clock.
#include "hqingest.h"
#include "manualclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QByteArray ev(qint64 id)
{
    return QStringLiteral(R"({"id":%1,"ts":"2026-03-14T13:05:09.120Z","kind":"call",)"
                          R"("account":1001,"room":"V1","detail":"water"})")
        .arg(id)
        .toUtf8();
}

void feed(HqIngest &in, const QString &venue, std::initializer_list<qint64> ids)
{
    for (qint64 id : ids)
        in.onMessage(QStringLiteral("korvella/%1/events").arg(venue), ev(id));
}

QList<qint64> commitAll(HqIngest &in)
{
    const QVector<HqEvent> batch = in.takeEvents(1000);
    in.committed(batch);
    QList<qint64> ids;
    for (const HqEvent &e : batch)
        ids << e.id;
    return ids;
}

} // namespace

class TestHqIngest : public QObject
{
    Q_OBJECT

private slots:
    void junk_data();
    void junk();
    void eventFields();
    void gapsAndReplays();
    void onlineAsksForReplay();
    void hopelessGapGivenUp();
    void sharedBetweenProcesses();
    void steadyFlowBetweenProcesses();
};

void TestHqIngest::junk_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    const QString t = QStringLiteral("korvella/v1/events");
    QTest::newRow("not JSON") << t << QByteArray("hello");
    QTest::newRow("array") << t << QByteArray("[1]");
    QTest::newRow("1 MB") << t
                          << QByteArray(R"({"id":1,"detail":")") + QByteArray(1 << 20, 'x')
            + QByteArray(R"("})");
    QTest::newRow("id as text") << t << ev(1).replace(R"("id":1)", R"("id":"1")");
    QTest::newRow("id zero") << t << ev(0);
    QTest::newRow("id negative") << t << ev(-4);
    QTest::newRow("id fraction") << t << ev(1).replace(R"("id":1)", R"("id":1.5)");
    QTest::newRow("time without offset") << t << ev(1).replace("120Z", "120");
    QTest::newRow("no time") << t << ev(1).replace("2026-03-14T13:05:09.120Z", "yesterday");
    QTest::newRow("account text") << t << ev(1).replace("1001", R"("1001")");
    QTest::newRow("no kind") << t << ev(1).replace(R"("kind":"call",)", "");
    QTest::newRow("bad venue") << QStringLiteral("korvella/V1/events") << ev(1);
    QTest::newRow("deeper topic") << QStringLiteral("korvella/v1/events/x") << ev(1);
    QTest::newRow("online 2") << QStringLiteral("korvella/v1/online") << QByteArray("2");
    QTest::newRow("state not JSON") << QStringLiteral("korvella/v1/state") << QByteArray("{");
}

void TestHqIngest::junk()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    ManualClock clock;
    HqIngest in(clock);
    in.onMessage(topic, payload);
    QCOMPARE(in.junk(), 1);
    QCOMPARE(in.pendingEvents(), 0);
    QVERIFY(in.takeVenueUpdates().isEmpty());
    // And the next good event still goes in.
    feed(in, "v1", {1});
    QCOMPARE(commitAll(in), QList<qint64> {1});
}

void TestHqIngest::eventFields()
{
    const std::optional<HqEvent> e = HqIngest::parseEvent(
        "v1",
        R"({"id":42,"ts":"2026-03-14T21:05:09.120+08:00","kind":"fire_alarm_start",)"
        R"("account":null,"room":"","detail":"page"})");
    QVERIFY(e);
    QCOMPARE(e->id, 42);
    QCOMPARE(e->ts, QDateTime(QDate(2026, 3, 14), QTime(13, 5, 9, 120), Qt::UTC));
    QCOMPARE(e->account, std::nullopt);
    QCOMPARE(e->detail, QStringLiteral("page"));
}

void TestHqIngest::gapsAndReplays()
{
    ManualClock clock;
    HqIngest in(clock);
    in.setComplete("v1", 10);
    // Old ids and repeats are dropped; 14 leaves 13 missing.
    feed(in, "v1", {9, 11, 12, 12, 14});
    QCOMPARE(in.duplicates(), 2);
    QCOMPARE(commitAll(in), (QList<qint64> {11, 12, 14}));
    QCOMPARE(in.complete("v1"), 12);
    QCOMPARE(in.takeCompleteChanges(), (QHash<QString, qint64> {{"v1", 12}}));
    feed(in, "v1", {14}); // committed already, above the gap
    QCOMPARE(in.duplicates(), 3);

    // The gap is waited for: no replay before it has been open 5 s.
    clock.advance(HqIngest::GapTimeoutMs - 1);
    QVERIFY(in.dueReplays().isEmpty());
    clock.advance(1);
    QCOMPARE(in.dueReplays(), (QVector<QPair<QString, qint64>> {{"v1", 13}}));
    QVERIFY(in.dueReplays().isEmpty()); // once, not every call
    // The replay fills it: everything up to 15 is complete, no more replays.
    feed(in, "v1", {13, 14, 15});
    QCOMPARE(commitAll(in), (QList<qint64> {13, 15}));
    QCOMPARE(in.complete("v1"), 15);
    clock.advance(60000);
    QVERIFY(in.dueReplays().isEmpty());

    // Events not yet committed do not count: a batch lost with the process
    // is asked for again.
    feed(in, "v1", {16, 17});
    QCOMPARE(in.takeEvents(1).size(), 1);
    QCOMPARE(in.complete("v1"), 15);
}

void TestHqIngest::onlineAsksForReplay()
{
    ManualClock clock;
    HqIngest in(clock);
    in.setComplete("v1", 7);
    in.onMessage("korvella/v1/online", "0");
    QVERIFY(in.dueReplays().isEmpty());
    in.onMessage("korvella/v1/online", "1");
    in.onMessage("korvella/v2/online", "1"); // not seen before: from its first event
    in.onMessage("korvella/v2/state", R"({"waiting":2})");
    auto replays = in.dueReplays();
    std::sort(replays.begin(), replays.end());
    QCOMPARE(replays, (QVector<QPair<QString, qint64>> {{"v1", 8}, {"v2", 1}}));
    QVector<HqVenueUpdate> updates = in.takeVenueUpdates();
    std::sort(updates.begin(), updates.end(),
              [](const HqVenueUpdate &a, const HqVenueUpdate &b) { return a.venue < b.venue; });
    QCOMPARE(updates.size(), 2);
    QCOMPARE(updates[0].online, std::optional<bool>(true));
    QCOMPARE(updates[1].online, std::optional<bool>(true));
    QCOMPARE(updates[1].state->value("waiting").toInt(), 2);
}

void TestHqIngest::hopelessGapGivenUp()
{
    ManualClock clock;
    HqIngest in(clock);
    // A venue whose history starts at 5000 (older days pruned).
    feed(in, "v1", {5000, 5001});
    commitAll(in);
    QCOMPARE(in.complete("v1"), 0);
    int replays = 0;
    for (int i = 0; i < 10 && in.complete("v1") == 0; ++i) {
        clock.advance(HqIngest::GapTimeoutMs);
        replays += in.dueReplays().size();
        feed(in, "v1", {5000, 5001}); // what the venue answers
        commitAll(in);
    }
    QCOMPARE(in.complete("v1"), 5001);
    QCOMPARE(in.gapsGivenUp(), 1);
    QCOMPARE(replays, HqIngest::FruitlessReplays);
}

void TestHqIngest::sharedBetweenProcesses()
{
    // Two serve processes share the events: each sees every other one.
    ManualClock clock;
    HqIngest a(clock), b(clock);
    feed(a, "v1", {1, 3, 5});
    feed(b, "v1", {2, 4, 6});
    const QList<qint64> byA = commitAll(a), byB = commitAll(b);
    QCOMPARE(a.complete("v1"), 1);
    clock.advance(HqIngest::GapTimeoutMs);
    QCOMPARE(a.gapsDue(), QStringList {"v1"});
    // What the other one stored is in the database: no replay needed.
    a.storedElsewhere("v1", QVector<qint64>(byB.begin(), byB.end()));
    QCOMPARE(a.complete("v1"), 6);
    QVERIFY(a.gapsDue().isEmpty());
    QVERIFY(a.dueReplays().isEmpty());
    // A gap the database does not fill either is asked for.
    feed(b, "v1", {8});
    commitAll(b);
    b.storedElsewhere("v1", QVector<qint64>(byA.begin(), byA.end()));
    QCOMPARE(b.complete("v1"), 6);
    clock.advance(HqIngest::GapTimeoutMs);
    b.storedElsewhere("v1", {});
    QCOMPARE(b.dueReplays(), (QVector<QPair<QString, qint64>> {{"v1", 7}}));
}

void TestHqIngest::steadyFlowBetweenProcesses()
{
    // Under a steady flow the other process's newest events are always in
    // flight, so a gap stays open. Once the database has moved the
    // committed id on, what is left waits 5 s of its own: it is neither
    // looked up at every batch nor asked of the venue.
    ManualClock clock;
    HqIngest a(clock);
    feed(a, "v1", {1, 3, 5});
    commitAll(a);
    clock.advance(HqIngest::GapTimeoutMs);
    QCOMPARE(a.gapsDue(), QStringList {"v1"});
    a.storedElsewhere("v1", {2}); // 4 is not committed yet
    QCOMPARE(a.complete("v1"), 3);
    QVERIFY(a.gapsDue().isEmpty());
    QVERIFY(a.dueReplays().isEmpty());
    clock.advance(HqIngest::GapTimeoutMs - 1);
    QVERIFY(a.gapsDue().isEmpty());
    clock.advance(1);
    QCOMPARE(a.gapsDue(), QStringList {"v1"});
    a.storedElsewhere("v1", {4});
    QCOMPARE(a.complete("v1"), 5);
    QVERIFY(a.dueReplays().isEmpty());

    // A gap that came due after the lookups waits for the next ones; a
    // venue back online is asked at once.
    feed(a, "v1", {7});
    feed(a, "v2", {2});
    commitAll(a);
    clock.advance(HqIngest::GapTimeoutMs);
    const QSet<QString> lookedUp {"v2"};
    a.storedElsewhere("v2", {});
    QCOMPARE(a.dueReplays(&lookedUp), (QVector<QPair<QString, qint64>> {{"v2", 1}}));
    a.onMessage("korvella/v3/online", "1");
    QCOMPARE(a.dueReplays(&lookedUp), (QVector<QPair<QString, qint64>> {{"v3", 1}}));
    const QSet<QString> first {"v1"};
    QCOMPARE(a.dueReplays(&first), (QVector<QPair<QString, qint64>> {{"v1", 6}}));
}

QTEST_GUILESS_MAIN(TestHqIngest)
#include "tst_hqingest.moc"
