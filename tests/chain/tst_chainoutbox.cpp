// The venue's outbox: events in id order with a bounded window, the
// acknowledged id kept and resumed after outages and restarts, replay on
// request, chain-wide messages bounded in size and rate, the state at most
// once a second. Time is the manual clock; the broker is a fake.
#include "chainoutbox.h"
#include "historyoutboxstore.h"
#include "historystore.h"
#include "manualclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The time is built in UTC and converted to local time, so the payload test shows eventPayload
// writes UTC with milliseconds whatever the local zone; account is 1000 + id and room is V
// followed by the id.
HistoryEvent makeEvent(qint64 id)
{
    HistoryEvent e;
    e.id = id;
    e.ts = QDateTime(QDate(2026, 3, 14), QTime(21, 5, 9, 120), Qt::UTC).toLocalTime();
    e.kind = QStringLiteral("call");
    e.account = quint32(1000 + id);
    e.room = QStringLiteral("V%1").arg(id);
    e.detail = QStringLiteral("water");
    return e;
}

// In-memory OutboxStore: events in a vector, the acknowledged id and the saved stream as optionals
// (nullopt meaning never written), and counters the tests read to see how often the box writes or
// renews.
class MemoryStore : public OutboxStore
{
public:
    QVector<HistoryEvent> events;
    std::optional<qint64> acked;
    int saves = 0;

    // Appends n events with consecutive ids after the last one, starting at 1 when empty.
    void add(int n)
    {
        const qint64 first = events.isEmpty() ? 1 : events.last().id + 1;
        for (int i = 0; i < n; ++i)
            events.append(makeEvent(first + i));
    }
    // Up to limit events with id >= firstId, in stored order; the loop runs on past the limit but
    // adds nothing more.
    QVector<HistoryEvent> eventsFrom(qint64 firstId, int limit) override
    {
        QVector<HistoryEvent> out;
        for (const HistoryEvent &e : events)
            if (e.id >= firstId && out.size() < limit)
                out.append(e);
        return out;
    }
    std::optional<qint64> acknowledged() override { return acked; }
    // Every write counts in saves, so tests can see writes being held back.
    bool setAcknowledged(qint64 id) override
    {
        acked = id;
        ++saves;
        return true;
    }
    // The file identity as the box reads it; renewIdentity replaces it.
    QString fileIdentity = QStringLiteral("aaaa");
    std::optional<QPair<QString, qint64>> saved;
    int renewals = 0;
    QString identity() override { return fileIdentity; }
    // Gives renewed1, renewed2, ... so tests can tell the renewals apart.
    QString renewIdentity() override
    {
        fileIdentity = QStringLiteral("renewed%1").arg(++renewals);
        return fileIdentity;
    }
    // 0 when empty, never nullopt.
    std::optional<qint64> highestId() override { return events.isEmpty() ? 0 : events.last().id; }
    std::optional<QPair<QString, qint64>> stream() override { return saved; }
    // Stores the identity, the first id under it and the acknowledged id in one call, counted as
    // one save.
    bool setStream(const QString &identity, qint64 first, qint64 id) override
    {
        saved = qMakePair(identity, first);
        acked = id;
        ++saves;
        return true;
    }
    // The events table emptied: the next ids start again at 1.
    void emptyAndAdd(int n)
    {
        events.clear();
        for (int i = 1; i <= n; ++i)
            events.append(makeEvent(i));
    }
};

struct Sent
{
    int mid;
    QString topic;
    QByteArray payload;
    bool retained;
};

class FakeTransport : public OutboxTransport
{
public:
    bool connected = true;
    int nextMid = 1;
    QVector<Sent> sent;

    bool isConnected() const override { return connected; }
    int publish(const QString &topic, const QByteArray &payload, bool retained) override
    {
        if (!connected)
            return -1;
        sent.append({nextMid, topic, payload, retained});
        return nextMid++;
    }
    // The event ids sent, in order, from index `from` of the sent list.
    QList<qint64> ids(int from = 0) const
    {
        // Only /events messages count; the id is read from the JSON payload as a number.
        QList<qint64> out;
        for (int i = from; i < sent.size(); ++i)
            if (sent[i].topic.endsWith(QLatin1String("/events")))
                out << qint64(QJsonDocument::fromJson(sent[i].payload).object()["id"].toDouble());
        return out;
    }
    // The "history" and "first" of the event messages from index `from`.
    QStringList histories(int from = 0) const
    {
        // Each event's history and first id as identity@first, duplicates removed, so one stream
        // gives a single entry such as aaaa@1.
        QStringList out;
        for (int i = from; i < sent.size(); ++i)
            if (sent[i].topic.endsWith(QLatin1String("/events"))) {
                const QJsonObject o = QJsonDocument::fromJson(sent[i].payload).object();
                out << QStringLiteral("%1@%2")
                           .arg(o["history"].toString())
                           .arg(o["first"].toDouble());
            }
        out.removeDuplicates();
        return out;
    }
    QList<int> eventMids() const
    {
        // Message ids of the event messages in the order sent, for confirming them through
        // onPublished.
        QList<int> out;
        for (const Sent &s : sent)
            if (s.topic.endsWith(QLatin1String("/events")))
                out << s.mid;
        return out;
    }
};

// Inclusive at both ends; empty when first > last.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> out;
    for (qint64 i = first; i <= last; ++i)
        out << i;
    return out;
}

} // namespace

class TestChainOutbox : public QObject
{
    Q_OBJECT

private slots:
    void venueNamesAndPayload();
    void windowAndAcknowledgement();
    void outageResumesAfterAcknowledged();
    void lostAcknowledgementTimesOut();
    void restartResumesFromHistoryFile();
    void idsStartingAgainStartANewHistory();
    void anotherFilesAcknowledgementStartsAtOne();
    void fileFromBeforeIdentitiesGoesOn();
    void historyFileIdentity();
    void replay_data();
    void replay();
    void messages_data();
    void messages();
    void messageRate();
    void fireAlarmFromHeadquarters_data();
    void fireAlarmFromHeadquarters();
    void stateAtMostOncePerSecond();
    void stateNamesHistoryAndLastEvent();
};

void TestChainOutbox::venueNamesAndPayload()
{
    // Accepted names run up to 32 characters of lowercase letters, digits and hyphens; the
    // rejected list covers the empty name, all (the segment of the chain-wide topics
    // korvella/all/...), capitals, topic separators and wildcards, a space, non-ASCII text and 33
    // characters.
    for (const char *good : {"a", "venue-12", "abcdefghijklmnopqrstuvwxyz012345"})
        QVERIFY2(ChainOutbox::isValidVenue(QString::fromLatin1(good)), good);
    for (const char *bad :
         {"", "all", "Venue", "a/b", "a+", "#", "a b", "京", "abcdefghijklmnopqrstuvwxyz0123456"})
        QVERIFY2(!ChainOutbox::isValidVenue(QString::fromUtf8(bad)), bad);

    HistoryEvent e = makeEvent(7);
    const QJsonObject o = QJsonDocument::fromJson(ChainOutbox::eventPayload(e)).object();
    QCOMPARE(o["id"].toDouble(), 7.0);
    // The stamp comes out in UTC with milliseconds even though makeEvent converted it to local
    // time.
    QCOMPARE(o["ts"].toString(), QStringLiteral("2026-03-14T21:05:09.120Z"));
    QCOMPARE(o["kind"].toString(), QStringLiteral("call"));
    QCOMPARE(o["account"].toDouble(), 1007.0);
    QCOMPARE(o["room"].toString(), QStringLiteral("V7"));
    QCOMPARE(o["detail"].toString(), QStringLiteral("water"));
    // An event without an account gives JSON null; a missing key would not pass isNull.
    e.account.reset();
    QVERIFY(QJsonDocument::fromJson(ChainOutbox::eventPayload(e)).object()["account"].isNull());
}

void TestChainOutbox::windowAndAcknowledgement()
{
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    store.add(250);
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    box.poke();
    // At most a window in flight, in id order, on the venue's topic, not retained.
    QCOMPARE(net.ids(), range(1, ChainOutbox::Window));
    QCOMPARE(net.sent[0].topic, QStringLiteral("korvella/v1/events"));
    QVERIFY(!net.sent[0].retained);

    // Acknowledgements out of order: the kept id stops below the first
    // event still in flight.
    const QList<int> mids = net.eventMids();
    box.onPublished(mids[1]);
    box.onPublished(mids[2]);
    // Event 1, still in flight, keeps the acknowledged id at 0 even though 2 and 3 are confirmed.
    QCOMPARE(box.acknowledged(), 0);
    box.onPublished(mids[0]);
    // Confirming event 1 lets the id jump to 3, as 2 and 3 were already confirmed.
    QCOMPARE(box.acknowledged(), 3);
    box.onPublished(mids[0]); // again: ignored
    box.onPublished(9999); // unknown
    QCOMPARE(box.acknowledged(), 3);

    // The window refills; the kept id is written at most once a second.
    box.poke();
    // Three slots freed, so events up to Window + 3 are now out, and the earlier ones are not sent
    // again.
    QCOMPARE(net.ids(), range(1, ChainOutbox::Window + 3));
    // Nothing written yet: SaveIntervalMs has not passed on the clock.
    QCOMPARE(store.acked, std::nullopt);
    clock.advance(ChainOutbox::SaveIntervalMs);
    box.poke();
    QCOMPARE(store.acked, std::optional<qint64>(3));
    // eventMids lists every event sent so far, so each round also confirms old message ids again,
    // which the box ignores as duplicates.
    for (int mid : net.eventMids())
        box.onPublished(mid);
    box.poke();
    for (int mid : net.eventMids())
        box.onPublished(mid);
    box.poke();
    for (int mid : net.eventMids())
        box.onPublished(mid);
    QCOMPARE(net.ids(), range(1, 250));
    QCOMPARE(box.acknowledged(), 250);
    QCOMPARE(box.inFlight(), 0);
    // flush writes the kept id without waiting for the interval.
    box.flush();
    QCOMPARE(store.acked, std::optional<qint64>(250));
    // Nothing new: nothing sent, nothing written.
    const int saves = store.saves;
    clock.advance(5000);
    box.poke();
    QCOMPARE(net.ids().size(), 250);
    QCOMPARE(store.saves, saves);
}

void TestChainOutbox::outageResumesAfterAcknowledged()
{
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    store.add(10);
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    box.poke();
    const QList<int> mids = net.eventMids();
    for (int i = 0; i < 4; ++i)
        box.onPublished(mids[i]);
    QCOMPARE(box.acknowledged(), 4);

    // The broker goes away: nothing is sent while it is away, the events of
    // the outage wait in the history.
    net.connected = false;
    store.add(500);
    clock.advance(60000);
    box.poke();
    // Still only the first 10: nothing went out during the outage.
    QCOMPARE(net.ids().size(), 10);

    // Back: everything after the last acknowledged id again (5 to 10 twice,
    // which headquarters drops), then the outage's events. None is missing.
    net.connected = true;
    const int before = net.sent.size();
    // onConnected sends again from the id after the acknowledged 4.
    box.onConnected();
    // Each round confirms every message sent since the reconnect, old ones again included, and
    // pokes for the next window, until all 510 are confirmed.
    while (box.acknowledged() < 510) {
        const QVector<Sent> batch = net.sent.mid(before);
        for (const Sent &s : batch)
            box.onPublished(s.mid);
        box.poke();
    }
    QCOMPARE(net.ids(before), range(5, 510));
}

void TestChainOutbox::lostAcknowledgementTimesOut()
{
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    store.add(3);
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    box.poke();
    box.onPublished(net.eventMids()[0]);
    // One millisecond short of the timeout nothing is resent; at exactly AckTimeoutMs the
    // unconfirmed events 2 and 3 go out again, in id order, and the confirmed event 1 does not.
    clock.advance(ChainOutbox::AckTimeoutMs - 1);
    box.poke();
    QCOMPARE(net.ids(), range(1, 3));
    clock.advance(1);
    box.poke();
    QCOMPARE(net.ids(), range(1, 3) + range(2, 3));
}

void TestChainOutbox::restartResumesFromHistoryFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.db"));
    {
        HistoryStore history;
        QVERIFY(history.open(path));
        QVector<HistoryEvent> events;
        // makeEvent(0) leaves the ids to the history file, which numbers the twenty events 1 to
        // 20; event 5 gets no account.
        for (int i = 1; i <= 20; ++i) {
            HistoryEvent e = makeEvent(0);
            e.ts = QDateTime(QDate(2026, 3, 14), QTime(21, 0).addSecs(i));
            e.detail = QString::number(i);
            if (i == 5)
                e.account.reset();
            events.append(e);
        }
        QVERIFY(history.append(events));
    }
    ManualClock clock;
    FakeTransport net;
    {
        HistoryOutboxStore store;
        QVERIFY2(store.open(path), qPrintable(store.errorString()));
        // A history the outbox has never used has no acknowledged id.
        QCOMPARE(store.acknowledged(), std::nullopt);
        // From id 3, five events: ids 3 to 7, so five[2] is event 5, read back with its null
        // account, its detail and its local-time stamp.
        const QVector<HistoryEvent> five = store.eventsFrom(3, 5);
        QCOMPARE(five.size(), 5);
        QCOMPARE(five[0].id, 3);
        QCOMPARE(five[2].account, std::nullopt);
        QCOMPARE(five[2].detail, QStringLiteral("5"));
        QCOMPARE(five[2].ts, QDateTime(QDate(2026, 3, 14), QTime(21, 0, 5)));

        ChainOutbox box(clock, store, net, QStringLiteral("v1"));
        box.poke();
        const QList<int> mids = net.eventMids();
        for (int i = 0; i < 12; ++i)
            box.onPublished(mids[i]);
        // flush writes 12 before the store closes at the end of the scope.
        box.flush();
    }
    // The history still opens as a history with the outbox's table in it,
    // and a new run goes on after the twelfth event.
    HistoryStore history;
    // After the outbox's writes the file still opens as a HistoryStore.
    QVERIFY2(history.open(path), qPrintable(history.errorString()));
    HistoryOutboxStore store;
    QVERIFY(store.open(path));
    QCOMPARE(store.acknowledged(), std::optional<qint64>(12));
    FakeTransport net2;
    ChainOutbox box(clock, store, net2, QStringLiteral("v1"));
    box.poke();
    // The new run resumes after the stored 12 with 13 to 20.
    QCOMPARE(net2.ids(), range(13, 20));

    HistoryOutboxStore missing;
    // Opening a file that does not exist fails instead of creating one.
    QVERIFY(!missing.open(dir.filePath(QStringLiteral("none.db"))));
}

void TestChainOutbox::idsStartingAgainStartANewHistory()
{
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    store.add(10);
    {
        ChainOutbox box(clock, store, net, QStringLiteral("v1"));
        box.poke();
        for (int mid : net.eventMids())
            box.onPublished(mid);
        box.flush();
        // A fresh run streams under the file's identity from id 1.
        QCOMPARE(net.histories(), QStringList {QStringLiteral("aaaa@1")});
        QCOMPARE(box.restarts(), 0);

        // While running, the events are all removed and new ones come as 1
        // to 3: they go out under a new identity of the file, from 1.
        store.emptyAndAdd(3);
        const int before = net.sent.size();
        box.poke();
        QCOMPARE(box.restarts(), 1);
        QCOMPARE(box.restartAcked(), 10);
        QCOMPARE(box.restartHighest(), 3);
        QCOMPARE(net.ids(before), range(1, 3));
        QCOMPARE(net.histories(before), QStringList {QStringLiteral("renewed1@1")});
        // The new stream is saved with first id 1 and acknowledged 0, so nothing in it counts as
        // confirmed yet.
        QCOMPARE(store.saved, std::make_optional(qMakePair(QStringLiteral("renewed1"), qint64(1))));
        QCOMPARE(store.acked, std::optional<qint64>(0));
        for (int mid : net.eventMids())
            box.onPublished(mid);
        box.flush();
        QCOMPARE(store.acked, std::optional<qint64>(3));
    }
    // At a start: the events were removed while the program was off, none
    // came yet. It starts again at once; the first new event is 1.
    store.events.clear();
    FakeTransport net2;
    ChainOutbox box(clock, store, net2, QStringLiteral("v1"));
    // The restart is decided in the constructor, before any poke; the counter belongs to this box,
    // so it reads 1 again.
    QCOMPARE(box.restarts(), 1);
    QCOMPARE(box.history(), QStringLiteral("renewed2"));
    box.poke();
    QVERIFY(net2.ids().isEmpty());
    store.add(2);
    box.poke();
    QCOMPARE(net2.ids(), range(1, 2));
    QCOMPARE(net2.histories(), QStringList {QStringLiteral("renewed2@1")});
    // Going on normally is not a restart.
    for (int mid : net2.eventMids())
        box.onPublished(mid);
    store.add(2);
    box.poke();
    // Events 3 and 4 go on under the same stream, and the ids growing is no restart.
    QCOMPARE(net2.ids(), range(1, 4));
    QCOMPARE(box.restarts(), 1);
}

void TestChainOutbox::anotherFilesAcknowledgementStartsAtOne()
{
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    store.add(9);
    // The saved stream names another identity, so the acknowledged 7 does not belong to this file.
    store.acked = 7;
    store.saved = qMakePair(QStringLiteral("other"), qint64(1));
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    box.poke();
    QCOMPARE(box.restarts(), 1);
    // The restart is counted, but the box keeps the file's identity aaaa and streams it from 1.
    QCOMPARE(store.renewals, 0); // the file's own identity is new to headquarters
    QCOMPARE(net.ids(), range(1, 9));
    QCOMPARE(net.histories(), QStringList {QStringLiteral("aaaa@1")});
}

void TestChainOutbox::fileFromBeforeIdentitiesGoesOn()
{
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    store.add(20);
    // An acknowledged id with no saved stream: the box goes on after it.
    store.acked = 12; // saved before the identities
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    box.poke();
    QCOMPARE(box.restarts(), 0);
    QCOMPARE(net.ids(), range(13, 20));
    QCOMPARE(net.histories(), QStringList {QStringLiteral("aaaa@13")});
    // The stream is recorded under the current identity with first id 13.
    QCOMPARE(store.saved, std::make_optional(qMakePair(QStringLiteral("aaaa"), qint64(13))));
    // A replay asks for nothing below the first id, and one for another
    // history is not this file's to answer.
    for (int mid : net.eventMids())
        box.onPublished(mid);
    int before = net.sent.size();
    // A replay from 1 resends only 13 to 20, starting at this stream's first id.
    box.onMessage(QStringLiteral("korvella/v1/replay"), R"({"from": 1, "history": "aaaa"})");
    box.poke();
    QCOMPARE(net.ids(before), range(13, 20));
    for (int mid : net.eventMids())
        box.onPublished(mid);
    before = net.sent.size();
    box.onMessage(QStringLiteral("korvella/v1/replay"), R"({"from": 15, "history": "bbbb"})");
    box.poke();
    QCOMPARE(net.ids(before), QList<qint64>());
    // The request for the other history is ignored without counting as junk.
    QCOMPARE(box.junkDropped(), 0);
}

void TestChainOutbox::historyFileIdentity()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.db"));
    QString first;
    {
        HistoryStore history;
        QVERIFY(history.open(path));
        // The identity is 32 lowercase hexadecimal characters.
        first = history.identity();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch(),
                 qPrintable(first));
    }
    {
        // Kept in the file; another connection sees the same.
        HistoryStore a, b;
        QVERIFY(a.open(path));
        QVERIFY(b.open(path));
        QCOMPARE(a.identity(), first);
        QCOMPARE(b.identity(), first);
        // A file from before the identities gets one once.
        QVERIFY(QSqlQuery(a.database()).exec(QStringLiteral("DROP TABLE history_meta")));
    }
    QString second;
    {
        HistoryStore history;
        QVERIFY(history.open(path));
        second = history.identity();
        QVERIFY(!second.isEmpty() && second != first);
    }
    HistoryStore history;
    QVERIFY(history.open(path));
    QCOMPARE(history.identity(), second);
    const QString renewed = history.renewIdentity();
    QVERIFY(!renewed.isEmpty() && renewed != second);
    HistoryOutboxStore store;
    QVERIFY(store.open(path));
    QCOMPARE(store.identity(), renewed);
    // This file has no events, so the highest id reads 0.
    QCOMPARE(store.highestId(), std::optional<qint64>(0));
    QCOMPARE(store.stream(), std::nullopt);
    // Arguments are identity, first id and acknowledged id; both the stream and the acknowledged
    // id read back from the file.
    QVERIFY(store.setStream(renewed, 4, 9));
    QCOMPARE(store.stream(), std::make_optional(qMakePair(renewed, qint64(4))));
    QCOMPARE(store.acknowledged(), std::optional<qint64>(9));
    // A different file is a different history.
    HistoryStore other;
    QVERIFY(other.open(dir.filePath(QStringLiteral("other.db"))));
    QVERIFY(other.identity() != renewed);
}

void TestChainOutbox::replay_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<qint64>>("resent");
    QTest::addColumn<int>("junk");
    // These replays carry no history key and are still answered. From 3 resends 3 to 10 though all
    // ten are confirmed; from past the newest id resends nothing and is no junk; zero, text, a
    // fraction, non-JSON and an array each count as junk.
    QTest::newRow("from an acknowledged id") << QByteArray(R"({"from": 3})") << range(3, 10) << 0;
    QTest::newRow("from the first") << QByteArray(R"({"from": 1})") << range(1, 10) << 0;
    QTest::newRow("ahead: nothing") << QByteArray(R"({"from": 50})") << QList<qint64>() << 0;
    QTest::newRow("zero") << QByteArray(R"({"from": 0})") << QList<qint64>() << 1;
    QTest::newRow("text") << QByteArray(R"({"from": "3"})") << QList<qint64>() << 1;
    QTest::newRow("fraction") << QByteArray(R"({"from": 2.5})") << QList<qint64>() << 1;
    QTest::newRow("not JSON") << QByteArray("from 3") << QList<qint64>() << 1;
    QTest::newRow("array") << QByteArray("[3]") << QList<qint64>() << 1;
}

void TestChainOutbox::replay()
{
    QFETCH(QByteArray, payload);
    QFETCH(QList<qint64>, resent);
    QFETCH(int, junk);
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    store.add(10);
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    box.poke();
    for (int mid : net.eventMids())
        box.onPublished(mid);
    const int before = net.sent.size();
    // A replay request gives no text to show.
    QCOMPARE(box.onMessage(QStringLiteral("korvella/v1/replay"), payload), std::nullopt);
    box.poke();
    QCOMPARE(net.ids(before), resent);
    QCOMPARE(box.junkDropped(), junk);
    // Resending does not move the acknowledged id back.
    QCOMPARE(box.acknowledged(), 10); // never backwards
    // Another venue's replay topic is not ours.
    QCOMPARE(box.onMessage(QStringLiteral("korvella/v2/replay"), R"({"from": 1})"), std::nullopt);
    box.poke();
    // The other venue's request sends nothing more.
    QCOMPARE(net.ids(before), resent);
}

void TestChainOutbox::messages_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    // Rows: topic, payload, the text onMessage should return ("" for none), and the expected
    // messagesDropped and junkDropped counts.
    QTest::addColumn<QString>("shown"); // "" none
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("junk");
    const QString own = QStringLiteral("korvella/v1/messages");
    const QString all = QStringLiteral("korvella/all/messages");
    // 199 ASCII characters and one CJK character make 200 characters, right at the limit.
    const QString two00 = QString(199, QLatin1Char('x')) + QStringLiteral("京");
    QTest::newRow("own") << own << QByteArray(R"({"text": "Last orders at two"})")
                         << QStringLiteral("Last orders at two") << 0 << 0;
    QTest::newRow("chain-wide, trimmed")
        << all << QByteArray(R"({"text": "  今晚八折 "})") << QStringLiteral("今晚八折") << 0 << 0;
    QTest::newRow("200 characters")
        << own << QJsonDocument(QJsonObject {{"text", two00}}).toJson() << two00 << 0 << 0;
    // One character over the limit counts as a dropped message, not as junk.
    QTest::newRow("201 characters")
        << own << QJsonDocument(QJsonObject {{"text", two00 + "y"}}).toJson() << QString() << 1
        << 0;
    QTest::newRow("another venue's") << QStringLiteral("korvella/v2/messages")
                                     << QByteArray(R"({"text": "x"})") << QString() << 0 << 1;
    QTest::newRow("a room command") << QStringLiteral("korvella/v1/command")
                                    << QByteArray(R"({"lock": 1001})") << QString() << 0 << 1;
    QTest::newRow("empty text") << own << QByteArray(R"({"text": "  "})") << QString() << 0 << 1;
    QTest::newRow("number") << own << QByteArray(R"({"text": 5})") << QString() << 0 << 1;
    QTest::newRow("not JSON") << own << QByteArray("hello") << QString() << 0 << 1;
    // The 1 MB payload counts as junk, unlike the 201-character text, which counts as dropped.
    QTest::newRow("1 MB") << own
                          << QByteArray(R"({"text": ")") + QByteArray(1 << 20, 'x')
            + QByteArray(R"("})")
                          << QString() << 0 << 1;
}

void TestChainOutbox::messages()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, shown);
    QFETCH(int, dropped);
    QFETCH(int, junk);
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    QVERIFY(box.subscriptions().contains(QStringLiteral("korvella/v1/messages")));
    QVERIFY(box.subscriptions().contains(QStringLiteral("korvella/all/messages")));
    QVERIFY(box.subscriptions().contains(QStringLiteral("korvella/v1/replay")));
    // Exactly three subscriptions: the venue's messages, the chain's messages and the venue's
    // replay topic.
    QCOMPARE(box.subscriptions().size(), 3);
    const std::optional<QString> got = box.onMessage(topic, payload);
    QCOMPARE(got.value_or(QString()), shown);
    QCOMPARE(box.messagesDropped(), dropped);
    QCOMPARE(box.junkDropped(), junk);
    // Incoming messages never cause a publish.
    QVERIFY(net.sent.isEmpty());
}

void TestChainOutbox::messageRate()
{
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    const QString own = QStringLiteral("korvella/v1/messages");
    const QString all = QStringLiteral("korvella/all/messages");
    QVERIFY(box.onMessage(own, R"({"text": "one"})"));
    clock.advance(ChainOutbox::MessageIntervalMs - 1);
    // One millisecond short of MessageIntervalMs after "one", "two" is refused and counted,
    // although the two came on different topics: the limit spans the venue's and the chain's
    // messages.
    QCOMPARE(box.onMessage(all, R"({"text": "two"})"), std::nullopt);
    QCOMPARE(box.messagesDropped(), 1);
    clock.advance(1);
    // At exactly the interval the message passes.
    QCOMPARE(box.onMessage(all, R"({"text": "three"})"), std::optional<QString>("three"));
    // A refused message does not restart the interval.
    clock.advance(5000);
    // "four" comes 5000 ms after "three" and is refused, so the interval is longer than 5000 ms;
    // "five", 10000 ms after "three", passes, which it could not if refusing "four" had restarted
    // the wait.
    QCOMPARE(box.onMessage(own, R"({"text": "four"})"), std::nullopt);
    clock.advance(5000);
    QCOMPARE(box.onMessage(own, R"({"text": "five"})"), std::optional<QString>("five"));
    QCOMPARE(box.messagesDropped(), 2);
}

// Headquarters raises a fire alarm on the venue's or the chain's message
// topic; only the exact raise counts (ending takes the venue's password),
// anything else with the key is junk and shows no message.
void TestChainOutbox::fireAlarmFromHeadquarters_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("raised");
    QTest::addColumn<int>("junk");
    const QString own = QStringLiteral("korvella/v1/messages");
    const QString all = QStringLiteral("korvella/all/messages");
    QTest::newRow("own") << own << QByteArray(R"({"fireAlarm": "raise"})") << 1 << 0;
    QTest::newRow("chain-wide") << all << QByteArray(R"({"fireAlarm": "raise"})") << 1 << 0;
    QTest::newRow("another venue's") << QStringLiteral("korvella/v2/messages")
                                     << QByteArray(R"({"fireAlarm": "raise"})") << 0 << 1;
    QTest::newRow("on the replay topic") << QStringLiteral("korvella/v1/replay")
                                         << QByteArray(R"({"fireAlarm": "raise"})") << 0 << 1;
    QTest::newRow("end") << own << QByteArray(R"({"fireAlarm": "end"})") << 0 << 1;
    QTest::newRow("true") << own << QByteArray(R"({"fireAlarm": true})") << 0 << 1;
    QTest::newRow("with a text") << own << QByteArray(R"({"fireAlarm": "raise", "text": "x"})") << 0
                                 << 1;
}

void TestChainOutbox::fireAlarmFromHeadquarters()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(int, raised);
    QFETCH(int, junk);
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    // A raise returns no text to show and publishes nothing.
    QCOMPARE(box.onMessage(topic, payload), std::nullopt);
    QCOMPARE(box.fireAlarmsRaised(), raised);
    QCOMPARE(box.junkDropped(), junk);
    QCOMPARE(box.messagesDropped(), 0);
    QVERIFY(net.sent.isEmpty());
    if (raised == 0)
        return;
    // once in 10 s; a message meanwhile passes on its own limit
    clock.advance(ChainOutbox::MessageIntervalMs - 1);
    // A second raise within the interval is not counted again.
    QCOMPARE(box.onMessage(topic, payload), std::nullopt);
    QCOMPARE(box.fireAlarmsRaised(), 1);
    // The alarm has a limit of its own: a text right after a raise still shows.
    QCOMPARE(box.onMessage(topic, R"({"text": "Leave by the stairs"})"),
             std::optional<QString>("Leave by the stairs"));
    clock.advance(1);
    // At exactly MessageIntervalMs after the first raise, a raise counts again.
    QCOMPARE(box.onMessage(topic, payload), std::nullopt);
    QCOMPARE(box.fireAlarmsRaised(), 2);
}

void TestChainOutbox::stateAtMostOncePerSecond()
{
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    // Every sent message has to be a retained message on the venue's state topic; any other turns
    // the result into "bad message".
    auto states = [&net] {
        QStringList out;
        for (const Sent &s : net.sent) {
            if (s.topic != QLatin1String("korvella/v1/state") || !s.retained)
                return QStringList {QStringLiteral("bad message")};
            out << QJsonDocument::fromJson(s.payload).object()["waiting"].toVariant().toString();
        }
        return out;
    };
    // The first state is published at once.
    box.setState({{"waiting", 1}});
    QCOMPARE(states(), QStringList {"1"});
    clock.advance(300);
    box.setState({{"waiting", 2}});
    box.setState({{"waiting", 3}});
    // 300 ms after the first, both updates are held back even on poke.
    box.poke();
    QCOMPARE(states(), QStringList {"1"});
    clock.advance(700);
    box.poke();
    // At 1000 ms the newest state, 3, goes out; 2 never does.
    QCOMPARE(states(), (QStringList {"1", "3"}));
    // Unchanged: not again.
    clock.advance(5000);
    box.setState({{"waiting", 3}});
    box.poke();
    // The same content five seconds later publishes nothing.
    QCOMPARE(states(), (QStringList {"1", "3"}));
    // Offline: kept for the next connection, which publishes it again even
    // when unchanged (the broker may have lost it).
    net.connected = false;
    box.setState({{"waiting", 4}});
    box.poke();
    // While offline the state is kept, not published.
    QCOMPARE(states(), (QStringList {"1", "3"}));
    net.connected = true;
    box.onConnected();
    // onConnected publishes the kept state itself, with no poke.
    QCOMPARE(states(), (QStringList {"1", "3", "4"}));
}

void TestChainOutbox::stateNamesHistoryAndLastEvent()
{
    // The state says which history the venue publishes and its newest
    // event handed out, so headquarters can ask for the last ones.
    ManualClock clock;
    MemoryStore store;
    FakeTransport net;
    ChainOutbox box(clock, store, net, QStringLiteral("v1"));
    // The newest message on the state topic, or an empty object when there is none.
    const auto lastState = [&net] {
        for (int i = net.sent.size() - 1; i >= 0; --i)
            if (net.sent[i].topic == QLatin1String("korvella/v1/state"))
                return QJsonDocument::fromJson(net.sent[i].payload).object();
        return QJsonObject();
    };
    box.setState({{"waiting", 0}});
    // The box adds history, the file identity, and last, the newest event id (0 with an empty
    // store), to the fields it is given.
    QCOMPARE(lastState(), (QJsonObject {{"waiting", 0}, {"history", "aaaa"}, {"last", 0}}));
    store.add(5);
    // A full StateIntervalMs keeps the next state from being held back; after the poke has handed
    // out events 1 to 5, last reads 5.
    clock.advance(ChainOutbox::StateIntervalMs);
    box.poke();
    box.setState({{"waiting", 0}});
    QCOMPARE(lastState(), (QJsonObject {{"waiting", 0}, {"history", "aaaa"}, {"last", 5}}));
}

QTEST_GUILESS_MAIN(TestChainOutbox)
#include "tst_chainoutbox.moc"
