#include "roomwatch.h"

void RoomWatch::report(quint32 account, const QString &name, int payStatus, bool locked,
                       quint32 now)
{
    auto it = m_rooms.find(account);
    if (it == m_rooms.end()) {
        if (m_rooms.size() >= MaxRooms)
            return;
        it = m_rooms.insert(account, Room {name, payStatus, now, false});
    } else if (it->payStatus != payStatus) {
        it->payStatus = payStatus;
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
        if (it->online && now - it->heard > OnlineWindowMs) {
            it->online = false;
            m_listener.roomOffline(it.key(), it->name);
        }
    }
}
