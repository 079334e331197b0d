/*
 * Decides how the phone server should answer a request from its method, path, token state and
 * headers alone, and parses and builds the query and cookie pieces it needs.
 */
#include "requestpolicy.h"

#include <QList>
#include <QUrl>

namespace phonepolicy {

QByteArray pathOf(const QByteArray &target)
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QString queryValue(const QByteArray &target, const QByteArray &key)
{
    const int q = target.indexOf('?');
    if (q < 0)
        return QString();
    const QList<QByteArray> pairs = target.mid(q + 1).split('&');
    for (const QByteArray &pair : pairs) {
        const int eq = pair.indexOf('=');
        const QByteArray k = eq < 0 ? pair : pair.left(eq);
        if (k == key) {
            // A key given without '=' yields an empty value, and only the first matching key
            // counts.
            QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            // '+' becomes a space before percent-decoding, so an encoded %2B still comes out as
            // '+'.
            v.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(v));
        }
    }
    return QString();
}

bool isPublicAsset(const QByteArray &path)
{
    return path == "/phone.js" || path == "/phone.css" || path == "/favicon.ico";
}

bool originMatches(const QByteArray &origin, const QByteArray &host, bool https)
{
    if (origin.isEmpty() || host.isEmpty())
        return false;
    return origin == (https ? QByteArray("https://") : QByteArray("http://")) + host;
}

Verdict decide(const Request &r, bool https)
{
    const QByteArray path = pathOf(r.target);
    const bool get = r.method == "GET" || r.method == "HEAD";
    // The pairing page and the public assets are decided before the token check, so a phone
    // without a token can still load them.
    if (path == "/pair")
        return get ? Verdict::Serve : Verdict::MethodNotAllowed;
    if (isPublicAsset(path))
        return get ? Verdict::Serve : Verdict::MethodNotAllowed;
    if (!r.authenticated)
        return Verdict::Unauthorized;
    if (path == "/" || path == "/index.html")
        return get ? Verdict::Serve : Verdict::MethodNotAllowed;
    if (path == "/live") {
        if (!get || !r.upgrade)
            return Verdict::MethodNotAllowed;
        // The live channel carries actions: a page from another site must
        // not open it with the phone's cookie.
        return originMatches(r.origin, r.host, https) ? Verdict::Serve : Verdict::BadOrigin;
    }
    if (path == "/take" || path == "/done") {
        if (r.method != "POST")
            return Verdict::MethodNotAllowed;
        return originMatches(r.origin, r.host, https) ? Verdict::Serve : Verdict::BadOrigin;
    }
    return Verdict::NotFound;
}

QString tokenFromCookie(const QByteArray &cookieHeader)
{
    const QByteArray prefix = QByteArray(CookieName) + '=';
    // The first cookie with exactly this name wins, and its value is taken as raw Latin-1 without
    // decoding.
    for (QByteArray part : cookieHeader.split(';')) {
        part = part.trimmed();
        if (part.startsWith(prefix))
            return QString::fromLatin1(part.mid(prefix.size()));
    }
    return QString();
}

QByteArray setCookie(const QString &token, bool secure)
{
    // A Max-Age of 31536000 seconds is 365 days.
    QByteArray v = QByteArray(CookieName) + '=' + token.toLatin1()
        + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000";
    if (secure)
        v += "; Secure";
    return v;
}

} // namespace phonepolicy
