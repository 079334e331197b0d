#pragma once

#include <QString>
#include <QStringList>

// The venues' broker accounts: mosquitto's password file (written by its
// own tool, mosquitto_passwd) and ACL file. Each venue's block in the ACL
// file lies between "# venue NAME" and "# end NAME"; lines outside the
// blocks (headquarters' own) are kept as they are. A venue may publish only
// its events, state and online flag, and read only its messages, its replay
// requests and the chain-wide messages.
class VenueAccounts
{
public:
    VenueAccounts(const QString &passwordFile, const QString &aclFile)
        : m_passwordFile(passwordFile), m_aclFile(aclFile)
    { }

    // The ACL block of a venue.
    static QString aclBlock(const QString &venue);
    // Adds the venue with a new random password (returned in *password).
    bool add(const QString &venue, QString *password);
    bool remove(const QString &venue);
    // The venues in the ACL file, in its order; nullopt-like empty with
    // errorString set on an error.
    QStringList list();
    QString errorString() const { return m_error; }

private:
    bool readAcl(QString *text);
    bool writeAcl(const QString &text);
    bool runPasswd(const QStringList &args);

    QString m_passwordFile;
    QString m_aclFile;
    QString m_error;
};
