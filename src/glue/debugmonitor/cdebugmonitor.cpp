/*
 * Relays the open request to the models and stores each log record received from an STB.
 */
#include "cdebugmonitor.h"

#include "eventrecorder.h"
#include "historyevent.h"

CDebugMonitor::CDebugMonitor(QObject *parent) : QObject(parent) { }

void CDebugMonitor::openDebugMOnitor()
{
    emit startListening();
}

void CDebugMonitor::addLog(const QString &address, const QString &text)
{
    // A crash report reaches the shift history only after setRecorder has been called; the record
    // is stored either way.
    if (m_recorder) {
        bool isCrash = false;
        const QString crash = StbLogStore::crashText(text, &isCrash);
        if (isCrash)
            m_recorder->record(HistoryKind::StbCrash, std::nullopt, QString(),
                               address + QStringLiteral(": ") + crash);
    }
    m_store.addLog(address, text);
}
