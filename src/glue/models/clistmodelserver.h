#pragma once

#include "clistmodel.h"

// The service-call list of the room status page: row i is entry i of the
// messenger's list (newest first, read entries at the end).
class CListModelServer : public CListModel
{
    Q_OBJECT
public:
    enum Roles {
        RoomNameRole = Qt::UserRole, // 256
        MessageRole,
        CprtPayMsgRole,
        SysTimeRole,
        ReadRole,
        IndexNumRole,
        HideBFRole, // 262
        CallIdRole, // the call's unique id, as text
    };

    explicit CListModelServer(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void onUpdateServerMsg();
};
