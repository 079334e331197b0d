/*
 * Lists the venue's room types the same way the area model lists areas: rows come from the
 * messenger on demand, the house-update signal resets the model, and a single slot passes
 * additions on to the messenger.
 */
#include "clistmodelhouse.h"

#include "cmessager.h"

CListModelHouse::CListModelHouse(QObject *parent) : CListModel(parent)
{
    setUp();
}

CListModelHouse::CListModelHouse(CMessager &messager, QObject *parent) : CListModel(parent)
{
    // Assigned before setUp() so that the update signal is connected to this messenger.
    m_messager = &messager;
    setUp();
}

void CListModelHouse::setUp()
{
    m_roles.insert(Qt::UserRole, "houseId");
    m_roles.insert(Qt::UserRole + 1, "houseName");
    m_roles.insert(Qt::UserRole + 2, "houseOrder");
    if (m_messager)
        connect(m_messager, &CMessager::updateHouseDataModel, this, &CListModelHouse::onUpdateData);
}

int CListModelHouse::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_messager)
        return 0;
    return m_messager->venue().count(VenueLayout::House);
}

QVariant CListModelHouse::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !m_messager)
        return QVariant();
    const VenueRecord record = m_messager->houseRecordAt(index.row());
    switch (role) {
    case Qt::UserRole: return record.id;
    case Qt::UserRole + 1: return record.name;
    case Qt::UserRole + 2: return record.order;
    default: return QVariant();
    }
}

void CListModelHouse::onUpdateData()
{
    // An empty reset: the rows live in the messenger, so this only makes views read them again.
    beginResetModel();
    endResetModel();
}

// nNum is passed on unchanged; the messenger decides from it what kind of entry is added.
void CListModelHouse::onAddArea(const QString &strName, int nOrder, int nNum)
{
    if (m_messager)
        m_messager->addVenueEntry(strName, nOrder, nNum);
}
