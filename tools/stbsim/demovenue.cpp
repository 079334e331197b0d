/*
 * Describes a fixed demo venue. room() maps a 0-based index to a name, search code, area and room
 * type. roomDataFile() turns rooms 0..roomCount-1 into the venue JSON, looking up each room's area
 * and type in two fixed tables for their ids and sort orders. writeRoomData() writes that JSON
 * through a QSaveFile, so the file is replaced only on a successful commit.
 */
#include "demovenue.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace demovenue {

namespace {

struct Entry
{
    int id;
    const char *name;
    int order;
};

// Ids are fixed small numbers: the manager gives new entries other ids.
const Entry areas[] = {{1, "A区", 1}, {2, "B区", 2}, {3, "VIP区", 3}, {4, "C区", 4}};
const Entry houses[] = {{11, "小包", 1}, {12, "中包", 2}, {13, "大包", 3}, {14, "豪华包", 4}};

// Linear search by display name; an unknown name returns the first entry instead of failing, so
// the caller always gets a valid reference.
const Entry &byName(const Entry (&list)[4], const QString &name)
{
    for (const Entry &e : list) {
        if (name == QString::fromUtf8(e.name))
            return e;
    }
    return list[0];
}

} // namespace

// Indices 0-9 become A101-A110, 10-19 become B201-B210, 20-23 the four named VIP rooms, and 24
// onward C301, C302 and so on. The type cycles through smallMedLarge: index 4 gives 4 % 3 = 1, and
// the B rooms shift the cycle by one.
RoomInfo room(int index)
{
    RoomInfo info;
    info.orderId = index + 1;
    static const char *const smallMedLarge[] = {"小包", "中包", "大包"};
    if (index < 10) {
        info.roomName = QStringLiteral("A%1").arg(101 + index);
        info.areaName = QStringLiteral("A区");
        info.houseName = QString::fromUtf8(smallMedLarge[index % 3]);
    } else if (index < 20) {
        info.roomName = QStringLiteral("B%1").arg(201 + index - 10);
        info.areaName = QStringLiteral("B区");
        info.houseName = QString::fromUtf8(smallMedLarge[(index + 1) % 3]);
    } else if (index < 24) {
        static const char *const names[] = {"巴黎", "米兰", "东京", "纽约"};
        static const char *const initials[] = {"bl", "ml", "dj", "ny"};
        info.roomName = QString::fromUtf8(names[index - 20]);
        info.roomJp = QString::fromLatin1(initials[index - 20]);
        info.areaName = QStringLiteral("VIP区");
        info.houseName = QStringLiteral("豪华包");
    } else {
        info.roomName = QStringLiteral("C%1").arg(301 + index - 24);
        info.areaName = QStringLiteral("C区");
        info.houseName = QString::fromUtf8(smallMedLarge[index % 3]);
    }
    // Every room except the four VIP ones gets its lower-cased name as search code, so A101 gives
    // a101.
    if (info.roomJp.isEmpty())
        info.roomJp = info.roomName.toLower();
    return info;
}

QByteArray roomDataFile(int roomCount, quint32 firstAccount)
{
    QJsonArray areaOrder;
    for (const Entry &e : areas) {
        // C区 only exists in venues larger than the demo's 24 rooms.
        if (e.id == 4 && roomCount <= 24)
            continue;
        areaOrder.append(QJsonObject {
            {"areaId", e.id}, {"areaName", QString::fromUtf8(e.name)}, {"areaOrder", e.order}});
    }
    QJsonArray houseOrder;
    for (const Entry &e : houses) {
        houseOrder.append(QJsonObject {
            {"houseId", e.id}, {"houseName", QString::fromUtf8(e.name)}, {"houseOrder", e.order}});
    }
    QJsonArray roomData;
    for (int i = 0; i < roomCount; ++i) {
        const RoomInfo info = room(i);
        const Entry &area = byName(areas, info.areaName);
        const Entry &house = byName(houses, info.houseName);
        // The account is stored as a double because QJsonValue has no unsigned 32-bit type;
        // firstAccount 1001 and index 5 give roomId 1006.
        roomData.append(QJsonObject {{"roomId", double(firstAccount + quint32(i))},
                                     {"roomJp", info.roomJp},
                                     {"orderId", info.orderId},
                                     {"areaName", info.areaName},
                                     {"areaId", area.id},
                                     {"areaOrder", area.order},
                                     {"houseName", info.houseName},
                                     {"houseId", house.id},
                                     {"houseOrder", house.order}});
    }
    const QJsonObject root {
        {"areaOrder", areaOrder}, {"houseOrder", houseOrder}, {"roomData", roomData}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool writeRoomData(const QString &path, int roomCount, quint32 firstAccount, QString *error)
{
    // The result of mkpath is not checked; a folder that could not be made shows up as the open
    // failure below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(roomDataFile(roomCount, firstAccount));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace demovenue
