#include "cmainapp.h"

#include "cdebugmonitor.h"
#include "chainsetup.h"
#include "chistory.h"
#include "clock.h"
#include "cmessager.h"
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
        m_chainLink = startChainLink(m_config, m_messager, history(), historyPath(), this);
    }
    return m_messager;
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

QString CMainApp::historyPath()
{
    return QDir::currentPath() + QStringLiteral("/config/history.db");
}

CHistory *CMainApp::history()
{
    if (!m_history) {
        m_history = new CHistory(Clock::current(), this);
        // A value that is not a number keeps the default.
        QString text;
        m_config.getString("historyDays", text);
        bool ok = false;
        int days = text.toInt(&ok, 10);
        if (!ok)
            days = 180;
        m_history->start(historyPath(), days);
    }
    return m_history;
}
