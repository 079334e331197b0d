/*
 * Keeps the front desk's table of rooms built from STB reports. update merges each report with the
 * room's earlier record and settles disagreements over lock state. It then places the room on the
 * board (m_rooms, with row numbers in m_index) or aside in m_hidden when the filters reject it.
 * Filter setters move rooms between the two, onOrder sorts the board, and selection marks board
 * rows for batch commands. Running timed locks live in m_locks. Stored ones read at start wait in
 * m_restore until their room reports, and each change is written back through the host.
 */
#include "roomtable.h"

#include "protocol.h"

#include <QJsonValue>
#include <algorithm>

using namespace roomlink;

// The report's members, with the reading rules of the room link.
static void readReport(const QJsonObject &report, RoomRecord &rec)
{
    // Missing members read as empty or 0, and update replaces the whole record, so a sparse report
    // resets earlier values.
    rec.roomName = readString(report, "roomName");
    rec.cprtQrCode = readString(report, "cprtQrCode");
    rec.isServer = readInt(report, "isServer");
    rec.isCloseRoom = readInt(report, "isCloseRoom");
    rec.musicVolume = readInt(report, "musicVolume");
    rec.cprtPayStatus = readInt(report, "cprtPayStatus");
    rec.cprtSigned = readInt(report, "cprtSigned");
}

void RoomTable::reindex()
{
    // Must run after any change that moves board rows; otherwise find and indexOf return the wrong
    // room.
    m_index.clear();
    m_index.reserve(m_rooms.size());
    for (int i = 0; i < m_rooms.size(); ++i)
        m_index.insert(m_rooms.at(i).account, i);
}

void RoomTable::dropNewAccount(const RoomRecord &room, quint32 now)
{
    // Only the first refused room goes to the host until clearBoard resets the flag; later ones
    // are only counted.
    if (!m_refusalShown) {
        m_refusalShown = true;
        m_host.roomRefused(room);
    }
    ++m_droppedTotal;
    ++m_droppedSinceWarning;
    // Warnings are throttled. Drops between warnings are only counted, and the next warning
    // reports how many came since the last one.
    if (m_dropWarned && now - m_lastDropWarning < dropWarningIntervalMs)
        return;
    qWarning("room table full (%d rooms): dropped %lld report(s) from new accounts", int(size()),
             m_droppedSinceWarning);
    m_dropWarned = true;
    m_lastDropWarning = now;
    m_droppedSinceWarning = 0;
}

RoomRecord *RoomTable::find(quint32 account)
{
    const int i = indexOf(account);
    // The pointer points into m_rooms and must not be kept past a change to the board.
    return i < 0 ? nullptr : &m_rooms[i];
}

const RoomRecord *RoomTable::known(quint32 account) const
{
    const int i = indexOf(account);
    if (i >= 0)
        return &m_rooms.at(i);
    // Falls back to rooms set aside by the filters, so a room is known whether or not it is shown.
    const auto hidden = m_hidden.constFind(account);
    return hidden == m_hidden.constEnd() ? nullptr : &*hidden;
}

// The limit is 1 minute to 31 days (44640 minutes), which is 2678400000 ms, still below
// 4294967295. Zero or negative input gives 60000 ms.
void RoomTable::setForgetMinutes(int minutes)
{
    // Ticks are 32-bit milliseconds: a month at most.
    m_forgetMs = quint32(qBound(1, minutes, 31 * 24 * 60)) * 60000;
}

bool RoomTable::isPinned(quint32 account) const
{
    // A room is pinned by a running or stored timed lock, or by being bound to a room data entry.
    if (m_locks.contains(account) || m_restore.contains(account))
        return true;
    const RoomRecord *r = known(account);
    return r && r->bound;
}

// Makes a place in the full table: the unbound room silent longest goes,
// when it has been silent for the forget time and has no pending timed
// lock. False when no room may go.
bool RoomTable::forgetSilentRoom(quint32 now)
{
    // A flood of new accounts against a full table searches once a second.
    if (m_forgetSearched && now - m_lastForgetSearch < forgetSearchIntervalMs)
        return false;
    // The longest-silent candidate is kept. On a tie the first one found stays, and board rooms
    // are looked at before hidden ones.
    quint32 longest = 0;
    quint32 account = 0;
    bool found = false;
    const auto consider = [&](const RoomRecord &r) {
        // Unsigned subtraction measures silence across the tick wrap: heard at 4294967000 and now
        // 704 gives 1000 ms.
        const quint32 silent = now - r.time;
        if (r.bound || silent < m_forgetMs || (found && silent <= longest)
            || m_locks.contains(r.account))
            return;
        longest = silent;
        account = r.account;
        found = true;
    };
    for (const RoomRecord &r : qAsConst(m_rooms))
        consider(r);
    for (const RoomRecord &r : qAsConst(m_hidden))
        consider(r);
    // A failed search is remembered, so further calls within forgetSearchIntervalMs refuse without
    // a walk.
    if (!found) {
        m_forgetSearched = true;
        m_lastForgetSearch = now;
        return false;
    }
    const int i = indexOf(account);
    // The chosen room was hidden, so removing it frees a place without touching the board.
    if (i < 0) {
        m_hidden.remove(account);
        return true;
    }
    // Removing a row shifts later rows, so the index is rebuilt and the host redraws.
    m_rooms.remove(i);
    reindex();
    m_host.screenChanged();
    return true;
}

QString RoomTable::roomNameAt(const QString &address) const
{
    // An empty address matches nothing, not even a room whose stbIp is empty. Board rooms are
    // searched before hidden ones.
    if (address.isEmpty())
        return QString();
    for (const RoomRecord &r : m_rooms)
        if (r.stbIp == address)
            return r.roomName;
    for (const RoomRecord &r : m_hidden)
        if (r.stbIp == address)
            return r.roomName;
    return QString();
}

void RoomTable::update(const QJsonObject &report, quint32 account, const QString &senderIp,
                       quint32 now, const RoomEntry *binding)
{
    // The record is built fresh from the report. From the earlier record, only the selection and,
    // when they disagree, the lock state are carried over.
    RoomRecord rec;
    rec.account = account;
    readReport(report, rec);
    rec.stbIp = senderIp;
    rec.time = now;
    rec.bound = binding != nullptr;
    if (binding) {
        rec.orderId = binding->orderId;
        rec.areaId = binding->areaId;
        rec.areaName = binding->areaName;
        rec.areaOrder = binding->areaOrder;
        rec.houseId = binding->houseId;
        rec.houseName = binding->houseName;
        rec.houseOrder = binding->houseOrder;
        rec.roomJp = binding->roomJp;
    }

    // m_locks gets the sender address on every report, before the room may be refused below.
    m_locks.setAddress(account, senderIp);
    RoomRecord *shown = find(account);
    const auto hidden = m_hidden.find(account);
    // previous is the board record if there is one, otherwise the hidden one.
    const RoomRecord *previous = shown ? shown : hidden != m_hidden.end() ? &*hidden : nullptr;
    if (previous) {
        if (previous->isCloseRoom == rec.isCloseRoom) {
            rec.contradicting = false;
        } else if (m_host.syncRoomState()) {
            // Keep the front desk's view and tell the room.
            const int reported = rec.isCloseRoom;
            rec.isCloseRoom = previous->isCloseRoom;
            // The correcting command goes only to this STB. The contradicting flag stops a
            // repeated Contradicted event while the room keeps disagreeing.
            m_host.sendCommand(previous->isCloseRoom ? CmdLockRoom : CmdOpenRoom, QString(), 0,
                               rec.stbIp);
            rec.contradicting = true;
            if (!previous->contradicting)
                m_host.roomEvent(RoomEvent::Contradicted, rec,
                                 QStringLiteral("reported %1, sent %2")
                                     .arg(QLatin1String(reported ? "locked" : "open"),
                                          QLatin1String(rec.isCloseRoom ? "lock" : "open")),
                                 false);
        } else {
            m_host.roomEvent(rec.isCloseRoom ? RoomEvent::ReportedLocked : RoomEvent::ReportedOpen,
                             rec, QStringLiteral("reported"), false);
        }
        // A fee reminder fires only when pay status changes to 2 in an open room. A change from 1
        // to 2 adds one; staying at 2 does not.
        if (previous->cprtPayStatus != rec.cprtPayStatus && rec.cprtPayStatus == 2
            && rec.isCloseRoom == 0)
            m_host.addFeeReminder(rec.roomName);
        // The board selection survives the record being replaced.
        rec.bCheckedStb = previous->bCheckedStb;
    }
    // A board room is replaced in its row and stays there until a filter setter or countPass moves
    // it.
    if (shown) {
        *shown = std::move(rec);
        m_host.roomUpdated(indexOf(account));
        return;
    }
    // A hidden room already had a place, so it skips the limit and is placed again below. A new
    // account counts against MaxAccounts, board and hidden rooms together, unless it is bound or a
    // server report. A full table first tries to forget a silent room.
    if (hidden != m_hidden.end()) {
        m_hidden.erase(hidden);
    } else if (!binding && rec.isServer == 0 && m_rooms.size() + m_hidden.size() >= MaxAccounts
               && !forgetSilentRoom(now)) {
        // A new account, the table (board and rooms set aside) is full and
        // no room may give its place.
        dropNewAccount(rec, now);
        return;
    }

    // A lock kept across a restart is the room's, on the board or not.
    const auto restore = m_restore.find(account);
    if (restore != m_restore.end()) {
        // A stored lock still in the future becomes a running lock. A past or unparseable one is
        // discarded, and the stored text is used up either way.
        const QDateTime at = lockTimeDue(restore.value());
        if (at.isValid() && at >= m_clock.now()) {
            m_locks.set(account, restore.value(), rec.stbIp, at);
            // A room that reports locked is opened, so the restored lock can close it when it
            // falls due.
            if (rec.isCloseRoom) {
                rec.isCloseRoom = 0;
                m_host.sendCommand(CmdOpenRoom, QString(), 0, rec.stbIp);
            }
        }
        m_restore.erase(restore);
    }
    // A report with isServer set is never put on the board or set aside.
    if (rec.isServer != 0)
        return;
    // Rooms the filters reject go to m_hidden, so they can return when the filters change.
    if (!admits(rec, now)) {
        m_hidden.insert(account, rec);
        return;
    }
    m_rooms.append(rec);
    // Appending only needs the new row's index; no rebuild.
    m_index.insert(account, m_rooms.size() - 1);
    m_host.roomInserted(m_rooms.size() - 1);
}

void RoomTable::clearBoard()
{
    // Board and hidden rooms go, but running timed locks and stored restores are kept.
    m_rooms.clear();
    m_index.clear();
    m_hidden.clear();
    m_refusalShown = false;
    m_forgetSearched = false;
    m_host.screenChanged();
}

bool RoomTable::admits(const RoomRecord &r, quint32 now) const
{
    // The search compares the whole roomJp without regard to case, not a prefix. Area or house 0
    // and state -1 mean no filter.
    return (m_search.isEmpty() || r.roomJp.compare(m_search, Qt::CaseInsensitive) == 0)
        && (m_areaFilter == 0 || m_areaFilter == r.areaId)
        && (m_houseFilter == 0 || m_houseFilter == r.houseId)
        && (m_stateFilter == -1 || m_stateFilter == r.isCloseRoom)
        && (m_showOffline || isOnline(r, now));
}

void RoomTable::showAdmittedHidden()
{
    const quint32 now = m_clock.tick();
    // Each hidden room the filters now accept is appended to the board in the hash's iteration
    // order.
    for (auto it = m_hidden.begin(); it != m_hidden.end();) {
        if (admits(*it, now)) {
            m_rooms.append(*it);
            m_index.insert(it.key(), m_rooms.size() - 1);
            it = m_hidden.erase(it);
        } else {
            ++it;
        }
    }
}

// Moves the rooms that match off the board; they are kept aside, hidden.
template<typename Pred> int RoomTable::removeIf(Pred pred)
{
    // stable_partition keeps the board order of the rooms that stay. The matched ones end up after
    // end, are moved into m_hidden, then erased.
    const auto end = std::stable_partition(m_rooms.begin(), m_rooms.end(),
                                           [&](const RoomRecord &r) { return !pred(r); });
    const int removed = int(m_rooms.end() - end);
    for (auto it = end; it != m_rooms.end(); ++it)
        m_hidden.insert(it->account, std::move(*it));
    m_rooms.erase(end, m_rooms.end());
    if (removed > 0)
        reindex();
    return removed;
}

void RoomTable::onSearchArea(const QString &roomJp, int areaId, int houseId)
{
    // Each filter only narrows the board here. Widening is left to showAdmittedHidden at the end,
    // which checks hidden rooms against all filters together.
    m_areaFilter = areaId;
    if (m_areaFilter != 0)
        removeIf([&](const RoomRecord &r) { return r.areaId != m_areaFilter; });
    m_houseFilter = houseId;
    if (m_houseFilter != 0)
        removeIf([&](const RoomRecord &r) { return r.houseId != m_houseFilter; });
    m_search = roomJp;
    if (roomJp.isEmpty()) {
        m_searchFlag = 0;
    } else {
        const int removed = removeIf([&](const RoomRecord &r) {
            return r.roomJp.compare(roomJp, Qt::CaseInsensitive) != 0;
        });
        // m_searchFlag becomes -1 only when the search removed a board room; otherwise it keeps
        // its value.
        if (removed > 0)
            m_searchFlag = -1;
    }
    showAdmittedHidden();
    m_host.screenChanged();
}

void RoomTable::onRoomState(bool checkOpened, bool checkLocked)
{
    // Both boxes ticked show every state. Neither ticked sets filter 2 and moves every board room
    // aside.
    if (checkOpened && checkLocked) {
        m_stateFilter = -1;
    } else if (checkOpened) {
        m_stateFilter = 0;
        removeIf([](const RoomRecord &r) { return r.isCloseRoom != 0; });
    } else if (checkLocked) {
        m_stateFilter = 1;
        removeIf([](const RoomRecord &r) { return r.isCloseRoom == 0; });
    } else {
        m_stateFilter = 2;
        removeIf([](const RoomRecord &) { return true; });
    }
    showAdmittedHidden();
    m_host.screenChanged();
}

void RoomTable::removeOffline(quint32 now)
{
    removeIf([&](const RoomRecord &r) { return !isOnline(r, now); });
}

void RoomTable::onOffLine(bool isOff)
{
    // Hiding offline rooms moves them aside now. Showing them lets showAdmittedHidden bring them
    // back.
    m_showOffline = isOff;
    if (!isOff)
        removeOffline(m_clock.tick());
    showAdmittedHidden();
    m_host.screenChanged();
}

void RoomTable::onOrder(int order)
{
    using Key = int RoomRecord::*;
    // order 1 sorts pay status from high to low. 2 to 7 sort area order, house order and order id,
    // each ascending then descending. Any other value leaves the board as it is.
    Key key = nullptr;
    bool descending = false;
    switch (order) {
    case 1:
        key = &RoomRecord::cprtPayStatus;
        descending = true;
        break;
    case 2: key = &RoomRecord::areaOrder; break;
    case 3:
        key = &RoomRecord::areaOrder;
        descending = true;
        break;
    case 4: key = &RoomRecord::houseOrder; break;
    case 5:
        key = &RoomRecord::houseOrder;
        descending = true;
        break;
    case 6: key = &RoomRecord::orderId; break;
    case 7:
        key = &RoomRecord::orderId;
        descending = true;
        break;
    default: return;
    }
    // std::sort is not stable, so rooms with equal keys may change rows.
    std::sort(m_rooms.begin(), m_rooms.end(), [&](const RoomRecord &a, const RoomRecord &b) {
        return descending ? a.*key > b.*key : a.*key < b.*key;
    });
    reindex();
    m_host.screenChanged();
}

RoomTable::Counts RoomTable::countPass()
{
    Counts c;
    const quint32 now = m_clock.tick();
    // The size is read again on each pass, since removeOffline may shorten the board during the
    // walk.
    for (int i = 0; i < m_rooms.size(); ++i) {
        const RoomRecord &r = m_rooms.at(i);
        if (!isOnline(r, now)) {
            ++c.offline;
            if (!m_showOffline) {
                // Hidden offline rooms all go at once; the walk goes on at
                // the next index of the shortened table.
                removeOffline(now);
                m_host.screenChanged();
            }
        } else if (r.isCloseRoom) {
            ++c.closed;
        } else {
            ++c.open;
        }
    }
    return c;
}

void RoomTable::selectStb(int index, bool checked)
{
    // An index out of range changes nothing, but the host is still told of a change.
    if (index >= 0 && index < m_rooms.size())
        m_rooms[index].bCheckedStb = checked;
    m_host.boardChanged();
}

void RoomTable::selectAllStb(bool all)
{
    for (RoomRecord &r : m_rooms)
        r.bCheckedStb = all;
    m_host.boardChanged();
}

int RoomTable::selectStbCount() const
{
    return int(std::count_if(m_rooms.begin(), m_rooms.end(),
                             [](const RoomRecord &r) { return r.bCheckedStb; }));
}

bool RoomTable::isChecked(int index) const
{
    return index >= 0 && index < m_rooms.size() && m_rooms.at(index).bCheckedStb;
}

void RoomTable::performCommand(RoomRecord &room, const QString &type, const QString &name,
                               const QString &target)
{
    // An empty target reaches every room, and the event is then marked as sent to all.
    const bool all = target.isEmpty();
    // A type that matches none of the branches sends nothing and changes nothing.
    if (type == QLatin1String("roomName")) {
        room.roomName = name;
        m_host.sendCommand(CmdRename, name, 1, target);
        m_host.roomEvent(RoomEvent::Renamed, room, name, all);
    } else if (type == QLatin1String("musicVolume")) {
        bool ok = false;
        // Text that is not a decimal number becomes 0. The volume travels in the times field, with
        // empty content.
        int volume = name.toInt(&ok, 10);
        if (!ok)
            volume = 0;
        room.musicVolume = volume;
        m_host.sendCommand(CmdMusicVolume, QString(), volume, target);
        m_host.roomEvent(RoomEvent::Volume, room, QString::number(volume), all);
    } else if (type == QLatin1String("reboot")) {
        m_host.sendCommand(CmdReboot, QString(), 1, target);
        m_host.roomEvent(RoomEvent::Reboot, room, QString(), all);
    } else if (type == QLatin1String("shutdown")) {
        m_host.sendCommand(CmdShutdown, QString(), 1, target);
        m_host.roomEvent(RoomEvent::Shutdown, room, QString(), all);
    } else if (type == QLatin1String("disableDiscoSongs")) {
        bool ok = false;
        int value = name.toInt(&ok, 10);
        if (!ok)
            value = 0;
        m_host.sendCommand(CmdDiscoMedley, QString(), value, target);
        // A value of 1 is logged as DiscoOff; any other value as DiscoOn.
        m_host.roomEvent(value == 1 ? RoomEvent::DiscoOff : RoomEvent::DiscoOn, room, QString(),
                         all);
    } else if (type == QLatin1String("openRoom")) {
        room.isCloseRoom = 0;
        m_host.sendCommand(CmdOpenRoom, QString(), 1, target);
        m_host.roomEvent(RoomEvent::Opened, room, QStringLiteral("always"), all);
    }
}

void RoomTable::modifyStbParam(int index, const QString &type, const QString &name,
                               const QString &ip, bool apply)
{
    if (index < 0 || index >= m_rooms.size())
        return;
    // Without apply, the command goes to ip alone. With apply and all rooms but one selected, a
    // single datagram with no target goes out. Otherwise, when ip is not empty, each selected room
    // and the index row get their own datagram. With 5 rooms and 4 selected, one datagram with no
    // target is sent.
    if (!apply) {
        performCommand(m_rooms[index], type, name, ip);
    } else if (selectStbCount() == m_rooms.size() - 1) {
        // Everybody but one: a single datagram to all rooms is enough.
        performCommand(m_rooms[index], type, name, QString());
    } else if (!ip.isEmpty()) {
        for (int i = 0; i < m_rooms.size(); ++i) {
            RoomRecord &r = m_rooms[i];
            if (r.bCheckedStb || i == index)
                performCommand(r, type, name, r.stbIp);
        }
    }
    m_host.boardChanged();
}

void RoomTable::setRoomState(const QString &accountText, int isCloseRoom, int minutes)
{
    bool ok = false;
    // Unparseable text becomes account 0. Only board rooms can be changed; a hidden account
    // returns here.
    quint32 account = accountText.toUInt(&ok, 10);
    if (!ok)
        account = 0;
    RoomRecord *room = find(account);
    if (!room)
        return;
    if (isCloseRoom) {
        m_host.sendCommand(CmdLockRoom, QString(), 0, room->stbIp);
        // Locking cancels a running timed lock, and settings are saved only if one was removed.
        const bool hadLock = m_locks.remove(account);
        room->isCloseRoom = isCloseRoom;
        if (hadLock)
            saveTimedLocks();
        m_host.roomEvent(RoomEvent::Locked, *room, QString(), false);
    } else {
        m_host.sendCommand(CmdOpenRoom, QString(), 0, room->stbIp);
        // With minutes, a lock is scheduled, so 90 at 14:00 is due at 15:30. Without minutes, any
        // running lock is removed. Settings are saved in both cases.
        if (minutes > 0) {
            // Stored as local wall-clock text; the moment itself is kept as
            // well, since in an hour that a clock change repeats the text
            // names two.
            const QDateTime due = m_clock.now().addSecs(qint64(minutes) * 60);
            m_locks.set(account, due.toString(lockTimeFormat()), room->stbIp, due);
        } else
            m_locks.remove(account);
        saveTimedLocks();
        room->isCloseRoom = 0;
        m_host.roomEvent(RoomEvent::Opened, *room,
                         minutes > 0 ? QString::number(minutes) : QStringLiteral("always"), false);
    }
    // the room keeps its place on the board: only its tile changes
    m_host.roomUpdated(indexOf(account));
}

void RoomTable::onAutoCloseRoom()
{
    // Due locks are carried out whether their rooms are on the board or not,
    // offline ones included (the STB may not hear it). A lock time that does
    // not parse never fires by itself.
    const QVector<TimedLocks::Due> due = m_locks.takeDue(m_clock.now());
    for (const TimedLocks::Due &d : due) {
        RoomRecord away; // a room neither on the board nor set aside
        away.account = d.account;
        // The board is searched first, then the hidden rooms. The record is marked locked so its
        // tile and the state filter see it.
        RoomRecord *r = find(d.account);
        if (!r && m_hidden.contains(d.account))
            r = &m_hidden[d.account];
        if (r)
            r->isCloseRoom = 1;
        // The command goes to the address kept with the lock, which also reaches a room no longer
        // in the table.
        m_host.sendCommand(CmdLockRoom, QString(), 0, d.address);
        m_host.roomEvent(RoomEvent::TimedLockFired, r ? *r : away, QString(), false);
    }
    // Settings are written once for all locks that fell due.
    if (!due.isEmpty())
        saveTimedLocks();
}

QString RoomTable::timedLockText() const
{
    QByteArray text;
    // Running locks come first. A stored lock is added only when its account has no running lock
    // and its time is valid and not past.
    m_locks.appendText(text);
    // Rooms that have not reported since the start still own their stored
    // lock while it lies in the future: a save must not drop it.
    const QDateTime now = m_clock.now();
    for (auto it = m_restore.constBegin(); it != m_restore.constEnd(); ++it) {
        if (m_locks.contains(it.key()))
            continue;
        const QDateTime at = lockTimeDue(it.value());
        if (at.isValid() && at >= now)
            TimedLocks::appendEntry(text, it.key(), it.value());
    }
    return QString::fromUtf8(text);
}

void RoomTable::saveTimedLocks()
{
    m_host.saveTimedLockText(timedLockText());
}

void RoomTable::loadTimedLocks(const QString &text)
{
    if (text.isEmpty())
        return;
    // Entries are separated by '^', each as account,time, so "12,<time>^7,<time>" restores two
    // rooms. A piece without exactly one comma is skipped, and an unparseable account becomes 0.
    const QStringList pieces = text.split(QLatin1Char('^'));
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char(','));
        if (parts.size() != 2)
            continue;
        bool ok = false;
        quint32 account = parts.at(0).toUInt(&ok, 10);
        if (!ok)
            account = 0;
        m_restore.insert(account, parts.at(1));
    }
}

RoomTable::Status RoomTable::status(const RoomRecord &r, int *minutesLeft) const
{
    // Offline and locked outrank a timed lock, and minutesLeft is written only for MinutesLeft.
    if (!isOnline(r))
        return Status::Offline;
    if (r.isCloseRoom)
        return Status::Locked;
    if (!m_locks.contains(r.account))
        return Status::Open;
    const QDateTime at = m_locks.due(r.account);
    // Whole minutes left, a started minute counting as one: 30 s left is 1,
    // 61 s is 2, and a room just opened for 90 minutes shows 90.
    const qint64 ms = at.isValid() ? m_clock.now().msecsTo(at) : 0;
    // An invalid or past due time gives 0 minutes while the status stays MinutesLeft.
    int minutes = 0;
    if (ms > 0)
        minutes = int((ms + 59999) / 60000);
    if (minutesLeft)
        *minutesLeft = minutes;
    return Status::MinutesLeft;
}
