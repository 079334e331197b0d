#pragma once

#include "clistmodel.h"

// The venue's room types, one row per entry of "houseOrder" in file order.
class CListModelHouse : public CListModel
{
    Q_OBJECT
public:
    explicit CListModelHouse(QObject *parent = nullptr);
    // A model over the given messenger instead of the application's.
    explicit CListModelHouse(CMessager &messager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void onUpdateData();
    void onAddArea(const QString &strName, int nOrder, int nNum);

private:
    void setUp();
};
