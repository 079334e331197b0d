/*
 * Exposes the venue's areas to views by reading the messenger on every call, and passes the pages'
 * add, rename, delete and bind requests on to it. Both constructors end in setUp(), which fills
 * the three roles and, when a messenger is known, ties the messenger's area-update signal to a
 * full reset of this model.
 */
#include "clistmodelarea.h"

#include "cmessager.h"

CListModelArea::CListModelArea(QObject *parent) : CListModel(parent)
{
    setUp();
}

CListModelArea::CListModelArea(CMessager &messager, QObject *parent) : CListModel(parent)
{
    // Set before setUp() so that the update connection is made to this messenger rather than the
    // backend's.
    m_messager = &messager;
    setUp();
}

void CListModelArea::setUp()
{
    m_roles.insert(Qt::UserRole, "areaId");
    m_roles.insert(Qt::UserRole + 1, "areaName");
    m_roles.insert(Qt::UserRole + 2, "areaOrder");
    if (m_messager)
        connect(m_messager, &CMessager::updateAreaDataModel, this, &CListModelArea::onUpdateData);
}

int CListModelArea::rowCount(const QModelIndex &parent) const
{
    // A flat list: child indexes have no rows, and without a messenger the list is empty.
    if (parent.isValid() || !m_messager)
        return 0;
    return m_messager->venue().count(VenueLayout::Area);
}

QVariant CListModelArea::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !m_messager)
        return QVariant();
    // The record is fetched again for each role request; the model caches nothing, so a reset is
    // all it takes to show new data.
    const VenueRecord record = m_messager->areaRecordAt(index.row());
    switch (role) {
    case Qt::UserRole: return record.id;
    case Qt::UserRole + 1: return record.name;
    case Qt::UserRole + 2: return record.order;
    default: return QVariant();
    }
}

void CListModelArea::onUpdateData()
{
    // Nothing changes between the two calls because the rows live in the messenger; the pair only
    // makes views read every row again.
    beginResetModel();
    endResetModel();
}

void CListModelArea::onAddArea(const QString &strName, int nOrder, int nNum)
{
    if (m_messager)
        m_messager->addVenueEntry(strName, nOrder, nNum);
}

void CListModelArea::onModifyArea(const QString &strCurrent, const QString &strNew, int nOrder,
                                  int nNum)
{
    if (m_messager)
        m_messager->modifyVenueEntry(strCurrent, strNew, nOrder, nNum);
}

void CListModelArea::onDelArea(const QString &strDelName, int nNum)
{
    if (m_messager)
        m_messager->deleteVenueEntry(strDelName, nNum);
}

void CListModelArea::onDinding(uint nAcount, const QString &strJp, int nOrderId,
                               const QString &strArea, const QString &strHouse)
{
    if (m_messager)
        m_messager->bindRoom(nAcount, strJp, nOrderId, strArea, strHouse);
}
