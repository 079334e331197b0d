#pragma once

#include "connectioncounter.h"

#include <QByteArray>
#include <QString>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace httpcore {

class HttpListener;

// Counts a connection against its address while it lives; the session that
// serves the connection holds it.
struct ConnectionSlot
{
    ConnectionSlot(HttpListener *listener, QByteArray address)
        : listener(listener), address(std::move(address))
    { }
    ~ConnectionSlot();
    ConnectionSlot(const ConnectionSlot &) = delete;
    ConnectionSlot &operator=(const ConnectionSlot &) = delete;
    HttpListener *listener;
    QByteArray address;
};

// One TCP port (HTTPS when a certificate is given) and the thread its Asio
// context runs on. Connections beyond the bounds (all at once, per
// address) are closed as they come; the others go to the server's open
// hook (httpsession.h's openSession), on that thread. An exception that
// escapes a handler there is logged and the thread goes on serving.
class HttpListener
{
public:
    struct Bounds
    {
        // Connections open at once from all addresses.
        int maxConnections = 0;
        int perAddress = 0;
        // When reservedFiles > 0, the connections stop this far short of the
        // process's file limit (raised first as far as maxConnections needs
        // and the hard limit allows), but are allowed at least
        // minConnections.
        int reservedFiles = 0;
        int minConnections = 0;
        // When > 0 (with reservedFiles), the files the process may open are
        // taken as at most this many, whatever its limit: the connections
        // stop reservedFiles short of it (and the soft limit is not raised
        // beyond it), so the rest of the process, holding fewer than
        // reservedFiles, always gets files numbered below it (for a
        // library that waits with select(), FD_SETSIZE).
        int fileCeiling = 0;
    };
    using Open = std::function<void(boost::asio::ip::tcp::socket &&socket,
                                    std::shared_ptr<ConnectionSlot> slot)>;

    HttpListener(const Bounds &bounds, Open open, std::function<void()> closed = {});
    ~HttpListener();
    HttpListener(const HttpListener &) = delete;
    HttpListener &operator=(const HttpListener &) = delete;

    // Listens on address:port (port 0: any free one) and starts the thread;
    // with certFile or keyFile, HTTPS. false with a message when it cannot.
    bool start(const QString &address, quint16 port, const QString &certFile,
               const QString &keyFile, QString *error);
    // Stops the thread; sessions still waiting in the context end with the
    // listener.
    void stop();
    bool running() const { return m_thread.joinable(); }
    bool https() const { return m_tls.has_value(); }
    quint16 port() const { return m_port; }
    int connectionLimit() const { return m_maxConnections; }
    // Connections open now (from any thread).
    int connections() const { return m_connections; }
    boost::asio::ssl::context *tls() { return m_tls ? &*m_tls : nullptr; }
    boost::asio::io_context &context() { return m_ioc; }

private:
    friend struct ConnectionSlot;
    void run();
    void accept();

    // Declared so that the context goes before what its waiting sessions
    // use when they are destroyed with it (the counts, the TLS context).
    Bounds m_bounds;
    Open m_open;
    std::function<void()> m_closed;
    std::optional<boost::asio::ssl::context> m_tls;
    // Only touched on the listener's thread.
    ConnectionCounter m_perAddress;
    std::atomic<int> m_connections {0};
    int m_maxConnections = 0;
    quint16 m_port = 0;
    std::thread m_thread;
    boost::asio::io_context m_ioc {1};
    std::optional<boost::asio::ip::tcp::acceptor> m_acceptor;
    std::optional<boost::asio::steady_timer> m_acceptPause;
};

} // namespace httpcore
