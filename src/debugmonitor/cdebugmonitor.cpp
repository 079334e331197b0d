/*
 * Opening the monitor only emits startListening; the app instance is fetched once, at
 * construction.
 */
#include "cdebugmonitor.h"

#include "cmainapp.h"

CDebugMonitor::CDebugMonitor(QObject *parent) : QObject(parent), m_app(CMainApp::instance()) { }

void CDebugMonitor::openDebugMOnitor()
{
    emit startListening();
}
