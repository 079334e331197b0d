#pragma once

class QCoreApplication;

// SIGTERM and SIGINT (log-out, shut-down, Ctrl+C) end the event loop the
// way the window's quit does, so the program closes down in order (the
// history written and closed) instead of dying where it stands. The signal
// handler only writes one byte into a socket pair; the event loop reads it
// and quits. On systems without these signals it does nothing.
void quitOnTerminationSignals(QCoreApplication &app);
