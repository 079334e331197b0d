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
// Digests read from the file with fewer or more rounds than these are
// refused: too few make a digest easy to reverse, too many keep the staff
// waiting at the log-in (the most takes well under a second on a slow PC).
constexpr int minIterations = 1000;
constexpr int maxIterations = 200000;

// A new digest of password with a fresh random salt.
QString makeDigest(const QString &password, int iterations = defaultIterations);

// Whether stored is a digest this program can check.
bool isDigest(const QString &stored);

// Whether stored is meant as a digest: it begins with a scheme name and "$"
// followed by at least one more "$"-terminated field ("pbkdf2-sha256$...",
// "md5$10$...", "$6$salt$..."). Anything else is a plain password that an
// administrator typed into the file.
bool hasDigestForm(const QString &stored);

// Checks password against stored, comparing in constant time: a digest by
// its key, a plain password by its text. A value in digest form that is not
// a digest this program can check (unknown scheme, rounds out of range, bad
// base64, missing fields) matches nothing.
bool matches(const QString &stored, const QString &password);

// The "loginPassword" setting as the file holds it now (another writer's
// change is read first), or the default when the key is absent.
struct StoredPassword
{
    QString value;
    bool present = false;
};
StoredPassword readStored(CConfigFile &store);

// After a successful check against stored: a plain password that an
// administrator typed into the file is replaced by its digest.
void upgradePlain(CConfigFile &store, const StoredPassword &stored, const QString &password);

// The check of the log-in page against the "loginPassword" setting of
// store (the default when the key is absent), as the file holds it now
// (another writer's change is read first). A plain password that an
// administrator typed into the file is replaced by its digest at the first
// successful log-in.
bool checkPassword(CConfigFile &store, const QString &password);

// Stores the digest of password as "loginPassword" and saves the store.
void setPassword(CConfigFile &store, const QString &password);

// Byte comparison whose time depends only on the lengths.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace logindigest
