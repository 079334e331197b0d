// The messenger's room control: commands, opening and locking, timed locks.
#include "cmainapp.h"
#include "cmessager.h"

void CMessager::loadTimedLocks()
{
    // With no application there are no settings, so no stored lock is restored.
    if (!m_app)
        return;
    QString text;
    // The key must be spelled exactly as RoomHost::saveTimedLockText writes it, and both must
    // change together. A missing key gives empty text, which RoomTable::loadTimedLocks ignores.
    m_app->config.getString("atuoCloseRoom", text, QString());
    m_rooms->loadTimedLocks(text);
}

void CMessager::modifyStbParam(int nIndex, const QString &strType, const QString &strName,
                               const QString &strIp, bool apply)
{
    m_rooms->modifyStbParam(nIndex, strType, strName, strIp, apply);
}

void CMessager::setRoomState(const QString &strAccount, int nIsCloseRoom, int nTimeOfAutoCloseRoom)
{
    m_rooms->setRoomState(strAccount, nIsCloseRoom, nTimeOfAutoCloseRoom);
}

void CMessager::onAutoCloseRoom()
{
    m_rooms->onAutoCloseRoom();
}
