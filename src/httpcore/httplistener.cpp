/*
 * Accepts TCP connections on one port, on an Asio context run by a thread of its own. Connections
 * beyond the total or per-address bound are closed; the rest go to the open hook, each with a
 * ConnectionSlot. The slot holds the connection's place in both counts until its destructor gives
 * it back and calls the closed hook. start sets up TLS, the file-limit bound and the acceptor,
 * then posts the first accept before starting the thread. Each accept handler posts the next one.
 */
#include "httplistener.h"

#include <boost/asio/strand.hpp>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <exception>

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

namespace httpcore {

namespace {

// How many connections a server may hold: each is a file of the process,
// whose limit is often 1024 (then raised as far as the hard limit allows),
// and the rest of the process must still open its own.
int connectionsWithinFileLimit(const HttpListener::Bounds &b)
{
#if defined(__unix__) || defined(__APPLE__)
    rlimit files {};
    // When the limit cannot be read, maxConnections stands unchanged.
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return b.maxConnections;
    // The files the process may use: its limit, at most the ceiling.
    const auto usable = [&b](rlim_t limit) {
        if (b.fileCeiling > 0 && (limit == RLIM_INFINITY || limit > rlim_t(b.fileCeiling)))
            return rlim_t(b.fileCeiling);
        return limit;
    };
    // An unlimited file limit with no ceiling puts no bound on the connections.
    if (usable(files.rlim_cur) == RLIM_INFINITY)
        return b.maxConnections;
    // Example: soft limit 1024, hard 4096, maxConnections 2000, reservedFiles 100 gives wanted
    // 2100; the soft limit is raised to 2100 and all 2000 connections are allowed. With a hard
    // limit of 1024 the result is 924, or minConnections if that is more.
    const rlim_t wanted = usable(rlim_t(b.maxConnections) + rlim_t(b.reservedFiles));
    if (files.rlim_cur < wanted) {
        rlimit raised = files;
        // The soft limit is never set above the hard one.
        raised.rlim_cur
            = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
        // A failed setrlimit leaves files as it was, so the bound follows the unraised limit.
        if (raised.rlim_cur > files.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    const rlim_t have = usable(files.rlim_cur);
    if (have >= rlim_t(b.maxConnections) + rlim_t(b.reservedFiles))
        return b.maxConnections;
    return std::max(b.minConnections, int(have) - b.reservedFiles);
#else
    return b.maxConnections;
#endif
}

} // namespace

// Gives back the per-address count and the total, then calls the closed hook if one was given.
ConnectionSlot::~ConnectionSlot()
{
    listener->m_perAddress.close(address);
    --listener->m_connections;
    if (listener->m_closed)
        listener->m_closed();
}

HttpListener::HttpListener(const Bounds &bounds, Open open, std::function<void()> closed)
    : m_bounds(bounds), m_open(std::move(open)), m_closed(std::move(closed)),
      m_perAddress(bounds.perAddress), m_maxConnections(bounds.maxConnections)
{ }

HttpListener::~HttpListener()
{
    stop();
}

bool HttpListener::start(const QString &address, quint16 port, const QString &certFile,
                         const QString &keyFile, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    error_code ec;
    const auto ip = net::ip::make_address(address.toStdString(), ec);
    if (ec)
        return fail(QStringLiteral("no address to listen on (%1)").arg(address));
    if (!certFile.isEmpty() || !keyFile.isEmpty()) {
        // With a certificate or key, only TLS 1.2 and later are accepted: SSL 2 and 3 and TLS 1.0
        // and 1.1 are switched off.
        m_tls.emplace(ssl::context::tls_server);
        m_tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2
                           | ssl::context::no_sslv3 | ssl::context::no_tlsv1
                           | ssl::context::no_tlsv1_1);
        m_tls->use_certificate_chain_file(certFile.toStdString(), ec);
        if (!ec)
            m_tls->use_private_key_file(keyFile.toStdString(), ssl::context::pem, ec);
        if (ec) {
            m_tls.reset();
            return fail(QStringLiteral("cannot use the certificate %1 and key %2: %3")
                            .arg(certFile, keyFile, QString::fromStdString(ec.message())));
        }
    }
    if (m_bounds.reservedFiles > 0)
        m_maxConnections = connectionsWithinFileLimit(m_bounds);
    m_acceptor.emplace(m_ioc);
    m_acceptPause.emplace(m_ioc);
    const tcp::endpoint endpoint(ip, port);
    m_acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        m_acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        m_acceptor->bind(endpoint, ec);
    if (!ec)
        m_acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        m_acceptor.reset();
        m_tls.reset();
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(address)
                        .arg(port)
                        .arg(QString::fromStdString(ec.message())));
    }
    // Read back from the socket, so with port 0 this is the port the system chose.
    m_port = m_acceptor->local_endpoint().port();
    // The first accept is posted before the thread starts, so run() finds work waiting and does
    // not return at once.
    accept();
    m_thread = std::thread([this] { run(); });
    return true;
}

void HttpListener::stop()
{
    if (!m_thread.joinable())
        return;
    m_ioc.stop();
    m_thread.join();
    // Nobody serves the port any more: a new connection is refused rather
    // than left waiting in the queue.
    error_code ignored;
    if (m_acceptor)
        m_acceptor->close(ignored);
}

void HttpListener::run()
{
    // A handler that throws (out of memory, a server's fault) loses its
    // connection, not the program: the context runs on with the others.
    for (;;) {
        try {
            // run() returns only once the context is stopped or out of work; after an exception it
            // is called again.
            m_ioc.run();
            return; // stopped
        } catch (const std::exception &e) {
            qWarning("http: a connection ended by an error: %s", e.what());
        } catch (...) {
            qWarning("http: a connection ended by an unknown error");
        }
    }
}

void HttpListener::accept()
{
    // Each accepted socket gets a strand of its own on the context.
    m_acceptor->async_accept(net::make_strand(m_ioc), [this](error_code ec, tcp::socket socket) {
        if (ec) {
            // An aborted operation or a closed acceptor ends the accepting: no further accept is
            // posted.
            if (ec == net::error::operation_aborted || !m_acceptor->is_open())
                return;
            // Out of files or memory (the connection waits in the queue):
            // tried again a moment later instead of at once and forever.
            m_acceptPause->expires_after(std::chrono::milliseconds(100));
            m_acceptPause->async_wait([this](error_code waitError) {
                if (!waitError)
                    accept();
            });
            return;
        }
        error_code peerError;
        const auto peer = socket.remote_endpoint(peerError);
        // Peers whose address cannot be read all share the count of "?".
        const QByteArray address
            = peerError ? QByteArray("?") : QByteArray::fromStdString(peer.address().to_string());
        // The total is checked first, so a connection refused for it is never counted against its
        // address. A refused socket is closed at once and the next accept is posted.
        if (m_connections >= m_maxConnections || !m_perAddress.tryOpen(address)) {
            error_code ignored;
            socket.close(ignored);
            accept();
            return;
        }
        // Counted before the hook runs; the slot's destructor takes it back.
        ++m_connections;
        try {
            m_open(std::move(socket), std::make_shared<ConnectionSlot>(this, address));
        } catch (const std::exception &e) {
            qWarning("http: a connection refused by an error: %s", e.what());
        } catch (...) {
            qWarning("http: a connection refused by an unknown error");
        }
        accept();
    });
}

} // namespace httpcore
