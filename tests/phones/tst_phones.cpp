// The phones' plain parts with a manual clock: pairing codes and tokens in
// the store shared with the command-line tool, the call board against the
// desk's list, and what the request policy lets through.
#include "manualclock.h"
#include "pairingstore.h"
#include "phonecallboard.h"
#include "requestpolicy.h"
#include "servicecalls.h"
#include "testsupport.h"
#include "tokenbucket.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

// Each slot builds its own clock and objects. The pairing tests open a testsupport::TempWorkDir
// before the store, so the store is destroyed first when the slot returns.
class TestPhones : public QObject
{
    Q_OBJECT
private slots:
    void codeIsSingleUseAndExpires();
    void tokensStoredOnlyAsHashesInOwnerFile();
    void anotherWriterIsSeenAndRevokes();
    void refusesBadNamesAndTooManyPhones();
    void boardFollowsDeskList();
    void takeDoneAndEscalation();
    void policy_data();
    void policy();
    void cookieAndQuery();
    void connectionsPerAddress();
    void budget_data();
    void budget();
};

void TestPhones::codeIsSingleUseAndExpires()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    PairingStore store(clock, PairingStore::defaultPath());
    const QString code = store.createCode(QStringLiteral("小王"));
    QCOMPARE(code.size(), 16); // 80 bits in 5-bit letters
    QString token;
    // An unknown code yields an empty phone name, the same answer as a used or expired one.
    QCOMPARE(store.redeem(QStringLiteral("nosuchcode"), &token), QString());
    QCOMPARE(store.redeem(code, &token), QStringLiteral("小王"));
    // Only a lower bound on the token's length is checked, not its exact form.
    QVERIFY(token.size() >= 43);
    QCOMPARE(store.phoneOfToken(token), QStringLiteral("小王"));
    // Lookup is by the exact token: one extra character finds no phone.
    QCOMPARE(store.phoneOfToken(token + QLatin1Char('x')), QString());
    QString again;
    QCOMPARE(store.redeem(code, &again), QString()); // used

    const QString late = store.createCode(QStringLiteral("Amy"));
    const QString inTime = store.createCode(QStringLiteral("Bo"));
    // Both codes are now one second short of the validity period, and Bo's is redeemed. One more
    // second makes Amy's code exactly CodeValiditySeconds old, and it is refused, so the code
    // expires at that age.
    clock.advance(qint64(PairingStore::CodeValiditySeconds) * 1000 - 1000);
    QCOMPARE(store.redeem(inTime, &again), QStringLiteral("Bo"));
    clock.advance(1000);
    QCOMPARE(store.redeem(late, &again), QString()); // expired
    // Pairing a known name again replaces its token.
    const QString repair = store.createCode(QStringLiteral("小王"));
    QString newToken;
    QCOMPARE(store.redeem(repair, &newToken), QStringLiteral("小王"));
    QCOMPARE(store.phoneOfToken(token), QString());
    // The count is 2, 小王 and Bo. Amy's code was never redeemed, so Amy is not a phone, and
    // re-pairing 小王 did not add a second entry.
    QCOMPARE(store.phones().size(), 2);
}

void TestPhones::tokensStoredOnlyAsHashesInOwnerFile()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    PairingStore store(clock, PairingStore::defaultPath());
    const QString code = store.createCode(QStringLiteral("floor1"));
    QString token;
    QVERIFY(!store.redeem(code, &token).isEmpty());
    QFile file(store.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Neither the token nor the code appears in the file; only hashOf(token) does.
    QVERIFY(!bytes.contains(token.toLatin1()));
    QVERIFY(!bytes.contains(code.toLatin1()));
    QVERIFY(bytes.contains(PairingStore::hashOf(token)));
    // Group and other read bits must both be clear on the store's file.
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

void TestPhones::anotherWriterIsSeenAndRevokes()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    // Two stores on one file, standing for the manager and the command-line tool sharing it.
    PairingStore manager(clock, PairingStore::defaultPath());
    PairingStore tool(clock, PairingStore::defaultPath());
    // Nothing was written since construction, so there is no change to report.
    QVERIFY(!manager.reloadIfChanged());
    const QString code = tool.createCode(QStringLiteral("A"));
    QString token;
    // The manager redeems a code only the tool wrote, without calling reloadIfChanged first.
    QCOMPARE(manager.redeem(code, &token), QStringLiteral("A")); // re-read under the lock
    // The manager's redemption is a change the tool sees.
    QVERIFY(tool.reloadIfChanged());
    QCOMPARE(tool.phones().size(), 1);
    QVERIFY(tool.revoke(QStringLiteral("A")));
    // A second revoke of the same name reports false, since nothing is left to remove.
    QVERIFY(!tool.revoke(QStringLiteral("A")));
    QVERIFY(manager.reloadIfChanged());
    QCOMPARE(manager.phoneOfToken(token), QString());

    // Last seen is written once a minute, kept across another writer.
    const QString code2 = tool.createCode(QStringLiteral("B"));
    QVERIFY(!manager.redeem(code2, &token).isEmpty());
    // Captured at pairing time.
    const QDateTime paired = manager.phones().first().lastSeen;
    clock.advance(30 * 1000);
    // After 30 s the stored value is unchanged. After 60 s in all it has moved to exactly paired +
    // 60 s, as seen by the other store.
    manager.touch(QStringLiteral("B"));
    // reloadIfChanged's result is ignored here; only the reloaded lastSeen is compared.
    tool.reloadIfChanged();
    QCOMPARE(tool.phones().first().lastSeen, paired);
    clock.advance(30 * 1000);
    manager.touch(QStringLiteral("B"));
    tool.reloadIfChanged();
    QCOMPARE(tool.phones().first().lastSeen, paired.addSecs(60));
}

void TestPhones::refusesBadNamesAndTooManyPhones()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    PairingStore store(clock, PairingStore::defaultPath());
    QString error;
    for (const QString &bad :
         {QString(), QStringLiteral("  "), QString(40, QLatin1Char('x')), QStringLiteral("a\nb")}) {
        QCOMPARE(store.createCode(bad, &error), QString());
        QVERIFY(!error.isEmpty());
    }
    QString token;
    // Fills the store with MaxPhones redeemed phones, named p0 to p(MaxPhones−1).
    for (int i = 0; i < PairingStore::MaxPhones; ++i)
        QVERIFY(!store.redeem(store.createCode(QStringLiteral("p%1").arg(i)), &token).isEmpty());
    error.clear();
    QCOMPARE(store.createCode(QStringLiteral("one more"), &error), QString());
    // The refusal's message names the number 64.
    QVERIFY(error.contains(QStringLiteral("64")));
    // At the limit, a name already paired can still get a code. Revoking p0 frees a place for a
    // new name.
    QVERIFY(!store.createCode(QStringLiteral("p3")).isEmpty()); // a known one may pair again
    QVERIFY(store.revoke(QStringLiteral("p0")));
    QVERIFY(!store.createCode(QStringLiteral("one more")).isEmpty());
}

void TestPhones::boardFollowsDeskList()
{
    ManualClock clock;
    ServiceCallList desk(clock);
    PhoneCallBoard board(clock);
    // Three entries at 0, 1 and 2 s on the shared clock; the middle one is a fee reminder.
    desk.addServiceCall(1, QStringLiteral("808"), QStringLiteral("两瓶水"));
    clock.advance(1000);
    desk.addFeeReminder(QStringLiteral("809"));
    clock.advance(1000);
    desk.addServiceCall(2, QStringLiteral("810"), QStringLiteral("<b>毛巾</b>"));
    // sync reports true when the board changed and false for the same list again.
    QVERIFY(board.sync(desk.calls()));
    QVERIFY(!board.sync(desk.calls()));
    QCOMPARE(board.calls().size(), 3);
    QCOMPARE(board.calls().at(0).roomName, QStringLiteral("808")); // oldest first
    QVERIFY(board.calls().at(1).fee);
    QCOMPARE(board.calls().at(2).text, QStringLiteral("<b>毛巾</b>"));
    const QJsonArray json = board.toJson();
    // The oldest call was added at 0 ms and the clock is at 2000 ms, so "waited" is 2.
    QCOMPARE(json.at(0).toObject().value(QStringLiteral("waited")).toInt(), 2);

    const quint64 first = board.calls().at(0).callId;
    // Once the first call is read at the desk and room 2's call is cancelled, only the fee
    // reminder stays on the board.
    QVERIFY(desk.setReadByCallId(first)); // read at the desk
    desk.cancelServiceCalls(2); // withdrawn by the room
    QVERIFY(board.sync(desk.calls()));
    QCOMPARE(board.calls().size(), 1);
    QVERIFY(board.calls().at(0).fee);
    // Ids are never reused, even where list positions are.
    desk.addServiceCall(1, QStringLiteral("808"), QStringLiteral("again"));
    board.sync(desk.calls());
    QVERIFY(board.calls().at(1).callId > first + 2);
}

void TestPhones::takeDoneAndEscalation()
{
    ManualClock clock;
    ServiceCallList desk(clock);
    // The second argument works in seconds: untaken calls escalate once 60 s have passed since
    // they were added, as the steps below trace.
    PhoneCallBoard board(clock, 60);
    desk.addServiceCall(1, QStringLiteral("808"), QStringLiteral("a"));
    desk.addServiceCall(2, QStringLiteral("809"), QStringLiteral("b"));
    board.sync(desk.calls());
    const quint64 a = board.calls().at(0).callId, b = board.calls().at(1).callId;
    using O = PhoneCallBoard::Outcome;
    clock.advance(5000);
    // First take: Done. Same taker again: AlreadyYours. Another person taking or finishing it:
    // TakenByOther. An id not on the board: Unknown.
    QCOMPARE(board.take(a, QStringLiteral("小王")), O::Done);
    QCOMPARE(board.take(a, QStringLiteral("小王")), O::AlreadyYours);
    QCOMPARE(board.take(a, QStringLiteral("Amy")), O::TakenByOther);
    QCOMPARE(board.done(a, QStringLiteral("Amy")), O::TakenByOther);
    QCOMPARE(board.take(999, QStringLiteral("Amy")), O::Unknown);
    // takenAt is the clock at the take, here 5000 ms.
    QCOMPARE(board.find(a)->takenAt, clock.now());

    clock.advance(54 * 1000);
    QVERIFY(board.escalateDue().isEmpty());
    clock.advance(1000);
    // At 59 s nothing is due; at 60 s only b is due, because a was taken. A second call reports
    // nothing.
    QCOMPARE(board.escalateDue(), QVector<quint64>({b})); // the taken one does not escalate
    QVERIFY(board.escalateDue().isEmpty()); // once
    // The escalation also shows in the JSON as "escalated" on b, at index 1.
    QVERIFY(board.toJson().at(1).toObject().value(QStringLiteral("escalated")).toBool());

    // Finished by its taker, a leaves the board. Finishing it again is Unknown.
    QCOMPARE(board.done(a, QStringLiteral("小王")), O::Done);
    QCOMPARE(board.calls().size(), 1);
    QCOMPARE(board.done(a, QStringLiteral("小王")), O::Unknown);
    // The desk's list still has it unread until the caller marks it: a sync
    // before that brings it back untaken, so the caller marks first.
    QVERIFY(desk.setReadByCallId(a));
    // After the desk marks a read, the sync changes nothing and a does not come back.
    QVERIFY(!board.sync(desk.calls()));

    QCOMPARE(board.take(b, QStringLiteral("Amy")), O::Done);
    // Release by name clears Amy's hold, so b's takenBy is empty again.
    QVERIFY(board.release(QStringLiteral("Amy")));
    QCOMPARE(board.find(b)->takenBy, QString());
}

void TestPhones::policy_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<int>("verdict");
    using V = phonepolicy::Verdict;
    const QByteArray same("http://10.0.0.1:8686");
    // Pairing and assets are served without a token. A page or an unknown path without one is
    // Unauthorized. /live needs a token, the same origin and an upgrade.
    QTest::newRow("pair open") << QByteArray("GET") << QByteArray("/pair?code=x") << QByteArray()
                               << false << false << int(V::Serve);
    QTest::newRow("asset open") << QByteArray("GET") << QByteArray("/phone.js") << QByteArray()
                                << false << false << int(V::Serve);
    QTest::newRow("page needs token") << QByteArray("GET") << QByteArray("/") << QByteArray()
                                      << false << false << int(V::Unauthorized);
    QTest::newRow("page") << QByteArray("GET") << QByteArray("/?x=1") << QByteArray() << true
                          << false << int(V::Serve);
    QTest::newRow("live needs token") << QByteArray("GET") << QByteArray("/live") << same << false
                                      << true << int(V::Unauthorized);
    QTest::newRow("live") << QByteArray("GET") << QByteArray("/live") << same << true << true
                          << int(V::Serve);
    QTest::newRow("live other site")
        << QByteArray("GET") << QByteArray("/live") << QByteArray("http://evil.example") << true
        << true << int(V::BadOrigin);
    QTest::newRow("live no origin") << QByteArray("GET") << QByteArray("/live") << QByteArray()
                                    << true << true << int(V::BadOrigin);
    QTest::newRow("live without upgrade") << QByteArray("GET") << QByteArray("/live") << same
                                          << true << false << int(V::MethodNotAllowed);
    QTest::newRow("take") << QByteArray("POST") << QByteArray("/take") << same << true << false
                          << int(V::Serve);
    // Only the scheme differs from the host's, and that is enough for BadOrigin.
    QTest::newRow("take https origin")
        << QByteArray("POST") << QByteArray("/take") << QByteArray("https://10.0.0.1:8686") << true
        << false << int(V::BadOrigin);
    QTest::newRow("take by GET") << QByteArray("GET") << QByteArray("/take") << same << true
                                 << false << int(V::MethodNotAllowed);
    // Unauthorized here but NotFound with a token: the token is checked before the path.
    QTest::newRow("unknown, no token") << QByteArray("GET") << QByteArray("/calls") << QByteArray()
                                       << false << false << int(V::Unauthorized);
    QTest::newRow("unknown") << QByteArray("GET") << QByteArray("/calls") << QByteArray() << true
                             << false << int(V::NotFound);
    // Pairing by POST is refused as MethodNotAllowed, even without a token.
    QTest::newRow("pair by POST") << QByteArray("POST") << QByteArray("/pair") << same << false
                                  << false << int(V::MethodNotAllowed);
}

void TestPhones::policy()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, origin);
    QFETCH(bool, authenticated);
    QFETCH(bool, upgrade);
    QFETCH(int, verdict);
    phonepolicy::Request r {method, target, "10.0.0.1:8686", origin, authenticated, upgrade};
    // The verdict column holds the enum as int, so the result is converted before comparing.
    QCOMPARE(int(phonepolicy::decide(r, false)), verdict);
}

void TestPhones::cookieAndQuery()
{
    using namespace phonepolicy;
    // The cookie name must match exactly: "xkorvella_phone" is not "korvella_phone".
    QCOMPARE(tokenFromCookie("a=b; korvella_phone=tok-123; c=d"), QStringLiteral("tok-123"));
    QCOMPARE(tokenFromCookie("xkorvella_phone=1"), QString());
    // Values are percent-decoded, so "ab%20c" gives "ab c". A target without a query gives an
    // empty string.
    QCOMPARE(queryValue("/pair?x=1&code=ab%20c", "code"), QStringLiteral("ab c"));
    QCOMPARE(queryValue("/pair", "code"), QString());
    // With false the cookie has HttpOnly, SameSite=Strict and Path=/ but no Secure; with true it
    // ends in "; Secure".
    const QByteArray plain = setCookie(QStringLiteral("t"), false);
    QVERIFY(plain.contains("HttpOnly") && plain.contains("SameSite=Strict")
            && plain.contains("Path=/") && !plain.contains("Secure"));
    QVERIFY(setCookie(QStringLiteral("t"), true).endsWith("; Secure"));
}

void TestPhones::connectionsPerAddress()
{
    // At most 2 open connections per address, counted separately: "b" still opens while "a" is
    // full, and one close frees one place.
    ConnectionCounter counter(2);
    QVERIFY(counter.tryOpen("a"));
    QVERIFY(counter.tryOpen("a"));
    QVERIFY(!counter.tryOpen("a"));
    QVERIFY(counter.tryOpen("b"));
    counter.close("a");
    QVERIFY(counter.tryOpen("a"));
    // Closing an address never opened leaves its count at 0, not negative.
    counter.close("zz"); // never opened: nothing happens
    QCOMPARE(counter.openFrom("zz"), 0);
}

// TokenBucket(clock, 20, 40) gives 40 at once, then 20 a second: one every 50 ms.
void TestPhones::budget_data()
{
    // Steps of (ms to wait first, actions tried): actions allowed in each.
    QTest::addColumn<quint32>("startTick");
    QTest::addColumn<QVector<int>>("waits");
    QTest::addColumn<QVector<int>>("tries");
    QTest::addColumn<QVector<int>>("allowed");
    QTest::newRow("a burst, then nothing")
        << quint32(0) << QVector<int> {0, 0} << QVector<int> {45, 1} << QVector<int> {40, 0};
    // 40 are taken at 0 ms. After 1000 ms, 20 have come back, so 20 of 25 pass. After 50 ms one
    // more passes. After 49 ms, less than one has come back, so none pass.
    QTest::newRow("20 a second after the burst")
        << quint32(0) << QVector<int> {0, 1000, 50, 49} << QVector<int> {40, 25, 1, 1}
        << QVector<int> {40, 20, 1, 0};
    // After an hour the bucket holds no more than the burst: 40 of 50.
    QTest::newRow("never above the burst after a pause")
        << quint32(0) << QVector<int> {0, 3600 * 1000} << QVector<int> {40, 50}
        << QVector<int> {40, 40};
    // The 1000 ms wait carries the 32-bit tick past 0xffffffff. The bucket still gives back 20, so
    // the elapsed time is taken across the wrap.
    QTest::newRow("across the tick's wrap") << quint32(0xffffffffu - 500) << QVector<int> {0, 1000}
                                            << QVector<int> {40, 25} << QVector<int> {40, 20};
    // One try every 50 ms matches the rate exactly, so each one passes.
    QTest::newRow("steady at the rate")
        << quint32(0) << QVector<int> {0, 50, 50, 50, 50} << QVector<int> {40, 1, 1, 1, 1}
        << QVector<int> {40, 1, 1, 1, 1};
}

void TestPhones::budget()
{
    QFETCH(quint32, startTick);
    QFETCH(QVector<int>, waits);
    QFETCH(QVector<int>, tries);
    QFETCH(QVector<int>, allowed);
    ManualClock clock(startTick);
    TokenBucket bucket(clock, 20, 40);
    for (int step = 0; step < waits.size(); ++step) {
        // Each step waits first, then tries; the count allowed is compared per step.
        clock.advance(waits.at(step));
        int got = 0;
        for (int i = 0; i < tries.at(step); ++i)
            got += bucket.take() ? 1 : 0;
        QCOMPARE(got, allowed.at(step));
    }
}

QTEST_GUILESS_MAIN(TestPhones)
#include "tst_phones.moc"
