#include "cmainapp.h"

#include "cchainlink.h"
#include "cdebugmonitor.h"
#include "cguestservice.h"
#include "chainsetup.h"
#include "chistory.h"
#include "clock.h"
#include "cmessager.h"
#include "cphoneservice.h"
#include "cserialport.h"
#include "networkchoice.h"

#include <QDir>
#include <QMutexLocker>

CMainApp::CMainApp(int &argc, char **argv) : QGuiApplication(argc, argv)
{
    const ChosenAddresses chosen = chooseInterface(systemInterfaces());
    setAddresses(chosen.localAddress, chosen.broadcastAddress);
}

CMainApp *CMainApp::instance()
{
    return qobject_cast<CMainApp *>(QCoreApplication::instance());
}

QString CMainApp::localAddress() const
{
    QMutexLocker lock(&m_addressMutex);
    return m_localAddress;
}

QString CMainApp::broadcastAddress() const
{
    QMutexLocker lock(&m_addressMutex);
    return m_broadcastAddress;
}

void CMainApp::setAddresses(const QString &local, const QString &broadcast)
{
    QMutexLocker lock(&m_addressMutex);
    m_localAddress = local;
    m_broadcastAddress = broadcast;
}

CMessager *CMainApp::messager()
{
    if (!m_messager) {
        m_messager = new CMessager(this);
        m_messager->setRecorder(history());
        m_chainLink
            = startChainLink(m_config, m_messager, history(), historyPath(), this, chainStatus());
    }
    return m_messager;
}

CChainStatus *CMainApp::chainStatus()
{
    if (!m_chainStatus)
        m_chainStatus = new CChainStatus(this);
    return m_chainStatus;
}

CSerialPort *CMainApp::serialPort()
{
    if (!m_serialPort)
        m_serialPort = new CSerialPort(this);
    return m_serialPort;
}

CDebugMonitor *CMainApp::debugMonitor()
{
    if (!m_debugMonitor) {
        m_debugMonitor = new CDebugMonitor(this);
        m_debugMonitor->setRecorder(history());
    }
    return m_debugMonitor;
}

void CMainApp::closeDown()
{
    if (m_closedDown)
        return;
    m_closedDown = true;
    // The phones act on the messenger and the history: their server stops
    // before either goes (no phone takes a call the desk no longer records).
    if (m_phones)
        m_phones->stop();
    // The chain link keeps what headquarters acknowledged in the history's
    // file and reads the history's events: it goes first.
    delete m_chainLink;
    m_chainLink = nullptr;
    if (m_messager) {
        m_messager->retryPendingSaves();
        m_messager->setRecorder(nullptr);
    }
    m_config.save();
    if (m_debugMonitor)
        m_debugMonitor->setRecorder(nullptr);
    delete m_history; // commits the queue, stops its threads, closes the file
    m_history = nullptr;
}

QString CMainApp::historyPath()
{
    return QDir::currentPath() + QStringLiteral("/config/history.db");
}

CHistory *CMainApp::history()
{
    if (!m_history && !m_closedDown) {
        m_history = new CHistory(Clock::current(), this);
        // A value that is not a number keeps the default.
        QString text;
        m_config.getString("historyDays", text);
        bool ok = false;
        int days = text.toInt(&ok, 10);
        if (!ok)
            days = 180;
        m_config.getString("historyMaxMB", text);
        int maxMB = text.toInt(&ok, 10);
        if (!ok || maxMB < 1)
            maxMB = 512;
        // The hour a business day begins (default 6: a night shift is one day).
        m_config.getString("businessDayStartHour", text);
        const int startHour = text.toInt(&ok, 10);
        m_history->setBusinessDayStartHour(ok && startHour >= 0 && startHour <= 23 ? startHour : 6);
        m_history->start(historyPath(), days, maxMB);
    }
    return m_history;
}

CPhoneService *CMainApp::phones()
{
    if (!m_phones) {
        m_phones = new CPhoneService(messager(), Clock::current(), this);
        m_phones->start(m_config, localAddress());
    }
    return m_phones;
}

CGuestService *CMainApp::guests()
{
    if (!m_guests) {
        m_guests = new CGuestService(messager(), phones(), Clock::current(), this);
        m_guests->start(m_config,
                        phones()->address().isEmpty() ? localAddress() : phones()->address());
    }
    return m_guests;
}
