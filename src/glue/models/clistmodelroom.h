#pragma once

#include "clistmodel.h"

// The room table as the status board and the messaging page's room list
// see it.
class CListModelRoom : public CListModel
{
    Q_OBJECT
public:
    enum Roles {
        AccountRole = Qt::UserRole,
        RoomNameRole,
        StbIpRole,
        MusicVolumeRole,
        IsServerRole,
        IsCloseRoomRole, // status: "离线", "锁房", minutes left, or ""
        RoomStateRole, // -1 offline, otherwise isCloseRoom
        TimeRole,
        CheckedRole,
        PayStatusRole,
        QrCodeRole,
        SignedRole,
        AreaNameRole,
        HouseNameRole,
        JpRole,
        OrderIdRole,
    };

    explicit CListModelRoom(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void onUpdateData();
    void onInsertRoom(int nIndex);
    void onUpdateCsreen();
};
