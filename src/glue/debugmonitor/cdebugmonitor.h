#pragma once

#include "stblogstore.h"

#include <QObject>
#include <QString>

class Clock;
class EventRecorder;

// The debug monitor's log store, shared by the STB list (CStbClientIpModel)
// and the record list (CMessageLogModel). The application object creates one
// and hands it to the interface as "debugMonitor"; the logs live in memory
// only, as long as the program runs.
class CDebugMonitor : public QObject
{
    Q_OBJECT
public:
    explicit CDebugMonitor(QObject *parent);

    // Lets the models start their refresh and the STB list open its socket.
    Q_INVOKABLE void openDebugMOnitor();

    // Stores one record received from address; a crash report goes to the
    // shift history as well.
    void addLog(const QString &address, const QString &text);
    void setRecorder(EventRecorder *recorder) { m_recorder = recorder; }

    StbLogStore &store() { return m_store; }
    const StbLogStore &store() const { return m_store; }
    // nullptr restores Clock::current().
    void setClock(Clock *clock) { m_store.setClock(clock); }

signals:
    void startListening();

private:
    StbLogStore m_store;
    EventRecorder *m_recorder = nullptr;
};
