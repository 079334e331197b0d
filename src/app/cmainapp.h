#pragma once

#include "backend.h"
#include "cconfigfile.h"
#include "settings.h"

#include <QGuiApplication>
#include <QMutex>
#include <QString>

class CChainLink;
class CChainStatus;
class CHistory;
class CPhoneService;
class CGuestService;

// The application object: owns the main settings store, the addresses of
// the chosen network interface and the three backend singletons, which it
// creates on first request and keeps for the life of the process.
class CMainApp : public QGuiApplication, public Backend
{
    Q_OBJECT
public:
    CMainApp(int &argc, char **argv);

    // The running application object, or nullptr when the application is
    // not a CMainApp.
    static CMainApp *instance();

    CConfigFile &config() override { return m_config; }
    QString localAddress() const override;
    QString broadcastAddress() const override;
    // Replaces the chosen addresses (used once by the constructor).
    void setAddresses(const QString &local, const QString &broadcast);

    CMessager *messager() override;
    CSerialPort *serialPort() override;
    CDebugMonitor *debugMonitor() override;
    // The shift history, created on first request and recording into
    // config/history.db for "historyDays" days (default 180; 0: off), the
    // file with its log under "historyMaxMB" megabytes (default 512); its
    // page shows business days from "businessDayStartHour" (default 6).
    // nullptr after closeDown().
    CHistory *history();
    // At quit: saves what is pending, writes what the history has queued
    // and closes it (its threads end and let go of their database
    // connections before Qt's are torn down at exit).
    void closeDown();
    static QString historyPath();
    bool hasMessager() const { return m_messager != nullptr; }
    // The floor staff's phones, created (and listening on the chosen
    // interface's address) on first request.
    CPhoneService *phones();
    // The guests' phones (guestPort; off by default), created with the
    // floor phones on first request.
    CGuestService *guests();
    // What the chain dialog shows of the link to the chain (filled when the
    // messenger is made).
    CChainStatus *chainStatus();

private:
    CConfigFile m_config {Settings::fileName, Settings::rootKey};
    CMessager *m_messager = nullptr;
    QString m_broadcastAddress;
    QString m_localAddress;
    mutable QMutex m_addressMutex;
    CSerialPort *m_serialPort = nullptr;
    CDebugMonitor *m_debugMonitor = nullptr;
    CHistory *m_history = nullptr;
    bool m_closedDown = false;
    CPhoneService *m_phones = nullptr;
    CGuestService *m_guests = nullptr;
    // The link to the chain's broker (chainBroker); nullptr when off.
    CChainLink *m_chainLink = nullptr;
    CChainStatus *m_chainStatus = nullptr;
};
