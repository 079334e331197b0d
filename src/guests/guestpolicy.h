#pragma once

#include <QByteArray>

// What the guest listener serves, before it looks at venue data: the guest
// page of a card (/r/TOKEN), its script and style sheet (/g/...), and the
// page's own requests under /r/TOKEN/. Nothing else: not the floor phones'
// pages or actions. No sockets: the server (glue) asks and obeys.
namespace guestpolicy {

constexpr int MaxHeaderBytes = 8 * 1024;
constexpr int MaxBodyBytes = 1024;
constexpr int MaxConnectionsPerAddress = 16;
constexpr int MaxConnections = 1100;
constexpr int UnauthenticatedSeconds = 10; // then the connection is closed
constexpr int IdleSeconds = 60; // a guest page's connection with a valid card
constexpr int MaxLiveChannels = 1024; // guest pages open at once
constexpr int MaxLivePerRoom = 32;
constexpr int MaxMessageBytes = 256; // a guest page never needs to send more
// Actions (calls, withdrawals) a card may send: a burst of 20, then one a
// second (the rules of the calls are stricter; this keeps a card's requests
// from reaching the desk at any rate).
constexpr int ActionBurst = 20;
constexpr int ActionsPerSecond = 1;
// Reads of a room's state a card may send (a page reads it when it opens
// and every 5 s while its live channel is down): a burst of 30, then two a
// second.
constexpr int StateBurst = 30;
constexpr int StatesPerSecond = 2;

// The headers on every answer of the guest listener, errors included.
constexpr const char *ContentSecurityPolicy
    = "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
      "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr const char *ReferrerPolicy = "no-referrer";

enum class Route {
    Page, // GET /r/TOKEN
    Asset, // GET /g/guest.js, /g/guest.css
    State, // GET /r/TOKEN/state
    Live, // GET /r/TOKEN/live with a WebSocket upgrade
    Call, // POST /r/TOKEN/call
    Cancel, // POST /r/TOKEN/cancel
    NotFound, // 404
    MethodNotAllowed, // 405
    BadOrigin, // 403: a POST without the page's own Origin
};

struct Request
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray host;
    QByteArray origin;
    bool upgrade = false;
};

struct Decision
{
    Route route = Route::NotFound;
    QByteArray token; // the card's token from the path; "" for assets
    QByteArray path; // the path without the query
};

// Where a request goes. The token is only cut out of the path here; the
// server looks it up and answers 404 for an unknown one, the same as for
// any other unknown path.
Decision decide(const Request &request, bool https);

} // namespace guestpolicy
