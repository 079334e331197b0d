// Headquarters' overview without the network: the business day, the venues'
// order (fire alarms first), the figures and the log-in (users file,
// sessions, attempt limits, which requests need a session). Time is the
// manual clock.
#include "hqaccess.h"
#include "hqoverview.h"
#include "logindigest.h"
#include "manualclock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

// Each private slot below is run by QtTest in declaration order, and every slot ending in _data
// supplies the rows for the slot of the same name without that suffix.
class TestHqOverview : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before every other slot, so the fixed time zone it sets holds for all the tests
    // that follow.
    void initTestCase();
    void businessDay_data();
    void businessDay();
    void fireAlarmsFirst();
    void urgencyOrder();
    void stateFieldsChecked();
    void usersFile();
    void logInAndSessions();
    void sessionsEndWithTheirUser_data();
    void sessionsEndWithTheirUser();
    void attemptsLimited();
    void requestsNeedASession_data();
    void requestsNeedASession();
    void cookies();
};

void TestHqOverview::initTestCase()
{
    // Local time eight hours ahead of UTC (no daylight saving), so local
    // time and UTC differ wherever the test runs.
    qputenv("TZ", "CST-8");
    // The C runtime reads TZ only when tzset() is called, so without this call the process would
    // keep the zone it started with, and the business-day rows would test whatever zone the
    // machine has.
    tzset();
    // Confirms the zone took effect: in POSIX TZ syntax the sign is reversed, so CST-8 means eight
    // hours ahead of UTC, and 21:30 local on that date has an offset of 28800 s.
    QCOMPARE(QDateTime(QDate(2026, 3, 14), QTime(21, 30)).offsetFromUtc(), 8 * 3600);
}

// Each row pairs a local instant with the start of its business day. The business day begins at
// 6:00 local, so an instant before six belongs to the previous date's day.
void TestHqOverview::businessDay_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("start");
    const QDate d(2026, 3, 14);
    QTest::newRow("evening") << QDateTime(d, QTime(21, 30)) << QDateTime(d, QTime(6, 0));
    // 2:15 on the 15th is still before six, so its day is the one that began at 6:00 on the 14th.
    QTest::newRow("after midnight")
        << QDateTime(d.addDays(1), QTime(2, 15)) << QDateTime(d, QTime(6, 0));
    QTest::newRow("just before six")
        << QDateTime(d.addDays(1), QTime(5, 59, 59)) << QDateTime(d, QTime(6, 0));
    // The boundary is inclusive: exactly 6:00 starts a new business day and is not counted with
    // the night before.
    QTest::newRow("six sharp") << QDateTime(d, QTime(6, 0)) << QDateTime(d, QTime(6, 0));
    // Stepping back one date crosses the year: 1:00 on 1 January 2027 belongs to the day that
    // began on 31 December 2026.
    QTest::newRow("new year's night")
        << QDateTime(QDate(2027, 1, 1), QTime(1, 0)) << QDateTime(QDate(2026, 12, 31), QTime(6, 0));
}

void TestHqOverview::businessDay()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, start);
    QCOMPARE(hqBusinessDayStart(now), start);
    // The same instant given in UTC counts by local time.
    QCOMPARE(hqBusinessDayStart(now.toUTC()), start);
    // 6:00 at UTC+8 is 22:00 UTC on the date before. This shows the result is six o'clock local
    // time, not six o'clock UTC.
    QCOMPARE(hqBusinessDayStart(now).toUTC().time(), QTime(22, 0));
}

void TestHqOverview::fireAlarmsFirst()
{
    const QDateTime now = QDateTime::fromString("2026-03-14T13:00:00Z", Qt::ISODate);
    QVector<HqVenueRow> rows;
    // Builds a row whose since is one minute before now and appends it to rows, which the lambda
    // captures by reference.
    const auto row = [&](const char *name, bool online, const QJsonObject &state) {
        HqVenueRow r;
        r.venue = QString::fromLatin1(name);
        r.online = online;
        r.since = now.addSecs(-60);
        r.state = state;
        rows.append(r);
    };
    row("alpha", true, {{"open", 3}, {"waiting", 1}, {"oldestWait", 42}});
    // zulu's alarm at 12:58:00 is earlier than mike's at 12:59:30, so zulu must come first among
    // the alarms.
    row("zulu", true, {{"fireAlarm", "2026-03-14T12:58:00.000Z"}});
    // The offline venue has an empty state, so its queue figures and tonight's figures all come
    // out as zeros.
    row("bravo", false, {});
    row("mike", true, {{"fireAlarm", "2026-03-14T12:59:30.000Z"}});
    // Tonight's figures are keyed by venue id. Only alpha has an entry, so every other venue
    // reports zero calls.
    QHash<QString, HqVenueTonight> tonight;
    // Going by the checks below, the four values come out as calls, reads, median and p90.
    tonight.insert("alpha", HqVenueTonight {12, 10, 61.25, 240.04});
    // The last argument is the business-day start for now, computed the same way the business-day
    // tests check it.
    const QJsonObject o = hqOverview(rows, tonight, now, hqBusinessDayStart(now));
    const QJsonArray v = o.value("venues").toArray();
    QStringList order;
    for (const QJsonValue &e : v)
        order << e.toObject().value("venue").toString();
    // The earliest alarm first, then the venue offline, then the rest.
    QCOMPARE(order, QStringList({"zulu", "mike", "bravo", "alpha"}));
    // The alarm time is passed through as the same ISO string that the state held.
    QCOMPARE(v[0].toObject().value("fireAlarm").toString(), QString("2026-03-14T12:58:00.000Z"));
    // A venue with no alarm carries the key with a JSON null. A missing key would read as
    // undefined, and isNull() would be false.
    QVERIFY(v[3].toObject().value("fireAlarm").isNull());
    const QJsonObject alpha = v[3].toObject();
    QCOMPARE(alpha.value("open").toInt(), 3);
    QCOMPARE(alpha.value("waiting").toInt(), 1);
    QCOMPARE(alpha.value("oldestWait").toInt(), 42);
    QCOMPARE(alpha.value("calls").toInt(), 12);
    QCOMPARE(alpha.value("reads").toInt(), 10);
    // The figures are rounded to one decimal: 61.25 gives 61.3, and 240.04 gives 240.0 at 108.
    QCOMPARE(alpha.value("median").toDouble(), 61.3);
    QCOMPARE(alpha.value("p90").toDouble(), 240.0);
    // since is written as UTC ISO text with milliseconds: 13:00 minus 60 s gives 12:59:00.000Z.
    QCOMPARE(alpha.value("since").toString(), QString("2026-03-14T12:59:00.000Z"));
    QCOMPARE(alpha.value("title").toString(), QString("alpha")); // no title: the id
    const QJsonObject bravo = v[2].toObject();
    QCOMPARE(bravo.value("online").toBool(), false);
    QCOMPARE(bravo.value("calls").toInt(), 0);
    // The overview also echoes now in the same UTC text form.
    QCOMPARE(o.value("now").toString(), QString("2026-03-14T13:00:00.000Z"));
    // Never an event, not behind.
    QVERIFY(bravo.value("lastEventAt").isNull());
    // The default of true makes a missing key fail the check, so behind must be present and false.
    QCOMPARE(bravo.value("behind").toBool(true), false);
    QVERIFY(bravo.value("behindSince").isNull());

    // When the last event came; behind since when.
    rows[0].lastEventAt = now.addSecs(-75);
    rows[0].behindSince = now.addSecs(-70);
    // alpha stays at index 3 even though it is now behind: by urgency, behind ranks after both
    // alarms and the offline venue.
    const QJsonObject late = hqOverview(rows, tonight, now, hqBusinessDayStart(now))
                                 .value("venues")
                                 .toArray()[3]
                                 .toObject();
    QCOMPARE(late.value("venue").toString(), QString("alpha"));
    QCOMPARE(late.value("lastEventAt").toString(), QString("2026-03-14T12:58:45.000Z"));
    // behind is true just because behindSince is set; no separate flag is stored in the row.
    QCOMPARE(late.value("behind").toBool(), true);
    QCOMPARE(late.value("behindSince").toString(), QString("2026-03-14T12:58:50.000Z"));
}

void TestHqOverview::urgencyOrder()
{
    // Fire, then offline, then behind, then the longest wait, then by
    // title (a venue without a title by its id), whatever the ids say.
    const QDateTime now = QDateTime::fromString("2026-03-14T13:00:00Z", Qt::ISODate);
    QVector<HqVenueRow> rows;
    const auto row = [&](const char *id, const char *title, bool online, bool behind,
                         const QJsonObject &state) {
        HqVenueRow r;
        r.venue = QString::fromLatin1(id);
        r.title = QString::fromUtf8(title);
        r.online = online;
        // Only rows marked behind get behindSince. Leaving it unset is what makes a venue not
        // behind.
        if (behind)
            r.behindSince = now;
        r.state = state;
        rows.append(r);
    };
    row("a1", "Zebra", true, false, {});
    row("a2", "Apfel", true, false, {{"waiting", 2}, {"oldestWait", 90}});
    // a3's oldest wait of 400 s beats a2's 90 s, so a3 comes first among the waiting venues.
    row("a3", "Mitte", true, false, {{"waiting", 1}, {"oldestWait", 400}});
    row("a4", "Berg", true, true, {});
    row("a5", "Dorf", false, false, {});
    row("a6", "Ende", true, false, {{"fireAlarm", "2026-03-14T12:59:00.000Z"}});
    // With an empty title, a7 sorts by its id. It lands before Apfel, so titles are not compared
    // in plain code-point order, where the capital A would come first.
    row("a7", "", true, false, {});
    // With nothing waiting, the oldestWait of 999 does not count. a8 sorts with the idle venues by
    // its title, after a7 and before Zebra.
    row("a8", "Apfel", true, false, {{"waiting", 0}, {"oldestWait", 999}}); // nothing waits
    QStringList order;
    // No tonight figures are given, and now doubles as the business-day start; neither affects the
    // order.
    for (const QJsonValue &e : hqOverview(rows, {}, now, now).value("venues").toArray())
        order << e.toObject().value("venue").toString();
    QCOMPARE(order, QStringList({"a6", "a5", "a4", "a3", "a2", "a7", "a8", "a1"}));
}

void TestHqOverview::stateFieldsChecked()
{
    // A venue's state of the wrong types, or a broken alarm time, gives
    // zeros and no alarm; nothing of it passes through as anything else.
    HqVenueRow r;
    r.venue = "v1";
    // Each entry is of a wrong kind: markup in a string, a negative count, a number far out of int
    // range, an array, an alarm that is not a time, and an unknown key.
    r.state = QJsonObject {{"open", "<b>5</b>"},       {"locked", -3},
                           {"offline", 1e12},          {"waiting", QJsonArray {1}},
                           {"fireAlarm", "yesterday"}, {"extra", "x"}};
    const QJsonObject o
        = hqOverview({r}, {}, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTime())
              .value("venues")
              .toArray()[0]
              .toObject();
    for (const char *key : {"open", "locked", "offline", "waiting", "oldestWait"})
        QCOMPARE(o.value(QLatin1String(key)).toInt(-1), 0);
    QVERIFY(o.value("fireAlarm").isNull());
    // Keys the overview does not know are dropped, not copied through.
    QVERIFY(!o.contains("extra"));
    // The row's since was never set, so it comes out as null rather than as a made-up time.
    QVERIFY(o.value("since").isNull());
}

void TestHqOverview::usersFile()
{
    QTemporaryDir dir;
    // The file does not exist yet; UsersFile is only given its path.
    hqaccess::UsersFile users(dir.filePath("users.json"));
    QMap<QString, QString> read;
    // A missing file reads as success with no users, unlike a damaged one at 223.
    QVERIFY(users.read(&read)); // no file: no user
    QVERIFY(read.isEmpty());
    QVERIFY(users.set("owner", "s3cret pass"));
    QVERIFY(users.set("ana.li", "other"));
    // A name with a space, an empty name and an empty password are each refused, and nothing is
    // written for them.
    QVERIFY(!users.set("bad name", "x"));
    QVERIFY(!users.set("", "x"));
    QVERIFY(!users.set("nopass", ""));
    QVERIFY(users.read(&read));
    // QMap keeps its keys sorted, so the order is alphabetical and not the order the users were
    // set.
    QCOMPARE(read.keys(), QStringList({"ana.li", "owner"}));
    // Only the salted digest is stored, owner-only.
    QFile f(dir.filePath("users.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(!bytes.contains("s3cret"));
    // The value read back is the stored digest, which must still verify the original password.
    QVERIFY(logindigest::matches(read.value("owner"), "s3cret pass"));
    // Neither the group nor others may read the file; both permission bits must be clear.
    QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QVERIFY(users.remove("ana.li"));
    // Removing an absent user reports failure.
    QVERIFY(!users.remove("ana.li"));
    QVERIFY(users.read(&read));
    QCOMPARE(read.keys(), QStringList({"owner"}));

    // A damaged file is an error, not an empty list; a plain password
    // typed into it lets nobody in.
    f.close();
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A plain-text password and a non-string entry are both discarded. The file itself still
    // parses, so read succeeds with an empty map.
    f.write(R"({"users": {"owner": "plain", "x": 1}})");
    f.close();
    QVERIFY(users.read(&read));
    QVERIFY(read.isEmpty());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{not json");
    f.close();
    // Text that is not JSON makes read fail and leaves a reason in errorString().
    QVERIFY(!users.read(&read));
    QVERIFY(!users.errorString().isEmpty());
}

void TestHqOverview::logInAndSessions()
{
    ManualClock clock;
    hqaccess::Sessions s(clock);
    s.setUsers({{"owner", logindigest::makeDigest("pw", 1000)}});
    QString token;
    using R = hqaccess::Sessions::Result;
    // A wrong password and an unknown user are both refused with the same result, and the token is
    // left unfilled.
    QCOMPARE(s.logIn("10.0.0.1", "owner", "wrong", &token), R::Refused);
    QCOMPARE(s.logIn("10.0.0.1", "nobody", "pw", &token), R::Refused);
    QVERIFY(token.isEmpty());
    QCOMPARE(s.logIn("10.0.0.1", "owner", "pw", &token), R::Ok);
    QVERIFY(token.size() >= 43); // 256 bits
    QCOMPARE(s.userOf(token), QString("owner"));
    // Only the exact token matches; an extended one or an empty one maps to no user.
    QCOMPARE(s.userOf(token + "x"), QString());
    QCOMPARE(s.userOf(QString()), QString());

    // Used, a session lives on; idle for the limit, it ends.
    clock.advance(hqaccess::Sessions::IdleLimitMs - 1000);
    QCOMPARE(s.userOf(token), QString("owner"));
    clock.advance(hqaccess::Sessions::IdleLimitMs);
    QCOMPARE(s.userOf(token), QString());

    // However busy, a session ends after its lifetime.
    QCOMPARE(s.logIn("10.0.0.1", "owner", "pw", &token), R::Ok);
    // Checking the token once every simulated hour keeps it in use. When the loop ends, the clock
    // has passed LifetimeMs, rounded up to whole hours, and the session is over although it was
    // never idle.
    for (quint32 t = 0; t < hqaccess::Sessions::LifetimeMs; t += 3600 * 1000) {
        QCOMPARE(s.userOf(token), QString("owner"));
        clock.advance(3600 * 1000);
    }
    QCOMPARE(s.userOf(token), QString());

    // Logged out, and a user removed since: no session, no new log-in.
    QCOMPARE(s.logIn("10.0.0.1", "owner", "pw", &token), R::Ok);
    // After logging out, the same token no longer resolves.
    s.logOut(token);
    QCOMPARE(s.userOf(token), QString());
    // An empty table removes every user, so even the right password is refused.
    s.setUsers({});
    QCOMPARE(s.logIn("10.0.0.1", "owner", "pw", &token), R::Refused);
}

// Three ways the owner's entry can change. Each must end the owner's sessions and leave ana's
// alone.
void TestHqOverview::sessionsEndWithTheirUser_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("removed") << "removed";
    QTest::newRow("new password") << "new password";
    QTest::newRow("same password set again") << "set again"; // a new salt: a new digest
}

void TestHqOverview::sessionsEndWithTheirUser()
{
    QFETCH(QString, change);
    ManualClock clock;
    hqaccess::Sessions s(clock);
    QMap<QString, QString> users {{"owner", logindigest::makeDigest("pw", 1000)},
                                  {"ana", logindigest::makeDigest("ana-pw", 1000)}};
    s.setUsers(users);
    QString owner, ana;
    using R = hqaccess::Sessions::Result;
    QCOMPARE(s.logIn("10.0.0.1", "owner", "pw", &owner), R::Ok);
    QCOMPARE(s.logIn("10.0.0.2", "ana", "ana-pw", &ana), R::Ok);
    // The table read again unchanged keeps every session.
    s.setUsers(users);
    QCOMPARE(s.userOf(owner), QString("owner"));
    if (change == "removed")
        users.remove("owner");
    else
        users["owner"] = logindigest::makeDigest(change == "set again" ? "pw" : "new", 1000);
    s.setUsers(users);
    // The owner's digest no longer matches the one the session started under, so that session
    // ends.
    QCOMPARE(s.userOf(owner), QString());
    QCOMPARE(s.userOf(ana), QString("ana")); // the others stay
    if (change == "removed") {
        QCOMPARE(s.logIn("10.0.0.1", "owner", "pw", &owner), R::Refused);
    } else {
        // The new digest logs in, and that session stays.
        QCOMPARE(s.logIn("10.0.0.1", "owner", change == "set again" ? "pw" : "new", &owner), R::Ok);
        // Applying the same table again keeps the session that was opened under the new digest.
        s.setUsers(users);
        QCOMPARE(s.userOf(owner), QString("owner"));
    }
}

void TestHqOverview::attemptsLimited()
{
    ManualClock clock;
    hqaccess::Sessions s(clock);
    s.setUsers({{"owner", logindigest::makeDigest("pw", 1000)},
                {"ana", logindigest::makeDigest("ana-pw", 1000)}});
    using R = hqaccess::Sessions::Result;
    using S = hqaccess::Sessions;
    QString token;
    // Wrong guesses up to the limit are refused as wrong, not yet as too many.
    for (int i = 0; i < S::AttemptsPerUserAndAddress; ++i)
        QCOMPARE(s.logIn("10.0.0.1", "owner", "guess", &token), R::Refused);
    // Even the right password waits now, for that user from that address
    // only: another user there and the same user elsewhere go ahead.
    int retry = 0;
    // retry is filled with the wait, which the test checks lies between 1 and 60.
    QCOMPARE(s.logIn("10.0.0.1", "owner", "pw", &token, &retry), R::TooMany);
    QVERIFY(retry > 0 && retry <= 60);
    QCOMPARE(s.logIn("10.0.0.1", "ana", "ana-pw", &token), R::Ok);
    QCOMPARE(s.logIn("10.0.0.2", "owner", "pw", &token), R::Ok);
    clock.advance(60 * 1000);
    QCOMPARE(s.logIn("10.0.0.1", "owner", "pw", &token), R::Ok);

    // One address trying many names meets its own limit.
    clock.advance(60 * 1000);
    int refused = 0;
    // Each name is new, so no name reaches its own limit. Exactly the five attempts past
    // AttemptsPerAddress are refused, which shows that limit counts across all names.
    for (int i = 0; i < S::AttemptsPerAddress + 5; ++i)
        if (s.logIn("10.0.0.9", QStringLiteral("user%1").arg(i), "guess", &token) == R::TooMany)
            ++refused;
    QCOMPARE(refused, 5);

    // Six addresses guessing every user as fast as they may lock nobody
    // out: the users log in from an address of their own.
    clock.advance(60 * 1000);
    // The results are ignored. Only the effect of the flood on the two log-ins that follow
    // matters.
    for (int a = 0; a < 6; ++a)
        for (int i = 0; i < 100; ++i)
            s.logIn(QByteArray("192.0.2.") + QByteArray::number(a), i % 2 ? "owner" : "ana",
                    "guess", &token);
    QCOMPARE(s.logIn("10.0.0.3", "owner", "pw", &token), R::Ok);
    QCOMPARE(s.logIn("10.0.0.4", "ana", "ana-pw", &token), R::Ok);

    // Very many addresses fill the limit in all: a new address waits, an
    // address the user logged in from before still goes ahead.
    clock.advance(60 * 1000);
    refused = 0;
    // Every address is new, yet the five attempts past AttemptsInAll are refused, so this limit
    // counts over all addresses together.
    for (int i = 0; i < S::AttemptsInAll + 5; ++i)
        if (s.logIn("198.51.100." + QByteArray::number(i), "owner", "guess", &token) == R::TooMany)
            ++refused;
    QCOMPARE(refused, 5);
    // A fresh address now has to wait as well.
    QCOMPARE(s.logIn("10.0.0.5", "owner", "pw", &token), R::TooMany);
    QCOMPARE(s.logIn("10.0.0.3", "owner", "pw", &token), R::Ok);

    // The limiter keeps a bounded number of addresses.
    hqaccess::AttemptLimiter limiter(clock, 1, 1000, 2);
    QVERIFY(limiter.tryAttempt("a"));
    QVERIFY(limiter.tryAttempt("b"));
    QVERIFY(!limiter.tryAttempt("c")); // both still within their window
    clock.advance(1000);
    QVERIFY(limiter.tryAttempt("c"));
}

void TestHqOverview::requestsNeedASession_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<int>("verdict");
    using V = hqaccess::Verdict;
    // This origin matches the host set at 414, so it counts as the page's own site.
    const QByteArray own = "http://hq:8780";
    QTest::newRow("page") << QByteArray("GET") << QByteArray("/") << QByteArray() << false
                          << int(V::Serve);
    // A query string on the script's path still serves it.
    QTest::newRow("script") << QByteArray("GET") << QByteArray("/hq.js?v=1") << QByteArray()
                            << false << int(V::Serve);
    QTest::newRow("data without session") << QByteArray("GET") << QByteArray("/overview")
                                          << QByteArray() << false << int(V::Unauthorized);
    QTest::newRow("data with session")
        << QByteArray("GET") << QByteArray("/overview") << QByteArray() << true << int(V::Serve);
    // The data path refuses POST even with a session and the right origin.
    QTest::newRow("data posted") << QByteArray("POST") << QByteArray("/overview") << own << true
                                 << int(V::MethodNotAllowed);
    QTest::newRow("log-in") << QByteArray("POST") << QByteArray("/login") << own << false
                            << int(V::Serve);
    QTest::newRow("log-in from another site")
        << QByteArray("POST") << QByteArray("/login") << QByteArray("http://evil") << false
        << int(V::BadOrigin);
    // A log-in POST needs an Origin that matches the host; leaving it out is refused the same as a
    // foreign one.
    QTest::newRow("log-in without origin")
        << QByteArray("POST") << QByteArray("/login") << QByteArray() << false << int(V::BadOrigin);
    QTest::newRow("log-in by GET") << QByteArray("GET") << QByteArray("/login") << QByteArray()
                                   << false << int(V::MethodNotAllowed);
    QTest::newRow("log-out") << QByteArray("POST") << QByteArray("/logout") << own << true
                             << int(V::Serve);
    QTest::newRow("venue page without session") << QByteArray("GET") << QByteArray("/venue?v=x")
                                                << QByteArray() << false << int(V::Unauthorized);
    QTest::newRow("report without session") << QByteArray("GET") << QByteArray("/report.csv")
                                            << QByteArray() << false << int(V::Unauthorized);
    QTest::newRow("weeks with session")
        << QByteArray("GET") << QByteArray("/weeks") << QByteArray() << true << int(V::Serve);
    // An unknown path gives NotFound even with a session.
    QTest::newRow("anything else") << QByteArray("GET") << QByteArray("/etc/passwd") << QByteArray()
                                   << true << int(V::NotFound);
}

void TestHqOverview::requestsNeedASession()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, origin);
    QFETCH(bool, authenticated);
    QFETCH(int, verdict);
    hqaccess::Request r;
    r.method = method;
    r.target = target;
    r.host = "hq:8780";
    r.origin = origin;
    r.authenticated = authenticated;
    // Verdicts are compared as ints because the data column stores them as int.
    QCOMPARE(int(hqaccess::decide(r, false)), verdict);
}

void TestHqOverview::cookies()
{
    // With false, no Secure attribute is added; 425 shows true adds it.
    const QByteArray c = hqaccess::setCookie("abc", false);
    QVERIFY(c.startsWith("korvella_hq=abc;"));
    QVERIFY(c.contains("HttpOnly") && c.contains("SameSite=Strict") && !c.contains("Secure"));
    QVERIFY(hqaccess::setCookie("abc", true).contains("; Secure"));
    // An empty token gives Max-Age=0, which tells the browser to drop the cookie.
    QVERIFY(hqaccess::setCookie(QString(), false).contains("Max-Age=0"));
    QCOMPARE(hqaccess::tokenFromCookie("a=1; korvella_hq=xyz; b=2"), QString("xyz"));
    // The cookie name must match exactly, so a longer name that merely begins with it yields no
    // token.
    QCOMPARE(hqaccess::tokenFromCookie("korvella_hqx=1"), QString());
}

// Creates a QCoreApplication with no GUI and runs every slot of the class.
QTEST_GUILESS_MAIN(TestHqOverview)
#include "tst_hqoverview.moc"
