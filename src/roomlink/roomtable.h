#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include "clock.h"
#include "timedlocks.h"
#include "venuelayout.h"

// One room on the status board, as its STB reported it last and as the
// front desk controls it.
struct RoomRecord
{
    quint32 account = 0;
    QString roomName;
    int orderId = 0;
    int areaId = 0;
    QString areaName;
    int areaOrder = 0;
    int houseId = 0;
    QString houseName;
    int houseOrder = 0;
    QString roomJp;
    QString stbIp;
    QString cprtQrCode;
    int musicVolume = 0;
    int isServer = 0;
    int isCloseRoom = 0; // 0 open, otherwise locked (the front desk's view)
    int cprtSigned = 0;
    int cprtPayStatus = 0; // 0 not paid, 1 paid, 2 renewal due
    quint32 time = 0; // tick of the latest accepted report
    bool bCheckedStb = false;
    bool bound = false; // bound in the room data file at its latest report
    // Its reports contradict the front desk's view (room state control
    // answers each); set at the first, cleared when a report agrees.
    bool contradicting = false;
};

// What happened to a room through the table, for the shift history.
enum class RoomEvent {
    Opened, // detail: minutes of a timed lock, or "always"
    Locked,
    TimedLockFired,
    Renamed, // detail: the new name
    Volume, // detail: the volume
    Reboot,
    Shutdown,
    DiscoOff,
    DiscoOn,
    ReportedOpen, // the room opened itself (no room state control)
    ReportedLocked, // the room locked itself (no room state control)
    // The room's report contradicts the front desk (room state control on);
    // detail: what it reported and the answer sent. Once per contradiction.
    Contradicted,
};

// What the room table needs from its owner.
class RoomTableHost
{
public:
    virtual ~RoomTableHost() = default;
    virtual void sendCommand(int type, const QString &content, int times, const QString &target)
        = 0;
    virtual void addFeeReminder(const QString &roomName) = 0;
    virtual void roomInserted(int index) = 0; // insertRoom
    virtual void screenChanged() = 0; // updateCsreen
    virtual void boardChanged() = 0; // updateMsgDataModel
    // A report refreshed the record of the room at this place on the board.
    virtual void roomUpdated(int index) { Q_UNUSED(index) }
    virtual void saveTimedLockText(const QString &text) = 0;
    // A new unbound room was refused because the table is full (told once
    // until the board is cleared).
    virtual void roomRefused(const RoomRecord &room) { Q_UNUSED(room) }
    // Room state control in automatic mode: reports that contradict the
    // front desk's view are answered with the command restoring it.
    virtual bool syncRoomState() const = 0;
    // A change of a room; allRooms: a command sent to every room at once
    // (the room is the one it was given for).
    virtual void roomEvent(RoomEvent event, const RoomRecord &room, const QString &detail,
                           bool allRooms)
    {
        Q_UNUSED(event)
        Q_UNUSED(room)
        Q_UNUSED(detail)
        Q_UNUSED(allRooms)
    }
};

// The rooms reported by the STBs, in display order, with the board's
// filters, sort orders, selection and timed locks. No sockets or timers:
// time comes from the clock, commands go to the host. The filters only hide
// rooms: a hidden room keeps its record (shown again when the filters let it
// through) and its timed lock, which lives outside the board.
class RoomTable
{
public:
    RoomTable(RoomTableHost &host, const Clock &clock) : m_host(host), m_clock(clock) { }

    static constexpr quint32 onlineWindowMs = 15000;
    // A venue has a few hundred rooms: the table holds this many (on the
    // board and set aside). When it is full, a new unbound room takes the
    // place of the unbound room silent longest, if that one has been silent
    // for the forget time and has no pending timed lock; otherwise its
    // report is dropped. Bound rooms always find a place and are never
    // forgotten.
    static constexpr int MaxAccounts = 2000;
    static constexpr int defaultForgetMinutes = 30;
    // The warning about dropped accounts comes at most this often.
    static constexpr quint32 dropWarningIntervalMs = 60000;
    // A full table is searched for a room to forget at most this often.
    static constexpr quint32 forgetSearchIntervalMs = 1000;

    const QVector<RoomRecord> &records() const { return m_rooms; }
    int size() const { return m_rooms.size(); }
    // Position of the account's room (-1 when not listed), by the index
    // kept beside the list: the cost does not grow with the table.
    int indexOf(quint32 account) const { return m_index.value(account, -1); }
    RoomRecord *find(quint32 account);
    // The account's room, on the board or hidden by the filters; nullptr
    // when the table does not know it.
    const RoomRecord *known(quint32 account) const;
    // A known room that is open (calls from it reach the staff).
    bool isKnownOpen(quint32 account) const
    {
        const RoomRecord *r = known(account);
        return r && r->isCloseRoom == 0;
    }
    // Silence after which an unbound room may give its place (minutes, at
    // least 1).
    void setForgetMinutes(int minutes);
    int forgetMinutes() const { return int(m_forgetMs / 60000); }
    // A bound room, or one with a pending timed lock: never forgotten.
    bool isPinned(quint32 account) const;
    // Name of the room whose STB reports from address, shown or hidden;
    // empty when no room does.
    QString roomNameAt(const QString &address) const;
    // Reports from new accounts dropped because the table was full.
    qint64 droppedReports() const { return m_droppedTotal; }

    bool isOnline(const RoomRecord &r, quint32 now) const { return now - r.time <= onlineWindowMs; }
    bool isOnline(const RoomRecord &r) const { return isOnline(r, m_clock.tick()); }

    // One "stbInfo" report; binding is the room's entry in the room data
    // file, or nullptr when the room is not bound. A new unbound account
    // finds no place once the table holds MaxAccounts rooms: its report is
    // dropped, with a warning on standard error at most once a minute.
    void update(const QJsonObject &report, quint32 account, const QString &senderIp, quint32 now,
                const RoomEntry *binding);

    // Forgets every room, shown or hidden (a fresh board); pending timed
    // locks stay.
    void clearBoard();

    // Filters and order.
    void onSearchArea(const QString &roomJp, int areaId, int houseId);
    void onRoomState(bool checkOpened, bool checkLocked);
    void onOffLine(bool isOff);
    void onOrder(int order);

    struct Counts
    {
        int open = 0;
        int closed = 0;
        int offline = 0;
    };
    Counts countPass();

    // Selection.
    void selectStb(int index, bool checked);
    void selectAllStb(bool all);
    int selectStbCount() const;
    bool isChecked(int index) const;

    // Room control.
    void modifyStbParam(int index, const QString &type, const QString &name, const QString &ip,
                        bool apply);
    void setRoomState(const QString &account, int isCloseRoom, int minutes);
    void onAutoCloseRoom();

    // Timed locks, kept across a restart.
    const TimedLocks &timedLocks() const { return m_locks; }
    QString lockTime(quint32 account) const { return m_locks.at(account); }
    QString timedLockText() const;
    void loadTimedLocks(const QString &text);
    const QMap<quint32, QString> &restoreMap() const { return m_restore; }

    // Status shown on the board: "offline", "locked", minutes left (a
    // number) or "" (open without limit).
    enum class Status { Offline, Locked, MinutesLeft, Open };
    Status status(const RoomRecord &r, int *minutesLeft) const;

    int searchFlag() const { return m_searchFlag; }
    int areaFilter() const { return m_areaFilter; }
    int houseFilter() const { return m_houseFilter; }
    int stateFilter() const { return m_stateFilter; }
    bool showOffline() const { return m_showOffline; }

private:
    void removeOffline(quint32 now);
    template<typename Pred> int removeIf(Pred pred);
    void reindex();
    void dropNewAccount(const RoomRecord &room, quint32 now);
    bool forgetSilentRoom(quint32 now);
    bool admits(const RoomRecord &r, quint32 now) const;
    void showAdmittedHidden();
    void performCommand(RoomRecord &room, const QString &type, const QString &name,
                        const QString &target);
    void saveTimedLocks();

    RoomTableHost &m_host;
    const Clock &m_clock;
    QVector<RoomRecord> m_rooms;
    QHash<quint32, int> m_index; // account -> position in m_rooms
    QMap<quint32, RoomRecord> m_hidden; // known rooms the filters keep off the board
    TimedLocks m_locks;
    QMap<quint32, QString> m_restore;
    QString m_search; // the room code searched for; empty: no search
    qint64 m_droppedTotal = 0;
    qint64 m_droppedSinceWarning = 0;
    quint32 m_lastDropWarning = 0;
    bool m_dropWarned = false;
    bool m_refusalShown = false;
    quint32 m_forgetMs = quint32(defaultForgetMinutes) * 60000;
    quint32 m_lastForgetSearch = 0;
    bool m_forgetSearched = false;
    int m_searchFlag = 0;
    int m_areaFilter = 0;
    int m_houseFilter = 0;
    int m_stateFilter = -1;
    bool m_showOffline = true;
};
