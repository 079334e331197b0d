#include "clistmodelserver.h"

#include "cmessager.h"

CListModelServer::CListModelServer(QObject *parent) : CListModel(parent)
{
    m_roles[RoomNameRole] = "roomName";
    m_roles[MessageRole] = "message";
    m_roles[CprtPayMsgRole] = "cprtPayMsg";
    m_roles[SysTimeRole] = "sysTime";
    m_roles[ReadRole] = "read";
    m_roles[IndexNumRole] = "indexNum";
    m_roles[HideBFRole] = "hideBF";
    m_roles[CallIdRole] = "callId";
    if (m_messager)
        connect(m_messager, &CMessager::updateServerMsg, this,
                &CListModelServer::onUpdateServerMsg);
}

int CListModelServer::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_messager)
        return 0;
    return m_messager->serviceCalls().calls().size();
}

QVariant CListModelServer::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0)
        return QVariant();
    static const ServiceCall empty;
    const ServiceCall *call = &empty;
    if (m_messager) {
        const QVector<ServiceCall> &calls = m_messager->serviceCalls().calls();
        if (index.row() < calls.size())
            call = &calls.at(index.row());
    }
    switch (role) {
    case RoomNameRole: return call->roomName;
    case MessageRole: return call->message;
    case CprtPayMsgRole: return call->cprtPayMsg;
    case SysTimeRole: return call->sysTime;
    case ReadRole: return call->read;
    case IndexNumRole: return call->indexNum;
    case HideBFRole: return call->hideBF;
    case CallIdRole: return QString::number(call->callId);
    default: return QVariant();
    }
}

void CListModelServer::onUpdateServerMsg()
{
    beginResetModel();
    endResetModel();
}
