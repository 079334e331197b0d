#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <functional>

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
// At most MaxRooms accounts are watched. When the watch is full, a new
// account takes the place of the room silent longest, if that one has been
// silent for the forget time and is not pinned (bound, or with a pending
// timed lock); otherwise its reports are ignored (a flood of made-up
// accounts).
class RoomWatch
{
public:
    static constexpr int MaxRooms = 1024;
    static constexpr quint32 OnlineWindowMs = 15000; // as the board's rule
    static constexpr quint32 DefaultForgetMs = 30 * 60000;
    // A full watch is searched for a room to forget at most this often.
    static constexpr quint32 ForgetSearchIntervalMs = 1000;

    // pinned (optional): rooms that are never forgotten.
    explicit RoomWatch(RoomWatchListener &listener, std::function<bool(quint32)> pinned = {})
        : m_listener(listener), m_pinned(std::move(pinned))
    { }

    void setForgetMs(quint32 ms) { m_forgetMs = ms; }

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
    bool forgetSilentRoom(quint32 now);

    RoomWatchListener &m_listener;
    std::function<bool(quint32)> m_pinned;
    QHash<quint32, Room> m_rooms;
    quint32 m_forgetMs = DefaultForgetMs;
    quint32 m_lastForgetSearch = 0;
    bool m_forgetSearched = false;
};
