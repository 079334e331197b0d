#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class CChainLink;
class CHistory;
class CMessager;
class CConfigFile;
struct ChainSettings;

// What the desk's chain dialog tells of the venue's link to its chain: set
// at start from the settings, then whether the broker is connected.
class CChainStatus : public QObject
{
    Q_OBJECT
    // chainBroker is set: the venue belongs to a chain
    Q_PROPERTY(bool configured READ configured NOTIFY changed)
    // the link is off because the history (its outbox) is off
    Q_PROPERTY(bool historyOff READ historyOff NOTIFY changed)
    // mqtt://: the password and events cross the network as plain text
    Q_PROPERTY(bool unencrypted READ unencrypted NOTIFY changed)
    // the link was started (settings usable, history on)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString broker READ broker NOTIFY changed)
    Q_PROPERTY(QString venue READ venue NOTIFY changed)
    // why a configured link is off apart from the history: the settings'
    // faults or what kept the link from starting, as the log says it
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    // the history file's event numbers started again (its events all
    // removed, or another file): its events go to headquarters anew
    Q_PROPERTY(bool historyRestarted READ historyRestarted NOTIFY historyRestartedChanged)
    // when, as hh:mm local time
    Q_PROPERTY(QString historyRestartedAt READ historyRestartedAt NOTIFY historyRestartedChanged)
public:
    using QObject::QObject;

    bool configured() const { return m_configured; }
    bool historyOff() const { return m_historyOff; }
    bool unencrypted() const { return m_unencrypted; }
    bool running() const { return m_running; }
    bool connected() const { return m_connected; }
    QString broker() const { return m_broker; }
    QString venue() const { return m_venue; }
    QString problem() const { return m_problem; }
    bool historyRestarted() const { return m_restartedAt.isValid(); }
    QString historyRestartedAt() const;

    // What the settings say, with the history on or off.
    void describe(const ChainSettings &settings, bool historyOn);
    // The link started, or not for this reason.
    void setStarted(bool running, const QString &problem);
    void setConnected(bool connected);
    void setHistoryRestarted(const QDateTime &at);

signals:
    void changed();
    void connectedChanged();
    void historyRestartedChanged();

private:
    bool m_configured = false;
    bool m_historyOff = false;
    bool m_unencrypted = false;
    bool m_running = false;
    bool m_connected = false;
    QString m_broker;
    QString m_venue;
    QString m_problem;
    QDateTime m_restartedAt;
};

// Starts the venue's link to its chain when chainBroker is set and the
// history records (the history is the outbox): messages from headquarters
// go to every room through the messenger, the venue's state comes from it.
// nullptr when off or when the settings cannot be used (said on stderr and
// in status, when given).
CChainLink *startChainLink(CConfigFile &config, CMessager *messager, CHistory *history,
                           const QString &historyPath, QObject *parent,
                           CChainStatus *status = nullptr);
