#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class Clock;

// Headquarters' web overview: the page, its script and style, the log-in
// and the overview's data on one TCP port, HTTPS when a certificate is
// given. HTTP comes from Boost.Beast over Asio (as the floor phones'
// service), on a thread of its own; the log-in and sessions (hqaccess) live
// on that thread. The data is a copy the service hands over (setOverview),
// so browsers never reach the database.
class HqWeb
{
public:
    struct Options
    {
        QString address;
        quint16 port = 0;
        QString usersFile;
        QString certFile;
        QString keyFile;
    };

    explicit HqWeb(const Clock &clock);
    ~HqWeb();
    HqWeb(const HqWeb &) = delete;
    HqWeb &operator=(const HqWeb &) = delete;

    // Listens and starts the thread; false with a message when it cannot.
    bool start(const Options &options, QString *error);
    void stop();
    quint16 port() const;
    bool https() const;

    // The overview's JSON as the page reads it (from any thread).
    void setOverview(const QByteArray &json);

    // Answers that need the database (the venue page, the weeks view, the
    // report) come from a reader on a thread of its own: given the path and
    // query, it calls reply once, from any thread, and returns false when
    // it is too busy to take the request. Set before start().
    using Reply = std::function<void(int status, QByteArray type, QByteArray body)>;
    using Reader = std::function<bool(const QByteArray &path, const QByteArray &query, Reply)>;
    void setReader(Reader reader);

    // How often the users file is read again: a user removed or given a new
    // password loses their sessions within this.
    static constexpr int UsersReloadMs = 2000;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
