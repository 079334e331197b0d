/*
 * Routes a guest listener request by its method and path alone. The query is cut off, the two
 * assets are matched exactly, and under /r/ the first segment is taken as the token and the rest
 * as the action. A malformed token or an unknown action leaves NotFound with no token.
 */
#include "guestpolicy.h"

#include <algorithm>

namespace guestpolicy {

namespace {

// An exact byte comparison of the scheme plus Host, so a POST with no Origin, or with one that
// differs in scheme or port, is refused.
bool originMatches(const QByteArray &origin, const QByteArray &host, bool https)
{
    if (origin.isEmpty() || host.isEmpty())
        return false;
    return origin == (https ? QByteArray("https://") : QByteArray("http://")) + host;
}

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
        || c == '_';
}

} // namespace

Decision decide(const Request &r, bool https)
{
    Decision d;
    const int query = r.target.indexOf('?');
    d.path = query < 0 ? r.target : r.target.left(query);
    // HEAD is routed as GET.
    const bool get = r.method == "GET" || r.method == "HEAD";
    const bool post = r.method == "POST";
    if (d.path == "/g/guest.js" || d.path == "/g/guest.css") {
        d.route = get ? Route::Asset : Route::MethodNotAllowed;
        return d;
    }
    if (!d.path.startsWith("/r/"))
        return d;
    const QByteArray rest = d.path.mid(3);
    const int slash = rest.indexOf('/');
    const QByteArray token = slash < 0 ? rest : rest.left(slash);
    const QByteArray action = slash < 0 ? QByteArray() : rest.mid(slash + 1);
    // Any non-empty run of up to 64 base64url characters is taken as a token; the card store
    // checks its exact form.
    if (token.isEmpty() || token.size() > 64
        || !std::all_of(token.begin(), token.end(), isTokenChar))
        return d;
    d.token = token;
    if (slash < 0) {
        d.route = get ? Route::Page : Route::MethodNotAllowed;
    } else if (action == "state") {
        d.route = get ? Route::State : Route::MethodNotAllowed;
    } else if (action == "live") {
        // Live needs a GET that asks for an upgrade; anything else on this path is 405.
        d.route = get && r.upgrade ? Route::Live : Route::MethodNotAllowed;
    } else if (action == "call" || action == "cancel") {
        if (!post)
            d.route = Route::MethodNotAllowed;
        else if (!originMatches(r.origin, r.host, https))
            d.route = Route::BadOrigin;
        else
            d.route = action == "call" ? Route::Call : Route::Cancel;
    } else {
        // An unknown action, including the empty one of "/r/TOKEN/", is a 404 with no token, so
        // the server never looks it up.
        d.token.clear();
    }
    return d;
}

} // namespace guestpolicy
