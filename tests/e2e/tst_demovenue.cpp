// The demo venue's room data, written by korvella-stbsim, is a venue file
// the program loads: every simulated room bound to an existing area and
// room type, with the names the simulated STBs report.
#include "e2esupport.h"
#include "testsupport.h"
#include "venuelayout.h"

#include <QtTest>

class TstDemoVenue : public QObject
{
    Q_OBJECT
private slots:
    void venueFileLoads_data();
    void venueFileLoads();
};

void TstDemoVenue::venueFileLoads_data()
{
    QTest::addColumn<int>("rooms");
    QTest::addColumn<int>("areas");
    QTest::newRow("demo") << 24 << 3;
    QTest::newRow("larger venue") << 40 << 4;
}

void TstDemoVenue::venueFileLoads()
{
    if (!QFile::exists(e2e::simulatorPath()))
        QFAIL("korvella-stbsim is not built");
    QFETCH(int, rooms);
    QFETCH(int, areas);
    testsupport::TempWorkDir dir;
    QCOMPARE(QProcess::execute(e2e::simulatorPath(),
                               {"--rooms", QString::number(rooms), "--write-room-data",
                                dir.configDir() + "roomData.conf", "--write-only"}),
             0);

    VenueLayout venue;
    QCOMPARE(venue.areaNames().size(), areas);
    QCOMPARE(venue.houseNames().size(), 4);
    QCOMPARE(venue.roomBindings().size(), rooms);
    QSet<QString> codes;
    for (int i = 0; i < rooms; ++i) {
        RoomEntry entry;
        QVERIFY(venue.roomEntry(1001 + quint32(i), entry));
        QCOMPARE(entry.orderId, i + 1);
        QCOMPARE(venue.areaIdMap().value(entry.areaId), entry.areaName);
        QCOMPARE(venue.houseIdMap().value(entry.houseId), entry.houseName);
        QVERIFY(entry.areaOrder > 0 && entry.houseOrder > 0);
        QVERIFY(!entry.roomJp.isEmpty());
        codes.insert(entry.roomJp);
    }
    QCOMPARE(codes.size(), rooms); // every room can be searched for alone
    // Areas and room types bound to rooms cannot be deleted.
    QCOMPARE(venue.deleteEntry(VenueLayout::Area, venue.areaNames().first()),
             VenueLayout::Result::InUse);
}

QTEST_GUILESS_MAIN(TstDemoVenue)
#include "tst_demovenue.moc"
