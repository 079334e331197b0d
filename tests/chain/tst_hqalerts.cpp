// Headquarters' alerts without the network: what is due when (the manual
// clock moves time), the bodies of both formats, the log's form of a
// webhook and the retries' back-off.
#include "hqalerts.h"
#include "manualclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace hqalerts;

// Each slot drives the alert functions directly, with time moved only by ManualClock::advance, so
// every threshold is met exactly rather than raced against a real clock.
class TestHqAlerts : public QObject
{
    Q_OBJECT

private slots:
    void fireAlarmsEveryTime();
    void offlineAfterFiveMinutesAndBack();
    void longWaitsAndBehindAtMostEveryTenMinutes();
    void bodies();
    void webhooksInTheLog();
    void retries();
};

namespace {

// The title is fixed, online defaults to true and state to empty, so a bare venue("v1") carries no
// alarm, no wait and no outage and should give no alert.
HqVenueRow venue(const char *id, bool online = true, const QJsonObject &state = {})
{
    HqVenueRow r;
    r.venue = QLatin1String(id);
    r.title = QString::fromUtf8("北门店");
    r.online = online;
    r.state = state;
    return r;
}

// The kinds are kept in the order check returned them, so the comparisons below also check order,
// e.g. long_wait before behind.
QStringList kinds(const QVector<Alert> &alerts)
{
    QStringList k;
    for (const Alert &a : alerts)
        k << a.kind;
    return k;
}

} // namespace

void TestHqAlerts::fireAlarmsEveryTime()
{
    ManualClock clock(0, QDateTime::fromString("2026-03-14T13:00:00Z", Qt::ISODate));
    Rules rules(clock);
    QCOMPARE(rules.check({venue("v1")}).size(), 0);
    const QJsonObject fire {{"fireAlarm", "2026-03-14T13:00:00.000Z"}};
    QVector<Alert> a = rules.check({venue("v1", true, fire)});
    QCOMPARE(kinds(a), QStringList {"fire_raised"});
    // The episode is the fireAlarm value itself: the same value gives nothing again, while a new
    // value raises a fresh alert even one second after the last one ended.
    QCOMPARE(a[0].episode, QString("2026-03-14T13:00:00.000Z"));
    // Fire alerts are not marked rate-limited, unlike the repeated long_wait and behind alerts.
    QVERIFY(!a[0].rateLimited());
    QVERIFY(a[0].text.contains(QString::fromUtf8("火警")));
    QVERIFY(a[0].text.contains("v1"));
    QCOMPARE(rules.check({venue("v1", true, fire)}).size(), 0); // still the same alarm
    clock.advance(1000);
    QCOMPARE(kinds(rules.check({venue("v1")})), QStringList {"fire_ended"});
    // Raised again within a minute: told again, not held back.
    clock.advance(1000);
    const QJsonObject again {{"fireAlarm", "2026-03-14T13:00:02.000Z"}};
    QCOMPARE(kinds(rules.check({venue("v1", true, again)})), QStringList {"fire_raised"});
}

void TestHqAlerts::offlineAfterFiveMinutesAndBack()
{
    ManualClock clock(0, QDateTime::fromString("2026-03-14T13:00:00Z", Qt::ISODate));
    Rules rules(clock, Language::English);
    HqVenueRow v = venue("v1", false);
    v.since = clock.now();
    // This stops one second short of OfflineAfterMs after since. The next advance of 1000 reaches
    // it exactly, and that is when offline fires.
    clock.advance(OfflineAfterMs - 1000);
    QCOMPARE(rules.check({v}).size(), 0);
    clock.advance(1000);
    QVector<Alert> a = rules.check({v});
    QCOMPARE(kinds(a), QStringList {"offline"});
    QVERIFY(a[0].text.contains("offline"));
    QCOMPARE(rules.check({v}).size(), 0);
    clock.advance(60 * 60 * 1000);
    // An hour later the same outage still gives no second alert.
    QCOMPARE(rules.check({v}).size(), 0); // one alert for one outage
    v.online = true;
    v.since = clock.now();
    // The return is reported here because an offline alert was sent for this outage; v2 below
    // never got one, so its return is silent.
    QCOMPARE(kinds(rules.check({v})), QStringList {"online"});
    QCOMPARE(rules.check({v}).size(), 0);
    // A venue offline for a minute only is not told, nor its return.
    HqVenueRow w = venue("v2", false);
    w.since = clock.now();
    clock.advance(60 * 1000);
    QCOMPARE(rules.check({w}).size(), 0);
    w.online = true;
    QCOMPARE(rules.check({w}).size(), 0);
}

void TestHqAlerts::longWaitsAndBehindAtMostEveryTenMinutes()
{
    ManualClock clock;
    Rules rules(clock);
    const QJsonObject waiting {{"waiting", 1}, {"oldestWait", LongWaitSeconds}};
    HqVenueRow v = venue("v1", true, waiting);
    v.behindSince = clock.now();
    QCOMPARE(kinds(rules.check({v})), QStringList({"long_wait", "behind"}));
    QVERIFY(rules.check({v}).isEmpty());
    // Both kinds are then held back until QuietMs has passed: nothing at QuietMs - 1000, and both
    // again at exactly QuietMs.
    clock.advance(QuietMs - 1000);
    QVERIFY(rules.check({v}).isEmpty());
    clock.advance(1000);
    QCOMPARE(kinds(rules.check({v})), QStringList({"long_wait", "behind"}));
    // Not yet ten minutes, or nothing waiting: nothing.
    Rules fresh(clock);
    QVERIFY(fresh.check({venue("v1", true, {{"waiting", 1}, {"oldestWait", 599}})}).isEmpty());
    QVERIFY(fresh.check({venue("v1", true, {{"waiting", 0}, {"oldestWait", 900}})}).isEmpty());
}

void TestHqAlerts::bodies()
{
    Alert a;
    a.kind = "fire_raised";
    a.venue = "north-1";
    a.title = QString::fromUtf8("北门店");
    a.text = QString::fromUtf8("【火警】北门店");
    a.time = QDateTime::fromString("2026-03-14T13:00:00.250Z", Qt::ISODateWithMs);
    const QJsonObject json = QJsonDocument::fromJson(body(a, Format::Json)).object();
    QCOMPARE(json.value("kind").toString(), QString("fire_raised"));
    QCOMPARE(json.value("venue").toString(), QString("north-1"));
    QCOMPARE(json.value("title").toString(), a.title);
    QCOMPARE(json.value("text").toString(), a.text);
    // The time is written to whole seconds in UTC; the .250 fraction is dropped.
    QCOMPARE(json.value("time").toString(), QString("2026-03-14T13:00:00Z"));
    const QJsonObject text = QJsonDocument::fromJson(body(a, Format::Text)).object();
    QCOMPARE(text.value("msgtype").toString(), QString("text"));
    QCOMPARE(text.value("text").toObject().value("content").toString(), a.text);
    // QJsonObject::keys is sorted, so this proves the text body has exactly these two keys and
    // nothing else.
    QCOMPARE(text.keys(), QStringList({"msgtype", "text"}));
}

void TestHqAlerts::webhooksInTheLog()
{
    const QUrl u("https://bot:pw@chat.example:8443/hook/SECRET-KEY?token=SECRET2#x");
    QVERIFY(isValidWebhook(u));
    // Only scheme, host and port survive. User, password, path, query and fragment are cut so they
    // never reach the log.
    const QString shown = safeUrl(u);
    QCOMPARE(shown, QString("https://chat.example:8443"));
    QVERIFY(!isValidWebhook(QUrl("file:///etc/passwd")));
    QVERIFY(!isValidWebhook(QUrl("https:///nohost")));
}

void TestHqAlerts::retries()
{
    // The delay doubles from 5000 ms (5000, 10000, 20000) and is capped at 120000. The second
    // argument is the time already spent retrying.
    QCOMPARE(retryDelayMs(1, 0), 5000);
    QCOMPARE(retryDelayMs(2, 5000), 10000);
    QCOMPARE(retryDelayMs(3, 15000), 20000);
    QCOMPARE(retryDelayMs(9, 100000), 120000); // at most two minutes apart
    // The time already spent plus the next 120000 ms delay would pass RetryForMs, so -1 means give
    // up.
    QCOMPARE(retryDelayMs(9, RetryForMs - 60000), -1); // would be past the ten minutes
}

QTEST_GUILESS_MAIN(TestHqAlerts)
#include "tst_hqalerts.moc"
