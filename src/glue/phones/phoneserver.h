#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class Clock;

// The phone service's network part: the page, its files and the live
// channel (WebSocket) on one TCP port, HTTPS when a certificate is given.
// HTTP and WebSocket come from Boost.Beast over Asio, which runs on a thread
// of its own; what needs the manager's state crosses through the hooks, which
// are called on that thread and must be safe there. Which requests need a
// token or a matching Origin, and the bounds on clients, are the plain
// policy's (requestpolicy.h). A live channel is tied to the token that
// opened it. Each phone (token) has a budget of actions (a TokenBucket)
// that its channels, its POSTs and each channel it opens draw on: a
// channel over it is closed with phonepolicy::CloseTooManyActions, a POST
// or an upgrade over it gets 429.
class PhoneServer
{
public:
    struct Hooks
    {
        // The phone that holds token, "" when none does.
        std::function<QString(const QString &token)> phoneOfToken;
        // Pairs the browser that brought code: the phone's name and its new
        // token, "" when the code is unknown, used or expired.
        std::function<QString(const QString &code, QString *token)> redeem;
        // A phone's action ({"op":"take"|"done","id":"N"}), from its live
        // channel or a POST, with the hash of the token that brought it
        // (PairingStore::hashOf) and the channel it came on (0: a POST).
        struct Action
        {
            QString phone;
            QByteArray tokenHash;
            quint64 channel = 0;
            QByteArray message;
        };
        std::function<void(const Action &action)> action;
        // The current state for a channel that just opened.
        std::function<QByteArray()> snapshot;
        // A static file of the page by path ("/" is the page), "" when none;
        // contentType is set.
        std::function<QByteArray(const QByteArray &path, QByteArray *contentType)> asset;
    };

    // Connections open at once from all addresses.
    static constexpr int MaxConnections = 1100;
    // Files (sockets included) the rest of the manager keeps when the
    // process may open few: the connections stop this far short of the
    // limit, but are allowed at least MinConnections.
    static constexpr int ReservedFiles = 256;
    static constexpr int MinConnections = 16;
    // The manager's MQTT client waits on its socket with select(), which
    // cannot watch a file numbered FD_SETSIZE (1024) or more: the phones'
    // connections stop ReservedFiles short of this whatever the process's
    // limit, so the rest of the manager always opens files below it.
    static constexpr int FileCeiling = 1024;

    // The clock times each channel's budget of actions.
    explicit PhoneServer(Hooks hooks, const Clock &clock);
    ~PhoneServer();
    PhoneServer(const PhoneServer &) = delete;
    PhoneServer &operator=(const PhoneServer &) = delete;

    // Listens on address:port (port 0: any free one) and starts the thread;
    // with certFile and keyFile, HTTPS. false with a message when it cannot.
    bool start(const QString &address, quint16 port, const QString &certFile,
               const QString &keyFile, QString *error);
    void stop();
    bool running() const;
    bool https() const;
    quint16 port() const;
    // Connections open at once from all addresses, as started: at most
    // MaxConnections, fewer when the process may not open that many files
    // (start() raises the process's soft limit as far as that needs and
    // the hard limit allows) and ReservedFiles short of FileCeiling.
    int connectionLimit() const;
    // Connections open now.
    int connections() const;

    // Sends message to every live channel (from any thread). A channel that
    // is still sending keeps only the newest message waiting; a message that
    // is not complete (a state without the parts that did not change) waits
    // behind the newest complete one instead of taking its place.
    void broadcast(const QByteArray &message, bool complete = true);
    // Sends message to the one live channel that brought an action (from
    // any thread); nothing when it has closed.
    void sendTo(quint64 channel, const QByteArray &message);
    // The hashes of the tokens paired now: every live channel opened with
    // another token is closed (and told why). A channel in its handshake
    // asks phoneOfToken again once open.
    void keepOnly(const QSet<QByteArray> &tokenHashes);
    // Live channels open now.
    int liveChannels() const;

    // The server's state (phoneserver.cpp).
    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
