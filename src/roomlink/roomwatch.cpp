/*
 * Keeps one record per account heard on the room link and tells the listener only transitions:
 * online at the first report or the first after a silence, offline once check sees the online
 * window passed, and fee changes. A new account enters a full watch only if forgetSilentRoom frees
 * a place.
 */
#include "roomwatch.h"

void RoomWatch::report(quint32 account, const QString &name, int payStatus, bool locked,
                       quint32 now)
{
    auto it = m_rooms.find(account);
    if (it == m_rooms.end()) {
        if (m_rooms.size() >= MaxRooms && !forgetSilentRoom(now))
            return;
        it = m_rooms.insert(account, Room {name, payStatus, now, false});
    } else if (it->payStatus != payStatus) {
        it->payStatus = payStatus;
        // A change back to 0 (not paid) is stored but not told.
        if (payStatus == 1 || payStatus == 2)
            m_listener.feeStatusChanged(account, name, payStatus);
    }
    it->name = name;
    it->heard = now;
    if (!it->online) {
        it->online = true;
        m_listener.roomOnline(account, name, locked);
    }
}

void RoomWatch::check(quint32 now)
{
    for (auto it = m_rooms.begin(); it != m_rooms.end(); ++it) {
        // The unsigned difference stays correct across a tick wraparound.
        if (it->online && now - it->heard > OnlineWindowMs) {
            it->online = false;
            m_listener.roomOffline(it.key(), it->name);
        }
    }
}

bool RoomWatch::forgetSilentRoom(quint32 now)
{
    // After a search found nothing, new accounts are refused without a scan until a second has
    // passed.
    if (m_forgetSearched && now - m_lastForgetSearch < ForgetSearchIntervalMs)
        return false;
    auto longest = m_rooms.end();
    for (auto it = m_rooms.begin(); it != m_rooms.end(); ++it) {
        const quint32 silent = now - it->heard;
        // Only rooms silent for the forget time count; on equal silence the first one found is
        // kept.
        if (silent < m_forgetMs || (longest != m_rooms.end() && silent <= now - longest->heard))
            continue;
        if (m_pinned && m_pinned(it.key()))
            continue;
        longest = it;
    }
    if (longest == m_rooms.end()) {
        m_forgetSearched = true;
        m_lastForgetSearch = now;
        return false;
    }
    // Silent that long, it is offline (told now if no check came between).
    if (longest->online)
        m_listener.roomOffline(longest.key(), longest->name);
    m_rooms.erase(longest);
    return true;
}
