/*
 * Creates and checks the log-in password digests. makeDigest salts a PBKDF2-SHA256 key and writes
 * it as four "$"-separated fields. parse splits that text back and bounds its rounds, and matches
 * derives the key again with the stored salt, rounds and key length before a constant-time
 * compare. checkPassword reads the setting fresh through Settings, then on success lets
 * upgradePlain turn a plain stored password into a digest.
 */
#include "logindigest.h"

#include "cconfigfile.h"
#include "settings.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

namespace logindigest {

namespace {

const char *const scheme = "pbkdf2-sha256";
constexpr int saltBytes = 16;
constexpr int keyBytes = 32;

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// Only the exact lower-case scheme name and exactly four fields pass. hasDigestForm ignores case,
// so "PBKDF2-SHA256$..." has digest form, fails here, and matches nothing.
bool parse(const QString &stored, Parsed &out)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String(scheme))
        return false;
    bool ok = false;
    out.iterations = parts.at(1).toInt(&ok, 10);
    // Rounds outside minIterations..maxIterations are refused: "pbkdf2-sha256$500$..." fails here
    // although it splits into four fields.
    if (!ok || out.iterations < minIterations || out.iterations > maxIterations)
        return false;
    const auto strict = QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), strict);
    const auto key = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), strict);
    // The strict decode fails on any stray character. An empty salt or key is refused too.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.isEmpty())
        return false;
    out.salt = salt.decoded;
    out.key = key.decoded;
    return true;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations, int length)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, quint64(length));
}

} // namespace

QString defaultPassword()
{
    return Settings::factoryPassword();
}

QString makeDigest(const QString &password, int iterations)
{
    QByteArray salt(saltBytes, '\0');
    // fillRange writes whole 32-bit words: 16 bytes / 4 gives 4 words, filling the whole salt.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()),
                                          saltBytes / int(sizeof(quint32)));
    const QByteArray key = derive(password, salt, iterations, keyBytes);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(scheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()))
        .arg(QString::fromLatin1(key.toBase64()));
}

bool isDigest(const QString &stored)
{
    Parsed parsed;
    return parse(stored, parsed);
}

bool hasDigestForm(const QString &stored)
{
    if (stored.startsWith(QLatin1String(scheme) + QLatin1Char('$'), Qt::CaseInsensitive))
        return true;
    // Any other scheme name (optionally after a "$") followed by at least
    // one non-empty "$"-terminated field: "md5$10$...", "$6$salt$...".
    static const QRegularExpression shape(QStringLiteral("^\\$?[a-z0-9][a-z0-9_.+-]*\\$[^$]+\\$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // "abc$def" has only one "$" and stays plain, while "md5$10$x" and "$6$salt$x" match.
    return shape.match(stored).hasMatch();
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Only the size ends early. Every byte pair is XORed into diff, so the time does not show
    // where the bytes differ.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

bool matches(const QString &stored, const QString &password)
{
    Parsed parsed;
    // The key is derived at the stored key's length, so a key of any decoded size is compared byte
    // for byte.
    if (parse(stored, parsed))
        return constantTimeEquals(
            derive(password, parsed.salt, parsed.iterations, parsed.key.size()), parsed.key);
    // A digest this program cannot check (another scheme, rounds out of
    // range, damaged base64) lets nobody in, not even with its own text.
    if (hasDigestForm(stored))
        return false;
    // A plain value: compare fixed-size hashes so neither the contents nor
    // the length of the stored text show in the time taken.
    return constantTimeEquals(
        QCryptographicHash::hash(stored.toUtf8(), QCryptographicHash::Sha256),
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256));
}

StoredPassword readStored(CConfigFile &store)
{
    // A password set meanwhile by korvella-passwd counts at once.
    Settings settings(store);
    // Re-reads the file when it changed on disk, so the check uses the value written there now.
    settings.refresh();
    StoredPassword stored;
    // present is false when the key is absent. value then holds the factory password, which is
    // checked like any stored value but never rewritten by upgradePlain.
    stored.present = settings.loginPassword(stored.value);
    return stored;
}

void upgradePlain(CConfigFile &store, const StoredPassword &stored, const QString &password)
{
    // Only a present, plain value is rewritten. A stored digest, even with other rounds, is left
    // as it is.
    if (stored.present && !hasDigestForm(stored.value))
        setPassword(store, password);
}

bool checkPassword(CConfigFile &store, const QString &password)
{
    const StoredPassword stored = readStored(store);
    if (!matches(stored.value, password))
        return false;
    upgradePlain(store, stored, password);
    return true;
}

void setPassword(CConfigFile &store, const QString &password)
{
    Settings settings(store);
    settings.setLoginPassword(makeDigest(password));
    // The result is not checked here. A failed save keeps the change pending in the store for its
    // next save.
    settings.save();
}

} // namespace logindigest
