#pragma once

#include "clock.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

// Who may see headquarters' overview, without the network: the users file,
// the log-in sessions and the limits on log-in attempts. The web server
// (src/hq) asks and obeys; everything here runs on its one thread.
namespace hqaccess {

constexpr int MaxHeaderBytes = 8 * 1024;
constexpr int MaxBodyBytes = 4 * 1024;
constexpr int MaxConnections = 256;
constexpr int MaxConnectionsPerAddress = 16;
constexpr int UnauthenticatedSeconds = 10; // then the connection is closed
constexpr int IdleSeconds = 60; // a logged-in browser's idle connection
constexpr const char *CookieName = "korvella_hq";

// A user name: 1 to 32 of letters, digits, '.', '_' and '-'.
bool isValidUserName(const QString &name);

// The users file: one JSON object {"users": {NAME: DIGEST}} with the
// log-in digests of the desk (salted PBKDF2-SHA256), owner-only (0600).
class UsersFile
{
public:
    explicit UsersFile(QString path) : m_path(std::move(path)) { }
    // The users and their digests; false with errorString when the file
    // cannot be read or is damaged (a missing file is no user).
    bool read(QMap<QString, QString> *users);
    // Sets (adds or replaces) a user's password; removes one. The file is
    // written whole and replaced, owner-only.
    bool set(const QString &name, const QString &password);
    bool remove(const QString &name);
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

private:
    bool write(const QMap<QString, QString> &users);
    QString m_path;
    QString m_error;
};

// Attempts per key in a sliding window: at most `limit` in `windowMs`.
class AttemptLimiter
{
public:
    AttemptLimiter(const Clock &clock, int limit, int windowMs, int maxKeys = 4096)
        : m_clock(clock), m_limit(limit), m_windowMs(windowMs), m_maxKeys(maxKeys)
    { }
    // Counts an attempt and says whether it may go ahead; when not,
    // *retryAfterSeconds says when the next one would.
    bool tryAttempt(const QByteArray &key, int *retryAfterSeconds = nullptr);

private:
    void prune();
    const Clock &m_clock;
    int m_limit;
    int m_windowMs;
    int m_maxKeys;
    QHash<QByteArray, QVector<quint32>> m_attempts; // ticks, oldest first
};

// Log-ins and their sessions. Tokens are 256 random bits; only their
// SHA-256 is kept. A session ends after IdleLimitMs without a request or
// after LifetimeMs; at most MaxSessions live (the least recently used goes).
// The users and their digests are held in memory (setUsers, from the users
// file read again every few seconds by the server): a log-in never reads a
// file, and a session made for a user whose digest changed or who was
// removed ends as soon as the new table is set.
//
// Log-in attempts each cost a digest, so they are bounded: per address and
// user name (AttemptsPerUserAndAddress a minute), per address
// (AttemptsPerAddress) and in all (AttemptsInAll). The limit in all guards
// the processor; it is set so that a few addresses (six reach at most 120 a
// minute) cannot fill it, and a user and address that logged in before
// (within TrustedPairMs) pass it even when many addresses fill it: such an
// attack keeps only new addresses waiting while it lasts.
class Sessions
{
public:
    static constexpr int AttemptsPerUserAndAddress = 10; // per minute
    static constexpr int AttemptsPerAddress = 20; // per minute, whatever the user
    static constexpr int AttemptsInAll = 240; // per minute, every address together
    static constexpr quint32 TrustedPairMs = 30u * 24 * 3600 * 1000;
    static constexpr int MaxTrustedPairs = 4096;
    static constexpr quint32 IdleLimitMs = 12u * 3600 * 1000;
    static constexpr quint32 LifetimeMs = 7u * 24 * 3600 * 1000;
    static constexpr int MaxSessions = 1024;

    enum class Result { Ok, Refused, TooMany };

    explicit Sessions(const Clock &clock);

    // The users and their digests, as the users file holds them now.
    // Sessions of users removed or whose digest changed end.
    void setUsers(const QMap<QString, QString> &users);
    int userCount() const { return m_users.size(); }

    // Checks a log-in from address; Ok sets *token (the cookie's value).
    Result logIn(const QByteArray &address, const QString &user, const QString &password,
                 QString *token, int *retryAfterSeconds = nullptr);
    // The user whose live session token is, "" when none (and the session
    // is kept alive).
    QString userOf(const QString &token);
    void logOut(const QString &token);
    int count() const { return m_sessions.size(); }

private:
    struct Session
    {
        QString user;
        QString digest; // the user's digest when the session was made
        quint32 created = 0;
        quint32 used = 0;
    };
    void expire();
    const Clock &m_clock;
    QMap<QString, QString> m_users;
    AttemptLimiter m_perPair;
    AttemptLimiter m_perAddress;
    AttemptLimiter m_inAll;
    QHash<QByteArray, quint32> m_trusted; // address + user: when last logged in
    QHash<QByteArray, Session> m_sessions; // by the token's SHA-256
};

// What the server answers before it looks at data.
enum class Verdict {
    Serve,
    Unauthorized, // 401: no valid session
    BadOrigin, // 403: a log-in or log-out without a matching Origin
    NotFound,
    MethodNotAllowed,
};
struct Request
{
    QByteArray method;
    QByteArray target;
    QByteArray host;
    QByteArray origin;
    bool authenticated = false;
};
QByteArray pathOf(const QByteArray &target);
// The page and its script and style: no data in them, anyone may fetch.
bool isPublicAsset(const QByteArray &path);
Verdict decide(const Request &request, bool https);

// The session token from a Cookie header, "" when none.
QString tokenFromCookie(const QByteArray &cookieHeader);
// The Set-Cookie value that hands a browser its session (an empty token
// clears it).
QByteArray setCookie(const QString &token, bool secure);

} // namespace hqaccess
