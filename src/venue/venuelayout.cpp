/*
 * Keeps the area, room-type and room arrays of a CConfigFile in step with in-memory caches: a name
 * list and an id-to-name map per kind, plus the room entries with a parallel vector of their
 * bindings. Every change reads the current array from the store, edits that copy, writes it back
 * with setArray, saves, and only then rebuilds the caches of what it touched. Kind picks between
 * two parallel sets of member names through small static helpers, so one code path serves both
 * areas and room types. count and recordAt read the store on each call, while name, id and room
 * lookups use the caches.
 */
#include "venuelayout.h"

#include "clock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <limits>

namespace {

// Numbers read as 0 when missing or not an integral JSON number.
int readInt(const QJsonObject &object, const QString &key)
{
    return object.value(key).toInt(0);
}

QString readString(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

// Accounts are unsigned 32-bit: stored as the plain number; a negative
// value (a signed copy of a large account) is taken back as unsigned.
quint32 readRoomId(const QJsonObject &object)
{
    const QJsonValue value = object.value(QStringLiteral("roomId"));
    // A missing member, or a string such as "12", is not a JSON number and reads as 0.
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // Accepts whole numbers from -2147483648 to 4294967295: 1.5 fails the first test (qint64(1.5)
    // is 1) and 5e9 fails the last, both giving 0.
    if (d != qint64(d) || d < double(std::numeric_limits<qint32>::min())
        || d > double(std::numeric_limits<quint32>::max()))
        return 0;
    // Going through qint64 keeps the conversion defined for negatives; the wrap to 32 bits then
    // maps -1 to 4294967295.
    return quint32(qint64(d));
}

RoomEntry entryFrom(const QJsonObject &object)
{
    // Members that are missing or of the wrong type leave the RoomEntry defaults of 0 and empty.
    RoomEntry entry;
    entry.roomId = readRoomId(object);
    entry.roomJp = readString(object, QStringLiteral("roomJp"));
    entry.orderId = readInt(object, QStringLiteral("orderId"));
    entry.areaName = readString(object, QStringLiteral("areaName"));
    entry.areaId = readInt(object, QStringLiteral("areaId"));
    entry.areaOrder = readInt(object, QStringLiteral("areaOrder"));
    entry.houseName = readString(object, QStringLiteral("houseName"));
    entry.houseId = readInt(object, QStringLiteral("houseId"));
    entry.houseOrder = readInt(object, QStringLiteral("houseOrder"));
    return entry;
}

// Index of the first element whose member equals name, or -1.
int indexOfName(const QJsonArray &array, const QString &member, const QString &name)
{
    // Elements lacking the member compare as the empty string, so an empty name matches the first
    // of them.
    for (int i = 0; i < array.size(); ++i) {
        if (array.at(i).toObject().value(member).toString() == name)
            return i;
    }
    return -1;
}

} // namespace

VenueLayout::VenueLayout()
{
    // The one array is reused for all three reads; getArray empties it when a key is missing (the
    // store's tests check this), so each rebuild sees only its own array.
    QJsonArray array;
    m_store.getArray(arrayKey(Area), array);
    rebuildKind(Area, array);
    m_store.getArray(arrayKey(House), array);
    rebuildKind(House, array);
    m_store.getArray("roomData", array);
    rebuildRooms(array);
}

const char *VenueLayout::arrayKey(Kind kind)
{
    return kind == Area ? "areaOrder" : "houseOrder";
}

QString VenueLayout::idMember(Kind kind)
{
    return kind == Area ? QStringLiteral("areaId") : QStringLiteral("houseId");
}

QString VenueLayout::nameMember(Kind kind)
{
    return kind == Area ? QStringLiteral("areaName") : QStringLiteral("houseName");
}

QString VenueLayout::orderMember(Kind kind)
{
    return kind == Area ? QStringLiteral("areaOrder") : QStringLiteral("houseOrder");
}

// The caches of a kind follow its array: names in file order, and
// id -> name where a later element with the same id wins.
void VenueLayout::rebuildKind(Kind kind, const QJsonArray &array)
{
    QStringList &names = kind == Area ? m_areaNames : m_houseNames;
    QMap<int, QString> &ids = kind == Area ? m_areaIds : m_houseIds;
    names.clear();
    ids.clear();
    const QString idKey = idMember(kind);
    const QString nameKey = nameMember(kind);
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        const QString name = readString(object, nameKey);
        // An element with no integral id lands under key 0; names keeps every element, duplicates
        // and empty names included.
        ids.insert(readInt(object, idKey), name);
        names.append(name);
    }
}

void VenueLayout::rebuildRooms(const QJsonArray &array)
{
    // Both vectors are cleared and filled together, so m_rooms[i] and m_bindings[i] always
    // describe the same array element.
    m_rooms.clear();
    m_bindings.clear();
    m_rooms.reserve(array.size());
    m_bindings.reserve(array.size());
    for (const QJsonValue &value : array) {
        const RoomEntry entry = entryFrom(value.toObject());
        m_rooms.append(entry);
        m_bindings.append(RoomBinding {entry.roomId, entry.areaId, entry.houseId});
    }
}

// Example: tick 1234, unused, gives 1234; if an element already has id 1234, or the tick is 0 or
// below, ids {3, 9} give 10 and an empty array gives 1.
int VenueLayout::newId(Kind kind, const QJsonArray &array)
{
    const QString idKey = idMember(kind);
    int largest = 0;
    bool taken = false;
    const int tick = int(Clock::current().tick());
    for (const QJsonValue &value : array) {
        const int id = readInt(value.toObject(), idKey);
        largest = qMax(largest, id);
        taken = taken || id == tick;
    }
    if (tick > 0 && !taken)
        return tick;
    // largest starts at 0, so negative ids never raise it; only a largest id of INT_MAX falls
    // through to the scan below, which with n elements ends after at most n+1 candidates.
    if (largest < std::numeric_limits<int>::max())
        return largest + 1;
    // The largest id is at the top of the range: take the smallest free one.
    for (int candidate = 1;; ++candidate) {
        bool used = false;
        for (const QJsonValue &value : array)
            used = used || readInt(value.toObject(), idKey) == candidate;
        if (!used)
            return candidate;
    }
}

VenueLayout::Result VenueLayout::addEntry(Kind kind, const QString &name, int order)
{
    QJsonArray array;
    m_store.getArray(arrayKey(kind), array);
    // Names compare exactly and case-sensitively; a name already present gives AlreadyExists and
    // nothing is written.
    if (indexOfName(array, nameMember(kind), name) >= 0)
        return Result::AlreadyExists;

    QJsonObject object;
    // newId sees the array before the new element joins it, so the id is checked only against
    // existing entries.
    object.insert(idMember(kind), newId(kind, array));
    object.insert(nameMember(kind), name);
    object.insert(orderMember(kind), order);
    array.append(object);

    // Store, file and caches are updated in that order, so areaNames and the id maps show the
    // entry only once it has been handed to save.
    m_store.setArray(arrayKey(kind), array);
    m_store.save();
    rebuildKind(kind, array);
    return Result::Done;
}

VenueLayout::Result VenueLayout::modifyEntry(Kind kind, const QString &current,
                                             const QString &newName, int order)
{
    QJsonArray array;
    m_store.getArray(arrayKey(kind), array);
    // Keeping the same name skips this check, so a call that only changes the order is never
    // refused for its name.
    if (newName != current && indexOfName(array, nameMember(kind), newName) >= 0)
        return Result::NameTaken;

    // When no entry is named current, the kind's array stays as it is, yet the room entries naming
    // current are still renamed below.
    const int row = indexOfName(array, nameMember(kind), current);
    if (row >= 0) {
        QJsonObject object = array.at(row).toObject();
        object.insert(nameMember(kind), newName);
        object.insert(orderMember(kind), order);
        array.replace(row, object);
        m_store.setArray(arrayKey(kind), array);
        rebuildKind(kind, array);
    }
    // Room entries keep their ids; only the kind's name member changes, and renameInRoomData saves
    // on its own when it changed any room.
    renameInRoomData(kind, current, newName);
    // This save writes the kind's array even when renameInRoomData found no room to change.
    m_store.save();
    return Result::Done;
}

void VenueLayout::renameInRoomData(Kind kind, const QString &oldName, const QString &newName)
{
    // An unchanged name touches nothing, neither the store nor the room caches.
    if (oldName == newName)
        return;
    QJsonArray array;
    m_store.getArray("roomData", array);
    const QString nameKey = nameMember(kind);
    bool changed = false;
    for (int i = 0; i < array.size(); ++i) {
        QJsonObject object = array.at(i).toObject();
        // Only the kind's name member is compared, so an area rename never touches houseName
        // values that happen to be equal.
        if (object.value(nameKey).toString() != oldName)
            continue;
        object.insert(nameKey, newName);
        array.replace(i, object);
        changed = true;
    }
    // With no matching room, nothing is written or saved and the room caches stay as they were.
    if (!changed)
        return;
    m_store.setArray("roomData", array);
    m_store.save();
    rebuildRooms(array);
}

VenueLayout::Result VenueLayout::deleteEntry(Kind kind, const QString &name)
{
    QJsonArray array;
    m_store.getArray(arrayKey(kind), array);
    const int row = indexOfName(array, nameMember(kind), name);
    // An unknown name counts as done: there is nothing to delete.
    if (row < 0)
        return Result::Done;

    // Rooms whose name matched nothing carry id 0; they bind to no entry.
    const int id = readInt(array.at(row).toObject(), idMember(kind));
    if (id != 0) {
        // The check uses the cached bindings, which every room write of this object rebuilds; for
        // example, area id 5 is refused while any binding has areaId 5.
        for (const RoomBinding &binding : qAsConst(m_bindings)) {
            if ((kind == Area ? binding.areaId : binding.houseId) == id)
                return Result::InUse;
        }
    }

    // removeAt shifts later elements up, so recordAt rows after this one change index.
    array.removeAt(row);
    m_store.setArray(arrayKey(kind), array);
    m_store.save();
    rebuildKind(kind, array);
    return Result::Done;
}

void VenueLayout::bindRoom(quint32 roomId, const QString &initials, int sortNumber,
                           const QString &areaName, const QString &houseName)
{
    // Ids and orders stay 0 unless an element of the kind has exactly the same name.
    RoomEntry entry;
    entry.roomId = roomId;
    entry.roomJp = initials;
    entry.orderId = sortNumber;
    entry.areaName = areaName;
    entry.houseName = houseName;

    // The last entry of a name wins (names are unique unless hand-edited).
    QJsonArray kindArray;
    // No break: each match overwrites, so a duplicated name takes the id and order of its last
    // element.
    m_store.getArray(arrayKey(Area), kindArray);
    for (const QJsonValue &value : qAsConst(kindArray)) {
        const QJsonObject object = value.toObject();
        if (readString(object, QStringLiteral("areaName")) == areaName) {
            entry.areaId = readInt(object, QStringLiteral("areaId"));
            entry.areaOrder = readInt(object, QStringLiteral("areaOrder"));
        }
    }
    m_store.getArray(arrayKey(House), kindArray);
    for (const QJsonValue &value : qAsConst(kindArray)) {
        const QJsonObject object = value.toObject();
        if (readString(object, QStringLiteral("houseName")) == houseName) {
            entry.houseId = readInt(object, QStringLiteral("houseId"));
            entry.houseOrder = readInt(object, QStringLiteral("houseOrder"));
        }
    }

    QJsonArray rooms;
    m_store.getArray("roomData", rooms);
    int row = -1;
    // Stops at the first element with this roomId; any later duplicates are left unchanged.
    for (int i = 0; i < rooms.size() && row < 0; ++i) {
        if (readRoomId(rooms.at(i).toObject()) == roomId)
            row = i;
    }
    // Starting from the stored object keeps any members other than the nine written below.
    QJsonObject object = row >= 0 ? rooms.at(row).toObject() : QJsonObject();
    // Written as a double so readRoomId reads it back; every 32-bit unsigned value is exact in a
    // double.
    object.insert(QStringLiteral("roomId"), double(roomId));
    object.insert(QStringLiteral("roomJp"), entry.roomJp);
    object.insert(QStringLiteral("orderId"), entry.orderId);
    object.insert(QStringLiteral("areaName"), entry.areaName);
    object.insert(QStringLiteral("areaId"), entry.areaId);
    object.insert(QStringLiteral("areaOrder"), entry.areaOrder);
    object.insert(QStringLiteral("houseName"), entry.houseName);
    object.insert(QStringLiteral("houseId"), entry.houseId);
    object.insert(QStringLiteral("houseOrder"), entry.houseOrder);
    if (row >= 0)
        rooms.replace(row, object);
    else
        rooms.append(object);

    m_store.setArray("roomData", rooms);
    m_store.save();
    rebuildRooms(rooms);
}

int VenueLayout::count(Kind kind)
{
    QJsonArray array;
    m_store.getArray(arrayKey(kind), array);
    return array.size();
}

VenueRecord VenueLayout::recordAt(Kind kind, int row)
{
    QJsonArray array;
    m_store.getArray(arrayKey(kind), array);
    VenueRecord record;
    // A negative or too large row returns the default record: id 0, order 0, empty name.
    if (row < 0 || row >= array.size())
        return record;
    const QJsonObject object = array.at(row).toObject();
    record.id = readInt(object, idMember(kind));
    record.order = readInt(object, orderMember(kind));
    record.name = readString(object, nameMember(kind));
    return record;
}

bool VenueLayout::roomEntry(quint32 roomId, RoomEntry &out) const
{
    // Linear scan of the cache; with duplicate roomIds the first entry in file order wins, and a
    // miss resets out to the defaults.
    for (const RoomEntry &entry : m_rooms) {
        if (entry.roomId == roomId) {
            out = entry;
            return true;
        }
    }
    out = RoomEntry();
    return false;
}
