/*
 * Fills the chain dialog's status and starts the venue's chain link. startChainLink reads the
 * settings and has the status describe them. It returns nullptr when the link is not configured,
 * when the history is off, or when the link fails to start. Only a started link is wired to the
 * status, to the messenger and to the venue-state source. describe always clears running, so
 * setStarted must come after it for the running flag to hold.
 */
#include "chainsetup.h"

#include "cchainlink.h"
#include "chainsettings.h"
#include "chistory.h"
#include "clock.h"
#include "cmessager.h"
#include "venuestate.h"

#include <cstdio>

void CChainStatus::setConnected(bool connected)
{
    // Emits only on a real change, so a repeated connection report does not notify the dialog
    // again.
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

void CChainStatus::setHistoryRestarted(const QDateTime &at)
{
    m_restartedAt = at;
    emit historyRestartedChanged();
}

QString CChainStatus::historyRestartedAt() const
{
    return m_restartedAt.toLocalTime().toString(QStringLiteral("HH:mm"));
}

void CChainStatus::describe(const ChainSettings &settings, bool historyOn)
{
    m_configured = settings.configured();
    m_broker = settings.broker;
    m_venue = settings.venue;
    // History-off is reported only for a configured link; an unconfigured venue says nothing about
    // the history.
    m_historyOff = m_configured && !historyOn;
    // Only a broker address that could be read has a scheme to speak of.
    m_unencrypted = m_configured && !settings.host.isEmpty() && !settings.tls;
    m_running = false;
    m_problem = settings.errors.join(QStringLiteral("; "));
    emit changed();
}

void CChainStatus::setStarted(bool running, const QString &problem)
{
    m_running = running;
    m_problem = problem;
    emit changed();
}

CChainLink *startChainLink(CConfigFile &config, CMessager *messager, CHistory *history,
                           const QString &historyPath, QObject *parent, CChainStatus *status)
{
    CChainStatus scratch;
    // Without a caller's status, a local scratch object takes the describe and setStarted calls,
    // so nothing below needs a null check before them.
    CChainStatus &s = status ? *status : scratch;
    const ChainSettings settings = ChainSettings::read(config);
    s.describe(settings, history->enabled());
    if (!settings.configured())
        return nullptr;
    if (!history->enabled()) {
        std::fprintf(stderr, "korvella: the chain link is off: it needs the history\n");
        return nullptr;
    }
    auto *link = new CChainLink(Clock::current(), parent);
    if (!link->start(settings, historyPath)) {
        s.setStarted(false, link->errorString());
        std::fprintf(stderr, "korvella: the chain link is off: %s\n",
                     qPrintable(link->errorString()));
        // The failed link is deleted here, after its error string has been read for the status and
        // stderr.
        delete link;
        return nullptr;
    }
    s.setStarted(true, QString());
    if (status) {
        QObject::connect(link, &CChainLink::connectedChanged, status, &CChainStatus::setConnected);
        QObject::connect(link, &CChainLink::historyRestarted, status,
                         [status] { status->setHistoryRestarted(Clock::current().now()); });
        // A restart counted during start came before these connections were made and emitted
        // nothing they could catch, so the time is set once here.
        if (link->outbox()->restarts() > 0)
            status->setHistoryRestarted(Clock::current().now());
    }
    QObject::connect(link, &CChainLink::chainMessage, messager, &CMessager::sendChainMessage);
    QObject::connect(link, &CChainLink::chainFireAlarm, messager,
                     [messager] { messager->udpStartFireAlarm(QStringLiteral("hq")); });
    link->setStateSource([messager] {
        const Clock &clock = Clock::current();
        return venueState(messager->rooms().records(), messager->serviceCalls().calls(),
                          messager->fireAlarmRaisedAt(), clock.tick(), clock.now());
    });
    return link;
}
