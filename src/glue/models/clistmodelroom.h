#pragma once

#include "clistmodel.h"

#include <QVariant>
#include <QVector>

// The room table as the status board and the messaging page's room list
// see it. The model remembers what it last announced of each row: a
// refresh tells the views only the rows and roles whose values changed, so
// a report that changes nothing on the board costs no repaint and one that
// changes a tile repaints that tile once.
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
        RoleEnd,
    };

    explicit CListModelRoom(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void onUpdateData();
    void onInsertRoom(int nIndex);
    void onUpdateCsreen();
    void onRoomUpdated(int nIndex);

private:
    using Row = QVector<QVariant>;
    Row rowValues(int row) const;
    void remember();
    void announceRow(int row);

    QVector<Row> m_shown;
};
