#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The demo venue: rooms in three areas and four room types. Room i
// (0-based) has account firstAccount + i; the same description feeds the
// simulated STBs (their names) and the venue file the manager loads.
namespace demovenue {

struct RoomInfo
{
    QString roomName;
    QString roomJp; // search code
    QString areaName;
    QString houseName;
    int orderId = 0;
};

RoomInfo room(int index);

// "roomData.conf" (no root key): "areaOrder", "houseOrder" and "roomData"
// for rooms 0 .. roomCount-1, as indented JSON.
QByteArray roomDataFile(int roomCount, quint32 firstAccount);

// Writes roomDataFile() to path atomically (folders are created).
bool writeRoomData(const QString &path, int roomCount, quint32 firstAccount,
                   QString *error = nullptr);

} // namespace demovenue
