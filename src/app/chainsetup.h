#pragma once

class CChainLink;
class CHistory;
class CMessager;
class CConfigFile;
class QObject;
class QString;

// Starts the venue's link to its chain when chainBroker is set and the
// history records (the history is the outbox): messages from headquarters
// go to every room through the messenger, the venue's state comes from it.
// nullptr when off or when the settings cannot be used (said on stderr).
CChainLink *startChainLink(CConfigFile &config, CMessager *messager, CHistory *history,
                           const QString &historyPath, QObject *parent);
