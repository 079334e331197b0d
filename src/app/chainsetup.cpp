#include "chainsetup.h"

#include "cchainlink.h"
#include "chainsettings.h"
#include "chistory.h"
#include "clock.h"
#include "cmessager.h"
#include "venuestate.h"

#include <cstdio>

CChainLink *startChainLink(CConfigFile &config, CMessager *messager, CHistory *history,
                           const QString &historyPath, QObject *parent)
{
    const ChainSettings settings = ChainSettings::read(config);
    if (!settings.configured())
        return nullptr;
    if (!history->enabled()) {
        std::fprintf(stderr, "korvella: the chain link is off: it needs the history\n");
        return nullptr;
    }
    auto *link = new CChainLink(Clock::current(), parent);
    if (!link->start(settings, historyPath)) {
        std::fprintf(stderr, "korvella: the chain link is off: %s\n",
                     qPrintable(link->errorString()));
        delete link;
        return nullptr;
    }
    QObject::connect(link, &CChainLink::chainMessage, messager, &CMessager::sendChainMessage);
    link->setStateSource([messager] {
        const Clock &clock = Clock::current();
        return venueState(messager->rooms().records(), messager->serviceCalls().calls(),
                          messager->fireAlarmRaisedAt(), clock.tick(), clock.now());
    });
    return link;
}
