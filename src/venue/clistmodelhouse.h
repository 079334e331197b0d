/*
 * A list model with zero rows whose data() gives an invalid QVariant for any index and role.
 */
#pragma once

#include "clistmodel.h"

// Placeholder until this model lands.
class CListModelHouse : public CListModel
{
    Q_OBJECT
public:
    explicit CListModelHouse(QObject *parent = nullptr) : CListModel(parent) {}
    int rowCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
};
