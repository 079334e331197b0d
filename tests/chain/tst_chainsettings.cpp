// The venue's chain settings: the broker's address, the venue id, off by
// default, mqtt:// accepted with a warning.
#include "chainsettings.h"

#include <QtTest>

class TestChainSettings : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestChainSettings::parse_data()
{
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QString>("venue");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("warnings");
    // Host, port and tls are compared only for enabled rows, so their values in disabled rows are
    // never checked.
    QTest::newRow("off") << ""
                         << "" << false << "" << 0 << true << 0;
    QTest::newRow("mqtts") << "mqtts://hq.example.net"
                           << "v1" << true << "hq.example.net" << 8883 << true << 0;
    QTest::newRow("mqtts with port") << "mqtts://10.0.0.5:18883/"
                                     << "v-2" << true << "10.0.0.5" << 18883 << true << 0;
    QTest::newRow("mqtt warns") << "mqtt://127.0.0.1"
                                << "v1" << true << "127.0.0.1" << 1883 << false << 1;
    QTest::newRow("other scheme") << "http://hq"
                                  << "v1" << false << "" << 0 << true << 0;
    QTest::newRow("no host") << "mqtts://"
                             << "v1" << false << "" << 0 << true << 0;
    // Each of the following rows has a non-empty broker and is disabled, so parse() must report at
    // least one error for each of them.
    QTest::newRow("credentials in the URL") << "mqtts://u:p@hq"
                                            << "v1" << false << "hq" << 8883 << true << 0;
    QTest::newRow("a path") << "mqtts://hq/x"
                            << "v1" << false << "hq" << 8883 << true << 0;
    QTest::newRow("bad venue") << "mqtts://hq"
                               << "V1" << false << "hq" << 8883 << true << 0;
    QTest::newRow("venue all") << "mqtts://hq"
                               << "all" << false << "hq" << 8883 << true << 0;
    QTest::newRow("no venue") << "mqtts://hq"
                              << "" << false << "hq" << 8883 << true << 0;
}

void TestChainSettings::parse()
{
    QFETCH(QString, broker);
    QFETCH(QString, venue);
    QFETCH(bool, enabled);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(int, warnings);
    // Only the broker and venue vary between rows; the other three arguments stay the same in
    // every case.
    const ChainSettings s = ChainSettings::parse(broker, venue, QString(), "pw", QString());
    QCOMPARE(s.enabled(), enabled);
    // Configured depends only on whether a broker string was given, not on whether it is valid.
    QCOMPARE(s.configured(), !broker.isEmpty());
    // An empty broker is off without errors; any other row that is not enabled must carry at least
    // one error.
    QCOMPARE(s.errors.isEmpty(), enabled || broker.isEmpty());
    if (enabled) {
        QCOMPARE(s.host, host);
        QCOMPARE(s.port, port);
        QCOMPARE(s.tls, tls);
        QCOMPARE(s.user, venue); // no user: the venue id
    }
    // Warnings are counted on every row, disabled ones included.
    QCOMPARE(s.warnings.size(), warnings);
}

QTEST_GUILESS_MAIN(TestChainSettings)
#include "tst_chainsettings.moc"
