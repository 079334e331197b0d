// Headquarters' nights without the database: which night a moment belongs
// to in a venue's zone, what the tally counts from the events, the summary's
// round trip through its stored form, the slow nights of the weeks view and
// the report's CSV.
#include "hqnights.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace hqnights;

class TestHqNights : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a UTC moment, a zone name and the night it should fall in; a night starts at
    // 06:00 local time, so the early hours belong to the previous date.
    void nightOfAZone_data();
    void nightOfAZone();
    void tallyCounts();
    void duplicatesAndSplitsMerge();
    void detailRoundTrip();
    void slowNights_data();
    void slowNights();
    void weeksView();
    void reportCsv();
};

namespace {

// Parses an ISO 8601 string and converts it to UTC, so every timestamp in these tests is compared
// as a UTC instant.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate).toUTC();
}

// The detail field carries whatever the event kind needs: the seconds waited for call_read, or a
// staff name for call_taken and call_done.
HqEvent makeEvent(const char *venue, qint64 id, const char *ts, const char *kind,
                  const char *room = "A1", const QString &detail = QString())
{
    HqEvent e;
    e.venue = QLatin1String(venue);
    e.id = id;
    e.ts = utc(ts);
    e.kind = QLatin1String(kind);
    e.room = QLatin1String(room);
    e.detail = detail;
    return e;
}

} // namespace

void TestHqNights::nightOfAZone_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("night");
    // 2026-03-14 is a Saturday.
    QTest::newRow("Shanghai evening")
        << utc("2026-03-14T13:30:00Z") << "Asia/Shanghai" << QDate(2026, 3, 14); // 21:30 there
    // 19:00Z plus eight hours is 03:00 on the 15th, which is still before 06:00, so the moment
    // counts toward the night of the 14th.
    QTest::newRow("Shanghai after midnight")
        << utc("2026-03-14T19:00:00Z") << "Asia/Shanghai" << QDate(2026, 3, 14); // 03:00
    // 22:00Z is exactly 06:00 local on the 15th, so a night's start is inclusive and this moment
    // opens the next night.
    QTest::newRow("Shanghai at six") << utc("2026-03-14T22:00:00Z") << "Asia/Shanghai"
                                     << QDate(2026, 3, 15); // 06:00 the next day
    // In UTC this same instant is 19:00 on the 14th, well inside that evening's night.
    QTest::newRow("same moment in UTC")
        << utc("2026-03-14T19:00:00Z") << "UTC" << QDate(2026, 3, 14); // 19:00
    // On 29 March Berlin moves from UTC+1 to UTC+2, so 03:30Z is 05:30 CEST, still before six and
    // part of Saturday's night.
    QTest::newRow("Berlin, the night the clocks go forward")
        << utc("2026-03-29T03:30:00Z") << "Europe/Berlin" << QDate(2026, 3, 28); // 05:30 CEST
    // 04:00Z is 06:00 CEST; Saturday's night began at 05:00Z (06:00 CET), so that night lasts only
    // 23 hours.
    QTest::newRow("Berlin, just after six then")
        << utc("2026-03-29T04:00:00Z") << "Europe/Berlin" << QDate(2026, 3, 29); // 06:00 CEST
}

void TestHqNights::nightOfAZone()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, zone);
    QFETCH(QDate, night);
    const QTimeZone z = zoneNamed(zone);
    QVERIFY(z.isValid());
    QCOMPARE(nightOf(moment, z), night);
    // The night starts at 06:00 there and the moment lies within it.
    const QDateTime start = nightStart(night, z);
    QVERIFY(start <= moment);
    QVERIFY(moment < nightStart(night.addDays(1), z));
    // The start stays at 06:00 wall time even when the UTC offset changes, as in the Berlin rows.
    QCOMPARE(start.toTimeZone(z).time(), QTime(6, 0));
}

void TestHqNights::tallyCounts()
{
    const QTimeZone shanghai = zoneNamed("Asia/Shanghai");
    // The resolver maps a venue name to its zone; here every venue resolves to Shanghai.
    NightsTally tally([&](const QString &) { return shanghai; });
    // Saturday night in Shanghai (UTC+8): calls at 21:00, 21:10, 02:00.
    tally.add(makeEvent("v1", 1, "2026-03-14T13:00:00Z", "call", "A1", "water"));
    tally.add(makeEvent("v1", 2, "2026-03-14T13:10:00Z", "call", "B2", "ice"));
    // This read waited 30 s for A1; together with B2's 660 s, the night has the two waits 30 and
    // 660.
    tally.add(makeEvent("v1", 3, "2026-03-14T13:00:30Z", "call_read", "A1", "30"));
    // 660 s is at or above the 600 s mark the store test treats as late, so it adds one to late.
    tally.add(makeEvent("v1", 4, "2026-03-14T13:21:00Z", "call_read", "B2", "660")); // late
    tally.add(makeEvent("v1", 5, "2026-03-14T13:02:00Z", "call_taken", "A1", "小王"));
    tally.add(makeEvent("v1", 6, "2026-03-14T13:06:00Z", "call_done", "A1", "小王"));
    tally.add(makeEvent("v1", 7, "2026-03-14T13:11:00Z", "call_taken", "B2", "小王"));
    tally.add(makeEvent("v1", 8, "2026-03-14T18:00:00Z", "call", "C3")); // 02:00
    // "junk" is not a number, so this read adds to neither reads nor the waits, which leaves reads
    // at 2.
    tally.add(makeEvent("v1", 9, "2026-03-14T18:00:05Z", "call_read", "C3", "junk"));
    tally.add(makeEvent("v1", 10, "2026-03-14T18:01:00Z", "room_open", "C3", "120"));
    // The next morning at 06:30 belongs to the next night.
    tally.add(makeEvent("v1", 11, "2026-03-14T22:30:00Z", "call", "A1"));
    // State snapshots feed peakOpen, which keeps the highest "open" count seen in the night; here
    // 12 beats 9.
    tally.state("v1", utc("2026-03-14T14:00:00Z"), {{"open", 12}});
    tally.state("v1", utc("2026-03-14T15:00:00Z"), {{"open", 9}});
    // A non-numeric "open" value is ignored, so the peak stays 12 and does not become 99.
    tally.state("v1", utc("2026-03-14T15:00:00Z"), {{"open", "<b>99</b>"}});
    const QMap<NightKey, Night> nights = tally.take();
    // take() hands over the counted nights and leaves the tally empty, ready for another batch.
    QVERIFY(tally.isEmpty());
    // Two nights: Saturday the 14th, and the 15th because of the 06:30 call.
    QCOMPARE(nights.size(), 2);
    const Night sat = nights.value(NightKey {"v1", QDate(2026, 3, 14)});
    QCOMPARE(sat.calls, 3);
    QCOMPARE(sat.reads, 2); // the read without a number of seconds is no wait
    QCOMPARE(sat.late, 1);
    QCOMPARE(sat.peakOpen, 12);
    // Hours are indexed by local hour: 13:00Z and 13:10Z are 21:xx in Shanghai, and 18:00Z is
    // 02:00.
    QCOMPARE(sat.hours[21], 2);
    QCOMPARE(sat.hours[2], 1);
    const WaitingStats w = sat.waitStats();
    QCOMPARE(w.count, 2);
    // The median of the two waits, 30 and 660, is (30 + 660) / 2 = 345.
    QCOMPARE(w.median, 345.0);
    QCOMPARE(sat.longest.size(), 2);
    // longest is ordered with the longest wait first, so B2's 660 s comes before A1's 30 s.
    QCOMPARE(sat.longest[0].room, QString("B2"));
    QCOMPARE(sat.longest[0].seconds, 660.0);
    const Staff wang = sat.staff.value(QString::fromUtf8("小王"));
    QCOMPARE(wang.taken, 2);
    QCOMPARE(wang.done, 1);
    Staff copy = wang;
    QCOMPARE(copy.toTake.stats().count, 2);
    // Take times are measured from each room's call: A1 13:00 to 13:02 is 120 s, B2 13:10 to 13:11
    // is 60 s, and their median is 90.
    QCOMPARE(copy.toTake.stats().median, 90.0); // 120 s and 60 s after their calls
    // The finish time also counts from the call, not from the take: A1 13:00 to 13:06 is 360 s.
    QCOMPARE(copy.toFinish.stats().median, 360.0);
    QCOMPARE(nights.value(NightKey {"v1", QDate(2026, 3, 15)}).calls, 1);
}

void TestHqNights::duplicatesAndSplitsMerge()
{
    // Two batches (or two serve processes) counting parts of one night add
    // up to what one tally of everything counts.
    NightsTally all([](const QString &) { return QTimeZone::utc(); });
    NightsTally first([](const QString &) { return QTimeZone::utc(); });
    NightsTally second([](const QString &) { return QTimeZone::utc(); });
    // There are forty calls at 20:00Z, each followed by a read whose wait is 5·i seconds: 0, 5, …,
    // 195.
    for (int i = 0; i < 40; ++i) {
        const HqEvent call = makeEvent("v", 2 * i + 1, "2026-03-14T20:00:00Z", "call");
        HqEvent read = makeEvent("v", 2 * i + 2, "2026-03-14T20:05:00Z", "call_read", "A1",
                                 QString::number(5 * i));
        all.add(call);
        all.add(read);
        (i % 3 ? first : second).add(call);
        (i % 3 ? first : second).add(read);
    }
    Night merged = first.take().value(NightKey {"v", QDate(2026, 3, 14)});
    merged.merge(second.take().value(NightKey {"v", QDate(2026, 3, 14)}));
    const Night whole = all.take().value(NightKey {"v", QDate(2026, 3, 14)});
    QCOMPARE(merged.calls, whole.calls);
    QCOMPARE(merged.reads, 40);
    // Merging must rebuild the exact wait statistics of a single tally, not an approximation.
    QCOMPARE(merged.waitStats(), whole.waitStats());
    // After the merge, longest still holds no more than LongestKept entries, and the top one is
    // the largest wait, 5·39 = 195.
    QCOMPARE(merged.longest.size(), LongestKept);
    QCOMPARE(merged.longest[0].seconds, 195.0);
    QCOMPARE(merged.hours, whole.hours);
}

void TestHqNights::detailRoundTrip()
{
    NightsTally tally([](const QString &) { return QTimeZone::utc(); });
    tally.add(makeEvent("v", 1, "2026-03-14T20:00:00Z", "call", "A1"));
    tally.add(makeEvent("v", 2, "2026-03-14T20:01:10Z", "call_read", "A1", "70"));
    tally.add(makeEvent("v", 3, "2026-03-14T20:02:00Z", "call_taken", "A1", "ana"));
    tally.add(makeEvent("v", 4, "2026-03-14T20:05:00Z", "call_done", "A1", "ana"));
    const Night n = tally.take().value(NightKey {"v", QDate(2026, 3, 14)});
    Night back;
    // readDetail rebuilds a Night from the stored JSON object that detailJson produced.
    Night::readDetail(n.detailJson(), &back);
    QCOMPARE(back.hours, n.hours);
    QCOMPARE(back.waitStats(), n.waitStats());
    QCOMPARE(back.longest.size(), 1);
    QCOMPARE(back.longest[0].at, n.longest[0].at);
    QCOMPARE(back.staff.value("ana").taken, 1);
    QCOMPARE(back.staff.value("ana").done, 1);
    Staff ana = back.staff.value("ana");
    // ana took A1 at 20:02, 120 s after the 20:00 call, and finished at 20:05, 300 s after the
    // call.
    QCOMPARE(ana.toTake.stats().median, 120.0);
    QCOMPARE(ana.toFinish.stats().median, 300.0);
    // Merged into an empty night (the table's new row) nothing is lost.
    Night merged;
    merged.merge(back);
    // pageJson lists staff as an array of objects, each with its own toFinish statistics.
    QCOMPARE(merged.pageJson()
                 .value("staff")
                 .toArray()[0]
                 .toObject()
                 .value("toFinish")
                 .toObject()
                 .value("median")
                 .toDouble(),
             300.0);
    // A damaged detail gives nothing rather than garbage.
    Night damaged;
    // Every field is malformed: waits is not an array, the hours include a negative, a string and
    // a huge number, a longest entry has text for seconds, and staff has a negative count.
    Night::readDetail(QJsonObject {{"waits", "x:y"},
                                   {"hours", QJsonArray {-5, "7", 1e12}},
                                   {"longest", QJsonArray {QJsonObject {{"seconds", "a"}}}},
                                   {"staff", QJsonObject {{"bob", QJsonObject {{"taken", -1}}}}}},
                      &damaged);
    QCOMPARE(damaged.waitStats().count, 0);
    // Only the first three hours are checked; none of the bad entries may land in them.
    QCOMPARE(damaged.hours[0] + damaged.hours[1] + damaged.hours[2], 0);
    QVERIFY(damaged.longest.isEmpty());
    QCOMPARE(damaged.staff.value("bob").taken, 0);
}

void TestHqNights::slowNights_data()
{
    QTest::addColumn<double>("median");
    QTest::addColumn<QVector<double>>("medians");
    QTest::addColumn<bool>("slow");
    // The 0 in the list takes no part in the comparison; the other nights sit around 60 s, so 1.5
    // times is 90.
    const QVector<double> usual {60, 62, 58, 61, 59, 60, 63, 0};
    QTest::newRow("usual") << 63.0 << usual << false;
    QTest::newRow("just at 1.5x") << 90.0 << usual << false;
    QTest::newRow("above 1.5x") << 91.0 << usual << true;
    // A night without waits has a median of 0 and is never slow.
    QTest::newRow("no waits that night") << 0.0 << usual << false;
    // With every other night at 0 there is no baseline, so even 500 s is not slow.
    QTest::newRow("nothing to compare with")
        << 500.0 << QVector<double> {0, 0, 0, 0, 0, 0, 0, 500} << false;
}

void TestHqNights::slowNights()
{
    QFETCH(double, median);
    QFETCH(QVector<double>, medians);
    QFETCH(bool, slow);
    QCOMPARE(isSlowNight(median, medians), slow);
}

void TestHqNights::weeksView()
{
    const QDate friday(2026, 3, 13);
    QVector<NightRow> rows;
    // Eight Fridays for north, the given night and the seven before it; only the given one has a
    // median of 200 against 60.
    for (int w = 0; w < 8; ++w) {
        NightRow r;
        r.venue = "north";
        r.night = friday.addDays(-7 * w);
        r.calls = 100 + w;
        r.reads = 90;
        r.median = w == 0 ? 200 : 60;
        rows.append(r);
    }
    // A Thursday is not on the weekly grid of the given night, so north still shows exactly eight
    // nights.
    NightRow thursday = rows[0];
    thursday.night = friday.addDays(-1);
    rows.append(thursday);
    // rows[3] is three weeks back, 2026-02-20; in the oldest-first array it sits at index 7 − 3 =
    // 4.
    rows[3].median = 61.25;
    rows[3].p90 = 240.04;
    QJsonParseError error;
    // A title with what JSON must escape.
    const QString east = QString::fromUtf8("Ost \"1\" \\ \n\t\x01 东");
    const QJsonObject o
        = QJsonDocument::fromJson(
              weeksJson(friday, {{"north", QString::fromUtf8("北门店")}, {"east", east}}, rows),
              &error)
              .object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.value("night").toString(), QString("2026-03-13"));
    const QJsonArray venues = o.value("venues").toArray();
    QCOMPARE(venues.size(), 2);
    // Venues are ordered by title, and the Latin "Ost" sorts before the CJK title.
    QCOMPARE(venues[0].toObject().value("title").toString(), east);
    QCOMPARE(venues[1].toObject().value("title").toString(), QString::fromUtf8("北门店"));
    // By title; a venue without nights still has its eight (empty) nights.
    QCOMPARE(venues[0].toObject().value("venue").toString(), QString("east"));
    const QJsonArray north = venues[1].toObject().value("nights").toArray();
    QCOMPARE(north.size(), 8);
    // The oldest night is seven weeks before 2026-03-13.
    QCOMPARE(north[0].toObject().value("night").toString(), QString("2026-01-23"));
    QCOMPARE(north[7].toObject().value("night").toString(), QString("2026-03-13"));
    QCOMPARE(north[7].toObject().value("calls").toInt(), 100);
    QVERIFY(north[7].toObject().value("slow").toBool());
    // Figures rounded to a tenth, as the other pages show them.
    const QJsonObject fourth = north[4].toObject();
    QCOMPARE(fourth.value("night").toString(), QString("2026-02-20"));
    // 61.25 rounds to 61.3 and 240.04 to 240.0.
    QCOMPARE(fourth.value("median").toDouble(), 61.3);
    QCOMPARE(fourth.value("p90").toDouble(), 240.0);
    QCOMPARE(fourth.value("reads").toInt(), 90);
    QVERIFY(fourth.value("late").isDouble() && fourth.value("peakOpen").isDouble()
            && fourth.value("slow").isBool());
    QVERIFY(!north[6].toObject().value("slow").toBool());
    // east has no rows at all but still gets its eight empty nights.
    QCOMPARE(venues[0].toObject().value("nights").toArray().size(), 8);
}

void TestHqNights::reportCsv()
{
    NightRow a;
    a.venue = "north-1";
    a.title = QString::fromUtf8("北京, \"一号\"店");
    a.night = QDate(2026, 3, 13);
    a.calls = 12;
    a.reads = 10;
    a.median = 61.25;
    a.p90 = 240.04;
    a.late = 1;
    a.peakOpen = 30;
    NightRow b = a;
    b.title = "=HYPERLINK(\"x\")";
    const QByteArray csv = hqnights::reportCsv({a, b});
    // The CSV starts with a UTF-8 byte order mark and separates lines with CRLF.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split("\r\n");
    // The final CRLF leaves an empty string after the split.
    QCOMPARE(lines.size(), 4); // header, two rows, the empty end
    QCOMPARE(lines[0],
             QString("night,venue,title,calls,calls_read,median_wait_s,p90_wait_s,"
                     "calls_late,rooms_open_peak"));
    // A title containing a comma and quotes is wrapped in quotes with its inner quotes doubled;
    // 240.04 is written as 240 with no ".0".
    QCOMPARE(lines[1],
             QString::fromUtf8("2026-03-13,north-1,\"北京, \"\"一号\"\"店\",12,10,"
                               "61.3,240,1,30"));
    // A title that would be a formula stays text.
    QVERIFY(lines[2].startsWith("2026-03-13,north-1,\"'=HYPERLINK("));
}

QTEST_GUILESS_MAIN(TestHqNights)
#include "tst_hqnights.moc"
