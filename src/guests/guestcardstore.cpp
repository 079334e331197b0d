/*
 * Keeps the venue's guest cards, the rooms' reported names and the guest listener's base URL in
 * one JSON file, mirrored in memory with an index from token hash to account. Every change goes
 * through update(): take the file lock, read the file again, apply the change, write the whole
 * file and rebuild the index, so each change is applied to the file as it is now and not to a
 * stale copy. Only SHA-256 hashes of tokens are kept. On a miss, lookUp() looks at the file's
 * stamp at most once per RecheckMs, so cards made by another process start working without a read
 * on every request.
 */
#include "guestcardstore.h"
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

#include <algorithm>

namespace {

// 32 bytes as unpadded base64url: 43 characters.
constexpr int tokenChars = (GuestCardStore::TokenBytes * 8 + 5) / 6;

// An invalid time is written as "", and a valid one is written in UTC.
QString isoUtc(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

// An unparsable text gives an invalid QDateTime instead of rejecting the card, and parsed times
// are turned to UTC.
QDateTime fromIso(const QString &s)
{
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

// Accepts exactly the 64 lowercase hex digits that hashOf() produces, so a card with an uppercase
// or short hash is dropped on read.
bool isHexHash(const QByteArray &h)
{
    return h.size() == 64 && std::all_of(h.begin(), h.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

GuestCardStore::GuestCardStore(const Clock &clock, const QString &path)
    : m_clock(clock), m_path(path)
{
    readFile();
}

QString GuestCardStore::defaultPath()
{
    return QDir::currentPath() + QStringLiteral("/config/guests.json");
}

// Lowercase hex, the form kept in the file and used as the key of m_byHash.
QByteArray GuestCardStore::hashOf(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

// Length and alphabet are checked before any hashing, so malformed input costs no hash; a valid
// token is 43 characters from A–Z, a–z, 0–9, '-' and '_'.
bool GuestCardStore::wellFormed(const QByteArray &token)
{
    return token.size() == tokenChars && std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '-' || c == '_';
           });
}

QString GuestCardStore::cleanName(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        // Control and format characters are dropped before trimming, so a name made only of them
        // becomes "".
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        out += c;
    }
    out = out.trimmed();
    // The limit counts UTF-16 units; if the last kept unit is a high surrogate, the cut moves back
    // one so no half pair is kept, e.g. 70 units with a high surrogate at index 63 keep 63.
    if (out.size() > MaxNameChars) {
        int end = MaxNameChars;
        if (out.at(end - 1).isHighSurrogate())
            --end;
        out.truncate(end);
    }
    return out;
}

// Rebuilt from m_cards after every read or change; when a room's entry is replaced, its old hash
// disappears here, which is how an older card stops resolving.
void GuestCardStore::reindex()
{
    m_byHash.clear();
    m_byHash.reserve(m_cards.size());
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        m_byHash.insert(it->tokenHash, it.key());
}

void GuestCardStore::readFile()
{
    // The stamp is taken before the read, so a write that lands during the read leaves a different
    // stamp and the file is read again next time.
    m_stamp = stampOf();
    // Cleared first: a missing, oversized or malformed file gives an empty store rather than
    // leftovers.
    m_cards.clear();
    m_names.clear();
    m_baseUrl.clear();
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        // One byte over the limit is read so that a file larger than MaxFileSize can be told apart
        // and ignored whole.
        const QByteArray bytes = file.read(MaxFileSize + 1);
        if (bytes.size() <= MaxFileSize) {
            const QJsonObject top = QJsonDocument::fromJson(bytes).object();
            for (const QJsonValue &v : top.value(QStringLiteral("cards")).toArray()) {
                const QJsonObject o = v.toObject();
                GuestCard c;
                // Read as a 64-bit value so that negatives and values above 32 bits are caught by
                // the range check instead of wrapping.
                const qint64 account = o.value(QStringLiteral("account")).toVariant().toLongLong();
                c.tokenHash = o.value(QStringLiteral("tokenHash")).toString().toLatin1();
                c.madeAt = fromIso(o.value(QStringLiteral("madeAt")).toString());
                // A card is skipped when its account is outside 1..0xffffffff, its hash is
                // malformed or MaxCards cards are kept; a repeated account replaces the earlier
                // entry.
                if (account <= 0 || account > 0xffffffffLL || !isHexHash(c.tokenHash)
                    || m_cards.size() >= MaxCards)
                    continue;
                c.account = quint32(account);
                m_cards.insert(c.account, c);
            }
            const QString base = top.value(QStringLiteral("baseUrl")).toString();
            if (base.size() < 200
                && (base.startsWith(QLatin1String("http://"))
                    || base.startsWith(QLatin1String("https://"))))
                m_baseUrl = base;
            const QJsonObject names = top.value(QStringLiteral("names")).toObject();
            // A key must parse as a non-zero account and the name must survive cleanName();
            // reading stops at MaxNames names.
            for (auto it = names.begin(); it != names.end() && m_names.size() < MaxNames; ++it) {
                bool ok = false;
                const quint32 account = it.key().toUInt(&ok);
                const QString name = cleanName(it.value().toString());
                if (ok && account > 0 && !name.isEmpty())
                    m_names.insert(account, name);
            }
        }
    }
    reindex();
}

bool GuestCardStore::reloadIfChanged()
{
    // Only the stamp is compared; the file is read only when its stamp differs from the one taken
    // at the last read or write.
    if (stampOf() == m_stamp)
        return false;
    readFile();
    return true;
}

bool GuestCardStore::writeFile(QString *error)
{
    QJsonArray cardArray;
    // Written sorted by account, so the file's order does not depend on hash order.
    for (const GuestCard &c : cards())
        cardArray.append(
            QJsonObject {{QStringLiteral("account"), qint64(c.account)},
                         {QStringLiteral("tokenHash"), QString::fromLatin1(c.tokenHash)},
                         {QStringLiteral("madeAt"), isoUtc(c.madeAt)}});
    QJsonObject names;
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        names.insert(QString::number(it.key()), it.value());
    const QByteArray bytes = QJsonDocument(QJsonObject {{QStringLiteral("baseUrl"), m_baseUrl},
                                                        {QStringLiteral("cards"), cardArray},
                                                        {QStringLiteral("names"), names}})
                                 .toJson(QJsonDocument::Indented);
    if (!writeOwnerOnlyFile(m_path, bytes, error))
        return false;
    // Recording the stamp of this object's own write keeps reloadIfChanged() from reading it back
    // as an outside change.
    m_stamp = stampOf();
    return true;
}

// The lock is held for the whole read, change and write, and is released when lock goes out of
// scope. change() returns false when there is nothing to write, and update() then returns false
// too.
template<typename Change> bool GuestCardStore::update(Change change, QString *error)
{
    WriterLock lock(m_path);
    readFile();
    if (!change())
        return false;
    // A failed write reads the file again, so memory matches the disk and the change is dropped.
    if (!writeFile(error)) {
        readFile();
        return false;
    }
    // readFile() indexed the cards as they were read; this indexes them as changed.
    reindex();
    return true;
}

QString GuestCardStore::issue(quint32 account, QString *error)
{
    if (account == 0) {
        if (error)
            *error = QStringLiteral("no room has account 0");
        return QString();
    }
    // The token is drawn before the lock is taken: 32 bytes from the system generator, encoded as
    // base64url without padding, give the 43 characters that wellFormed() expects.
    QByteArray raw(TokenBytes, '\0');
    QRandomGenerator *gen = QRandomGenerator::system();
    for (int i = 0; i < TokenBytes; ++i)
        raw[i] = char(gen->bounded(256));
    const QByteArray token
        = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const bool ok = update(
        [&] {
            // The limit applies only to a room without a card, so a room's card can still be
            // replaced at MaxCards.
            if (!m_cards.contains(account) && m_cards.size() >= MaxCards) {
                if (error)
                    *error = QStringLiteral("%1 rooms have cards already").arg(MaxCards);
                return false;
            }
            // Only the hash is stored; inserting over the room's entry replaces its old hash, so
            // the old token stops resolving after reindex().
            m_cards.insert(account, {account, hashOf(token), m_clock.now().toUTC()});
            return true;
        },
        error);
    return ok ? QString::fromLatin1(token) : QString();
}

bool GuestCardStore::revoke(quint32 account, QString *error)
{
    return update(
        [&] {
            // remove() returns the number of entries removed; 0 means the room had no card and
            // nothing is written.
            if (m_cards.remove(account) == 0) {
                if (error)
                    *error = QStringLiteral("room %1 has no card").arg(account);
                return false;
            }
            return true;
        },
        error);
}

std::optional<quint32> GuestCardStore::accountOfToken(const QByteArray &token) const
{
    if (!wellFormed(token))
        return std::nullopt;
    const auto it = m_byHash.constFind(hashOf(token));
    if (it == m_byHash.cend())
        return std::nullopt;
    return *it;
}

std::optional<quint32> GuestCardStore::lookUp(const QByteArray &token, bool *reloaded)
{
    if (reloaded)
        *reloaded = false;
    if (!wellFormed(token))
        return std::nullopt;
    if (const auto account = accountOfToken(token))
        return account;
    const quint32 now = m_clock.tick();
    // m_rechecked starts false, so the first miss checks at once. Otherwise, with the last recheck
    // at tick 1000, a miss at 1050 returns none without a stat and one at 1100 checks; unsigned
    // subtraction keeps the difference right when the tick wraps.
    if (m_rechecked && now - m_lastRecheck < RecheckMs)
        return std::nullopt;
    m_rechecked = true;
    m_lastRecheck = now;
    if (!reloadIfChanged())
        return std::nullopt;
    if (reloaded)
        *reloaded = true;
    // A reload rebuilt the index, so the lookup is tried once more.
    return accountOfToken(token);
}

QVector<GuestCard> GuestCardStore::cards() const
{
    QVector<GuestCard> out;
    out.reserve(m_cards.size());
    for (const GuestCard &c : m_cards)
        out.append(c);
    std::sort(out.begin(), out.end(),
              [](const GuestCard &a, const GuestCard &b) { return a.account < b.account; });
    return out;
}

bool GuestCardStore::keepNames(const QHash<quint32, QString> &names, QString *error)
{
    // Checked before update(), so the usual case, names already kept, costs neither the lock nor a
    // read; a key of 0 or a name cleaned to "" never counts as a change.
    const auto differs = [&] {
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            const QString clean = cleanName(it.value());
            if (it.key() != 0 && !clean.isEmpty() && m_names.value(it.key()) != clean)
                return true;
        }
        return false;
    };
    if (!differs())
        return true;
    return update(
        [&] {
            bool changed = false;
            for (auto it = names.cbegin(); it != names.cend(); ++it) {
                const QString clean = cleanName(it.value());
                if (it.key() == 0 || clean.isEmpty() || m_names.value(it.key()) == clean)
                    continue;
                // Once MaxNames names are kept, only rooms already named are updated; new rooms
                // are skipped.
                if (!m_names.contains(it.key()) && m_names.size() >= MaxNames)
                    continue;
                m_names.insert(it.key(), clean);
                changed = true;
            }
            // false when the file as read again already holds every name, and then nothing is
            // written.
            return changed;
        },
        error);
}

bool GuestCardStore::keepBaseUrl(const QString &url, QString *error)
{
    if (url == m_baseUrl)
        return true;
    // Success is judged by m_baseUrl afterwards rather than by update()'s result: it holds when
    // the file already carried url, and a failed write reads the file again and keeps the old
    // value.
    update(
        [&] {
            if (url == m_baseUrl)
                return false;
            m_baseUrl = url;
            return true;
        },
        error);
    return m_baseUrl == url;
}
