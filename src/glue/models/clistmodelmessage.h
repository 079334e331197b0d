#pragma once

#include "clistmodel.h"

// The saved timed messages of the messaging page: row i is saved message i.
class CListModelMessage : public CListModel
{
    Q_OBJECT
public:
    enum Roles {
        MessageRole = Qt::UserRole + 1, // 257
        RoomNameRole, // declared for the pages; has no value
        IntervalTimeRole,
        StartTimeRole,
        EndTimeRole, // 261
    };

    explicit CListModelMessage(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void onUpdateTimerMsg();
};
