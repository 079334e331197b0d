/*
 * Keeps the paired phones and the pending pairing codes in memory, mirrored from one JSON file
 * that another process may change too. Every change goes through update(), which takes the writer
 * lock, rereads the file, drops expired codes, applies a lambda and writes the whole file back.
 * createCode() and redeem() hand out secrets but keep only their SHA-256 hex hashes, and
 * phoneOfToken() hashes what a phone presents and compares it. A file stamp taken at each read and
 * write lets reloadIfChanged() skip a file that was not touched.
 */
#include "pairingstore.h"
#include "writerlock.h"

#include "clock.h"
#include "ownerfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Random bytes from the system's generator, as unpadded base64url or
// (codes, which people may type) in a 32-letter alphabet without 0/o, 1/l.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    QRandomGenerator *gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        bytes[i] = char(gen->bounded(256));
    return bytes;
}

// Emits one letter for each 5 bits of a growing bit buffer, most significant first: 10 bytes give
// 80 bits and exactly 16 letters, and a leftover of fewer than 5 bits is dropped. At most 12
// unemitted bits are ever pending, so the high bits shifted out of the 32-bit buffer never matter.
QString codeFrom(const QByteArray &bytes)
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    return out;
}

QString isoUtc(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

QDateTime fromIso(const QString &s)
{
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

} // namespace

PairingStore::PairingStore(const Clock &clock, const QString &path) : m_clock(clock), m_path(path)
{
    readFile();
}

QString PairingStore::defaultPath()
{
    return QDir::currentPath() + QStringLiteral("/config/phones.json");
}

QString PairingStore::cleanName(const QString &name)
{
    const QString t = name.trimmed();
    if (t.isEmpty() || t.size() > MaxNameChars)
        return QString();
    for (const QChar c : t)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QString();
    return t;
}

QByteArray PairingStore::hashOf(const QString &secret)
{
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex();
}

void PairingStore::readFile()
{
    // The stamp is taken before reading, so a file replaced during the read differs from it and is
    // read again by the next reloadIfChanged().
    m_stamp = stampOf();
    m_phones.clear();
    m_codes.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Reading one byte past the limit tells an oversized file apart from one exactly at the limit;
    // an oversized or malformed file leaves both lists empty.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        return;
    const QJsonObject top = QJsonDocument::fromJson(bytes).object();
    for (const QJsonValue &v : top.value(QStringLiteral("phones")).toArray()) {
        const QJsonObject o = v.toObject();
        PairedPhone p;
        p.name = cleanName(o.value(QStringLiteral("name")).toString());
        p.tokenHash = o.value(QStringLiteral("tokenHash")).toString().toLatin1();
        p.pairedAt = fromIso(o.value(QStringLiteral("pairedAt")).toString());
        p.lastSeen = fromIso(o.value(QStringLiteral("lastSeen")).toString());
        // Each entry is checked on its own: a SHA-256 hex hash is 64 characters, so a hash of any
        // other length, a name that cleanName() refuses, or an entry past the cap is skipped
        // without affecting the rest.
        if (!p.name.isEmpty() && p.tokenHash.size() == 64 && m_phones.size() < MaxPhones)
            m_phones.append(p);
    }
    for (const QJsonValue &v : top.value(QStringLiteral("codes")).toArray()) {
        const QJsonObject o = v.toObject();
        PendingCode c;
        c.codeHash = o.value(QStringLiteral("codeHash")).toString().toLatin1();
        c.name = cleanName(o.value(QStringLiteral("name")).toString());
        c.expiresAt = fromIso(o.value(QStringLiteral("expiresAt")).toString());
        if (!c.name.isEmpty() && c.codeHash.size() == 64 && c.expiresAt.isValid()
            && m_codes.size() < MaxPendingCodes)
            m_codes.append(c);
    }
}

bool PairingStore::reloadIfChanged()
{
    if (stampOf() == m_stamp)
        return false;
    readFile();
    return true;
}

bool PairingStore::writeFile(QString *error)
{
    QJsonArray phones;
    for (const PairedPhone &p : qAsConst(m_phones))
        phones.append(QJsonObject {{QStringLiteral("name"), p.name},
                                   {QStringLiteral("tokenHash"), QString::fromLatin1(p.tokenHash)},
                                   {QStringLiteral("pairedAt"), isoUtc(p.pairedAt)},
                                   {QStringLiteral("lastSeen"), isoUtc(p.lastSeen)}});
    QJsonArray codes;
    for (const PendingCode &c : qAsConst(m_codes))
        codes.append(QJsonObject {{QStringLiteral("codeHash"), QString::fromLatin1(c.codeHash)},
                                  {QStringLiteral("name"), c.name},
                                  {QStringLiteral("expiresAt"), isoUtc(c.expiresAt)}});
    const QByteArray bytes = QJsonDocument(QJsonObject {{QStringLiteral("phones"), phones},
                                                        {QStringLiteral("codes"), codes}})
                                 .toJson(QJsonDocument::Indented);
    if (!writeOwnerOnlyFile(m_path, bytes, error))
        return false;
    // The stamp is refreshed after this object's own write, so reloadIfChanged() does not reread
    // what was just written.
    m_stamp = stampOf();
    return true;
}

template<typename Change> bool PairingStore::update(Change change, QString *error)
{
    // The lock is held through the read, the change and the write, so two processes cannot both
    // read the same content and overwrite each other's change.
    WriterLock lock(m_path); // the settings store's kind of lock
    readFile();
    // Expired codes are dropped in memory on every change, but they reach the file only when the
    // change itself goes on to write.
    dropExpiredCodes();
    if (!change())
        return false;
    if (!writeFile(error)) {
        // After a failed write, memory may hold a change that never reached disk, so it is rebuilt
        // from the file.
        readFile();
        return false;
    }
    return true;
}

void PairingStore::dropExpiredCodes()
{
    // A code expires from the moment its expiry equals now: one created at 10:00:00 with
    // CodeValiditySeconds 600 is dropped at 10:10:00.
    const QDateTime now = m_clock.now().toUTC();
    m_codes.erase(std::remove_if(m_codes.begin(), m_codes.end(),
                                 [&now](const PendingCode &c) { return c.expiresAt <= now; }),
                  m_codes.end());
}

QString PairingStore::createCode(const QString &name, QString *error)
{
    const QString clean = cleanName(name);
    if (clean.isEmpty()) {
        if (error)
            *error = QStringLiteral("a phone's name has 1 to %1 characters, no control characters")
                         .arg(MaxNameChars);
        return QString();
    }
    const QString code = codeFrom(randomBytes(10));
    const bool ok = update(
        [&] {
            // A name that is already paired is allowed even at MaxPhones, because redeeming its
            // code reuses that phone's entry.
            const bool known = std::any_of(m_phones.cbegin(), m_phones.cend(),
                                           [&](const PairedPhone &p) { return p.name == clean; });
            if (!known && m_phones.size() >= MaxPhones) {
                if (error)
                    *error = QStringLiteral("%1 phones are paired already; revoke one first")
                                 .arg(MaxPhones);
                return false;
            }
            // At MaxPendingCodes the oldest pending code is discarded to make room, so creating a
            // code never fails for that reason.
            if (m_codes.size() >= MaxPendingCodes)
                m_codes.removeFirst();
            m_codes.append(
                {hashOf(code), clean, m_clock.now().toUTC().addSecs(CodeValiditySeconds)});
            return true;
        },
        error);
    return ok ? code : QString();
}

QString PairingStore::redeem(const QString &code, QString *token)
{
    if (code.isEmpty() || code.size() > 64)
        return QString();
    const QByteArray hash = hashOf(code);
    QString name;
    // 32 random bytes as unpadded base64url make a 43-character token.
    const QString newToken = QString::fromLatin1(
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const bool ok = update(
        [&] {
            // The lookup runs on the file's current content, so a code that another process has
            // already redeemed, or one past its expiry, is not found.
            const auto it = std::find_if(m_codes.begin(), m_codes.end(),
                                         [&](const PendingCode &c) { return c.codeHash == hash; });
            if (it == m_codes.end())
                return false;
            name = it->name;
            m_codes.erase(it);
            const QDateTime now = m_clock.now().toUTC();
            auto phone = std::find_if(m_phones.begin(), m_phones.end(),
                                      [&](const PairedPhone &p) { return p.name == name; });
            if (phone == m_phones.end()) {
                // Returning true still writes the file with the code erased, so the code is used
                // up; but no phone holds newToken, so the lookup after update() makes redeem
                // return "".
                if (m_phones.size() >= MaxPhones)
                    return true; // the code is used up all the same
                m_phones.append(PairedPhone {name, {}, {}, {}});
                phone = m_phones.end() - 1;
            }
            // An existing phone of the same name keeps its entry and gets the new token, so its
            // previous token stops working.
            phone->tokenHash = hashOf(newToken);
            phone->pairedAt = now;
            phone->lastSeen = now;
            return true;
        },
        nullptr);
    const bool paired = ok && !name.isEmpty() && !phoneOfToken(newToken).isEmpty();
    if (!paired)
        return QString();
    if (token)
        *token = newToken;
    return name;
}

QString PairingStore::phoneOfToken(const QString &token) const
{
    if (token.isEmpty() || token.size() > 128)
        return QString();
    return phoneOfTokenHash(hashOf(token));
}

QString PairingStore::phoneOfTokenHash(const QByteArray &tokenHash) const
{
    if (tokenHash.isEmpty())
        return QString();
    for (const PairedPhone &p : m_phones)
        if (p.tokenHash == tokenHash)
            return p.name;
    return QString();
}

bool PairingStore::revoke(const QString &name, QString *error)
{
    return update(
        [&] {
            // Success is judged by the phone count alone; the name's pending codes are removed as
            // well, but they reach the file only when a phone was removed.
            const int before = m_phones.size();
            m_phones.erase(std::remove_if(m_phones.begin(), m_phones.end(),
                                          [&](const PairedPhone &p) { return p.name == name; }),
                           m_phones.end());
            m_codes.erase(std::remove_if(m_codes.begin(), m_codes.end(),
                                         [&](const PendingCode &c) { return c.name == name; }),
                          m_codes.end());
            if (m_phones.size() == before) {
                if (error)
                    *error = QStringLiteral("no phone called %1").arg(name);
                return false;
            }
            return true;
        },
        error);
}

void PairingStore::touch(const QString &name)
{
    const QDateTime now = m_clock.now().toUTC();
    const auto due = [&] {
        for (const PairedPhone &p : qAsConst(m_phones))
            if (p.name == name)
                return !p.lastSeen.isValid() || p.lastSeen.secsTo(now) >= 60;
        return false;
    };
    if (!due())
        return;
    update(
        [&] {
            // Inside update() the phone is searched again in the freshly read file; a phone
            // revoked meanwhile is not found, and nothing is written.
            for (PairedPhone &p : m_phones)
                if (p.name == name) {
                    p.lastSeen = now;
                    return true;
                }
            return false;
        },
        nullptr);
}
