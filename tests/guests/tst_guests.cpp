// The guests' plain parts with a manual clock: the card store shared with
// the command-line tool, the rules of the guests' calls, the calls a room's
// page shows and the action budget.
#include "guestcalls.h"
#include "guestcardstore.h"
#include "guestpolicy.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Each card store test makes its own TempWorkDir, so config/guests.json starts absent. Every test
// uses a ManualClock that moves only by advance.
class TestGuests : public QObject
{
    Q_OBJECT
private slots:
    void cardTokensAreRandomAndOnlyHashed();
    void newCardVoidsOlderAndRevokeEnds();
    void anotherWriterIsSeen();
    void newCardOpensAtOnceUnknownTokensBounded();
    void namesKeptBesideCardsAndBounded();
    void damagedOrHostileFileReadsAsEmpty();
    void cleanText_data();
    void cleanText();
    void rules_data();
    void rules();
    void windowSlidesWithTheClock();
    void pageShowsStatesAndForgetsClosedRoom();
    void tablesStayBounded();
    void budgetRefillsAndForgets();
    void policy_data();
    void policy();
};

void TestGuests::cardTokensAreRandomAndOnlyHashed()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    // defaultPath() is the config/guests.json that the checks below read from the temporary
    // directory.
    GuestCardStore store(clock, GuestCardStore::defaultPath());
    const QString a = store.issue(808);
    const QString b = store.issue(809);
    QCOMPARE(a.size(), 43); // 256 bits, unpadded base64url
    QVERIFY(a != b);
    QVERIFY(GuestCardStore::wellFormed(a.toLatin1()));
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(a).hasMatch());
    QCOMPARE(store.accountOfToken(a.toLatin1()), std::optional<quint32>(808));
    QCOMPARE(store.accountOfToken(b.toLatin1()), std::optional<quint32>(809));
    // An empty token gives no account, and so does a 43-character token ending in '!', which is
    // outside the alphabet.
    QCOMPARE(store.accountOfToken(QByteArray()), std::nullopt);
    QCOMPARE(store.accountOfToken(a.toLatin1().left(42) + '!'), std::nullopt);
    // The file holds only hashOf(token), never the token, and gives no read or write access to
    // group or others.
    const QByteArray file = dir.readFile(QStringLiteral("config/guests.json"));
    QVERIFY(!file.contains(a.toLatin1()));
    QVERIFY(file.contains(GuestCardStore::hashOf(a.toLatin1())));
    QCOMPARE(QFileInfo(GuestCardStore::defaultPath()).permissions()
                 & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                    | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // The first card is 808's, stamped with the clock's time in UTC.
    QCOMPARE(store.cards().size(), 2);
    QCOMPARE(store.cards().first().account, 808u);
    QCOMPARE(store.cards().first().madeAt, clock.now().toUTC());
    QCOMPARE(store.issue(0), QString()); // no room has account 0
}

void TestGuests::newCardVoidsOlderAndRevokeEnds()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    GuestCardStore store(clock, GuestCardStore::defaultPath());
    const QByteArray old = store.issue(808).toLatin1();
    // One minute later the same account gets a new card, which replaces the old one. The old token
    // stops working, a single card remains, and its madeAt is the later time.
    clock.advance(60000);
    const QByteArray fresh = store.issue(808).toLatin1();
    QCOMPARE(store.accountOfToken(old), std::nullopt);
    QCOMPARE(store.accountOfToken(fresh), std::optional<quint32>(808));
    QCOMPARE(store.cards().size(), 1);
    QCOMPARE(store.cards().first().madeAt, clock.now().toUTC());
    // Revoking ends the fresh token too. A second revoke of the same account fails and gives a
    // reason.
    QVERIFY(store.revoke(808));
    QCOMPARE(store.accountOfToken(fresh), std::nullopt);
    QString error;
    QVERIFY(!store.revoke(808, &error));
    QVERIFY(!error.isEmpty());
}

void TestGuests::anotherWriterIsSeen()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    // Two stores on the same file stand for the manager and the tool. A store does not see the
    // other's write until reloadIfChanged, which returns true once per change and false when
    // nothing changed.
    GuestCardStore manager(clock, GuestCardStore::defaultPath());
    GuestCardStore tool(clock, GuestCardStore::defaultPath());
    const QByteArray token = tool.issue(7).toLatin1();
    QCOMPARE(manager.accountOfToken(token), std::nullopt); // not read yet
    QVERIFY(manager.reloadIfChanged());
    QVERIFY(!manager.reloadIfChanged());
    QCOMPARE(manager.accountOfToken(token), std::optional<quint32>(7));
    // The manager keeps names meanwhile; the tool's card survives it.
    QVERIFY(manager.keepNames({{7, QStringLiteral("VIP 7")}}));
    // After the tool's revoke and the manager's reload, the card is gone but the name the manager
    // kept is still there.
    QVERIFY(tool.revoke(7));
    QVERIFY(manager.reloadIfChanged());
    QCOMPARE(manager.accountOfToken(token), std::nullopt);
    QCOMPARE(manager.nameOf(7), QStringLiteral("VIP 7"));
}

void TestGuests::newCardOpensAtOnceUnknownTokensBounded()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    GuestCardStore manager(clock, GuestCardStore::defaultPath());
    GuestCardStore tool(clock, GuestCardStore::defaultPath());
    // The guest scans a card the tool has just made: it opens on the first
    // request, before the manager's next look at the file.
    const QByteArray first = tool.issue(7).toLatin1();
    bool reloaded = false;
    // lookUp answers from memory and, on a miss, may read the file again; reloaded reports whether
    // it did.
    QCOMPARE(manager.lookUp(first, &reloaded), std::optional<quint32>(7));
    QVERIFY(reloaded);
    QCOMPARE(manager.lookUp(first, &reloaded), std::optional<quint32>(7));
    QVERIFY(!reloaded);
    // Made-up tokens: the file is looked at once per RecheckMs at most.
    const QByteArray second = tool.issue(8).toLatin1();
    // The file was just read at this clock time, so the made-up token causes no reload. At
    // RecheckMs - 1 ms later there is still none, so card 8 is not found; one more ms allows the
    // reload that finds it.
    QCOMPARE(manager.lookUp(QByteArray(43, 'A'), &reloaded), std::nullopt);
    QVERIFY(!reloaded);
    clock.advance(GuestCardStore::RecheckMs - 1);
    QCOMPARE(manager.lookUp(second, &reloaded), std::nullopt);
    clock.advance(1);
    QCOMPARE(manager.lookUp(second, &reloaded), std::optional<quint32>(8));
    QVERIFY(reloaded);
    // A token of the wrong form is unknown without a look.
    clock.advance(GuestCardStore::RecheckMs);
    const QByteArray third = tool.issue(9).toLatin1();
    // "x" is refused by its form without reading the file, and it uses up no recheck: the
    // well-formed token right after it still reloads and finds card 9.
    QCOMPARE(manager.lookUp("x", &reloaded), std::nullopt);
    QCOMPARE(manager.lookUp(third, &reloaded), std::optional<quint32>(9));
    QVERIFY(reloaded);
    // A known card is answered from memory; its revocation is seen at the
    // manager's next look at the file (its poll every second).
    QVERIFY(tool.revoke(7));
    // Even with RecheckMs passed, a known token is not checked against the file again. The revoked
    // card 7 still answers until reloadIfChanged is called.
    clock.advance(GuestCardStore::RecheckMs);
    QCOMPARE(manager.lookUp(first, &reloaded), std::optional<quint32>(7));
    QVERIFY(!reloaded);
    QVERIFY(manager.reloadIfChanged());
    QCOMPARE(manager.lookUp(first, &reloaded), std::nullopt);
}

void TestGuests::namesKeptBesideCardsAndBounded()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    GuestCardStore store(clock, GuestCardStore::defaultPath());
    // keepNames trims the ends, removes the tab inside the name and drops account 0, leaving one
    // name.
    QVERIFY(store.keepNames({{808, QStringLiteral(" 808 豪华\t包 ")}, {0, QStringLiteral("x")}}));
    QCOMPARE(store.nameOf(808), QStringLiteral("808 豪华包"));
    QCOMPARE(store.names().size(), 1);
    // Unchanged names are not written again.
    QFile::remove(GuestCardStore::defaultPath());
    QVERIFY(store.keepNames({{808, QStringLiteral("808 豪华包")}}));
    QVERIFY(!QFile::exists(GuestCardStore::defaultPath()));
    // cleanName cuts a 100-character name to MaxNameChars.
    QCOMPARE(GuestCardStore::cleanName(QString(100, QLatin1Char('a'))).size(),
             GuestCardStore::MaxNameChars);
    QHash<quint32, QString> many;
    // MaxNames + 50 names go in, and only MaxNames are kept.
    for (quint32 i = 1; i <= quint32(GuestCardStore::MaxNames) + 50; ++i)
        many.insert(i, QStringLiteral("R%1").arg(i));
    QVERIFY(store.keepNames(many));
    QCOMPARE(store.names().size(), GuestCardStore::MaxNames);
}

void TestGuests::damagedOrHostileFileReadsAsEmpty()
{
    testsupport::TempWorkDir dir;
    ManualClock clock;
    const struct
    {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"not JSON", "{{{"},
        {"too big", QByteArray(GuestCardStore::MaxFileSize + 1, ' ')},
        {"bad hash and account",
         R"({"cards":[{"account":5,"tokenHash":"zz","madeAt":""},
                      {"account":-1,"tokenHash":")"
             + QByteArray(64, 'a') + R"(","madeAt":""}]})"},
    };
    // Each bad file must load as no cards and no names: text that is not JSON, a file one byte
    // over MaxFileSize, and cards with a malformed hash or a negative account.
    for (const auto &f : files) {
        dir.writeFile(QStringLiteral("config/guests.json"), f.bytes);
        GuestCardStore store(clock, GuestCardStore::defaultPath());
        QVERIFY2(store.cards().isEmpty(), f.name);
        QVERIFY2(store.names().isEmpty(), f.name);
    }
}

void TestGuests::cleanText_data()
{
    // Rules from the rows: the text is trimmed, and blank text becomes empty. The limit is 40
    // characters counted as code points, so 40 emoji of two UTF-16 units each pass and 41 fail.
    // Text over the limit is refused whole, not cut. A newline, a lone surrogate or a bidi
    // override also refuse it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << QStringLiteral("加冰块") << QStringLiteral("加冰块");
    QTest::newRow("trimmed") << QStringLiteral("  要纸巾 ") << QStringLiteral("要纸巾");
    QTest::newRow("empty") << QStringLiteral("   ") << QString();
    QTest::newRow("40 chars") << QString(40, QChar(0x4e00)) << QString(40, QChar(0x4e00));
    QTest::newRow("41 chars") << QString(41, QLatin1Char('a')) << QString();
    const QString emoji = QString::fromUtf8("\xf0\x9f\x8e\xa4"); // one character, two units
    QTest::newRow("40 with pairs") << emoji.repeated(40) << emoji.repeated(40);
    QTest::newRow("41 with pairs") << emoji.repeated(41) << QString();
    QTest::newRow("newline") << QStringLiteral("a\nb") << QString();
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + QStringLiteral("a") << QString();
    QTest::newRow("bidi override") << QStringLiteral("a\u202eb") << QString();
}

void TestGuests::cleanText()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(GuestCalls::cleanText(text), clean);
}

// A room's history of calls and what the next call gets.
void TestGuests::rules_data()
{
    QTest::addColumn<int>("accepted"); // calls accepted before, one a minute
    QTest::addColumn<int>("ended"); // of them done or withdrawn
    QTest::addColumn<bool>("open"); // the room open and online now
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("verdict");
    using V = GuestCalls::Verdict;
    // Read off the rows: the text is judged before the room's state. Three calls still open refuse
    // the next, and an ended call frees a place. Six accepted calls in the window refuse a seventh
    // even when all have ended.
    QTest::newRow("first call") << 0 << 0 << true << "加冰块" << int(V::Accepted);
    QTest::newRow("room closed") << 0 << 0 << false << "加冰块" << int(V::Closed);
    QTest::newRow("closed and bad text") << 0 << 0 << false << "" << int(V::BadText);
    QTest::newRow("two open") << 2 << 0 << true << "x" << int(V::Accepted);
    QTest::newRow("three open") << 3 << 0 << true << "x" << int(V::TooMany);
    QTest::newRow("three, one done") << 3 << 1 << true << "x" << int(V::Accepted);
    QTest::newRow("five in window") << 5 << 5 << true << "x" << int(V::Accepted);
    QTest::newRow("six in window") << 6 << 6 << true << "x" << int(V::TooMany);
    QTest::newRow("too long") << 0 << 0 << true << QString(41, QLatin1Char('a')) << int(V::BadText);
}

void TestGuests::rules()
{
    QFETCH(int, accepted);
    QFETCH(int, ended);
    QFETCH(bool, open);
    QFETCH(QString, text);
    QFETCH(int, verdict);
    ManualClock clock;
    GuestCalls calls(clock);
    // Builds the history: each earlier call must itself pass check, is added with id i + 1, and a
    // minute passes before the next. Ended calls are withdrawn for even i and done for odd i, so
    // both kinds of ending count.
    for (int i = 0; i < accepted; ++i) {
        QCOMPARE(calls.check(808, true, QStringLiteral("x")), GuestCalls::Verdict::Accepted);
        calls.add(808, quint64(i + 1), QStringLiteral("x"));
        if (i < ended)
            QVERIFY(i % 2 ? calls.setDone(quint64(i + 1)) : calls.setWithdrawn(quint64(i + 1)));
        clock.advance(60000);
    }
    QCOMPARE(int(calls.check(808, open, text)), verdict);
    // Another room is never held back by this one.
    QCOMPARE(calls.check(809, true, QStringLiteral("x")), GuestCalls::Verdict::Accepted);
}

void TestGuests::windowSlidesWithTheClock()
{
    ManualClock clock;
    GuestCalls calls(clock);
    // Six calls one second apart, all done, fill the window: the first at 0 ms, the last at 5000
    // ms, with the clock ending at 6000 ms.
    for (quint64 id = 1; id <= 6; ++id) {
        calls.add(808, id, QStringLiteral("x"));
        calls.setDone(id);
        clock.advance(1000);
    }
    QCOMPARE(calls.check(808, true, QStringLiteral("x")), GuestCalls::Verdict::TooMany);
    // Refused attempts do not count: the first call leaves the window ten
    // minutes after it came, whatever was tried meanwhile.
    clock.advance(qint64(GuestCalls::WindowSeconds) * 1000 - 6000 - 1);
    QCOMPARE(calls.check(808, true, QStringLiteral("x")), GuestCalls::Verdict::TooMany);
    clock.advance(1);
    QCOMPARE(calls.check(808, true, QStringLiteral("x")), GuestCalls::Verdict::Accepted);
}

void TestGuests::pageShowsStatesAndForgetsClosedRoom()
{
    ManualClock clock;
    GuestCalls calls(clock);
    calls.add(808, 10, QStringLiteral("加冰块"));
    clock.advance(1000);
    calls.add(808, 11, QStringLiteral("要纸巾"));
    QCOMPARE(calls.callsOf(808).size(), 2);
    QCOMPARE(calls.callsOf(808).first().callId, 11u); // newest first
    // setTaken returns true on a change and false when the call is already taken by the same name.
    QVERIFY(calls.setTaken(10, QStringLiteral("小王")));
    QVERIFY(!calls.setTaken(10, QStringLiteral("小王"))); // no change
    QCOMPARE(calls.find(10)->state, GuestCall::State::Taken);
    QCOMPARE(calls.find(10)->takenBy, QStringLiteral("小王"));
    QVERIFY(calls.setDone(10));
    QVERIFY(!calls.setWithdrawn(10)); // done is final
    QVERIFY(calls.setWithdrawn(11));
    // After one done and one withdrawn call, no call is open. An unknown id changes nothing.
    QCOMPARE(calls.openCalls().size(), 0);
    QVERIFY(!calls.setDone(99));
    // Ended calls stay on the page a while, then go.
    clock.advance(qint64(GuestCalls::KeepEndedSeconds) * 1000 + 1000);
    // KeepEndedSeconds plus one second later, both ended calls are gone from the room's list.
    QCOMPARE(calls.callsOf(808).size(), 0);
    // A room that closes shows the next party none of the last one's calls.
    calls.add(808, 12, QStringLiteral("买单"));
    // clearRoom hides the room's calls from its page but not from the desk. A call made after it
    // shows again.
    QVERIFY(calls.clearRoom(808));
    QVERIFY(calls.callsOf(808).isEmpty());
    QCOMPARE(calls.openCalls().size(), 1); // still open at the desk
    calls.add(808, 13, QStringLiteral("送果盘"));
    QCOMPARE(calls.callsOf(808).size(), 1);
}

void TestGuests::tablesStayBounded()
{
    ManualClock clock;
    GuestCalls calls(clock);
    quint64 id = 0;
    for (int i = 0; i < 30; ++i) {
        calls.add(808, ++id, QStringLiteral("x"));
        calls.setDone(id);
    }
    // Thirty done calls in one room keep only KeptPerRoom, and the oldest is dropped from the
    // table itself, not only from the page.
    QCOMPARE(calls.callsOf(808).size(), GuestCalls::KeptPerRoom);
    QVERIFY(calls.find(1) == nullptr);
    // MaxRooms + 10 new rooms leave rooms() at MaxRooms. With the table full, a call from yet
    // another room is refused as TooMany.
    for (quint32 room = 1; room <= quint32(GuestCalls::MaxRooms) + 10; ++room)
        calls.add(room + 1000, ++id, QStringLiteral("x"));
    QCOMPARE(calls.rooms(), GuestCalls::MaxRooms);
    QCOMPARE(calls.check(999999, true, QStringLiteral("x")), GuestCalls::Verdict::TooMany);
}

void TestGuests::budgetRefillsAndForgets()
{
    ManualClock clock;
    ActionBudget budget(clock, 1, 3, 2); // one a second, three at once
    // Traced: key 1 spends its three. At 999 ms nothing has refilled; at 1000 ms one has. Key 2
    // starts full and keeps two after its take, so when key 3 comes the table of two keys drops
    // key 2 and keeps key 1 at zero.
    QVERIFY(budget.take(1));
    QVERIFY(budget.take(1));
    QVERIFY(budget.take(1));
    QVERIFY(!budget.take(1));
    clock.advance(999);
    QVERIFY(!budget.take(1));
    clock.advance(1);
    QVERIFY(budget.take(1));
    QVERIFY(!budget.take(1));
    QVERIFY(budget.take(2));
    QVERIFY(budget.take(3)); // a third key: the fullest one goes
    QCOMPARE(budget.keys(), 2);
    QVERIFY(!budget.take(1)); // the empty one stayed
}

void TestGuests::policy_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<int>("route");
    QTest::addColumn<QByteArray>("token");
    using R = guestpolicy::Route;
    // Routes read off the rows. Under /r/<token>, the page and state are GET, and a query does not
    // change the token. live needs GET with an upgrade. call and cancel need POST with an Origin,
    // and only the server's own origin passes. /g/ assets are GET only. The phone's paths all give
    // NotFound here. The token a%2e, a 65-character token and a path below state give NotFound
    // with no token, while MethodNotAllowed keeps the token.
    const QByteArray t = "AbC-_9";
    const QByteArray own = "http://10.0.0.1:8687";
    QTest::newRow("page") << QByteArray("GET") << "/r/" + t << QByteArray() << false << int(R::Page)
                          << t;
    QTest::newRow("page with query")
        << QByteArray("GET") << "/r/" + t + "?x=1" << QByteArray() << false << int(R::Page) << t;
    QTest::newRow("script") << QByteArray("GET") << QByteArray("/g/guest.js") << QByteArray()
                            << false << int(R::Asset) << QByteArray();
    QTest::newRow("post script") << QByteArray("POST") << QByteArray("/g/guest.css") << own << false
                                 << int(R::MethodNotAllowed) << QByteArray();
    QTest::newRow("state") << QByteArray("GET") << "/r/" + t + "/state" << QByteArray() << false
                           << int(R::State) << t;
    QTest::newRow("live") << QByteArray("GET") << "/r/" + t + "/live" << QByteArray() << true
                          << int(R::Live) << t;
    QTest::newRow("live without upgrade") << QByteArray("GET") << "/r/" + t + "/live"
                                          << QByteArray() << false << int(R::MethodNotAllowed) << t;
    QTest::newRow("call") << QByteArray("POST") << "/r/" + t + "/call" << own << false
                          << int(R::Call) << t;
    QTest::newRow("cancel") << QByteArray("POST") << "/r/" + t + "/cancel" << own << false
                            << int(R::Cancel) << t;
    QTest::newRow("call without origin") << QByteArray("POST") << "/r/" + t + "/call"
                                         << QByteArray() << false << int(R::BadOrigin) << t;
    QTest::newRow("call from elsewhere")
        << QByteArray("POST") << "/r/" + t + "/call" << QByteArray("http://evil.example") << false
        << int(R::BadOrigin) << t;
    QTest::newRow("GET call") << QByteArray("GET") << "/r/" + t + "/call" << QByteArray() << false
                              << int(R::MethodNotAllowed) << t;
    QTest::newRow("phone page") << QByteArray("GET") << QByteArray("/") << QByteArray() << false
                                << int(R::NotFound) << QByteArray();
    QTest::newRow("phone pairing") << QByteArray("GET") << QByteArray("/pair?code=x")
                                   << QByteArray() << false << int(R::NotFound) << QByteArray();
    QTest::newRow("phone action") << QByteArray("POST") << QByteArray("/take") << own << false
                                  << int(R::NotFound) << QByteArray();
    QTest::newRow("phone live") << QByteArray("GET") << QByteArray("/live") << QByteArray() << true
                                << int(R::NotFound) << QByteArray();
    QTest::newRow("no token") << QByteArray("GET") << QByteArray("/r/") << QByteArray() << false
                              << int(R::NotFound) << QByteArray();
    QTest::newRow("bad token") << QByteArray("GET") << QByteArray("/r/a%2e") << QByteArray()
                               << false << int(R::NotFound) << QByteArray();
    QTest::newRow("long token") << QByteArray("GET") << "/r/" + QByteArray(65, 'a') << QByteArray()
                                << false << int(R::NotFound) << QByteArray();
    QTest::newRow("deeper") << QByteArray("GET") << "/r/" + t + "/state/x" << QByteArray() << false
                            << int(R::NotFound) << QByteArray();
}

void TestGuests::policy()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, origin);
    QFETCH(bool, upgrade);
    QFETCH(int, route);
    QFETCH(QByteArray, token);
    guestpolicy::Request r;
    r.method = method;
    r.target = target;
    // The Host matches the rows' own origin, so only a foreign or absent Origin can lead to
    // BadOrigin.
    r.host = "10.0.0.1:8687";
    r.origin = origin;
    r.upgrade = upgrade;
    // Every row is decided with false as the second argument.
    const guestpolicy::Decision d = guestpolicy::decide(r, false);
    QCOMPARE(int(d.route), route);
    QCOMPARE(d.token, token);
}

QTEST_GUILESS_MAIN(TestGuests)
#include "tst_guests.moc"
