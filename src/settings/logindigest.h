#pragma once

#include <QByteArray>
#include <QString>

class CConfigFile;

// The log-in password is kept as a salted PBKDF2-SHA256 digest in a
// self-describing text form:
//   pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>
namespace logindigest {

// Used when the configuration holds no "loginPassword".
QString defaultPassword();

constexpr int defaultIterations = 60000;
// Digests read from the file asking for more work than this are refused.
constexpr int maxIterations = 5000000;

// A new digest of password with a fresh random salt.
QString makeDigest(const QString &password, int iterations = defaultIterations);

// Whether stored has the digest form (anything else is a plain password).
bool isDigest(const QString &stored);

// Checks password against stored (digest or plain), comparing in constant
// time.
bool matches(const QString &stored, const QString &password);

// The check of the log-in page against the "loginPassword" setting of
// store (the default when the key is absent). A plain password that an
// administrator typed into the file is replaced by its digest at the first
// successful log-in.
bool checkPassword(CConfigFile &store, const QString &password);

// Stores the digest of password as "loginPassword" and saves the store.
void setPassword(CConfigFile &store, const QString &password);

// Byte comparison whose time depends only on the lengths.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace logindigest
