/*
 * Keeps the front desk's call list, newest first, and its repeating announcement. A new entry goes
 * through makeEntry (clipped name, time, fresh id) and insertFront (per-room cap, then list cap),
 * and its words become m_speechText. Reading, cancelling and clearing move or remove entries and
 * hand the announcement to the first unread entry left, or silence it. onSpeakStop is the repeat:
 * each call says m_speechText again unless silence() has set m_speechStopped. Guest-call events go
 * out through tell().
 */
#include "servicecalls.h"

#include <QHash>

#include <algorithm>

QString spokenDigits(const QString &text)
{
    static const QString numerals = QStringLiteral("零一二三四五六七八九");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Only ASCII digits are replaced, by their offset from '0' into numerals, so '5' picks
        // index 5.
        if (u >= '0' && u <= '9')
            out += numerals.at(u - '0');
        else
            out += c;
    }
    return out;
}

QString announcementOf(const ServiceCall &call)
{
    // callType 0 gets the call wording; any other value gets the fee wording.
    return QStringLiteral("包房") + spokenDigits(call.roomName)
        + (call.callType == 0 ? QStringLiteral("呼叫服务") : QStringLiteral("版权费待缴"));
}

QString cutToCharacters(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    int end = maxChars;
    // text.at(end) exists because text is longer than maxChars. If the cut would split a surrogate
    // pair, one less is kept: with maxChars 3 and a pair at positions 2 and 3, two characters
    // remain.
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

ServiceCall ServiceCallList::makeEntry(const QString &roomName)
{
    ServiceCall call;
    call.roomName = cutToCharacters(roomName, MaxTextChars);
    call.sysTime = m_clock.now().toString(QStringLiteral("hh:mm"));
    // Pre-increment makes the first id 1, and nothing here resets m_lastCallId, so ids stay unique
    // after clearServerMsg.
    call.callId = ++m_lastCallId;
    call.calledAt = m_clock.now();
    return call;
}

void ServiceCallList::tell(CallEvent event, const ServiceCall &call) const
{
    // Fee reminders are never reported. The wait is clamped at 0, so a clock set back never
    // reports a negative wait.
    if (m_events && call.callType == 0)
        m_events(event, call, qMax<qint64>(0, call.calledAt.secsTo(m_clock.now())));
}

void ServiceCallList::insertFront(const ServiceCall &call)
{
    // Unread entries keep the order they came in, newest first: the
    // bottom-most unread entry of a room is its oldest.
    if (call.callType == 0) {
        int own = 0;
        // The list is newest first, so the last match is the room's oldest unread call.
        int oldestOwn = -1;
        for (int i = 0; i < m_calls.size(); ++i) {
            const ServiceCall &c = m_calls.at(i);
            if (c.callType == 0 && c.read == 0 && c.account == call.account) {
                ++own;
                oldestOwn = i;
            }
        }
        // At 20 unread the oldest goes, so with the new call the room stays at 20.
        if (own >= MaxUnreadPerRoom)
            m_calls.remove(oldestOwn);
    }
    if (m_calls.size() >= MaxCalls) {
        // Read entries go first, from the bottom of the list.
        int victim = -1;
        // Stops at the first read entry met from the bottom, which is the oldest read one.
        for (int i = m_calls.size() - 1; i >= 0 && victim < 0; --i)
            if (m_calls.at(i).read != 0)
                victim = i;
        if (victim < 0) {
            // All unread: the room holding the most gives its oldest (the
            // new entry counts for its room), of equals the oldest of all.
            QHash<quint32, int> unread;
            unread.reserve(m_calls.size() + 1);
            for (const ServiceCall &c : qAsConst(m_calls))
                ++unread[c.account];
            // Counts every entry by account, so fee reminders count under account 0. Example:
            // rooms A and B with 3 each and a new call from A: A reaches 4 and gives up its oldest
            // entry.
            ++unread[call.account];
            int most = 0;
            for (const int n : qAsConst(unread))
                most = qMax(most, n);
            victim = m_calls.size() - 1;
            // Scanning from the bottom finds the oldest entry of a room with the most; among equal
            // rooms, the bottom-most entry wins.
            for (int i = m_calls.size() - 1; i >= 0; --i) {
                if (unread.value(m_calls.at(i).account) == most) {
                    victim = i;
                    break;
                }
            }
        }
        m_calls.remove(victim);
    }
    m_calls.prepend(call);
}

void ServiceCallList::silence()
{
    if (m_engine)
        m_engine->stop();
    // Set even when there is no engine, so that onSpeakStop stops repeating.
    m_speechStopped = true;
}

void ServiceCallList::announceFirstUnread()
{
    const auto next = std::find_if(m_calls.begin(), m_calls.end(),
                                   [](const ServiceCall &c) { return c.read == 0; });
    if (next == m_calls.end()) {
        silence();
        return;
    }
    m_speechText = announcementOf(*next);
    next->hideBF = true;
}

quint64 ServiceCallList::addServiceCall(quint32 account, const QString &roomName,
                                        const QString &text, bool fromGuestPhone)
{
    ServiceCall call = makeEntry(roomName);
    call.account = account;
    call.message = cutToCharacters(text, MaxTextChars);
    call.fromGuestPhone = fromGuestPhone;
    call.hideBF = true;
    insertFront(call);
    // A new call lifts an earlier silence() and restarts the announcement.
    m_speechStopped = false;
    m_speechText = announcementOf(call);
    // After the prepend the new call is at index 0, so only it keeps hideBF.
    for (int i = 1; i < m_calls.size(); ++i)
        m_calls[i].hideBF = false;
    tell(CallEvent::Called, call);
    return call.callId;
}

void ServiceCallList::addFeeReminder(const QString &roomName)
{
    ServiceCall call = makeEntry(roomName);
    call.cprtPayMsg = QStringLiteral("缴费");
    call.callType = 1;
    insertFront(call);
    m_speechText = announcementOf(call);
    m_speechStopped = false;
    notify();
}

template<typename Gone> bool ServiceCallList::removeCalls(Gone gone)
{
    // stable_partition keeps the survivors in order at the front. Fee reminders are never treated
    // as gone.
    const auto first
        = std::stable_partition(m_calls.begin(), m_calls.end(), [&gone](const ServiceCall &c) {
              return c.callType != 0 || !gone(c);
          });
    if (first == m_calls.end())
        return false;
    bool announced = false; // the current announcement is the room's
    for (auto it = first; it != m_calls.end(); ++it) {
        if (it->read == 0)
            tell(CallEvent::Cancelled, *it);
        // The match is by text, so any removed entry whose words equal the current announcement
        // counts.
        announced = announced || announcementOf(*it) == m_speechText;
    }
    m_calls.erase(first, m_calls.end());
    const bool unreadLeft = std::any_of(m_calls.begin(), m_calls.end(),
                                        [](const ServiceCall &c) { return c.read == 0; });
    // With nothing unread left, the announcement is silenced. Otherwise it is handed on only if
    // the removed calls owned it; if not, the current words keep repeating.
    if (!unreadLeft) {
        silence();
    } else if (announced) {
        // The room's own words end; the next announcement is another's.
        if (m_engine && !m_speechStopped)
            m_engine->stop();
        for (ServiceCall &c : m_calls)
            c.hideBF = false;
        announceFirstUnread();
    }
    return true;
}

void ServiceCallList::cancelServiceCalls(quint32 account)
{
    removeCalls(
        [account](const ServiceCall &c) { return c.account == account && !c.fromGuestPhone; });
}

bool ServiceCallList::cancelCall(quint64 callId)
{
    if (!removeCalls([callId](const ServiceCall &c) { return c.callId == callId; }))
        return false;
    notify();
    return true;
}

bool ServiceCallList::markRead(quint64 callId)
{
    const auto it = std::find_if(m_calls.begin(), m_calls.end(),
                                 [callId](const ServiceCall &c) { return c.callId == callId; });
    if (it == m_calls.end())
        return false;
    // The entry is copied, erased and appended, which moves it to the end. The announcement then
    // moves to the first unread entry, even when this entry was not the announced one.
    ServiceCall call = *it;
    // An entry that is already read is moved again but not reported a second time.
    if (call.read == 0)
        tell(CallEvent::Read, call);
    call.hideBF = false;
    call.read = 1;
    m_calls.erase(it);
    m_calls.append(call);
    announceFirstUnread();
    notify();
    return true;
}

void ServiceCallList::setOneRead(quint64 callId)
{
    if (markRead(callId))
        return;
    // Reached only for an unknown id, where markRead changed nothing.
    if (std::none_of(m_calls.begin(), m_calls.end(),
                     [](const ServiceCall &c) { return c.read == 0; }))
        silence();
    notify();
}

void ServiceCallList::setAlread()
{
    for (ServiceCall &c : m_calls) {
        // Each unread guest call is reported before its flag is set, so none is reported twice.
        if (c.read == 0)
            tell(CallEvent::Read, c);
        c.read = 1;
        c.hideBF = false;
    }
    silence();
    notify();
}

void ServiceCallList::clearServerMsg()
{
    // Only unread entries remain, and they keep their order.
    m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                 [](const ServiceCall &c) { return c.read != 0; }),
                  m_calls.end());
    notify();
}

void ServiceCallList::onSpeakStop()
{
    if (!m_engine)
        return;
    // Example: m_announcedCount 3 and a list of 5 with the engine Ready: the engine is stopped
    // once and the count becomes 5, so a later call with 5 entries skips this.
    if (m_engine->state() == SpeechEngine::State::Ready
        && m_announcedCount < quint32(m_calls.size())) {
        m_engine->stop();
        m_announcedCount = quint32(m_calls.size());
    }
    // An empty text (nothing has been announced since the start) is not sent.
    if (!m_speechStopped && !m_speechText.isEmpty())
        m_engine->say(m_speechText);
}
