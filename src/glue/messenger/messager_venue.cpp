/*
 * Turns the front desk's area and room-type edits into VenueLayout calls and reports refused ones
 * as dialog tips. nNum picks the list through VenueLayout::kindOf; the tip uses the area wording
 * when the kind is Area and the room-type wording otherwise. Row lookups and name lists read the
 * layout directly, with names converted to QVariantList for the view.
 */
#include "cmessager.h"

void CMessager::addVenueEntry(const QString &strName, int nOrder, int nNum)
{
    const VenueLayout::Kind kind = VenueLayout::kindOf(nNum);
    // Only AlreadyExists raises a tip; any other result passes silently.
    if (m_venue.addEntry(kind, strName, nOrder) == VenueLayout::Result::AlreadyExists)
        emit sendDlgTip(tr("提示"),
                        kind == VenueLayout::Area ? tr("该区域已存在！") : tr("该房型已存在！"));
}

void CMessager::modifyVenueEntry(const QString &strCurrent, const QString &strNew, int nOrder,
                                 int nNum)
{
    const VenueLayout::Kind kind = VenueLayout::kindOf(nNum);
    // Only NameTaken raises a tip.
    if (m_venue.modifyEntry(kind, strCurrent, strNew, nOrder) == VenueLayout::Result::NameTaken)
        emit sendDlgTip(tr("提示"),
                        kind == VenueLayout::Area ? tr("新名称已存在，区域名不能重复！")
                                                  : tr("新名称已存在，房型名不能重复！"));
}

void CMessager::deleteVenueEntry(const QString &strName, int nNum)
{
    const VenueLayout::Kind kind = VenueLayout::kindOf(nNum);
    // An entry still in use is kept, and the tip says why.
    if (m_venue.deleteEntry(kind, strName) == VenueLayout::Result::InUse)
        emit sendDlgTip(tr("提示"),
                        kind == VenueLayout::Area ? tr("此区域正在使用，不能被删除！")
                                                  : tr("此房型正在使用，不能被删除！"));
}

void CMessager::bindRoom(quint32 roomId, const QString &strJp, int nOrderId, const QString &strArea,
                         const QString &strHouse)
{
    m_venue.bindRoom(roomId, strJp, nOrderId, strArea, strHouse);
    // The room list re-reads its rows; the room's record takes the new
    // binding with its next status report.
    emit updateMsgDataModel();
}

VenueRecord CMessager::areaRecordAt(int nRow)
{
    return m_venue.recordAt(VenueLayout::Area, nRow);
}

VenueRecord CMessager::houseRecordAt(int nRow)
{
    return m_venue.recordAt(VenueLayout::House, nRow);
}

// Wraps each name in a QVariant, keeping the order; empty input gives an empty list.
static QVariantList toVariantList(const QStringList &names)
{
    QVariantList list;
    list.reserve(names.size());
    for (const QString &name : names)
        list.append(name);
    return list;
}

QVariantList CMessager::getAreaNema() const
{
    return toVariantList(m_venue.areaNames());
}

QVariantList CMessager::getHouseNema() const
{
    return toVariantList(m_venue.houseNames());
}
