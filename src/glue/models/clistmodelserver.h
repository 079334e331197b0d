#pragma once

#include "callboard.h"
#include "clistmodel.h"

// The service-call list of the room status page: the messenger's list
// (newest first, read entries at the end) with a room's unread calls on one
// row (the row of its newest call) and their count. The rows are worked out
// at each reset; tick() tells the view the ages moved on.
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
        IndexNumRole, // "indexNum": the entry's callId
        HideBFRole, // 262
        CountRole, // calls on the row
        IndexNumsRole, // "indexNums": the callId of each call of the row
        AgeTextRole, // "4:59" since the row's oldest call came
        AgeLevelRole, // 0 under 2 min, 1 under 5 min, 2 older (unread rows)
        IsFeeRole, // a copyright-fee reminder
        CallIdRole, // the call's unique id, as text
    };

    explicit CListModelServer(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Calls on all rows, as of the last reset.
    Q_INVOKABLE int callCount() const;
    // The one step a second of the call ages: the view reads them again.
    Q_INVOKABLE void tick();

public slots:
    void onUpdateServerMsg();

private:
    QString signature() const;

    QVector<CallRow> m_rows;
    QString m_signature; // what the rows show, to tell whether a refresh changed them
};
