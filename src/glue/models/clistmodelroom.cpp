/*
 * Presents the messenger's room table to the board and keeps in m_shown the value of every role
 * last announced for each row. Updates compare fresh values with that snapshot and emit
 * dataChanged only for the roles that differ, while inserts and screen refreshes rebuild it.
 * Per-row comparison needs m_shown to have as many rows as the table; when it does not, the whole
 * snapshot is rebuilt. After updates and inserts the messenger is asked to recount its rooms.
 */
#include "clistmodelroom.h"

#include "cmessager.h"

CListModelRoom::CListModelRoom(QObject *parent) : CListModel(parent)
{
    m_roles = {
        {AccountRole, "account"},
        {RoomNameRole, "roomName"},
        {StbIpRole, "stbIp"},
        {MusicVolumeRole, "musicVolume"},
        {IsServerRole, "isServer"},
        {IsCloseRoomRole, "isCloseRoom"},
        {RoomStateRole, "roomState"},
        {TimeRole, "time"},
        {CheckedRole, "bCheckedStb"},
        {PayStatusRole, "cprtPayStatus"},
        {QrCodeRole, "cprtQrCode"},
        {SignedRole, "cprtSigned"},
        {AreaNameRole, "areaName"},
        {HouseNameRole, "houseName"},
        {JpRole, "strJp"},
        {OrderIdRole, "orderId"},
    };
    if (m_messager) {
        connect(m_messager, &CMessager::updateMsgDataModel, this, &CListModelRoom::onUpdateData);
        connect(m_messager, &CMessager::insertRoom, this, &CListModelRoom::onInsertRoom);
        connect(m_messager, &CMessager::updateCsreen, this, &CListModelRoom::onUpdateCsreen);
        connect(m_messager, &CMessager::roomUpdated, this, &CListModelRoom::onRoomUpdated);
    }
    // The snapshot starts from the table as it is now, so the first update announces only real
    // changes.
    remember();
}

int CListModelRoom::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_messager)
        return 0;
    return m_messager->rooms().size();
}

QVariant CListModelRoom::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_messager)
        return QVariant();
    const RoomTable &table = m_messager->rooms();
    static const RoomRecord empty;
    const int row = index.row();
    // Rows outside the table read a static empty record rather than the table.
    const RoomRecord &r = (row >= 0 && row < table.size()) ? table.records().at(row) : empty;
    switch (role) {
    case AccountRole: return r.account;
    case RoomNameRole: return r.roomName;
    case StbIpRole: return r.stbIp;
    case MusicVolumeRole: return r.musicVolume;
    // isServer 0 gets the client label; any other value gets the server label.
    case IsServerRole: return r.isServer == 0 ? tr("客户端") : tr("服务器");
    case IsCloseRoomRole: {
        int minutes = 0;
        // status() fills minutes for the MinutesLeft case, so this role returns either text or an
        // int, which is why announceRow() compares types as well as values.
        switch (table.status(r, &minutes)) {
        case RoomTable::Status::Offline: return tr("离线");
        case RoomTable::Status::Locked: return tr("已锁房");
        case RoomTable::Status::MinutesLeft: return minutes;
        case RoomTable::Status::Open: return QString();
        }
        return QVariant();
    }
    case RoomStateRole: return table.isOnline(r) ? r.isCloseRoom : -1;
    case TimeRole: return r.time;
    case CheckedRole: return r.bCheckedStb;
    case PayStatusRole: return r.cprtPayStatus;
    case QrCodeRole: return r.cprtQrCode;
    case SignedRole: return r.cprtSigned;
    case AreaNameRole: return r.areaName;
    case HouseNameRole: return r.houseName;
    case JpRole: return r.roomJp;
    case OrderIdRole: return r.orderId;
    default: return QVariant();
    }
}

CListModelRoom::Row CListModelRoom::rowValues(int row) const
{
    Row values;
    // Roles run without gaps from AccountRole to RoleEnd, so position i of a Row holds role
    // AccountRole + i; with 16 roles each Row has 16 values.
    values.reserve(RoleEnd - AccountRole);
    const QModelIndex at = index(row);
    for (int role = AccountRole; role < RoleEnd; ++role)
        values.append(data(at, role));
    return values;
}

void CListModelRoom::remember()
{
    const int rows = rowCount();
    // Resizing first drops remembered rows past the table's end; every kept or added row is then
    // filled afresh.
    m_shown.resize(rows);
    for (int row = 0; row < rows; ++row)
        m_shown[row] = rowValues(row);
}

// Tells the views the roles of one row that differ from what they were
// last told.
void CListModelRoom::announceRow(int row)
{
    if (row < 0 || row >= m_shown.size())
        return;
    // Example: if only a room's minutes left go from 5 to 4, just IsCloseRoomRole differs and
    // roles ends up holding that one role.
    Row now = rowValues(row);
    Row &before = m_shown[row];
    QVector<int> roles;
    for (int i = 0; i < now.size(); ++i) {
        // a status may turn from minutes into a text: compare the types too
        if (now.at(i).userType() != before.at(i).userType() || now.at(i) != before.at(i))
            roles.append(AccountRole + i);
    }
    if (roles.isEmpty())
        return;
    // The snapshot is replaced only when something differed, so an unchanged row costs neither a
    // copy nor a signal.
    before = std::move(now);
    emit dataChanged(index(row), index(row), roles);
}

void CListModelRoom::onUpdateData()
{
    // On a size mismatch, index-by-index comparison would pair rows wrongly; the signal below
    // carries no role list, so views refresh every role of every row.
    if (m_shown.size() != rowCount()) {
        // rows came or went unannounced: every row is read again
        remember();
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1));
    } else {
        for (int row = 0; row < m_shown.size(); ++row)
            announceRow(row);
    }
    if (m_messager)
        m_messager->countRooms();
}

void CListModelRoom::onRoomUpdated(int nIndex)
{
    // While the snapshot is out of step with the table, nIndex may not point at the remembered
    // row, so the single-row update waits for the next full refresh.
    if (m_shown.size() == rowCount())
        announceRow(nIndex);
}

void CListModelRoom::onInsertRoom(int nIndex)
{
    // Indexes past the table's size are ignored, but the rooms are still recounted below.
    if (nIndex <= rowCount()) {
        // The record is already in the table; announce its row.
        beginInsertRows(QModelIndex(), nIndex, nIndex);
        // The quick path needs the snapshot to be exactly one row short and the index inside it:
        // for example, 4 remembered rows, 5 in the table and nIndex 2 put the new row's values at
        // position 2. Any other case rebuilds the snapshot.
        if (m_shown.size() == rowCount() - 1 && nIndex <= m_shown.size())
            m_shown.insert(nIndex, rowValues(nIndex));
        else
            remember();
        endInsertRows();
    }
    if (m_messager)
        m_messager->countRooms();
}

void CListModelRoom::onUpdateCsreen()
{
    // The snapshot is rebuilt between begin and end so that later updates compare against what the
    // views show after the reset.
    beginResetModel();
    remember();
    endResetModel();
}
