/*
 * Unit tests of the venue backend: CMessager's adding, renaming and deleting of areas and room
 * types and its binding of rooms to them, checked in its name caches, the two list models, its
 * venue layout and the JSON written to config/roomData.conf. Each test builds a Venue fixture: a
 * temporary working directory with an optional starting file, a ManualClock installed as the
 * current clock whose tick becomes a new entry's id, and a messenger whose refusal tips are spied.
 * restart() rebuilds the messenger on the same files, so a test can check what survives a reload.
 * Most tests run once per kind through kinds_data.
 */
#include "clistmodelarea.h"
#include "clistmodelhouse.h"
#include "clock.h"
#include "cmainapp.h"
#include "cmessager.h"
#include "manualclock.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Kind codes passed to the messenger and the models. names and cacheNames treat every value other
// than area as room type.
const int area = 1;
const int house = 0;

// A fresh working directory, a clock the test moves and a messenger
// started in it. restart() starts a new messenger on the same files.
struct Venue
{
    explicit Venue(const QByteArray &roomData = QByteArray())
    {
        // A null array writes nothing, so the messenger starts without a file; an empty but
        // non-null array would write an empty file.
        if (!roomData.isNull())
            dir.writeFile(QStringLiteral("config/roomData.conf"), roomData);
        // The clock is installed before the messenger is made, and the destructor destroys the
        // messenger before uninstalling the clock.
        Clock::setCurrent(&clock);
        restart();
    }
    ~Venue()
    {
        messager.reset();
        Clock::setCurrent(nullptr);
    }
    void restart()
    {
        // The old messenger goes before the new one reads the file. The spy is rebuilt on the new
        // object, so tip counts start again at zero after a restart.
        messager.reset();
        messager = std::make_unique<CMessager>();
        tips = std::make_unique<QSignalSpy>(messager.get(), &CMessager::sendDlgTip);
    }
    // Each addition at its own millisecond, as from the user interface.
    void add(const QString &name, int order, int kind)
    {
        // Starting at tick 1000, the first add happens at 1001, the next at 1002, so consecutive
        // adds never share a tick.
        clock.advance(1);
        messager->addVenueEntry(name, order, kind);
    }
    QByteArray file() const { return dir.readFile(QStringLiteral("config/roomData.conf")); }
    QJsonArray array(const char *key) const
    {
        // A missing file or key reads as an empty array.
        return QJsonDocument::fromJson(file()).object().value(QLatin1String(key)).toArray();
    }
    QStringList names(int kind) const
    {
        QStringList out;
        // Areas read areaName from each element of "areaOrder", room types houseName from
        // "houseOrder".
        const char *key = kind == area ? "areaOrder" : "houseOrder";
        const QString member = kind == area ? "areaName" : "houseName";
        for (const QJsonValue &v : array(key))
            out << v.toObject().value(member).toString();
        return out;
    }
    QStringList cacheNames(int kind) const
    {
        QStringList out;
        const QVariantList list = kind == area ? messager->getAreaNema() : messager->getHouseNema();
        for (const QVariant &v : list)
            out << v.toString();
        return out;
    }
    QJsonObject room(int row) const { return array("roomData").at(row).toObject(); }
    // The tip's second argument is its text (the first is the title, checked in
    // duplicateAddIsRefused); an empty string when no tip was sent.
    QString lastTip() const { return tips->isEmpty() ? QString() : tips->last().at(1).toString(); }

    testsupport::TempWorkDir dir;
    ManualClock clock {1000};
    std::unique_ptr<CMessager> messager;
    std::unique_ptr<QSignalSpy> tips;
};

QStringList modelNames(QAbstractListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), Qt::UserRole + 1).toString();
    return out;
}

} // namespace

class TestVenue : public QObject
{
    Q_OBJECT
private slots:
    void kinds_data();
    void duplicateAddIsRefused_data() { kinds_data(); }
    void duplicateAddIsRefused();
    void deleteClosesTheGap_data() { kinds_data(); }
    void deleteClosesTheGap();
    void renameOntoExistingNameIsRefused_data() { kinds_data(); }
    void renameOntoExistingNameIsRefused();
    void renameToSameNameOnlyReorders();
    void renameCarriesIntoRoomEntries_data() { kinds_data(); }
    void renameCarriesIntoRoomEntries();
    void deleteIsRefusedWhileBound_data() { kinds_data(); }
    void deleteIsRefusedWhileBound();
    void bindingTwiceReplacesInPlace();
    void handTypedNameIsStoredWithIdZero();
    void missingMembersLoadAsZero();
    void newIdsStayUnique_data();
    void newIdsStayUnique();
    void modelsReadTheFile();
};

// Each test using this runs twice: once with kind 1 for areas, once with kind 0 for room types.
void TestVenue::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("area") << area;
    QTest::newRow("room type") << house;
}

void TestVenue::duplicateAddIsRefused()
{
    QFETCH(int, kind);
    Venue v;
    v.add("VIP", 3, kind);
    // Snapshot compared byte for byte after the refused add.
    const QByteArray before = v.file();
    QVERIFY(!before.isEmpty());

    // A different sort number does not make the name new: one tip with the kind's own text, and
    // the file is unchanged.
    v.add("VIP", 9, kind);
    QCOMPARE(v.tips->count(), 1);
    QCOMPARE(v.tips->last().at(0).toString(), QStringLiteral("提示"));
    QCOMPARE(v.lastTip(),
             kind == area ? QStringLiteral("该区域已存在！") : QStringLiteral("该房型已存在！"));
    QCOMPARE(v.file(), before);
    QCOMPARE(v.cacheNames(kind), QStringList {"VIP"});

    // Names are compared exactly: another case is another name.
    v.add("vip", 1, kind);
    // The second spelling is appended after the first.
    QCOMPARE(v.cacheNames(kind), (QStringList {"VIP", "vip"}));
}

void TestVenue::deleteClosesTheGap()
{
    QFETCH(int, kind);
    Venue v;
    CListModelArea areas(*v.messager);
    CListModelHouse houses(*v.messager);
    // The cast gives both branches of the conditional one type; the models are built before the
    // adds and must follow them.
    QAbstractListModel &model = kind == area ? static_cast<QAbstractListModel &>(areas) : houses;
    for (const char *name : {"A", "B", "C"})
        v.add(name, 1, kind);
    v.messager->deleteVenueEntry("B", kind);
    // Deleting a name that is not there sends no tip and changes nothing.
    v.messager->deleteVenueEntry("not there", kind);

    const QStringList expected {"A", "C"};
    QVERIFY(v.tips->isEmpty());
    QCOMPARE(v.names(kind), expected);
    QCOMPARE(v.cacheNames(kind), expected);
    QCOMPARE(modelNames(model), expected);
    QCOMPARE((kind == area ? v.messager->venue().areaIdMap() : v.messager->venue().houseIdMap())
                 .values(),
             expected);
    // After a reload from the file the cache still lists the same two names.
    v.restart();
    QCOMPARE(v.cacheNames(kind), expected);
}

void TestVenue::renameOntoExistingNameIsRefused()
{
    QFETCH(int, kind);
    Venue v;
    v.add("A", 1, kind);
    v.add("B", 2, kind);
    // bindRoom takes the account, initials, sort number, area name and room-type name; room 7
    // holds A of both kinds.
    v.messager->bindRoom(7, "jp", 1, "A", "A");
    const QByteArray before = v.file();

    // Renaming A onto the existing B is refused with the kind's tip. The file stays byte for byte
    // the same, so room 7 keeps pointing at A.
    v.messager->modifyVenueEntry("A", "B", 5, kind);
    QCOMPARE(v.lastTip(),
             kind == area ? QStringLiteral("新名称已存在，区域名不能重复！")
                          : QStringLiteral("新名称已存在，房型名不能重复！"));
    QCOMPARE(v.file(), before);
    QCOMPARE(v.cacheNames(kind), (QStringList {"A", "B"}));
}

void TestVenue::renameToSameNameOnlyReorders()
{
    Venue v;
    v.add("A", 1, area);
    v.add("B", 2, area);
    v.messager->bindRoom(7, "jp", 1, "A", "");
    const QJsonObject roomBefore = v.room(0);
    const int id = v.array("areaOrder").at(0).toObject().value("areaId").toInt();

    // Renaming to the same name sends no tip and changes only the sort number, to 42. The id, the
    // other entry's order 2 and the room entry all stay as before.
    v.messager->modifyVenueEntry("A", "A", 42, area);
    QVERIFY(v.tips->isEmpty());
    const QJsonObject a = v.array("areaOrder").at(0).toObject();
    QCOMPARE(a.value("areaName").toString(), QStringLiteral("A"));
    QCOMPARE(a.value("areaOrder").toInt(), 42);
    QCOMPARE(a.value("areaId").toInt(), id);
    QCOMPARE(v.array("areaOrder").at(1).toObject().value("areaOrder").toInt(), 2);
    QCOMPARE(v.room(0), roomBefore);
}

// An area and a room type may share a name; renaming one of them renames
// only that kind's name in the room entries.
void TestVenue::renameCarriesIntoRoomEntries()
{
    QFETCH(int, kind);
    const int other = kind == area ? house : area;
    const QString member = kind == area ? "areaName" : "houseName";
    const QString otherMember = kind == area ? "houseName" : "areaName";
    Venue v;
    v.add("X", 1, area);
    v.add("Y", 2, area);
    v.add("X", 1, house);
    v.add("Y", 2, house);
    v.messager->bindRoom(1, "a", 1, "X", "X");
    v.messager->bindRoom(2, "b", 2, "Y", "Y");
    // Room 3 mixes area X with room type Y, so only the kind being renamed changes in it, and the
    // other kind's X in room 1 is left alone.
    v.messager->bindRoom(3, "c", 3, "X", "Y");

    v.messager->modifyVenueEntry("X", "Z", 5, kind);
    QVERIFY(v.tips->isEmpty());
    QCOMPARE(v.cacheNames(kind), (QStringList {"Z", "Y"})); // same position
    QCOMPARE(v.cacheNames(other), (QStringList {"X", "Y"}));
    QCOMPARE(v.room(0).value(member).toString(), QStringLiteral("Z"));
    QCOMPARE(v.room(0).value(otherMember).toString(), QStringLiteral("X"));
    QCOMPARE(v.room(1).value(member).toString(), QStringLiteral("Y"));
    QCOMPARE(v.room(2).value(member).toString(),
             kind == area ? QStringLiteral("Z") : QStringLiteral("Y"));
    QCOMPARE(v.room(2).value(otherMember).toString(),
             kind == area ? QStringLiteral("Y") : QStringLiteral("X"));
    // The room keeps the renamed entry's id, the id its list entry still has.
    QCOMPARE(v.room(0).value(kind == area ? "areaId" : "houseId").toInt(),
             v.array(kind == area ? "areaOrder" : "houseOrder")
                 .at(0)
                 .toObject()
                 .value(kind == area ? "areaId" : "houseId")
                 .toInt());

    // Same id after the rename: rooms still hold it.
    v.messager->deleteVenueEntry("Z", kind);
    // The delete of Z is refused while room 1 holds its id: exactly one tip so far.
    QCOMPARE(v.tips->count(), 1);
    QCOMPARE(v.cacheNames(kind), (QStringList {"Z", "Y"}));

    // A name typed by hand at binding is not in the list; renaming it still
    // passes through the room entries.
    v.messager->bindRoom(4, "d", 4, "Q", "Q");
    // Renaming Q, which is in neither list, sends no tip and leaves the list as it was. Room 4
    // gets R for this kind and keeps Q for the other.
    v.messager->modifyVenueEntry("Q", "R", 0, kind);
    QCOMPARE(v.tips->count(), 1);
    QCOMPARE(v.cacheNames(kind), (QStringList {"Z", "Y"}));
    QCOMPARE(v.room(3).value(member).toString(), QStringLiteral("R"));
    QCOMPARE(v.room(3).value(otherMember).toString(), QStringLiteral("Q"));
}

void TestVenue::deleteIsRefusedWhileBound()
{
    QFETCH(int, kind);
    Venue v;
    v.add("A", 1, kind);
    v.add("B", 2, kind);
    auto bind = [&](const QString &name) {
        // Binds room 7 with the name in the kind under test only, leaving the other kind empty.
        v.messager->bindRoom(7, "jp", 1, kind == area ? name : "", kind == area ? "" : name);
    };
    bind("A");

    v.messager->deleteVenueEntry("A", kind);
    QCOMPARE(v.lastTip(),
             kind == area ? QStringLiteral("此区域正在使用，不能被删除！")
                          : QStringLiteral("此房型正在使用，不能被删除！"));
    QCOMPARE(v.cacheNames(kind), (QStringList {"A", "B"}));

    // Still refused after a restart: the binding comes back from the file.
    v.restart();
    v.messager->deleteVenueEntry("A", kind);
    QCOMPARE(v.tips->count(), 1);
    QCOMPARE(v.cacheNames(kind), (QStringList {"A", "B"}));

    // Rebinding room 7 to B replaces its A binding, so A is deleted with no new tip, and the file
    // and the cache hold only B.
    bind("B");
    v.messager->deleteVenueEntry("A", kind);
    QCOMPARE(v.tips->count(), 1);
    QCOMPARE(v.cacheNames(kind), QStringList {"B"});
    QCOMPARE(v.names(kind), QStringList {"B"});
}

void TestVenue::bindingTwiceReplacesInPlace()
{
    Venue v;
    v.add("Hall", 4, area);
    v.add("Big", 6, house);
    // Each bindRoom emits updateMsgDataModel once, three calls giving three signals.
    QSignalSpy refresh(v.messager.get(), &CMessager::updateMsgDataModel);
    const quint32 bigAccount = 3000000000u; // above the signed range
    v.messager->bindRoom(bigAccount, "dbf", 9, "Hall", "Big");
    v.messager->bindRoom(5, "xy", 1, "", "");
    // Rebinding the same account replaces its entry in place, ahead of room 5. Every field comes
    // from the new call: the room type left empty gives an empty name with id 0 and order 0, while
    // area order 4 comes from Hall.
    v.messager->bindRoom(bigAccount, "xbf", 2, "Hall", "");
    QCOMPARE(refresh.count(), 3);

    const QJsonArray rooms = v.array("roomData");
    QCOMPARE(rooms.size(), 2);
    const QJsonObject first = rooms.at(0).toObject();
    // Compared as a double because 3000000000 does not fit an int.
    QCOMPARE(first.value("roomId").toDouble(), double(bigAccount));
    QCOMPARE(first.value("roomJp").toString(), QStringLiteral("xbf"));
    QCOMPARE(first.value("orderId").toInt(), 2);
    QCOMPARE(first.value("areaOrder").toInt(), 4);
    QCOMPARE(first.value("houseName").toString(), QString());
    QCOMPARE(first.value("houseId").toInt(), 0);
    QCOMPARE(first.value("houseOrder").toInt(), 0);
    // Nine members: roomId, roomJp, orderId, and name, id and order for both area and room type.
    QCOMPARE(first.keys().size(), 9);

    // After a reload the bindings come from the file in file order, with the account's full
    // unsigned value.
    v.restart();
    const QVector<RoomBinding> &bindings = v.messager->venue().roomBindings();
    QCOMPARE(bindings.size(), 2);
    QCOMPARE(bindings.at(0).roomId, bigAccount);
    QCOMPARE(bindings.at(0).areaId, v.array("areaOrder").at(0).toObject().value("areaId").toInt());
    QCOMPARE(bindings.at(0).houseId, 0);
    QCOMPARE(bindings.at(1).roomId, 5u);
    RoomEntry entry;
    QVERIFY(v.messager->venue().roomEntry(bigAccount, entry));
    QCOMPARE(entry.areaName, QStringLiteral("Hall"));
    QCOMPARE(entry.roomJp, QStringLiteral("xbf"));
}

void TestVenue::handTypedNameIsStoredWithIdZero()
{
    Venue v;
    v.add("Hall", 4, area);
    v.add("Big", 6, house);
    // Terrace is in no list, so its id and order are stored as 0; the default -1 in toInt tells a
    // stored 0 from a missing member. The listed Big gets its order 6.
    v.messager->bindRoom(11, "r", 3, "Terrace", "Big");
    const QJsonObject room = v.room(0);
    QCOMPARE(room.value("areaName").toString(), QStringLiteral("Terrace"));
    QCOMPARE(room.value("areaId").toInt(-1), 0);
    QCOMPARE(room.value("areaOrder").toInt(-1), 0);
    QCOMPARE(room.value("houseOrder").toInt(), 6);
    QCOMPARE(v.messager->venue().roomBindings().at(0).areaId, 0);
    // Such a room does not hold up the deletion of an area.
    v.messager->deleteVenueEntry("Hall", area);
    QVERIFY(v.tips->isEmpty());
}

void TestVenue::missingMembersLoadAsZero()
{
    // Both areas share id 4. The first room has no houseId, and the second gives its ids as
    // strings.
    Venue v(R"({"areaOrder":[{"areaId":4,"areaName":"Hall","areaOrder":1},
                             {"areaId":4,"areaName":"Hall 2","areaOrder":2}],
               "roomData":[{"roomId":9,"areaId":4,"areaName":"Hall","houseName":"Big"},
                           {"roomId":"10","houseId":"3"}]})");
    const VenueLayout &venue = v.messager->venue();
    QCOMPARE(venue.roomBindings().size(), 2);
    QCOMPARE(venue.roomBindings().at(0).roomId, 9u);
    QCOMPARE(venue.roomBindings().at(0).areaId, 4);
    QCOMPARE(venue.roomBindings().at(0).houseId, 0);
    // The string "10" is not a JSON number and loads as 0, as does the string houseId "3".
    QCOMPARE(venue.roomBindings().at(1).roomId, 0u);
    QCOMPARE(venue.roomBindings().at(1).houseId, 0);
    // A later entry with the same id names it in the map; the list keeps both.
    QCOMPARE(venue.areaIdMap().value(4), QStringLiteral("Hall 2"));
    QCOMPARE(v.cacheNames(area), (QStringList {"Hall", "Hall 2"}));
    QVERIFY(v.cacheNames(house).isEmpty());
}

void TestVenue::newIdsStayUnique_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<quint32>("tick");
    QTest::addColumn<int>("expected");
    // A free tick becomes the id as it is, as 42 next to 7. A taken tick gives one past the kind's
    // largest id (500 taken with 900 present gives 901), and so does a tick beyond the signed
    // range (12 gives 13). Ids are checked per kind, so 500 stays free for an area when only a
    // room type holds it, and tick 0 in an empty file gives 1.
    QTest::newRow("free tick") << QByteArray(R"({"areaOrder":[{"areaId":7,"areaName":"a"}]})")
                               << 42u << 42;
    QTest::newRow("tick taken after restart")
        << QByteArray(R"({"areaOrder":[{"areaId":500,"areaName":"a"},
                                        {"areaId":900,"areaName":"b"}]})")
        << 500u << 901;
    QTest::newRow("tick taken by the other kind only")
        << QByteArray(R"({"houseOrder":[{"houseId":500,"houseName":"a"}]})") << 500u << 500;
    QTest::newRow("tick zero") << QByteArray("{}") << 0u << 1;
    QTest::newRow("tick beyond the signed range")
        << QByteArray(R"({"areaOrder":[{"areaId":12,"areaName":"a"}]})") << 0x80000005u << 13;
}

void TestVenue::newIdsStayUnique()
{
    QFETCH(QByteArray, file);
    QFETCH(quint32, tick);
    QFETCH(int, expected);
    Venue v(file);
    // The tick is set directly, and addVenueEntry is called without the fixture's add, so no
    // advance happens.
    v.clock.setTick(tick);
    v.messager->addVenueEntry("new", 1, area);
    const QJsonArray areas = v.array("areaOrder");
    QCOMPARE(areas.last().toObject().value("areaId").toInt(), expected);
    QCOMPARE(v.messager->venue().areaIdMap().value(expected), QStringLiteral("new"));
}

void TestVenue::modelsReadTheFile()
{
    Venue v;
    CListModelArea areas(*v.messager);
    CListModelHouse houses(*v.messager);
    QCOMPARE(areas.rowCount(), 0);
    QCOMPARE(houses.rowCount(), 0);
    // UserRole holds the id, UserRole + 1 the name and UserRole + 2 the sort number.
    QCOMPARE(areas.roleNames().value(Qt::UserRole + 1), QByteArray("areaName"));
    QCOMPARE(houses.roleNames().value(Qt::UserRole + 2), QByteArray("houseOrder"));

    QSignalSpy areaReset(&areas, &QAbstractItemModel::modelReset);
    QSignalSpy houseReset(&houses, &QAbstractItemModel::modelReset);
    v.clock.setTick(77);
    areas.onAddArea("Hall", 12, area);
    v.clock.setTick(78);
    // Kind 0 through the area model adds a room type, so it shows in houses and not in areas.
    areas.onAddArea("Big", 3, house); // the room-type page uses the area model
    v.clock.setTick(79);
    houses.onAddArea("Small", 4, house);
    // The second add of Small is refused; only its tip results.
    houses.onAddArea("Small", 4, house);
    QCOMPARE(v.lastTip(), QStringLiteral("该房型已存在！"));
    // The adds reset neither model. updateAreaData resets each of them exactly once.
    v.messager->updateAreaData();
    QCOMPARE(areaReset.count(), 1);
    QCOMPARE(houseReset.count(), 1);

    QCOMPARE(areas.rowCount(), 1);
    QCOMPARE(houses.rowCount(), 2);
    const QModelIndex row0 = areas.index(0);
    // The id role holds 77, the tick set before Hall was added.
    QCOMPARE(areas.data(row0, Qt::UserRole), QVariant(77));
    QCOMPARE(areas.data(row0, Qt::UserRole + 1), QVariant(QStringLiteral("Hall")));
    QCOMPARE(areas.data(row0, Qt::UserRole + 2), QVariant(12));
    // Roles outside UserRole to UserRole + 2, and an invalid index, give an invalid variant.
    QVERIFY(!areas.data(row0, Qt::DisplayRole).isValid());
    QVERIFY(!areas.data(row0, Qt::UserRole + 3).isValid());
    QVERIFY(!areas.data(QModelIndex(), Qt::UserRole + 1).isValid());
    QCOMPARE(modelNames(houses), (QStringList {"Big", "Small"}));
    QCOMPARE(houses.data(houses.index(1), Qt::UserRole), QVariant(79));

    areas.onModifyArea("Hall", "Lobby", 2, area);
    areas.onDinding(8, "jp", 1, "Lobby", "Big");
    // The delete of Big is refused because room 8 was just bound to it through the area model.
    areas.onDelArea("Big", house);
    QCOMPARE(v.lastTip(), QStringLiteral("此房型正在使用，不能被删除！"));
    QCOMPARE(modelNames(areas), QStringList {"Lobby"});
    QCOMPARE(areas.data(areas.index(0), Qt::UserRole + 2), QVariant(2));
}

int main(int argc, char **argv)
{
    testsupport::TempWorkDir workDir;
    // The application sees only the program name, so the test options in argv are left to qExec.
    // The work directory is made before the application, which then reads its config from it.
    int appArgc = 1;
    CMainApp app(appArgc, argv);
    TestVenue test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_venue.moc"
