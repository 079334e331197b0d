#pragma once

#include <QString>
#include <QStringList>

class CConfigFile;

// The settings of a venue's link to its chain, from the settings file:
//   chainBroker    "mqtts://host[:port]" (port 8883 by default), or
//                  "mqtt://host[:port]" (1883; accepted with a warning: only
//                  for a broker reached over a VPN or on the same host);
//                  "" (the default): the venue is not in a chain
//   chainVenue     the venue's id, [a-z0-9-]{1,32}
//   chainUser      the broker user name ("" : the venue id)
//   chainPassword  its password
//   chainCaFile    the authority the broker's certificate must come from
//                  ("" : the system's authorities)
struct ChainSettings
{
    QString broker; // as written
    QString host;
    int port = 0;
    bool tls = true;
    QString venue;
    QString user;
    QString password;
    QString caFile;

    // Reads and checks the settings. Off (enabled() false) when chainBroker
    // is empty; errors name what keeps a configured link from starting,
    // warnings what is allowed but unsafe.
    static ChainSettings read(CConfigFile &store);
    static ChainSettings parse(const QString &broker, const QString &venue, const QString &user,
                               const QString &password, const QString &caFile);

    bool configured() const { return !broker.isEmpty(); }
    bool enabled() const { return configured() && errors.isEmpty(); }
    QStringList errors;
    QStringList warnings;
};
