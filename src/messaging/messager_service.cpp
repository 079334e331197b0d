// The messenger's service-call list and spoken announcements.
#include "cmessager.h"

void CMessager::addServiceCall(quint32 account, const QString &roomName, const QString &text)
{
    m_serviceCalls.addServiceCall(account, roomName, text);
}

void CMessager::addFeeReminder(const QString &roomName)
{
    m_serviceCalls.addFeeReminder(roomName);
}

void CMessager::cancelServiceCalls(quint32 account)
{
    m_serviceCalls.cancelServiceCalls(account);
}

void CMessager::setOneRead(int nIndex)
{
    m_serviceCalls.setOneRead(nIndex);
}

void CMessager::setAlread()
{
    m_serviceCalls.setAlread();
}

void CMessager::clearServerMsg()
{
    m_serviceCalls.clearServerMsg();
}

void CMessager::setSpeechEngine(std::unique_ptr<SpeechEngine> engine)
{
    m_serviceCalls.setEngine(std::move(engine));
    m_speechChosen = true;
}

void CMessager::onSpeakStop()
{
    // The system's engine is looked for when the first announcement is due
    // (the main form asks at start), so a messenger that never speaks never
    // starts one.
    if (!m_speechChosen) {
        m_speechChosen = true;
        m_serviceCalls.setEngine(createSystemSpeechEngine(this));
    }
    m_serviceCalls.onSpeakStop();
}
