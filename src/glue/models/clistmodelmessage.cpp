/*
 * Lists the messenger's saved timed messages, one row each, reading them on every call; the
 * messenger's timer-message signal resets the model. There is only the default constructor, so the
 * messenger is always the backend's.
 */
#include "clistmodelmessage.h"

#include "cmessager.h"

CListModelMessage::CListModelMessage(QObject *parent) : CListModel(parent)
{
    m_roles[MessageRole] = "message";
    m_roles[RoomNameRole] = "roomName";
    m_roles[IntervalTimeRole] = "intervalTime";
    m_roles[StartTimeRole] = "startTime";
    m_roles[EndTimeRole] = "endTime";
    // m_messager was set by the base constructor; without a backend nothing is connected and the
    // list stays empty.
    if (m_messager)
        connect(m_messager, &CMessager::updateTimerMsg, this, &CListModelMessage::onUpdateTimerMsg);
}

int CListModelMessage::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_messager)
        return 0;
    return m_messager->timedMessages().saved().size();
}

QVariant CListModelMessage::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0)
        return QVariant();
    // Rows past the end of the saved list read this static default record, so data() returns empty
    // values instead of indexing out of range.
    static const TimedMessage empty;
    const TimedMessage *m = &empty;
    if (m_messager) {
        const QVector<TimedMessage> &saved = m_messager->timedMessages().saved();
        if (index.row() < saved.size())
            m = &saved.at(index.row());
    }
    switch (role) {
    case MessageRole: return m->msg;
    case IntervalTimeRole: return m->interval;
    case StartTimeRole: return m->startTime;
    case EndTimeRole: return m->endTime;
    default: // "roomName" included
        return QVariant();
    }
}

void CListModelMessage::onUpdateTimerMsg()
{
    beginResetModel();
    endResetModel();
}
