#include "cmainapp.h"

#include "cdebugmonitor.h"
#include "cmessager.h"
#include "cserialport.h"
#include "networkchoice.h"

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
    if (!m_messager)
        m_messager = new CMessager(this);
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
    if (!m_debugMonitor)
        m_debugMonitor = new CDebugMonitor(this);
    return m_debugMonitor;
}
