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

// An event of a venue's history file (its identity, the first id
// published under it).
QByteArray evh(qint64 id, const char *history, qint64 first = 1, int detailChars = 5)
{
    QJsonObject o = QJsonDocument::fromJson(ev(id)).object();
    o["history"] = QString::fromLatin1(history);
    o["first"] = double(first);
    o["detail"] = QString(detailChars, QLatin1Char('w'));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void feedh(HqIngest &in, const char *venue, const char *history, QList<qint64> ids,
           qint64 first = 1)
{
    for (qint64 id : ids)
        in.onMessage(QStringLiteral("korvella/%1/events").arg(QLatin1String(venue)),
                     evh(id, history, first));
}

QList<qint64> span(qint64 a, qint64 b)
{
    QList<qint64> out;
    for (qint64 i = a; i <= b; ++i)
        out << i;
    return out;
}

HqReplay R(const char *venue, qint64 from, const char *history = "")
{
    return {HqStream {QString::fromLatin1(venue), QString::fromLatin1(history)}, from};
}

HqStream S(const char *venue, const char *history = "")
{
    return {QString::fromLatin1(venue), QString::fromLatin1(history)};
}

using Replays = QVector<HqReplay>;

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
    void replacedHistoryIsNotADuplicate();
    void historyStartsAtItsFirstId();
    void droppedEventsAreAskedForAgain();
    void venueUpdatesOfAFailedWriteMergeBack();
    void completeAfterCommitting();
    void gapOpenAMinuteIsBehind();
    void historiesPerVenueAreBounded();
    void lastEventsLostAreAskedFor();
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
    QTest::newRow("history empty") << t << evh(1, "");
    QTest::newRow("history with a slash") << t << evh(1, "ab/c");
    QTest::newRow("history too long") << t << evh(1, QByteArray(65, 'a').constData());
    QTest::newRow("history a number") << t << ev(1).replace(R"("id":1)", R"("id":1,"history":7)");
    QTest::newRow("first above the id") << t << evh(3, "abc", 4);
    QTest::newRow("first zero") << t << evh(3, "abc", 0);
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
    QCOMPARE(in.takeCompleteChanges(), (QHash<HqStream, qint64> {{S("v1"), 12}}));
    feed(in, "v1", {14}); // committed already, above the gap
    QCOMPARE(in.duplicates(), 3);

    // The gap is waited for: no replay before it has been open 5 s.
    clock.advance(HqIngest::GapTimeoutMs - 1);
    QVERIFY(in.dueReplays().isEmpty());
    clock.advance(1);
    QCOMPARE(in.dueReplays(), (Replays {R("v1", 13)}));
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
    std::sort(replays.begin(), replays.end(),
              [](const HqReplay &a, const HqReplay &b) { return a.stream < b.stream; });
    QCOMPARE(replays, (Replays {R("v1", 8), R("v2", 1)}));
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
    QCOMPARE(a.gapsDue(), QVector<HqStream> {S("v1")});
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
    QCOMPARE(b.dueReplays(), (Replays {R("v1", 7)}));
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
    QCOMPARE(a.gapsDue(), QVector<HqStream> {S("v1")});
    a.storedElsewhere("v1", {2}); // 4 is not committed yet
    QCOMPARE(a.complete("v1"), 3);
    QVERIFY(a.gapsDue().isEmpty());
    QVERIFY(a.dueReplays().isEmpty());
    clock.advance(HqIngest::GapTimeoutMs - 1);
    QVERIFY(a.gapsDue().isEmpty());
    clock.advance(1);
    QCOMPARE(a.gapsDue(), QVector<HqStream> {S("v1")});
    a.storedElsewhere("v1", {4});
    QCOMPARE(a.complete("v1"), 5);
    QVERIFY(a.dueReplays().isEmpty());

    // A gap that came due after the lookups waits for the next ones; a
    // venue back online is asked at once.
    feed(a, "v1", {7});
    feed(a, "v2", {2});
    commitAll(a);
    clock.advance(HqIngest::GapTimeoutMs);
    const QSet<HqStream> lookedUp {S("v2")};
    a.storedElsewhere("v2", {});
    QCOMPARE(a.dueReplays(&lookedUp), (Replays {R("v2", 1)}));
    a.onMessage("korvella/v3/online", "1");
    QCOMPARE(a.dueReplays(&lookedUp), (Replays {R("v3", 1)}));
    const QSet<HqStream> first {S("v1")};
    QCOMPARE(a.dueReplays(&first), (Replays {R("v1", 6)}));
}

void TestHqIngest::replacedHistoryIsNotADuplicate()
{
    ManualClock clock;
    HqIngest in(clock);
    in.setComplete("v1", 40); // stored before the identities
    feedh(in, "v1", "aaaa", span(1, 5));
    QCOMPARE(commitAll(in), span(1, 5));
    // The file was replaced: its ids start again at 1, under another
    // identity. None of them is a duplicate of the old file's.
    feedh(in, "v1", "bbbb", span(1, 3));
    QCOMPARE(commitAll(in), span(1, 3));
    QCOMPARE(in.duplicates(), 0);
    QCOMPARE(in.complete(S("v1", "aaaa")), 5);
    QCOMPARE(in.complete(S("v1", "bbbb")), 3);
    QCOMPARE(in.complete("v1"), 40);
    QCOMPARE(in.takeCompleteChanges(),
             (QHash<HqStream, qint64> {{S("v1", "aaaa"), 5}, {S("v1", "bbbb"), 3}}));
    // Repeats of either are.
    feedh(in, "v1", "aaaa", {5});
    feedh(in, "v1", "bbbb", {2});
    QCOMPARE(in.duplicates(), 2);
    QCOMPARE(in.current("v1"), QStringLiteral("bbbb"));
    // Back online: the latest history is asked for, by its identity.
    in.onMessage("korvella/v1/online", "1");
    const Replays replays = in.dueReplays();
    QCOMPARE(replays, (Replays {R("v1", 4, "bbbb")}));
    QCOMPARE(QJsonDocument::fromJson(replays[0].payload()).object(),
             (QJsonObject {{"from", 4}, {"history", "bbbb"}}));
    QCOMPARE(R("v1", 9).payload(), QByteArray(R"({"from":9})"));
    // A gap in the new history is asked for in it.
    feedh(in, "v1", "bbbb", {6});
    commitAll(in);
    clock.advance(HqIngest::GapTimeoutMs);
    QCOMPARE(in.gapsDue(), QVector<HqStream> {S("v1", "bbbb")});
    QCOMPARE(in.dueReplays(), (Replays {R("v1", 4, "bbbb")}));
}

void TestHqIngest::historyStartsAtItsFirstId()
{
    // A file from before the identities goes on after what the broker
    // acknowledged: nothing below its first id is asked for.
    ManualClock clock;
    HqIngest in(clock);
    feedh(in, "v1", "cccc", {13, 14}, 13);
    QCOMPARE(commitAll(in), (QList<qint64> {13, 14}));
    QCOMPARE(in.complete(S("v1", "cccc")), 14);
    clock.advance(HqIngest::GapTimeoutMs * 4);
    QVERIFY(in.gapsDue().isEmpty());
    QVERIFY(in.dueReplays().isEmpty());
    // What another process stored below it changes nothing.
    in.storedElsewhere(S("v1", "cccc"), {3});
    QCOMPARE(in.complete(S("v1", "cccc")), 14);
}

void TestHqIngest::droppedEventsAreAskedForAgain()
{
    // The database lags: the events waiting for it are bounded in count
    // and bytes. What does not fit is dropped, counted and asked for again
    // once the database can say from where.
    ManualClock clock;
    HqIngest in(clock);
    const int detail = 4000;
    const int n = int(HqIngest::MaxBatchBytes / (2 * detail)) + 200;
    for (int id = 1; id <= n; ++id)
        in.onMessage("korvella/v1/events", evh(id, "dddd", 1, detail));
    QVERIFY(in.overflow() > 0);
    QVERIFY(in.pendingBytes() <= HqIngest::MaxBatchBytes);
    const int kept = in.pendingEvents();
    QCOMPARE(kept + in.overflow(), n);
    // Without a look in the database, no venue is asked on a guess.
    clock.advance(HqIngest::GapTimeoutMs);
    const QSet<HqStream> none;
    QVERIFY(in.dueReplays(&none).isEmpty());
    // The database catches up.
    while (in.pendingEvents() > 0)
        in.committed(in.takeEvents(1000));
    QCOMPARE(in.complete(S("v1", "dddd")), kept);
    QVERIFY(in.gapsDue().isEmpty()); // the committed id just moved
    clock.advance(HqIngest::GapTimeoutMs);
    QCOMPARE(in.gapsDue(), QVector<HqStream> {S("v1", "dddd")});
    in.storedElsewhere(S("v1", "dddd"), {});
    const QSet<HqStream> looked {S("v1", "dddd")};
    QCOMPARE(in.dueReplays(&looked), (Replays {R("v1", kept + 1, "dddd")}));
    for (int id = kept + 1; id <= n; ++id)
        in.onMessage("korvella/v1/events", evh(id, "dddd", 1, detail));
    while (in.pendingEvents() > 0)
        in.committed(in.takeEvents(1000));
    QCOMPARE(in.complete(S("v1", "dddd")), n);
    clock.advance(HqIngest::GapTimeoutMs);
    QVERIFY(in.gapsDue().isEmpty());

    // Dropped before the intake (the hand-off from the network thread):
    // the venue's latest history is asked for again, the last event too.
    in.lost("v1");
    QVERIFY(in.dueReplays().isEmpty());
    clock.advance(HqIngest::GapTimeoutMs);
    QCOMPARE(in.gapsDue(), QVector<HqStream> {S("v1", "dddd")});
    QCOMPARE(in.dueReplays(&looked), (Replays {R("v1", n + 1, "dddd")}));
    clock.advance(HqIngest::GapTimeoutMs * 10);
    QVERIFY(in.dueReplays(&looked).isEmpty()); // once
}

void TestHqIngest::venueUpdatesOfAFailedWriteMergeBack()
{
    ManualClock clock;
    HqIngest in(clock);
    in.onMessage("korvella/v1/online", "1");
    in.onMessage("korvella/v1/state", R"({"waiting":1})");
    in.onMessage("korvella/v2/state", R"({"waiting":5})");
    const QVector<HqVenueUpdate> failed = in.takeVenueUpdates();
    // Meanwhile v1 sent a newer state.
    in.onMessage("korvella/v1/state", R"({"waiting":2})");
    in.requeueVenueUpdates(failed);
    QVector<HqVenueUpdate> updates = in.takeVenueUpdates();
    std::sort(updates.begin(), updates.end(),
              [](const HqVenueUpdate &a, const HqVenueUpdate &b) { return a.venue < b.venue; });
    QCOMPARE(updates.size(), 2);
    QCOMPARE(updates[0].online, std::optional<bool>(true));
    QCOMPARE(updates[0].state->value("waiting").toInt(), 2);
    QCOMPARE(updates[1].state->value("waiting").toInt(), 5);
}

void TestHqIngest::completeAfterCommitting()
{
    ManualClock clock;
    HqIngest in(clock);
    feedh(in, "v1", "aaaa", {1, 2, 4});
    feedh(in, "v2", "bbbb", {2});
    QVector<HqEvent> batch = in.takeEvents(2);
    QCOMPARE(in.completeAfter(batch), (QHash<HqStream, qint64> {{S("v1", "aaaa"), 2}}));
    in.committed(batch);
    batch = in.takeEvents(10);
    // 4 waits for 3; v2 waits for 1.
    QVERIFY(in.completeAfter(batch).isEmpty());
    in.committed(batch);
    feedh(in, "v1", "aaaa", {3});
    batch = in.takeEvents(10);
    QCOMPARE(in.completeAfter(batch), (QHash<HqStream, qint64> {{S("v1", "aaaa"), 4}}));
    in.committed(batch);
    QCOMPARE(in.complete(S("v1", "aaaa")), 4);
}

void TestHqIngest::gapOpenAMinuteIsBehind()
{
    ManualClock clock;
    HqIngest in(clock);
    feedh(in, "v1", "aaaa", {1, 3});
    commitAll(in);
    clock.advance(HqIngest::BehindMs - 1);
    QVERIFY(in.behindGaps().isEmpty());
    clock.advance(1);
    QCOMPARE(in.behindGaps(), (QHash<HqStream, quint32> {{S("v1", "aaaa"), HqIngest::BehindMs}}));
    feedh(in, "v1", "aaaa", {2});
    commitAll(in);
    QVERIFY(in.behindGaps().isEmpty());
}

void TestHqIngest::historiesPerVenueAreBounded()
{
    ManualClock clock;
    HqIngest in(clock);
    // Held: one complete history, and histories with a gap each.
    feedh(in, "v1", "h1", {1});
    for (const char *h : {"h2", "h3", "h4"})
        feedh(in, "v1", h, {2});
    commitAll(in);
    QCOMPARE(in.streams().size(), HqIngest::MaxHistories);
    // One more is refused while the complete one's place is not written.
    feedh(in, "v1", "h5", {1});
    QCOMPARE(in.junk(), 1);
    // Once it is, that one makes room.
    in.takeCompleteChanges();
    feedh(in, "v1", "h5", {1});
    QCOMPARE(in.junk(), 1);
    QCOMPARE(commitAll(in), QList<qint64> {1});
    QCOMPARE(in.streams().size(), HqIngest::MaxHistories);
    QVERIFY(!in.streams().contains(S("v1", "h1")));
    // Another venue has room of its own.
    feedh(in, "v2", "h1", {1});
    QCOMPARE(in.junk(), 1);
}

void TestHqIngest::lastEventsLostAreAskedFor()
{
    // The last events of a burst went to a process that was killed:
    // nothing after them shows a gap, the venue's state does.
    ManualClock clock;
    HqIngest in(clock);
    feedh(in, "v1", "aaaa", span(1, 8));
    commitAll(in);
    in.onMessage("korvella/v1/state", R"({"waiting":0,"history":"aaaa","last":10})");
    clock.advance(HqIngest::GapTimeoutMs - 1);
    QVERIFY(in.gapsDue().isEmpty());
    clock.advance(1);
    QCOMPARE(in.gapsDue(), QVector<HqStream> {S("v1", "aaaa")});
    QCOMPARE(in.dueReplays(), (Replays {R("v1", 9, "aaaa")}));
    feedh(in, "v1", "aaaa", {9, 10});
    commitAll(in);
    QCOMPARE(in.complete(S("v1", "aaaa")), 10);
    clock.advance(HqIngest::GapTimeoutMs * 4);
    QVERIFY(in.gapsDue().isEmpty());
    // A state that says no more than what is stored changes nothing; one
    // that names a junk history or last is left out.
    for (const char *state : {R"({"history":"aaaa","last":10})", R"({"history":"a/b","last":40})",
                              R"({"history":"aaaa","last":"40"})", R"({"last":40})"})
        in.onMessage("korvella/v1/state", state);
    clock.advance(HqIngest::GapTimeoutMs);
    QVERIFY(in.gapsDue().isEmpty());
    QCOMPARE(in.current("v1"), QStringLiteral("aaaa"));
    // Events the venue no longer has are given up after a few replays.
    in.onMessage("korvella/v1/state", R"({"history":"aaaa","last":12})");
    for (int i = 0; i < 10 && in.complete(S("v1", "aaaa")) < 12; ++i) {
        clock.advance(HqIngest::GapTimeoutMs);
        in.dueReplays();
    }
    QCOMPARE(in.complete(S("v1", "aaaa")), 12);
    QCOMPARE(in.gapsGivenUp(), 1);
}

QTEST_GUILESS_MAIN(TestHqIngest)
#include "tst_hqingest.moc"
