/*
 * A list model that is always empty: it reports zero rows and an empty QVariant for any index and
 * role.
 */
#pragma once

#include "QAbstractListModel"

// Placeholder until this model lands.
class CStbClientIpModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CStbClientIpModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
};
