#include "servicecalls.h"

#include <algorithm>

QString spokenDigits(const QString &text)
{
    static const QString numerals = QStringLiteral("零一二三四五六七八九");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            out += numerals.at(u - '0');
        else
            out += c;
    }
    return out;
}

QString announcementOf(const ServiceCall &call)
{
    return QStringLiteral("包厢") + spokenDigits(call.roomName)
        + (call.callType == 0 ? QStringLiteral("呼叫服务") : QStringLiteral("需缴费"));
}

QString cutToCharacters(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    int end = maxChars;
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

ServiceCall ServiceCallList::makeEntry(const QString &roomName) const
{
    ServiceCall call;
    call.roomName = cutToCharacters(roomName, MaxTextChars);
    call.sysTime = m_clock.now().toString(QStringLiteral("hh:mm"));
    call.indexNum = m_calls.size();
    call.calledAt = m_clock.now();
    return call;
}

void ServiceCallList::tell(CallEvent event, const ServiceCall &call) const
{
    if (m_events && call.callType == 0)
        m_events(event, call, qMax<qint64>(0, call.calledAt.secsTo(m_clock.now())));
}

void ServiceCallList::insertFront(const ServiceCall &call)
{
    if (m_calls.size() >= MaxCalls) {
        // Read entries go first, from the bottom of the list; then the
        // oldest unread one, which is the bottom-most unread entry (unread
        // entries keep the order they came in, newest first).
        int victim = m_calls.size() - 1;
        for (int i = m_calls.size() - 1; i >= 0; --i) {
            if (m_calls.at(i).read != 0) {
                victim = i;
                break;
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
    m_speechStopped = true;
}

void ServiceCallList::addServiceCall(quint32 account, const QString &roomName, const QString &text)
{
    ServiceCall call = makeEntry(roomName);
    call.callId = ++m_lastCallId;
    call.account = account;
    call.message = cutToCharacters(text, MaxTextChars);
    insertFront(call);
    m_speechStopped = false;
    m_speechText = announcementOf(call);
    m_calls[0].hideBF = true;
    if (m_calls.size() > 1)
        m_calls[1].hideBF = false;
    tell(CallEvent::Called, call);
}

void ServiceCallList::addFeeReminder(const QString &roomName)
{
    ServiceCall call = makeEntry(roomName);
    call.callId = ++m_lastCallId;
    call.cprtPayMsg = QStringLiteral("缴费");
    call.callType = 1;
    insertFront(call);
    m_speechText = announcementOf(call);
    m_speechStopped = false;
    notify();
}

void ServiceCallList::cancelServiceCalls(quint32 account)
{
    m_speechStopped = true;
    const auto gone
        = std::stable_partition(m_calls.begin(), m_calls.end(),
                                [account](const ServiceCall &c) { return c.account != account; });
    for (auto it = gone; it != m_calls.end(); ++it)
        if (it->read == 0)
            tell(CallEvent::Cancelled, *it);
    m_calls.erase(gone, m_calls.end());
}

void ServiceCallList::setOneRead(int indexNum)
{
    const auto firstUnread = [this] {
        return std::find_if(m_calls.begin(), m_calls.end(),
                            [](const ServiceCall &c) { return c.read == 0; });
    };
    const auto it = std::find_if(m_calls.begin(), m_calls.end(), [indexNum](const ServiceCall &c) {
        return c.indexNum == indexNum;
    });
    if (it != m_calls.end()) {
        ServiceCall call = *it;
        if (call.read == 0)
            tell(CallEvent::Read, call);
        call.hideBF = false;
        call.read = 1;
        m_calls.erase(it);
        m_calls.append(call);
        notify();
        const auto next = firstUnread();
        if (next != m_calls.end()) {
            m_speechText = announcementOf(*next);
            next->hideBF = true;
            notify();
        } else {
            silence();
        }
    } else if (firstUnread() == m_calls.end()) {
        silence();
    }
    notify();
}

bool ServiceCallList::setReadByCallId(quint64 callId)
{
    const auto it = std::find_if(m_calls.begin(), m_calls.end(),
                                 [callId](const ServiceCall &c) { return c.callId == callId; });
    if (it == m_calls.end())
        return false;
    ServiceCall call = *it;
    if (call.read == 0)
        tell(CallEvent::Read, call);
    call.hideBF = false;
    call.read = 1;
    m_calls.erase(it);
    m_calls.append(call);
    const auto next = std::find_if(m_calls.begin(), m_calls.end(),
                                   [](const ServiceCall &c) { return c.read == 0; });
    if (next != m_calls.end()) {
        m_speechText = announcementOf(*next);
        next->hideBF = true;
    } else {
        silence();
    }
    notify();
    return true;
}

void ServiceCallList::setAlread()
{
    for (ServiceCall &c : m_calls) {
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
    m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                 [](const ServiceCall &c) { return c.read != 0; }),
                  m_calls.end());
    notify();
}

void ServiceCallList::onSpeakStop()
{
    if (!m_engine)
        return;
    if (m_engine->state() == SpeechEngine::State::Ready
        && m_announcedCount < quint32(m_calls.size())) {
        m_engine->stop();
        m_announcedCount = quint32(m_calls.size());
    }
    // An empty text (nothing has been announced since the start) is not sent.
    if (!m_speechStopped && !m_speechText.isEmpty())
        m_engine->say(m_speechText);
}
