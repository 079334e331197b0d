/*
 * Decides who may reach headquarters' overview and hands out its sessions. The users file supplies
 * name-to-digest pairs that are loaded into Sessions. Each log-in passes three AttemptLimiters in
 * turn before a digest is checked, and success creates a session stored under the SHA-256 of a
 * random token. For each HTTP request, decide() gives a verdict from the path, the method, the
 * Origin header and whether a session was found. The cookie helpers carry the token in and out.
 */
#include "hqaccess.h"

#include "logindigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <iterator>

namespace hqaccess {

namespace {

// A users file larger than this is reported as an error and is not parsed.
constexpr qint64 MaxUsersFileBytes = 1024 * 1024;

// Sessions are keyed by this hash, so a raw token is never held after logIn returns it.
QByteArray tokenHash(const QString &token)
{
    return QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256);
}

} // namespace

bool isValidUserName(const QString &name)
{
    // The pattern is anchored at both ends, so a longer name or one with any other character
    // fails, as does an empty name.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,32}$"));
    return re.match(name).hasMatch();
}

// ---- the users file

bool UsersFile::read(QMap<QString, QString> *users)
{
    // Clearing first means a failure never leaves stale entries in the caller's map. A missing
    // file returns true with an empty map.
    users->clear();
    m_error.clear();
    QFile f(m_path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1").arg(m_path);
        return false;
    }
    // The size is checked after opening and before anything is read.
    if (f.size() > MaxUsersFileBytes) {
        m_error = QStringLiteral("%1 is too large").arg(m_path);
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    // The top level must be an object whose "users" member is itself an object. Anything else
    // counts as damaged.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()
        || !doc.object().value(QStringLiteral("users")).isObject()) {
        m_error = QStringLiteral("%1 is damaged").arg(m_path);
        return false;
    }
    const QJsonObject o = doc.object().value(QStringLiteral("users")).toObject();
    // A bad name or a value that is not a digest is skipped without error, and the other entries
    // are still loaded.
    for (auto it = o.begin(); it != o.end(); ++it)
        // Only digests count: a plain password in this file lets nobody in.
        if (isValidUserName(it.key()) && logindigest::isDigest(it.value().toString()))
            users->insert(it.key(), it.value().toString());
    return true;
}

// Reads the whole file first, so other users survive, then stores the new digest in place of any
// old one. A read error stops the change and leaves the file as it was.
bool UsersFile::set(const QString &name, const QString &password)
{
    if (!isValidUserName(name)) {
        m_error = QStringLiteral("a user name is 1 to 32 letters, digits, '.', '_' or '-'");
        return false;
    }
    if (password.isEmpty()) {
        m_error = QStringLiteral("an empty password");
        return false;
    }
    QMap<QString, QString> users;
    if (!read(&users))
        return false;
    users.insert(name, logindigest::makeDigest(password));
    return write(users);
}

// Same read-modify-write as set(). An unknown name is an error and the file is not rewritten.
bool UsersFile::remove(const QString &name)
{
    QMap<QString, QString> users;
    if (!read(&users))
        return false;
    if (!users.remove(name)) {
        m_error = QStringLiteral("no user %1").arg(name);
        return false;
    }
    return write(users);
}

// QSaveFile writes to a temporary file and replaces the target only on commit(), so any failure in
// the chain cancels and leaves the old file intact. QMap iterates in key order, so the output is
// sorted by name.
bool UsersFile::write(const QMap<QString, QString> &users)
{
    QJsonObject o;
    for (auto it = users.begin(); it != users.end(); ++it)
        o.insert(it.key(), it.value());
    const QByteArray bytes
        = QJsonDocument(QJsonObject {{QStringLiteral("users"), o}}).toJson(QJsonDocument::Indented);
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)
        || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || f.write(bytes) != bytes.size() || !f.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, f.errorString());
        f.cancelWriting();
        return false;
    }
    return true;
}

// ---- attempts

bool AttemptLimiter::tryAttempt(const QByteArray &key, int *retryAfterSeconds)
{
    // Pruning happens only when a new key would push the table past m_maxKeys. A key already
    // present is never refused because of the cap.
    const quint32 now = m_clock.tick();
    if (!m_attempts.contains(key) && m_attempts.size() >= m_maxKeys)
        prune();
    if (!m_attempts.contains(key) && m_attempts.size() >= m_maxKeys) {
        // Every slot busy within the window: refuse rather than forget.
        if (retryAfterSeconds)
            *retryAfterSeconds = m_windowMs / 1000;
        return false;
    }
    // Drops ticks that have left the window. Unsigned subtraction keeps the age right even if the
    // tick counter wraps.
    QVector<quint32> &ticks = m_attempts[key];
    while (!ticks.isEmpty() && now - ticks.first() >= quint32(m_windowMs))
        ticks.removeFirst();
    if (ticks.size() >= m_limit) {
        if (retryAfterSeconds)
            *retryAfterSeconds = int((quint32(m_windowMs) - (now - ticks.first()) + 999) / 1000);
        return false;
    }
    // Only allowed attempts are recorded, so refused ones do not extend the wait.
    ticks.append(now);
    return true;
}

void AttemptLimiter::prune()
{
    const quint32 now = m_clock.tick();
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        // A key whose newest tick is out of the window has no attempt left that counts, so it can
        // go.
        if (it->isEmpty() || now - it->last() >= quint32(m_windowMs))
            it = m_attempts.erase(it);
        else
            ++it;
    }
}

// ---- sessions

Sessions::Sessions(const Clock &clock)
    : m_clock(clock), m_perPair(clock, AttemptsPerUserAndAddress, 60000),
      m_perAddress(clock, AttemptsPerAddress, 60000), m_inAll(clock, AttemptsInAll, 60000, 1)
{ }

// Replaces the table, then ends every session whose user is gone or whose digest differs from the
// one stored at log-in. A password change therefore logs that user out everywhere.
void Sessions::setUsers(const QMap<QString, QString> &users)
{
    m_users = users;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        const auto u = m_users.constFind(it->user);
        if (u == m_users.constEnd() || u.value() != it->digest)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

Sessions::Result Sessions::logIn(const QByteArray &address, const QString &user,
                                 const QString &password, QString *token, int *retryAfterSeconds)
{
    // Each check costs a digest: the attempts are bounded per address and
    // user, per address and in all, whatever their outcome; all of it in
    // memory, before anything else is looked at.
    const QByteArray pair = address + '\n' + user.left(64).toUtf8();
    const quint32 now = m_clock.tick();
    const auto trusted = m_trusted.constFind(pair);
    // A pair that logged in successfully within TrustedPairMs skips the limiter for all addresses.
    const bool known = trusted != m_trusted.constEnd() && now - trusted.value() < TrustedPairMs;
    // The limiters are checked in order and a refusal stops the rest. An attempt refused per pair
    // is not counted against the address or the overall limit.
    if (!m_perPair.tryAttempt(pair, retryAfterSeconds)
        || !m_perAddress.tryAttempt(address, retryAfterSeconds)
        || (!known && !m_inAll.tryAttempt(QByteArrayLiteral("*"), retryAfterSeconds)))
        return Result::TooMany;
    // An unknown user costs the same digest as a known one.
    static const QString dummy = logindigest::makeDigest(QStringLiteral("-"));
    const auto it = m_users.constFind(user);
    const bool exists = it != m_users.constEnd();
    const QString digest = exists ? it.value() : dummy;
    // The digest is compared before existence is tested, so an unknown name does the same work as
    // a wrong password.
    const bool ok = logindigest::matches(digest, password) && exists;
    if (!ok)
        return Result::Refused;
    // When the trusted table is full, entries older than TrustedPairMs go first. If it is still
    // full, whichever entry the hash iterates first is dropped.
    if (!m_trusted.contains(pair) && m_trusted.size() >= MaxTrustedPairs) {
        for (auto t = m_trusted.begin(); t != m_trusted.end();)
            t = now - t.value() >= TrustedPairMs ? m_trusted.erase(t) : std::next(t);
        if (m_trusted.size() >= MaxTrustedPairs)
            m_trusted.erase(m_trusted.begin());
    }
    m_trusted.insert(pair, now);
    // Expiring first lets dead sessions free their slots before the least recently used live one
    // is evicted.
    expire();
    if (m_sessions.size() >= MaxSessions) {
        auto oldest = m_sessions.begin();
        // The largest now - used marks the least recently used session.
        for (auto s = m_sessions.begin(); s != m_sessions.end(); ++s)
            if (now - s->used > now - oldest->used)
                oldest = s;
        m_sessions.erase(oldest);
    }
    QByteArray raw(32, '\0');
    // 8 quint32 values fill the 32 bytes, giving 256 bits that encode to 43 base64url characters
    // without padding.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 8);
    *token = QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The digest is stored with the session so setUsers() can tell when the password has changed.
    m_sessions.insert(tokenHash(*token), Session {user, digest, now, now});
    return Result::Ok;
}

QString Sessions::userOf(const QString &token)
{
    // An empty token is refused without hashing.
    if (token.isEmpty())
        return QString();
    const auto it = m_sessions.find(tokenHash(token));
    if (it == m_sessions.end())
        return QString();
    const quint32 now = m_clock.tick();
    // An expired session is erased as soon as it is looked up. Otherwise used is refreshed, so the
    // idle limit slides while the lifetime limit does not.
    if (now - it->used >= IdleLimitMs || now - it->created >= LifetimeMs) {
        m_sessions.erase(it);
        return QString();
    }
    it->used = now;
    return it->user;
}

void Sessions::logOut(const QString &token)
{
    // An unknown token is simply not found, so logging out twice does nothing.
    m_sessions.remove(tokenHash(token));
}

void Sessions::expire()
{
    const quint32 now = m_clock.tick();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->used >= IdleLimitMs || now - it->created >= LifetimeMs)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

// ---- requests

QByteArray pathOf(const QByteArray &target)
{
    const int q = target.indexOf('?');
    // Everything from the first '?' on is dropped, so "/venue?x=1" becomes "/venue".
    return q < 0 ? target : target.left(q);
}

bool isPublicAsset(const QByteArray &path)
{
    // Only exact paths match, so "/hq.js/" or a path with different case is not public.
    return path == "/" || path == "/index.html" || path == "/hq.js" || path == "/hq.css";
}

// The checks run in order: public assets, then log-in and log-out (POST only, with the Origin
// checked), then the data paths (GET or HEAD, with a session). Any other path gets NotFound.
Verdict decide(const Request &r, bool https)
{
    const QByteArray path = pathOf(r.target);
    const bool get = r.method == "GET" || r.method == "HEAD";
    if (isPublicAsset(path))
        return get ? Verdict::Serve : Verdict::MethodNotAllowed;
    if (path == "/login" || path == "/logout") {
        if (r.method != "POST")
            return Verdict::MethodNotAllowed;
        // A page of another site must not log a browser in or out.
        const QByteArray expected
            = (https ? QByteArray("https://") : QByteArray("http://")) + r.host;
        return !r.origin.isEmpty() && !r.host.isEmpty() && r.origin == expected
            ? Verdict::Serve
            : Verdict::BadOrigin;
    }
    if (path == "/overview" || path == "/venue" || path == "/weeks" || path == "/report.csv") {
        if (!get)
            return Verdict::MethodNotAllowed;
        return r.authenticated ? Verdict::Serve : Verdict::Unauthorized;
    }
    return Verdict::NotFound;
}

QString tokenFromCookie(const QByteArray &cookieHeader)
{
    // The first ';'-separated part that begins with the cookie name and '=' wins, after
    // surrounding spaces are trimmed.
    const QByteArray prefix = QByteArray(CookieName) + '=';
    for (QByteArray part : cookieHeader.split(';')) {
        part = part.trimmed();
        if (part.startsWith(prefix))
            return QString::fromLatin1(part.mid(prefix.size()));
    }
    return QString();
}

QByteArray setCookie(const QString &token, bool secure)
{
    // An empty token gets Max-Age=0, which tells the browser to drop the cookie. Secure is added
    // only when the caller asks for it.
    QByteArray v
        = QByteArray(CookieName) + '=' + token.toLatin1() + "; Path=/; HttpOnly; SameSite=Strict";
    if (token.isEmpty())
        v += "; Max-Age=0";
    if (secure)
        v += "; Secure";
    return v;
}

} // namespace hqaccess
