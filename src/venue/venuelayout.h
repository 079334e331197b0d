#pragma once

#include "cconfigfile.h"

#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// A room's binding as the room table needs it at a glance: which area and
// room type the room belongs to (ids; 0 = none).
struct RoomBinding
{
    quint32 roomId = 0;
    int areaId = 0;
    int houseId = 0;
};

// One "roomData" entry of "roomData.conf": everything a room carries over
// from its binding into the room table.
struct RoomEntry
{
    quint32 roomId = 0;
    QString roomJp;
    int orderId = 0;
    QString areaName;
    int areaId = 0;
    int areaOrder = 0;
    QString houseName;
    int houseId = 0;
    int houseOrder = 0;
};

// One row of the area or room-type list.
struct VenueRecord
{
    int id = 0;
    int order = 0;
    QString name;
};

// The venue's areas, room types and room bindings, kept in
// "config/roomData.conf" (three arrays, no root key) together with the
// caches the front desk looks things up in. Every change is saved at once,
// so the file always matches the caches.
class VenueLayout
{
public:
    // The entry kind of the pages: 0 selects room types, anything else areas.
    enum Kind { House, Area };
    static Kind kindOf(int nNum) { return nNum == 0 ? House : Area; }

    enum class Result {
        Done,
        AlreadyExists, // add: the name is taken
        NameTaken, // rename: the new name is taken by another entry
        InUse, // delete: a bound room uses the entry
    };

    // Loads the file of the current working directory.
    VenueLayout();

    // New ids come from the millisecond tick; an id already used by the
    // kind (ids survive restarts, the tick does not) or one that is not
    // positive is replaced by the largest id of the kind plus 1.
    Result addEntry(Kind kind, const QString &name, int order);
    // Renames (and re-orders) an entry in place; the room entries that
    // named it follow the new name.
    Result modifyEntry(Kind kind, const QString &current, const QString &newName, int order);
    // Room entries naming oldName in the kind's name field get newName.
    void renameInRoomData(Kind kind, const QString &oldName, const QString &newName);
    // Refused while a room binding refers to the entry's id.
    Result deleteEntry(Kind kind, const QString &name);
    // Binds a room (one entry per room; a second binding replaces the first
    // in place). Names that match no entry are kept with id and order 0.
    void bindRoom(quint32 roomId, const QString &initials, int sortNumber, const QString &areaName,
                  const QString &houseName);

    // Rows of the lists, read from the file's arrays; a row out of range
    // gives an empty record.
    int count(Kind kind);
    VenueRecord recordAt(Kind kind, int row);

    const QStringList &areaNames() const { return m_areaNames; }
    const QStringList &houseNames() const { return m_houseNames; }
    const QMap<int, QString> &areaIdMap() const { return m_areaIds; }
    const QMap<int, QString> &houseIdMap() const { return m_houseIds; }
    const QVector<RoomBinding> &roomBindings() const { return m_bindings; }
    // The "roomData" entries in file order, and the one of a room.
    const QVector<RoomEntry> &roomEntries() const { return m_rooms; }
    bool roomEntry(quint32 roomId, RoomEntry &out) const;

    CConfigFile &store() { return m_store; }

private:
    static const char *arrayKey(Kind kind);
    static QString idMember(Kind kind);
    static QString nameMember(Kind kind);
    static QString orderMember(Kind kind);

    void rebuildKind(Kind kind, const QJsonArray &array);
    void rebuildRooms(const QJsonArray &array);
    static int newId(Kind kind, const QJsonArray &array);

    CConfigFile m_store {"roomData.conf", ""};
    QStringList m_areaNames;
    QStringList m_houseNames;
    QMap<int, QString> m_areaIds;
    QMap<int, QString> m_houseIds;
    QVector<RoomBinding> m_bindings;
    QVector<RoomEntry> m_rooms;
};
