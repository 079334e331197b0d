#pragma once

#include "connectioncounter.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// What the phone service answers before it looks at venue data: which
// requests need a paired phone's token, which need a matching Origin, and
// the bounds on clients. No sockets: the server (glue) asks and obeys.
namespace phonepolicy {

constexpr int MaxConnectedPhones = 64; // live channels of paired phones at once
constexpr int MaxHeaderBytes = 8 * 1024;
constexpr int MaxBodyBytes = 4 * 1024;
constexpr int MaxConnectionsPerAddress = 16;
constexpr int UnauthenticatedSeconds = 10; // then the connection is closed
constexpr int MaxMessageBytes = 4 * 1024; // one message from a phone
constexpr const char *CookieName = "korvella_phone";
// One phone's budget of actions (by its token: what its live channels and
// POSTs send, and each channel it opens): this many a second on average,
// ActionBurst at once. A channel over it is closed.
constexpr int ActionsPerSecond = 20;
constexpr int ActionBurst = 40;
// Why the manager closed a live channel (close codes of the application's
// own range, which the page tells apart).
constexpr int CloseUnpaired = 4001; // its token is no longer paired
constexpr int CloseTooManyActions = 4002; // over the budget of actions

enum class Verdict {
    Serve,
    Unauthorized, // 401: no valid token
    BadOrigin, // 403: a change without a matching Origin
    NotFound, // 404
    MethodNotAllowed, // 405
};

struct Request
{
    QByteArray method; // "GET", "POST", ...
    QByteArray target; // path and query as sent
    QByteArray host; // the Host header
    QByteArray origin; // the Origin header; "" when missing
    bool authenticated = false; // a valid token came with it
    bool upgrade = false; // a WebSocket upgrade
};

// The path of a request target without its query.
QByteArray pathOf(const QByteArray &target);
// The value of key in the target's query (percent-decoded), "" when missing.
QString queryValue(const QByteArray &target, const QByteArray &key);
// The static files anyone may fetch (no venue data in them).
bool isPublicAsset(const QByteArray &path);
// Whether origin names the host the request was sent to.
bool originMatches(const QByteArray &origin, const QByteArray &host, bool https);

Verdict decide(const Request &request, bool https);

// The token from a Cookie header, "" when none.
QString tokenFromCookie(const QByteArray &cookieHeader);
// The Set-Cookie value that hands a phone its token.
QByteArray setCookie(const QString &token, bool secure);

} // namespace phonepolicy
