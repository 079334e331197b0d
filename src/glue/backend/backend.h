#pragma once

#include <QString>

class CConfigFile;
class CDebugMonitor;
class CMessager;
class CSerialPort;

// What the backend objects need of the process around them: the main
// settings store, the addresses of the chosen network interface and each
// other. The application object provides it (one per process); objects made
// without one (tests of a single piece) work without settings and peers.
class Backend
{
public:
    // The process's backend, or nullptr when there is none.
    static Backend *instance();

    virtual CConfigFile &config() = 0;
    virtual QString localAddress() const = 0;
    virtual QString broadcastAddress() const = 0;
    // The three singletons, created on first request.
    virtual CMessager *messager() = 0;
    virtual CSerialPort *serialPort() = 0;
    virtual CDebugMonitor *debugMonitor() = 0;

protected:
    Backend(); // becomes the instance
    virtual ~Backend();
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;
};
