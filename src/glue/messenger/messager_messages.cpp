// The messenger's scrolling messages: instant and timed, active and saved.
#include "backend.h"
#include "cconfigfile.h"
#include "cmessager.h"
#include "historyevent.h"

namespace {

// A message as the history keeps it: its text and where it went.
QString messageDetail(const QString &text, const QString &accounts)
{
    // Empty accounts mean the message went to every room: text "Hi" with accounts "101,102" gives
    // "Hi; rooms 101,102", and with no accounts it gives "Hi; all rooms".
    return text
        + (accounts.isEmpty() ? QStringLiteral("; all rooms")
                              : QStringLiteral("; rooms ") + accounts);
}

} // namespace

// Timed messages go out through the messenger's sender to the rooms of
// the room table.
class CMessager::MessageHost : public TimedMessageHost
{
public:
    // Holds only a reference, so a host must not outlive the messenger; onSendMsg builds a fresh
    // one on the stack for each tick.
    explicit MessageHost(CMessager &m) : m_messager(m) { }
    void sendMessage(const QString &msg, int times, const QString &target) override
    {
        // Uses the same first argument, 1, as the other scrolling-message sends in this file.
        m_messager.sendStbDatagram(1, msg, times, target);
    }
    // Returning false makes the caller skip the room; only on true is the address written through
    // stbIp.
    bool stbIpOf(quint32 account, QString *stbIp) const override
    {
        // On the board or hidden by its filters: the message is the room's.
        const RoomRecord *room = m_messager.rooms().known(account);
        // A room without an address is skipped: an empty target would reach
        // every room.
        if (!room || room->stbIp.isEmpty())
            return false;
        *stbIp = room->stbIp;
        return true;
    }

private:
    CMessager &m_messager;
};

// Does nothing without a backend, so the timed messages then stay as they were.
void CMessager::loadTimedMessages()
{
    if (m_backend)
        m_timedMessages.load(m_backend->config());
}

void CMessager::saveTimedMessages()
{
    if (m_backend)
        m_timedMessages.save(m_backend->config());
}

// Comma-joined account numbers of the ticked rooms, in table order, e.g. "101,205"; empty when no
// room is ticked.
QString CMessager::selectedAccounts() const
{
    QStringList accounts;
    for (const RoomRecord &r : rooms().records()) {
        if (r.bCheckedStb)
            accounts << QString::number(r.account);
    }
    return accounts.join(QLatin1Char(','));
}

// The history entry is written before any datagram goes out. When bAll is false, a ticked room
// without an address is still listed in the history but gets no datagram.
void CMessager::sendPromptMsg(const QString &strMsg, int nTimes, bool bAll)
{
    record(HistoryKind::MessageSent, std::nullopt, QString(),
           messageDetail(strMsg, bAll ? QString() : selectedAccounts()));
    if (bAll) {
        // An empty target reaches every room, as the note in stbIpOf warns.
        sendStbDatagram(1, strMsg, nTimes, QString());
        return;
    }
    // Copied first: the table is not changed by sending, but stays intact
    // whatever happens on the way.
    const QVector<RoomRecord> rooms = this->rooms().records();
    for (const RoomRecord &r : rooms) {
        if (r.bCheckedStb && !r.stbIp.isEmpty())
            sendStbDatagram(1, strMsg, nTimes, r.stbIp);
    }
}

// Sent once to all rooms; the history keeps only "hq", not the text.
void CMessager::sendChainMessage(const QString &text)
{
    record(HistoryKind::MessageSent, std::nullopt, QString(), QStringLiteral("hq"));
    sendStbDatagram(1, text, 1, QString());
}

// nType is only tested against zero: any nonzero value is passed to add as true.
void CMessager::sendTimerMsg(const QString &msg, int times, int nIntervalTime,
                             const QString &startTime, const QString &endTime, int nType, bool bAll)
{
    TimedMessage record;
    record.times = times;
    record.interval = nIntervalTime;
    record.startTime = startTime;
    record.endTime = endTime;
    record.msg = msg;
    if (!bAll)
        record.accounts = selectedAccounts();

    // Only Saved writes the list to the config and refreshes the view. Both Saved and Accepted
    // record a detail such as "Hi; all rooms; 08:00-22:00 every 60 s".
    switch (m_timedMessages.add(record, nType != 0)) {
    case TimedMessages::AddResult::Duplicate:
        emit sendDlgTip(tr("发送消息"), tr("此消息已存在！"));
        break;
    case TimedMessages::AddResult::Saved:
        this->record(
            HistoryKind::MessageSaved, std::nullopt, QString(),
            messageDetail(msg, record.accounts)
                + QStringLiteral("; %1-%2 every %3 s").arg(startTime, endTime).arg(nIntervalTime));
        saveTimedMessages();
        emit updateTimerMsg();
        emit sendDlgTip(tr("保存消息"), tr("消息保存成功"));
        break;
    case TimedMessages::AddResult::EndPassed:
        emit sendDlgTip(tr("发送消息"), tr("结束时间必须大于当前时间！"));
        break;
    case TimedMessages::AddResult::Accepted:
        this->record(
            HistoryKind::MessageSent, std::nullopt, QString(),
            messageDetail(msg, record.accounts)
                + QStringLiteral("; %1-%2 every %3 s").arg(startTime, endTime).arg(nIntervalTime));
        emit sendDlgTip(tr("发送消息"), tr("消息已发送"));
        break;
    }
}

// The text is read before removal because the entry is gone afterwards. An out-of-range index
// gives empty text, and a refused remove records nothing.
void CMessager::removeMsg(int nIndex)
{
    const QString text = nIndex >= 0 && nIndex < m_timedMessages.saved().size()
        ? m_timedMessages.saved().at(nIndex).msg
        : QString();
    if (!m_timedMessages.removeMsg(nIndex))
        return;
    record(HistoryKind::MessageRemoved, std::nullopt, QString(), text);
    emit updateTimerMsg();
    saveTimedMessages();
}

// A refused edit is neither recorded nor saved.
void CMessager::modifyMsg(int nIndex, const QString &strMsg)
{
    if (!m_timedMessages.modifyMsg(nIndex, strMsg))
        return;
    record(HistoryKind::MessageSaved, std::nullopt, QString(), strMsg + QStringLiteral("; edited"));
    emit updateTimerMsg();
    saveTimedMessages();
}

// Runs once per send tick, handing the timed list a host that sends through this messenger.
void CMessager::onSendMsg()
{
    MessageHost host(*this);
    m_timedMessages.onSendTick(host);
}
