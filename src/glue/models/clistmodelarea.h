#pragma once

#include "clistmodel.h"

// The venue's areas, one row per entry of "areaOrder" in file order. Also
// the pages' way to add, rename, delete and bind (for areas and room types
// alike: nNum 0 means room types, anything else areas).
class CListModelArea : public CListModel
{
    Q_OBJECT
public:
    explicit CListModelArea(QObject *parent = nullptr);
    // A model over the given messenger instead of the application's.
    explicit CListModelArea(CMessager &messager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void onUpdateData();
    void onAddArea(const QString &strName, int nOrder, int nNum);
    void onModifyArea(const QString &strCurrent, const QString &strNew, int nOrder, int nNum);
    void onDelArea(const QString &strDelName, int nNum);
    void onDinding(uint nAcount, const QString &strJp, int nOrderId, const QString &strArea,
                   const QString &strHouse);

private:
    void setUp();
};
