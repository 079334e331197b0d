// Datagram reading, repeat suppression and the command format.
#include "protocol.h"

#include <QJsonDocument>
#include <QtTest>

#include <malloc.h>

using namespace roomlink;

namespace {

// Bytes the heap has handed out and not taken back.
qint64 heapInUse()
{
    // Sums the bytes glibc reports as handed out from its arenas (uordblks) and in blocks it
    // mapped on their own (hblkhd), so large allocations served by mmap are counted as well.
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

// Builds the service query as an object instead of parsing datagram text, so a key with a 60 KB
// parameter costs no serialised copy and no JSON parse before it reaches repeatKey.
QString serviceKey(quint32 sender, const QString &strParam)
{
    return repeatKey(sender, QJsonObject {{"query", "service"}, {"strParam", strParam}});
}

} // namespace

class TstProtocol : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs raw datagram bytes with what the readers must return. An account may be a
    // number or a numeric string, while isCloseRoom counts only as an integral number. Anything
    // that is not a JSON object, or is not valid UTF-8, reads as empty.
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("query");
        QTest::addColumn<uint>("account");
        QTest::addColumn<int>("isCloseRoom");
        QTest::newRow("plain") << QByteArray(
            R"({"query":"stbInfo","account":1001,"isCloseRoom":1})")
                               << "stbInfo" << 1001u << 1;
        // "1001" as a string still reads as account 1001, and the missing isCloseRoom reads as 0.
        QTest::newRow("account as string")
            << QByteArray(R"({"query":"stbInfo","account":"1001"})") << "stbInfo" << 1001u << 0;
        // Unlike account, a numeric string is not accepted for isCloseRoom.
        QTest::newRow("isCloseRoom as string")
            << QByteArray(R"({"query":"stbInfo","account":5,"isCloseRoom":"1"})") << "stbInfo" << 5u
            << 0;
        QTest::newRow("fraction") << QByteArray(R"({"query":"stbInfo","isCloseRoom":1.5})")
                                  << "stbInfo" << 0u << 0;
        QTest::newRow("boolean") << QByteArray(R"({"query":"stbInfo","isCloseRoom":true})")
                                 << "stbInfo" << 0u << 0;
        // The object parses, but a non-string query reads as empty and a non-numeric account
        // string reads as 0.
        QTest::newRow("query not a string")
            << QByteArray(R"({"query":7,"account":"x"})") << "" << 0u << 0;
        // A top-level array is not taken apart: its first element's query is not read.
        QTest::newRow("array") << QByteArray(R"([{"query":"stbInfo"}])") << "" << 0u << 0;
        QTest::newRow("not json") << QByteArray("hello") << "" << 0u << 0;
        // One invalid byte in a string loses the whole datagram, so the well-formed account 3 also
        // reads as 0.
        QTest::newRow("invalid utf-8")
            << QByteArray("{\"query\":\"\xff\xfe\",\"account\":3}") << "" << 0u << 0;
        // A negative account reads as 0, while the query from the same object is still returned.
        QTest::newRow("negative account")
            << QByteArray(R"({"query":"service","account":-4})") << "service" << 0u << 0;
    }
    void readingRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, query);
        QFETCH(uint, account);
        QFETCH(int, isCloseRoom);
        const QJsonObject o = parseDatagram(json);
        // For rejected datagrams (empty object and empty expected query) the query is not
        // compared; account and isCloseRoom must still read as 0 from the empty object.
        if (!query.isEmpty() || !o.isEmpty())
            QCOMPARE(readString(o, "query"), query);
        QCOMPARE(readAccount(o), account);
        QCOMPARE(readInt(o, "isCloseRoom"), isCloseRoom);
    }

    // The key is the sender as an unsigned decimal, then "|" and the query. A service query adds
    // strParam and nParam, each after another "|", and a missing nParam is written as 0, as in
    // "1|service|x|0".
    void repeatKeys()
    {
        // A sender above the signed 32-bit range must print as its full unsigned value.
        QCOMPARE(repeatKey(3232235796u, parseDatagram(R"({"query":"stbInfo"})")),
                 QStringLiteral("3232235796|stbInfo"));
        QCOMPARE(repeatKey(1, parseDatagram(R"({"query":"service","strParam":"水","nParam":2})")),
                 QStringLiteral("1|service|水|2"));
        QCOMPARE(repeatKey(1, parseDatagram(R"({"query":"service","strParam":"x"})")),
                 QStringLiteral("1|service|x|0"));
    }

    // Repeats are judged per key: the same key within the window is dropped, while a key that
    // differs only in sender or strParam is a new one. Trace: a is accepted at 0, dropped at 300
    // and accepted again at 1200; s1 is accepted at 1300 and dropped at 1400.
    void repeatSuppression()
    {
        RepeatFilter f;
        const QString a = repeatKey(10, parseDatagram(R"({"query":"stbInfo"})"));
        const QString b = repeatKey(11, parseDatagram(R"({"query":"stbInfo"})"));
        QVERIFY(f.accept(a, 0));
        QVERIFY(!f.accept(a, 300)); // 300 ms later: a repeat
        QVERIFY(f.accept(b, 300)); // another sender: processed
        QVERIFY(f.accept(a, 1200)); // 1200 ms after the first: processed
        const QString s1 = repeatKey(10, parseDatagram(R"({"query":"service","strParam":"tea"})"));
        const QString s2 = repeatKey(10, parseDatagram(R"({"query":"service","strParam":"beer"})"));
        QVERIFY(f.accept(s1, 1300));
        QVERIFY(f.accept(s2, 1300)); // different strParam: both
        QVERIFY(!f.accept(s1, 1400));
    }

    // This sends 21 datagrams of one key every 300 ms from 0 to 6000. 0 is taken, 300, 600 and 900
    // are dropped, 1200 is taken, and so on, giving six. This only holds if a dropped repeat does
    // not restart the window; otherwise every datagram after the first would be dropped.
    void streamEvery300msActsAboutEveryFourth()
    {
        RepeatFilter f;
        QList<quint32> acted;
        for (quint32 t = 0; t <= 6000; t += 300)
            if (f.accept(QStringLiteral("k"), t))
                acted << t;
        QCOMPARE(acted, (QList<quint32> {0, 1200, 2400, 3600, 4800, 6000}));
    }

    void tickWrapDoesNotBlockForever()
    {
        RepeatFilter f;
        // The first key is stored 256 ticks before the 32-bit counter wraps to 0.
        QVERIFY(f.accept(QStringLiteral("k"), 0xFFFFFF00u));
        // the tick wrapped: the stored time lies "after" now, so it is moved
        // back to now and the key is free again a second later
        QVERIFY(!f.accept(QStringLiteral("k"), 100));
        // At 1100 ticks after the time it was moved back to, the key is accepted again.
        QVERIFY(f.accept(QStringLiteral("k"), 1200));
    }

    // Floods of keys that never repeat: the table keeps within its cap at
    // every step, a datagram seen again within the second is still a
    // repeat, and the oldest keys are the ones that went.
    void floodOfDistinctKeysStaysWithinTheCap_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("spanMs"); // the flood's length
        // Every key has the same time, so none of them has aged out of the window when the cap is
        // reached.
        QTest::newRow("100,000 in one millisecond") << 100000 << 0;
        QTest::newRow("100,000 within 900 ms") << 100000 << 900;
        QTest::newRow("100,000 over 5 s") << 100000 << 5000;
        // Exactly MaxEntries keys, so the table fills to its cap without needing to go over it.
        QTest::newRow("cap exactly") << RepeatFilter::MaxEntries << 500;
    }
    void floodOfDistinctKeysStaysWithinTheCap()
    {
        QFETCH(int, keys);
        QFETCH(int, spanMs);
        RepeatFilter f;
        const quint32 start = 50000;
        // Spreads key i evenly over the span: with 100000 keys over 900 ms, key 50000 gets start +
        // 450. The product is formed in 64 bits before the division.
        auto timeOf = [&](int i) { return start + quint32(qint64(spanMs) * i / keys); };
        auto key = [](int i) { return QStringLiteral("167772161|q%1").arg(i); };
        // Tracks the size after every accept, so a table that grows past the cap and shrinks back
        // later is still caught.
        int largest = 0;
        for (int i = 0; i < keys; ++i) {
            // Each key is new, so each must be accepted even while the table is full: a full table
            // makes room rather than refusing.
            QVERIFY(f.accept(key(i), timeOf(i)));
            largest = qMax(largest, f.size());
        }
        QVERIFY2(largest <= RepeatFilter::MaxEntries, qPrintable(QString::number(largest)));
        const quint32 end = timeOf(keys - 1);
        // the newest keys are remembered: their repeats are dropped
        for (int i = keys - 1000; i < keys; ++i)
            QVERIFY(!f.accept(key(i), end + 1));
        // a true repeat of a real room after the flood
        QVERIFY(f.accept(QStringLiteral("167772170|stbInfo"), end + 2));
        // A key first seen after the flood is still remembered: its copy 298 ticks later is
        // dropped.
        QVERIFY(!f.accept(QStringLiteral("167772170|stbInfo"), end + 300));
        // a second later the flood's keys are gone
        QVERIFY(f.accept(key(keys - 1), end + 2500));
        QVERIFY(f.accept(key(keys - 1), end + 5000));
        // By end + 5000, only the last two keys accepted can remain; everything older has been let
        // go.
        QVERIFY(f.size() <= 2);
    }

    // What a datagram held does not stay in the table: keys with 60 KB
    // parameters cost the heap what short ones cost.
    void longParametersCostTheTableNoMore()
    {
        // Each run fills a fresh filter with 400 distinct service keys and measures the heap it
        // still holds. The number padded with 'x' makes key i unique at either length.
        constexpr int keys = 400;
        auto growth = [](int paramChars) {
            RepeatFilter f;
            const qint64 before = heapInUse();
            for (int i = 0; i < keys; ++i) {
                const QString param
                    = QString::number(i).leftJustified(paramChars, QLatin1Char('x'));
                // Times 1000 to 1399 all lie within one window, so no key ages out before the
                // measurement.
                f.accept(serviceKey(167772161, param), quint32(1000 + i));
            }
            // The keys and parameters built in the loop are freed by now and f is still alive, so
            // only what f keeps is measured.
            return heapInUse() - before;
        };
        const qint64 shortGrowth = growth(8);
        const qint64 longGrowth = growth(60 * 1024);
        // 400 keys of 60 KB would come to about 24 MB if stored whole; the bound allows only 16 KB
        // more than the short keys need.
        QVERIFY2(
            longGrowth <= shortGrowth + 16 * 1024,
            qPrintable(
                QStringLiteral("short %1 bytes, long %2 bytes").arg(shortGrowth).arg(longGrowth)));
        // ... and the keys still tell the parameters apart
        RepeatFilter f;
        const QString big(60 * 1024, QLatin1Char('y'));
        // Two keys of about 60 KB that differ only in their last character must both be accepted,
        // and the first one's repeat must be dropped.
        QVERIFY(f.accept(serviceKey(1, big), 10));
        QVERIFY(f.accept(serviceKey(1, big + QLatin1Char('y')), 10));
        QVERIFY(!f.accept(serviceKey(1, big), 20));
    }

    // These rows cover content that needs JSON escaping (quote, backslash, control characters
    // below 0x20) or several UTF-8 bytes per character, including an emoji outside the 16-bit
    // range.
    void commandFormatRoundTrips_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("empty") << QString();
        QTest::newRow("quote and backslash") << QStringLiteral("say \"hi\" \\ bye");
        QTest::newRow("control characters")
            << QStringLiteral("a\nb\tc\rd") + QChar(1) + QChar(0x1f);
        QTest::newRow("chinese") << QStringLiteral("欢迎光临，祝您歌唱愉快！");
        QTest::newRow("emoji") << QStringLiteral("🎤 ok");
    }
    void commandFormatRoundTrips()
    {
        QFETCH(QString, content);
        // The arguments are the client address, the type, the content and the times count; type
        // and times come back below as JSON strings, not numbers.
        const QByteArray text = formatCommand(QStringLiteral("10.0.0.1"), 1, content, 3);
        QJsonParseError err {};
        const QJsonObject o = QJsonDocument::fromJson(text, &err).object();
        QCOMPARE(err.error, QJsonParseError::NoError);
        QCOMPARE(o.value("clientIP").toString(), QStringLiteral("10.0.0.1"));
        QCOMPARE(o.value("type").toString(), QStringLiteral("1"));
        QCOMPARE(o.value("content").toString(), content);
        QCOMPARE(o.value("times").toString(), QStringLiteral("3"));
        // The fields are written in a fixed order, which is checked on the bytes themselves, not
        // on the parsed object.
        QVERIFY(text.startsWith("{\"clientIP\":\"10.0.0.1\",\"type\":\"1\",\"content\":\""));
    }

    // Each content is far too long for one datagram once encoded: 600 ASCII bytes, 300 three-byte
    // UTF-8 characters, 400 quotes that escape to 800 bytes, and 200 control characters that
    // escape to six bytes each.
    void overlongContentStaysValidJson_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("ascii") << QString(600, QLatin1Char('x'));
        QTest::newRow("chinese") << QString(300, QChar(0x4e2d));
        QTest::newRow("quotes") << QString(400, QLatin1Char('"'));
        QTest::newRow("control") << QString(200, QChar(2));
        QTest::newRow("mixed") << QStringLiteral("中\"\\\x01🎤").repeated(60);
    }
    void overlongContentStaysValidJson()
    {
        QFETCH(QString, content);
        const QByteArray text = formatCommand(QStringLiteral("192.168.100.200"), 1, content, -2);
        // The whole datagram must stay within 511 bytes.
        QVERIFY(text.size() <= 511);
        QVERIFY(text.size() > 480); // filled, not emptied
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        QVERIFY(!o.isEmpty());
        const QString got = o.value("content").toString();
        QVERIFY(!got.isEmpty());
        // The content is cut, not mangled: what arrives parses and is a leading part of what was
        // asked, so no escape or character was split at the cut.
        QVERIFY(content.startsWith(got));
        // A negative count is kept as written.
        QCOMPARE(o.value("times").toString(), QStringLiteral("-2"));
    }
};

QTEST_GUILESS_MAIN(TstProtocol)
#include "tst_protocol.moc"
