#include "phoneserver.h"

#include "requestpolicy.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

constexpr auto unauthenticatedTime = std::chrono::seconds(phonepolicy::UnauthenticatedSeconds);
constexpr auto idleTime = std::chrono::seconds(60);

QByteArray toBytes(beast::string_view s)
{
    return QByteArray(s.data(), int(s.size()));
}

// Pages that tell a browser without a valid token what to do; no venue data.
const char pairAgainPage[]
    = "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width\"><title>Korvella</title></head><body style=\"font:18px "
      "sans-serif;padding:24px\"><p>请到前台重新扫描配对二维码。</p><p>Please scan the pairing "
      "code at the front desk again.</p></body></html>";

// How many connections the server may hold: each is a file of the process,
// whose limit is often 1024 (then raised as far as the hard limit allows),
// and the rest of the manager (the room link, the history, the settings'
// saves) must still open its own.
int connectionsWithinFileLimit()
{
#if defined(__unix__) || defined(__APPLE__)
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return PhoneServer::MaxConnections;
    const rlim_t wanted = PhoneServer::MaxConnections + PhoneServer::ReservedFiles;
    if (files.rlim_cur < wanted) {
        rlimit raised = files;
        raised.rlim_cur
            = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
        if (raised.rlim_cur > files.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    if (files.rlim_cur >= wanted)
        return PhoneServer::MaxConnections;
    return std::max(PhoneServer::MinConnections, int(files.rlim_cur) - PhoneServer::ReservedFiles);
#else
    return PhoneServer::MaxConnections;
#endif
}

} // namespace

// ---- the connections

struct LiveBase
{
    virtual ~LiveBase() = default;
    virtual void send(std::shared_ptr<const std::string> message, bool complete) = 0;
    virtual void close() = 0;
    QString phone;
};

struct PhoneServer::Impl
{
    // Declared so that the context goes before what its waiting sessions
    // use when they are destroyed with it (the counts, the TLS context).
    Hooks hooks;
    std::optional<ssl::context> tls;
    // Only touched on the server's thread.
    ConnectionCounter perAddress;
    int connections = 0;
    int maxConnections = PhoneServer::MaxConnections;
    std::list<std::weak_ptr<LiveBase>> live;
    std::atomic<int> liveCount {0};
    quint16 port = 0;
    bool started = false;
    std::thread thread;
    net::io_context ioc {1};
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> acceptPause;

    void accept();
    template<typename Stream> void serve(Stream stream, QByteArray address);
    void addLive(const std::shared_ptr<LiveBase> &channel)
    {
        live.push_back(channel);
        liveCount = int(live.size());
    }
    void pruneLive()
    {
        live.remove_if([](const std::weak_ptr<LiveBase> &w) { return w.expired(); });
        liveCount = int(live.size());
    }
};

namespace {

// Counts a connection against its address while it lives.
struct ConnectionSlot
{
    ConnectionSlot(PhoneServer::Impl *impl, QByteArray address)
        : impl(impl), address(std::move(address))
    { }
    ~ConnectionSlot();
    PhoneServer::Impl *impl;
    QByteArray address;
};

template<typename Stream> auto &lowest(Stream &s)
{
    return beast::get_lowest_layer(s);
}

template<typename Stream>
class LiveChannel : public LiveBase, public std::enable_shared_from_this<LiveChannel<Stream>>
{
public:
    LiveChannel(PhoneServer::Impl *impl, Stream &&stream, std::shared_ptr<ConnectionSlot> slot)
        : m_impl(impl), m_ws(std::move(stream)), m_slot(std::move(slot))
    { }

    void start(http::request<http::string_body> request)
    {
        lowest(m_ws).expires_never();
        // A phone gone without a word (Wi-Fi lost) is found by the pings.
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = std::chrono::seconds(30);
        timeouts.keep_alive_pings = true;
        m_ws.set_option(timeouts);
        m_ws.read_message_max(phonepolicy::MaxMessageBytes);
        auto self = this->shared_from_this();
        m_ws.async_accept(request, [self](beast::error_code ec) {
            if (ec)
                return;
            self->m_impl->addLive(self);
            auto hello = QByteArray("{\"type\":\"hello\",\"you\":") + QByteArray("\"")
                + self->phone.toUtf8().replace('\\', "\\\\").replace('"', "\\\"") + "\"}";
            self->send(std::make_shared<const std::string>(hello.toStdString()), true);
            self->send(
                std::make_shared<const std::string>(self->m_impl->hooks.snapshot().toStdString()),
                true);
            self->read();
        });
    }

    void send(std::shared_ptr<const std::string> message, bool complete) override
    {
        if (m_closing)
            return;
        if (m_writing) {
            // The newest state supersedes older ones still waiting (the one
            // being sent, first, stays): a complete one all of them, one
            // without the unchanged parts only another such, so at most a
            // complete and a partial one wait.
            if (complete)
                m_queue.resize(1);
            else if (m_queue.size() > 1 && !m_queue.back().complete)
                m_queue.pop_back();
            m_queue.push_back({std::move(message), complete});
            return;
        }
        m_queue.push_back({std::move(message), complete});
        write();
    }

    void close() override
    {
        if (m_closing)
            return;
        m_closing = true;
        auto self = this->shared_from_this();
        m_ws.async_close(websocket::close_code::policy_error, [self](beast::error_code) {});
    }

private:
    void write()
    {
        m_writing = true;
        auto self = this->shared_from_this();
        m_ws.text(true);
        m_ws.async_write(net::buffer(*m_queue.front().text),
                         [self](beast::error_code ec, std::size_t) {
                             self->m_queue.erase(self->m_queue.begin());
                             self->m_writing = false;
                             if (ec || self->m_closing)
                                 return;
                             if (!self->m_queue.empty())
                                 self->write();
                         });
    }

    void read()
    {
        auto self = this->shared_from_this();
        m_ws.async_read(m_buffer, [self](beast::error_code ec, std::size_t) {
            if (ec) {
                self->m_closing = true;
                return;
            }
            const QByteArray message = toBytes(beast::string_view(
                static_cast<const char *>(self->m_buffer.data().data()), self->m_buffer.size()));
            self->m_buffer.consume(self->m_buffer.size());
            self->m_impl->hooks.action(self->phone, message);
            self->read();
        });
    }

    PhoneServer::Impl *m_impl;
    websocket::stream<Stream> m_ws;
    std::shared_ptr<ConnectionSlot> m_slot;
    beast::flat_buffer m_buffer;
    struct Pending
    {
        std::shared_ptr<const std::string> text;
        bool complete;
    };
    std::vector<Pending> m_queue; // the first is being sent
    bool m_writing = false;
    bool m_closing = false;
};

template<typename Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>>
{
public:
    HttpSession(PhoneServer::Impl *impl, Stream &&stream, std::shared_ptr<ConnectionSlot> slot,
                bool https)
        : m_impl(impl), m_stream(std::move(stream)), m_slot(std::move(slot)), m_https(https),
          m_deadline(std::chrono::steady_clock::now() + unauthenticatedTime)
    { }

    void start()
    {
        lowest(m_stream).expires_at(m_deadline);
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            auto self = this->shared_from_this();
            m_stream.async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                if (!ec)
                    self->read();
            });
        } else {
            read();
        }
    }

private:
    void read()
    {
        m_parser.emplace();
        m_parser->header_limit(phonepolicy::MaxHeaderBytes);
        m_parser->body_limit(phonepolicy::MaxBodyBytes);
        // Until a request brings a valid token, the whole connection has
        // ten seconds; a paired phone's keeps a minute's idle time.
        lowest(m_stream).expires_at(m_authenticated ? std::chrono::steady_clock::now() + idleTime
                                                    : m_deadline);
        auto self = this->shared_from_this();
        http::async_read(m_stream, m_buffer, *m_parser, [self](beast::error_code ec, std::size_t) {
            if (ec) {
                if (ec == http::error::header_limit || ec == http::error::body_limit)
                    self->refuse(ec == http::error::header_limit
                                     ? http::status::request_header_fields_too_large
                                     : http::status::payload_too_large);
                return;
            }
            self->handle(self->m_parser->release());
        });
    }

    void refuse(http::status status)
    {
        auto res = std::make_shared<http::response<http::string_body>>(status, 11);
        res->set(http::field::content_type, "text/plain");
        res->keep_alive(false);
        res->body() = std::string(http::obsolete_reason(status));
        res->prepare_payload();
        send(res);
    }

    void handle(http::request<http::string_body> req)
    {
        const QString token = phonepolicy::tokenFromCookie(toBytes(req[http::field::cookie]));
        const QString phone = token.isEmpty() ? QString() : m_impl->hooks.phoneOfToken(token);
        if (!phone.isEmpty())
            m_authenticated = true;
        phonepolicy::Request r;
        r.method = toBytes(req.method_string());
        r.target = toBytes(req.target());
        r.host = toBytes(req[http::field::host]);
        r.origin = toBytes(req[http::field::origin]);
        r.authenticated = !phone.isEmpty();
        r.upgrade = websocket::is_upgrade(req);
        const QByteArray path = phonepolicy::pathOf(r.target);
        using V = phonepolicy::Verdict;
        switch (phonepolicy::decide(r, m_https)) {
        case V::Unauthorized:
            return reply(req, http::status::unauthorized, "text/html; charset=utf-8",
                         pairAgainPage);
        case V::BadOrigin:
            return reply(req, http::status::forbidden, "text/plain", "origin refused");
        case V::NotFound: return reply(req, http::status::not_found, "text/plain", "not found");
        case V::MethodNotAllowed:
            return reply(req, http::status::method_not_allowed, "text/plain", "method not allowed");
        case V::Serve: break;
        }
        if (path == "/pair") {
            QString newToken;
            const QString paired
                = m_impl->hooks.redeem(phonepolicy::queryValue(r.target, "code"), &newToken);
            if (paired.isEmpty())
                return reply(req, http::status::forbidden, "text/html; charset=utf-8",
                             pairAgainPage);
            auto res = std::make_shared<http::response<http::string_body>>(http::status::see_other,
                                                                           req.version());
            res->set(http::field::location, "/");
            res->set(http::field::set_cookie,
                     phonepolicy::setCookie(newToken, m_https).toStdString());
            res->set(http::field::cache_control, "no-store");
            res->keep_alive(req.keep_alive());
            res->prepare_payload();
            m_authenticated = true;
            return send(res);
        }
        if (path == "/live") {
            if (m_impl->liveCount >= phonepolicy::MaxConnectedPhones)
                return reply(req, http::status::service_unavailable, "text/plain",
                             "too many phones");
            auto channel
                = std::make_shared<LiveChannel<Stream>>(m_impl, std::move(m_stream), m_slot);
            channel->phone = phone;
            channel->start(std::move(req));
            return;
        }
        if (path == "/take" || path == "/done") {
            const QByteArray op = path.mid(1);
            QByteArray id;
            for (const char c : QByteArray::fromStdString(req.body()))
                if (c >= '0' && c <= '9' && id.size() < 20)
                    id += c;
            m_impl->hooks.action(phone, "{\"op\":\"" + op + "\",\"id\":\"" + id + "\"}");
            return reply(req, http::status::accepted, "text/plain", "ok");
        }
        QByteArray type;
        const QByteArray body = m_impl->hooks.asset(path == "/index.html" ? "/" : path, &type);
        if (body.isEmpty())
            return reply(req, http::status::not_found, "text/plain", "not found");
        reply(req, http::status::ok, type.constData(), body.toStdString());
    }

    void reply(const http::request<http::string_body> &req, http::status status, const char *type,
               std::string body)
    {
        auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                 "frame-ancestors 'none'");
        res->keep_alive(req.keep_alive());
        res->body() = std::move(body);
        res->prepare_payload();
        send(res);
    }

    void send(std::shared_ptr<http::response<http::string_body>> res)
    {
        auto self = this->shared_from_this();
        http::async_write(m_stream, *res, [self, res](beast::error_code ec, std::size_t) {
            if (ec)
                return;
            if (!res->keep_alive()) {
                beast::error_code ignored;
                lowest(self->m_stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }

    PhoneServer::Impl *m_impl;
    Stream m_stream;
    std::shared_ptr<ConnectionSlot> m_slot;
    bool m_https;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_authenticated = false;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
};

ConnectionSlot::~ConnectionSlot()
{
    impl->perAddress.close(address);
    --impl->connections;
    impl->pruneLive();
}

} // namespace

void PhoneServer::Impl::accept()
{
    acceptor->async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || !acceptor->is_open())
                return;
            // Out of files or memory (the connection waits in the queue):
            // tried again a moment later instead of at once and forever.
            acceptPause->expires_after(std::chrono::milliseconds(100));
            acceptPause->async_wait([this](beast::error_code waitError) {
                if (!waitError)
                    accept();
            });
            return;
        }
        beast::error_code peerError;
        const auto peer = socket.remote_endpoint(peerError);
        const QByteArray address
            = peerError ? QByteArray("?") : QByteArray::fromStdString(peer.address().to_string());
        if (connections >= maxConnections || !perAddress.tryOpen(address)) {
            beast::error_code ignored;
            socket.close(ignored);
            accept();
            return;
        }
        ++connections;
        auto slot = std::make_shared<ConnectionSlot>(this, address);
        if (tls) {
            using S = beast::ssl_stream<beast::tcp_stream>;
            std::make_shared<HttpSession<S>>(this, S(beast::tcp_stream(std::move(socket)), *tls),
                                             slot, true)
                ->start();
        } else {
            std::make_shared<HttpSession<beast::tcp_stream>>(
                this, beast::tcp_stream(std::move(socket)), slot, false)
                ->start();
        }
        accept();
    });
}

PhoneServer::PhoneServer(Hooks hooks) : d(std::make_unique<Impl>())
{
    d->hooks = std::move(hooks);
}

PhoneServer::~PhoneServer()
{
    stop();
}

bool PhoneServer::start(const QString &address, quint16 port, const QString &certFile,
                        const QString &keyFile, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (d->started)
        return fail(QStringLiteral("the phone service was started already"));
    beast::error_code ec;
    const auto ip = net::ip::make_address(address.toStdString(), ec);
    if (ec)
        return fail(QStringLiteral("no address to listen on (%1)").arg(address));
    if (!certFile.isEmpty() || !keyFile.isEmpty()) {
        d->tls.emplace(ssl::context::tls_server);
        d->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2
                            | ssl::context::no_sslv3 | ssl::context::no_tlsv1
                            | ssl::context::no_tlsv1_1);
        d->tls->use_certificate_chain_file(certFile.toStdString(), ec);
        if (!ec)
            d->tls->use_private_key_file(keyFile.toStdString(), ssl::context::pem, ec);
        if (ec) {
            d->tls.reset();
            return fail(QStringLiteral("cannot use the certificate %1 and key %2: %3")
                            .arg(certFile, keyFile, QString::fromStdString(ec.message())));
        }
    }
    d->maxConnections = connectionsWithinFileLimit();
    d->acceptor.emplace(d->ioc);
    d->acceptPause.emplace(d->ioc);
    const tcp::endpoint endpoint(ip, port);
    d->acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        d->acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d->acceptor->bind(endpoint, ec);
    if (!ec)
        d->acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        d->acceptor.reset();
        d->tls.reset();
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(address)
                        .arg(port)
                        .arg(QString::fromStdString(ec.message())));
    }
    d->port = d->acceptor->local_endpoint().port();
    d->started = true;
    d->accept();
    d->thread = std::thread([this] { d->ioc.run(); });
    return true;
}

void PhoneServer::stop()
{
    if (!d->thread.joinable())
        return;
    d->ioc.stop();
    d->thread.join();
    // Sessions still waiting in the context end with it.
}

int PhoneServer::connectionLimit() const
{
    return d->maxConnections;
}

bool PhoneServer::running() const
{
    return d->thread.joinable();
}

bool PhoneServer::https() const
{
    return d->tls.has_value();
}

quint16 PhoneServer::port() const
{
    return d->port;
}

void PhoneServer::broadcast(const QByteArray &message, bool complete)
{
    auto shared = std::make_shared<const std::string>(message.toStdString());
    net::post(d->ioc, [impl = d.get(), shared, complete] {
        for (const auto &w : impl->live)
            if (auto channel = w.lock())
                channel->send(shared, complete);
    });
}

void PhoneServer::keepOnly(const QSet<QString> &names)
{
    net::post(d->ioc, [impl = d.get(), names] {
        for (const auto &w : impl->live)
            if (auto channel = w.lock())
                if (!names.contains(channel->phone))
                    channel->close();
    });
}

int PhoneServer::liveChannels() const
{
    return d->liveCount;
}
