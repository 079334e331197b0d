/*
 * Shows the messenger's service calls grouped into rows by groupCalls(), holding the rows in
 * m_rows and a text signature of everything they display in m_signature. A refresh groups the
 * calls again and compares signatures, resetting the model only on a change. Each row's data reads
 * the call at row.first from the messenger, plus the row's count, call ids and age. tick() is
 * called from outside once a second to repaint the ages of unread rows.
 */
#include "clistmodelserver.h"

#include "clock.h"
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
    m_roles[CountRole] = "count";
    m_roles[IndexNumsRole] = "indexNums";
    m_roles[AgeTextRole] = "ageText";
    m_roles[AgeLevelRole] = "ageLevel";
    m_roles[IsFeeRole] = "isFee";
    m_roles[CallIdRole] = "callId";
    if (m_messager) {
        // Rows and signature are built here so that the first refresh can tell whether anything
        // changed.
        m_rows = groupCalls(m_messager->serviceCalls().calls());
        m_signature = signature();
        connect(m_messager, &CMessager::updateServerMsg, this,
                &CListModelServer::onUpdateServerMsg);
    }
}

int CListModelServer::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_messager)
        return 0;
    return m_rows.size();
}

QVariant CListModelServer::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0)
        return QVariant();
    static const ServiceCall empty;
    static const CallRow noRow;
    const ServiceCall *call = &empty;
    // Rows past m_rows read a static empty CallRow and ServiceCall, so every role returns a
    // default value.
    const CallRow &row = index.row() < m_rows.size() ? m_rows.at(index.row()) : noRow;
    if (m_messager && index.row() < m_rows.size()) {
        // the list may have changed since the last reset; the next one follows
        const QVector<ServiceCall> &calls = m_messager->serviceCalls().calls();
        if (row.first < calls.size())
            call = &calls.at(row.first);
    }
    // The age in seconds runs from the row's oldest call to the Clock's current time, and an
    // invalid time gives 0; callAgeText() and callAgeLevel() turn it into the shown text and
    // level.
    const qint64 age = row.oldestAt.isValid() ? row.oldestAt.secsTo(Clock::current().now()) : 0;
    switch (role) {
    case RoomNameRole: return call->roomName;
    case MessageRole: return call->message;
    case CprtPayMsgRole: return call->cprtPayMsg;
    case SysTimeRole: return call->sysTime;
    case ReadRole: return call->read;
    case IndexNumRole: return QVariant::fromValue<qulonglong>(call->callId);
    case HideBFRole: return call->hideBF;
    case CountRole: return row.count;
    case IndexNumsRole: {
        QVariantList numbers;
        for (const quint64 id : row.callIds)
            numbers << QVariant::fromValue<qulonglong>(id);
        return numbers;
    }
    case AgeTextRole: return callAgeText(age);
    // Read calls always report level 0, whatever their age.
    case AgeLevelRole: return call->read == 0 ? int(callAgeLevel(age)) : 0;
    case IsFeeRole: return call->callType == 1;
    case CallIdRole: return QString::number(call->callId);
    default: return QVariant();
    }
}

int CListModelServer::callCount() const
{
    int n = 0;
    for (const CallRow &row : m_rows)
        n += row.count;
    return n;
}

// Only unread rows show an age: the rows of read calls stay untouched.
void CListModelServer::tick()
{
    if (!m_messager)
        return;
    const QVector<ServiceCall> &calls = m_messager->serviceCalls().calls();
    // One pass emits a dataChanged for each run of consecutive unread rows, and the loop goes one
    // step past the last row so that a run reaching the end is closed. Example: unread, unread,
    // read, unread gives ranges 0–1 and 3–3.
    int start = -1;
    for (int i = 0; i <= m_rows.size(); ++i) {
        const bool unread = i < m_rows.size() && m_rows.at(i).first < calls.size()
            && calls.at(m_rows.at(i).first).read == 0;
        if (unread && start < 0)
            start = i;
        if (!unread && start >= 0) {
            emit dataChanged(index(start), index(i - 1), {AgeTextRole, AgeLevelRole});
            start = -1;
        }
    }
}

// Everything a row shows but its age, which tick() steps.
QString CListModelServer::signature() const
{
    // Each row contributes its grouping numbers and call ids, then the shown fields of its call
    // with a separator character between them, and a newline; two signatures match only when every
    // displayed field matches.
    QString text;
    if (!m_messager)
        return text;
    const QVector<ServiceCall> &calls = m_messager->serviceCalls().calls();
    for (const CallRow &row : m_rows) {
        text += QString::number(row.first) + QLatin1Char(' ') + QString::number(row.count)
            + QLatin1Char(' ') + QString::number(row.oldestAt.toMSecsSinceEpoch());
        for (const quint64 id : row.callIds)
            text += QLatin1Char(' ') + QString::number(id);
        if (row.first < calls.size()) {
            const ServiceCall &c = calls.at(row.first);
            text += QLatin1Char('\x1f') + c.roomName + QLatin1Char('\x1f') + c.message
                + QLatin1Char('\x1f') + c.cprtPayMsg + QLatin1Char('\x1f') + c.sysTime
                + QLatin1Char('\x1f') + QString::number(c.read) + QLatin1Char(' ')
                + QString::number(c.hideBF) + QLatin1Char(' ') + QString::number(c.callType);
        }
        text += QLatin1Char('\n');
    }
    return text;
}

// The board refreshes every few seconds: the list resets only when what it
// shows changed.
void CListModelServer::onUpdateServerMsg()
{
    const QVector<CallRow> rows
        = m_messager ? groupCalls(m_messager->serviceCalls().calls()) : QVector<CallRow>();
    // m_rows briefly holds the new rows because signature() reads m_rows.
    const QVector<CallRow> old = m_rows;
    m_rows = rows;
    const QString now = signature();
    // No change, so views keep their rows and only tick() moves the ages on.
    if (now == m_signature && rows.size() == old.size())
        return;
    // The old rows go back so that views still see their data during beginResetModel(); the new
    // rows take effect between begin and end.
    m_rows = old;
    beginResetModel();
    m_rows = rows;
    m_signature = now;
    endResetModel();
}
