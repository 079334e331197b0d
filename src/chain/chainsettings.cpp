/*
 * Reads the chain settings and checks them. An empty broker gives settings that are not configured
 * and have no errors; otherwise the URL and venue are validated into errors and warnings.
 */
#include "chainsettings.h"

#include "cconfigfile.h"
#include "chainoutbox.h"

#include <QUrl>

ChainSettings ChainSettings::read(CConfigFile &store)
{
    QString broker, venue, user, password, caFile;
    store.getString("chainBroker", broker);
    store.getString("chainVenue", venue);
    store.getString("chainUser", user);
    store.getString("chainPassword", password);
    store.getString("chainCaFile", caFile);
    return parse(broker, venue, user, password, caFile);
}

ChainSettings ChainSettings::parse(const QString &broker, const QString &venue, const QString &user,
                                   const QString &password, const QString &caFile)
{
    ChainSettings s;
    s.broker = broker.trimmed();
    // Returns before the venue is checked, so an unset broker never reports a bad venue.
    if (s.broker.isEmpty())
        return s;
    s.venue = venue.trimmed();
    // An empty user falls back to the trimmed venue; user and password themselves are kept
    // untrimmed.
    s.user = user.isEmpty() ? s.venue : user;
    s.password = password;
    s.caFile = caFile.trimmed();
    const QUrl url(s.broker, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || (url.path() != QLatin1String("") && url.path() != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment()
        || (scheme != QLatin1String("mqtts") && scheme != QLatin1String("mqtt"))) {
        s.errors << QStringLiteral("chainBroker must be mqtts://host[:port] or mqtt://host[:port]");
    } else {
        s.tls = scheme == QLatin1String("mqtts");
        s.host = url.host();
        s.port = url.port(s.tls ? 8883 : 1883);
        if (!s.tls)
            s.warnings << QStringLiteral(
                "chainBroker uses mqtt:// without TLS: the venue's password and events cross the "
                "network in the clear; use it only over a VPN or on the same host");
    }
    if (!ChainOutbox::isValidVenue(s.venue))
        s.errors << QStringLiteral("chainVenue must be 1 to 32 of a-z, 0-9 and -");
    return s;
}
