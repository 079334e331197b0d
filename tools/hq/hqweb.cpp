#include "hqweb.h"

#include "clock.h"
#include "hqaccess.h"
#include "requestpolicy.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

QByteArray toBytes(beast::string_view s)
{
    return QByteArray(s.data(), int(s.size()));
}

// A user name fit for the log: valid names as they are, others not at all.
QByteArray logName(const QString &user)
{
    return hqaccess::isValidUserName(user) ? user.toUtf8() : QByteArray("(not a user name)");
}

} // namespace

struct HqWeb::Impl
{
    explicit Impl(const Clock &clock)
        : clock(clock), sessions(clock, [this](QMap<QString, QString> *u) {
              hqaccess::UsersFile file(usersFile);
              if (file.read(u))
                  return true;
              std::fprintf(stderr, "korvella-hq: %s\n", qPrintable(file.errorString()));
              return false;
          })
    { }

    const Clock &clock;
    QString usersFile;
    std::optional<ssl::context> tls;
    // Only touched on the server's thread.
    hqaccess::Sessions sessions;
    ConnectionCounter perAddress {hqaccess::MaxConnectionsPerAddress};
    int connections = 0;
    // From any thread.
    std::mutex overviewLock;
    std::shared_ptr<const std::string> overview;
    quint16 port = 0;
    std::thread thread;
    net::io_context ioc {1};
    std::optional<tcp::acceptor> acceptor;

    void accept();
    std::shared_ptr<const std::string> currentOverview()
    {
        std::lock_guard<std::mutex> g(overviewLock);
        return overview;
    }
};

namespace {

// Counts a connection against its address while it lives.
struct ConnectionSlot
{
    ConnectionSlot(HqWeb::Impl *impl, QByteArray address) : impl(impl), address(std::move(address))
    { }
    ~ConnectionSlot()
    {
        impl->perAddress.close(address);
        --impl->connections;
    }
    HqWeb::Impl *impl;
    QByteArray address;
};

template<typename Stream> auto &lowest(Stream &s)
{
    return beast::get_lowest_layer(s);
}

QByteArray asset(const QByteArray &path, QByteArray *type)
{
    static const struct
    {
        const char *path;
        const char *file;
        const char *type;
    } files[] = {
        {"/", ":/hq/index.html", "text/html; charset=utf-8"},
        {"/index.html", ":/hq/index.html", "text/html; charset=utf-8"},
        {"/hq.js", ":/hq/hq.js", "text/javascript; charset=utf-8"},
        {"/hq.css", ":/hq/hq.css", "text/css; charset=utf-8"},
    };
    for (const auto &f : files) {
        if (path != f.path)
            continue;
        QFile file(QString::fromLatin1(f.file));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        *type = f.type;
        return file.readAll();
    }
    return QByteArray();
}

template<typename Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>>
{
public:
    HttpSession(HqWeb::Impl *impl, Stream &&stream, std::shared_ptr<ConnectionSlot> slot,
                bool https)
        : m_impl(impl), m_stream(std::move(stream)), m_slot(std::move(slot)), m_https(https),
          m_deadline(std::chrono::steady_clock::now()
                     + std::chrono::seconds(hqaccess::UnauthenticatedSeconds))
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
        m_parser->header_limit(hqaccess::MaxHeaderBytes);
        m_parser->body_limit(hqaccess::MaxBodyBytes);
        // Until a request brings a valid session, the whole connection has
        // ten seconds; a logged-in browser's keeps a minute's idle time.
        lowest(m_stream).expires_at(m_authenticated ? std::chrono::steady_clock::now()
                                            + std::chrono::seconds(hqaccess::IdleSeconds)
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
        const QString token = hqaccess::tokenFromCookie(toBytes(req[http::field::cookie]));
        const QString user = m_impl->sessions.userOf(token);
        if (!user.isEmpty())
            m_authenticated = true;
        hqaccess::Request r;
        r.method = toBytes(req.method_string());
        r.target = toBytes(req.target());
        r.host = toBytes(req[http::field::host]);
        r.origin = toBytes(req[http::field::origin]);
        r.authenticated = !user.isEmpty();
        const QByteArray path = hqaccess::pathOf(r.target);
        using V = hqaccess::Verdict;
        switch (hqaccess::decide(r, m_https)) {
        case V::Unauthorized:
            return reply(req, http::status::unauthorized, "application/json",
                         "{\"error\":\"login\"}");
        case V::BadOrigin:
            return reply(req, http::status::forbidden, "text/plain", "origin refused");
        case V::NotFound: return reply(req, http::status::not_found, "text/plain", "not found");
        case V::MethodNotAllowed:
            return reply(req, http::status::method_not_allowed, "text/plain", "method not allowed");
        case V::Serve: break;
        }
        if (path == "/login")
            return logIn(req);
        if (path == "/logout") {
            m_impl->sessions.logOut(token);
            m_authenticated = false;
            return reply(req, http::status::no_content, "text/plain", std::string(),
                         hqaccess::setCookie(QString(), m_https));
        }
        if (path == "/overview") {
            const auto data = m_impl->currentOverview();
            if (!data)
                return reply(req, http::status::service_unavailable, "application/json",
                             "{\"error\":\"starting\"}");
            return reply(req, http::status::ok, "application/json", *data);
        }
        QByteArray type;
        const QByteArray body = asset(path, &type);
        if (body.isEmpty())
            return reply(req, http::status::not_found, "text/plain", "not found");
        reply(req, http::status::ok, type.constData(), body.toStdString());
    }

    void logIn(const http::request<http::string_body> &req)
    {
        const QJsonObject o
            = QJsonDocument::fromJson(QByteArray::fromStdString(req.body())).object();
        const QString user = o.value(QStringLiteral("user")).toString();
        const QString password = o.value(QStringLiteral("password")).toString();
        QString token;
        int retry = 0;
        using R = hqaccess::Sessions::Result;
        switch (m_impl->sessions.logIn(m_slot->address, user, password, &token, &retry)) {
        case R::Ok:
            std::fprintf(stderr, "korvella-hq: %s logged in from %s\n", logName(user).constData(),
                         m_slot->address.constData());
            m_authenticated = true;
            return reply(req, http::status::no_content, "text/plain", std::string(),
                         hqaccess::setCookie(token, m_https));
        case R::Refused:
            // No name: a password typed into the name field stays out of the log.
            std::fprintf(stderr, "korvella-hq: a log-in refused from %s\n",
                         m_slot->address.constData());
            return reply(req, http::status::unauthorized, "application/json",
                         "{\"error\":\"refused\"}");
        case R::TooMany: {
            auto res = make(req, http::status::too_many_requests, "application/json");
            res->set(http::field::retry_after, std::to_string(retry));
            res->body() = "{\"error\":\"wait\"}";
            res->prepare_payload();
            return send(res);
        }
        }
    }

    std::shared_ptr<http::response<http::string_body>>
    make(const http::request<http::string_body> &req, http::status status, const char *type)
    {
        auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("Referrer-Policy", "no-referrer");
        res->set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                 "frame-ancestors 'none'; form-action 'self'");
        if (m_https)
            res->set(http::field::strict_transport_security, "max-age=31536000");
        res->keep_alive(req.keep_alive());
        return res;
    }

    void reply(const http::request<http::string_body> &req, http::status status, const char *type,
               std::string body, const QByteArray &cookie = QByteArray())
    {
        auto res = make(req, status, type);
        if (!cookie.isEmpty())
            res->set(http::field::set_cookie, cookie.toStdString());
        if (req.method() != http::verb::head)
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

    HqWeb::Impl *m_impl;
    Stream m_stream;
    std::shared_ptr<ConnectionSlot> m_slot;
    bool m_https;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_authenticated = false;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
};

} // namespace

void HqWeb::Impl::accept()
{
    acceptor->async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || !acceptor->is_open())
                return;
            accept();
            return;
        }
        beast::error_code peerError;
        const auto peer = socket.remote_endpoint(peerError);
        const QByteArray address
            = peerError ? QByteArray("?") : QByteArray::fromStdString(peer.address().to_string());
        if (connections >= hqaccess::MaxConnections || !perAddress.tryOpen(address)) {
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

HqWeb::HqWeb(const Clock &clock) : d(std::make_unique<Impl>(clock)) { }

HqWeb::~HqWeb()
{
    stop();
}

bool HqWeb::start(const Options &options, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (d->thread.joinable())
        return fail(QStringLiteral("the overview was started already"));
    if (options.usersFile.isEmpty())
        return fail(QStringLiteral("the overview needs --users FILE (korvella-hq user set)"));
    d->usersFile = options.usersFile;
    QMap<QString, QString> users;
    hqaccess::UsersFile file(options.usersFile);
    if (!file.read(&users))
        return fail(file.errorString());
    if (users.isEmpty())
        std::fprintf(stderr,
                     "korvella-hq: %s has no user yet; add one with korvella-hq user set NAME\n",
                     qPrintable(options.usersFile));
    beast::error_code ec;
    const auto ip = net::ip::make_address(options.address.toStdString(), ec);
    if (ec)
        return fail(QStringLiteral("no address to listen on (%1)").arg(options.address));
    if (!options.certFile.isEmpty() || !options.keyFile.isEmpty()) {
        d->tls.emplace(ssl::context::tls_server);
        d->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2
                            | ssl::context::no_sslv3 | ssl::context::no_tlsv1
                            | ssl::context::no_tlsv1_1);
        d->tls->use_certificate_chain_file(options.certFile.toStdString(), ec);
        if (!ec)
            d->tls->use_private_key_file(options.keyFile.toStdString(), ssl::context::pem, ec);
        if (ec) {
            d->tls.reset();
            return fail(
                QStringLiteral("cannot use the certificate %1 and key %2: %3")
                    .arg(options.certFile, options.keyFile, QString::fromStdString(ec.message())));
        }
    }
    d->acceptor.emplace(d->ioc);
    const tcp::endpoint endpoint(ip, options.port);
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
                        .arg(options.address)
                        .arg(options.port)
                        .arg(QString::fromStdString(ec.message())));
    }
    d->port = d->acceptor->local_endpoint().port();
    d->accept();
    d->thread = std::thread([this] { d->ioc.run(); });
    return true;
}

void HqWeb::stop()
{
    if (!d->thread.joinable())
        return;
    d->ioc.stop();
    d->thread.join();
}

quint16 HqWeb::port() const
{
    return d->port;
}

bool HqWeb::https() const
{
    return d->tls.has_value();
}

void HqWeb::setOverview(const QByteArray &json)
{
    auto data = std::make_shared<const std::string>(json.toStdString());
    std::lock_guard<std::mutex> g(d->overviewLock);
    d->overview = std::move(data);
}
