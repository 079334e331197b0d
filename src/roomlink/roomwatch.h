#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// What the room watch tells its owner.
class RoomWatchListener
{
public:
    virtual ~RoomWatchListener() = default;
    // The room's first report, or its first after a silence; locked: the
    // state it reports.
    virtual void roomOnline(quint32 account, const QString &name, bool locked) = 0;
    // Nothing heard from the room for the online window.
    virtual void roomOffline(quint32 account, const QString &name) = 0;
    // Its copyright-fee status changed (1 paid, 2 renewal due, 0 not paid).
    virtual void feeStatusChanged(quint32 account, const QString &name, int status) = 0;
};

// Every room heard on the room link, whatever the board's filters show:
// when it comes online, falls silent, and how its fee status changes. Only
// changes are told, never a report that repeats what is known. Plain logic;
// ticks come from the caller (32-bit milliseconds, compared unsigned).
// At most MaxRooms accounts are watched: reports of further accounts (a
// flood of made-up ones) are ignored.
class RoomWatch
{
public:
    static constexpr int MaxRooms = 1024;
    static constexpr quint32 OnlineWindowMs = 15000; // as the board's rule

    explicit RoomWatch(RoomWatchListener &listener) : m_listener(listener) { }

    // One "stbInfo" report (not from a server STB).
    void report(quint32 account, const QString &name, int payStatus, bool locked, quint32 now);
    // Tells the rooms that have been silent for the online window.
    void check(quint32 now);
    int size() const { return m_rooms.size(); }

private:
    struct Room
    {
        QString name;
        int payStatus = 0;
        quint32 heard = 0;
        bool online = false;
    };
    RoomWatchListener &m_listener;
    QHash<quint32, Room> m_rooms;
};
