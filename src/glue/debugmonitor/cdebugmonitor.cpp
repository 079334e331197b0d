#include "cdebugmonitor.h"

CDebugMonitor::CDebugMonitor(QObject *parent) : QObject(parent) { }

void CDebugMonitor::openDebugMOnitor()
{
    emit startListening();
}
