#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The guest listener's network part: a TCP port of its own on the same HTTP
// core as the phone service, serving only the guest pages (guestpolicy.h):
// the page of a card, its script and style sheet, its calls, withdrawals
// and its live channel (WebSocket). Asio runs on a thread of its own; what
// needs the manager's state crosses through the hooks, which are called on
// that thread and must be safe there. Every answer, errors included, carries
// the guest policy's Content-Security-Policy and Referrer-Policy and
// Cache-Control: no-store.
class GuestServer
{
public:
    // An answer to a request handed to the manager (from any thread, once).
    using Reply = std::function<void(int status, const QByteArray &json)>;
    struct Hooks
    {
        // The room whose card holds token, 0 when none does (unknown or
        // revoked). A lookup in memory.
        std::function<quint32(const QByteArray &token)> roomOfToken;
        // A request of a room's page that needs the manager: op "state",
        // "call" or "cancel" with the request's body.
        std::function<void(quint32 account, const QByteArray &op, const QByteArray &body,
                           Reply reply)>
            request;
        // A room's page opened its live channel: the manager sends it the
        // room's state.
        std::function<void(quint32 account)> channelOpened;
        // The page ("/") or a static file by path, "" when none;
        // contentType is set.
        std::function<QByteArray(const QByteArray &path, QByteArray *contentType)> asset;
    };

    explicit GuestServer(Hooks hooks);
    ~GuestServer();
    GuestServer(const GuestServer &) = delete;
    GuestServer &operator=(const GuestServer &) = delete;

    bool start(const QString &address, quint16 port, QString *error);
    void stop();
    bool running() const;
    quint16 port() const;

    // Sends message to the live channels of the room's pages (from any
    // thread); a channel still sending keeps only the newest message.
    void sendToRoom(quint32 account, const QByteArray &message);
    // Closes the channels whose card no longer opens their room (revoked or
    // replaced); from any thread.
    void recheckCards();
    int liveChannels() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
