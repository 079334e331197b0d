// The messenger's room table: reports, filters, order, selection, counts.
#include "cmainapp.h"
#include "cmessager.h"
#include "messager_roomhost.h"

// The order matters. The host needs the messenger, the table holds a reference to the host, and
// the receiver holds a reference to the table.
void CMessager::createRoomTable()
{
    m_roomHost = std::make_unique<RoomHost>(*this);
    m_rooms = std::make_unique<RoomTable>(*m_roomHost, Clock::current());
    m_receiver = std::make_unique<RoomLinkReceiver>(Clock::current(), *m_rooms, m_serviceCalls,
                                                    m_venue.roomEntries());
}

// This is defined in a file that sees RoomHost's full definition, which destroying the unique_ptr
// members needs.
CMessager::~CMessager() = default;

void CMessager::saveTimedLocks()
{
    m_roomHost->saveTimedLockText(m_rooms->timedLockText());
}

void CMessager::countRooms()
{
    // countPass may also move offline rooms off the board while they are hidden, so the board can
    // change during a count.
    const RoomTable::Counts c = m_rooms->countPass();
    m_openRoomCount = c.open;
    m_closeRoomCount = c.closed;
    m_offLineRoomCount = c.offline;
    emit openRoomCountChanged();
    emit closeRoomCountChanged();
    emit offLineRoomCountChanged();
}

void CMessager::onSearchArea(const QString &strRoomJp, const QString &strArea,
                             const QString &strHouse)
{
    // The smallest id whose name matches exactly; 0 when none does.
    auto idOf = [](const QMap<int, QString> &ids, const QString &name) {
        for (auto it = ids.constBegin(); it != ids.constEnd(); ++it)
            if (it.value() == name)
                return it.key();
        return 0;
    };
    // QMap walks its keys in ascending order, so the first match is the smallest id. A name that
    // matches nothing gives 0, which RoomTable takes as no area or house filter.
    m_rooms->onSearchArea(strRoomJp, idOf(m_venue.areaIdMap(), strArea),
                          idOf(m_venue.houseIdMap(), strHouse));
}

void CMessager::onRoomState(bool checkOpened, bool checkOLock)
{
    m_rooms->onRoomState(checkOpened, checkOLock);
}

void CMessager::onOffLine(bool isOff)
{
    m_rooms->onOffLine(isOff);
}

void CMessager::onOrder(int nOrder)
{
    m_rooms->onOrder(nOrder);
}

void CMessager::selectStb(int nIndex, bool bCheckedStb)
{
    m_rooms->selectStb(nIndex, bCheckedStb);
}

void CMessager::selectAllStb(bool bAll)
{
    m_rooms->selectAllStb(bAll);
}

int CMessager::selectStbCount() const
{
    return m_rooms->selectStbCount();
}

bool CMessager::isChecked(int nIndex) const
{
    return m_rooms->isChecked(nIndex);
}
