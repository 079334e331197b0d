#pragma once

#include "httplistener.h"

#include <QByteArray>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// The bounded HTTP session both web servers share, generic over the plain
// and the TLS stream. A server derives its session from HttpSession (the
// curiously recurring template) and supplies handle(request): its routes,
// its log-in and any upgrade; the reading, its bounds and the sending are
// here.
namespace httpcore {

namespace beast = boost::beast;
namespace http = boost::beast::http;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

inline QByteArray toBytes(beast::string_view s)
{
    return QByteArray(s.data(), int(s.size()));
}

template<typename Stream> auto &lowest(Stream &s)
{
    return beast::get_lowest_layer(s);
}

// A response to req that is never cached nor sniffed; the server adds its
// own policy headers, the keep-alive and the body.
inline std::shared_ptr<Response> response(const Request &req, http::status status, const char *type)
{
    auto res = std::make_shared<Response>(status, req.version());
    res->set(http::field::content_type, type);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    return res;
}

// Sets res's length from its body; in answer to HEAD the body then goes:
// the headers say what a GET would get, and nothing follows them.
inline void prepare(const Request &req, Response &res)
{
    res.prepare_payload();
    if (req.method() == http::verb::head)
        res.body().clear();
}

// What a server's request policy looks at, from req: its method, target,
// Host and Origin (PolicyRequest has those four fields).
template<typename PolicyRequest> PolicyRequest policyRequest(const Request &req)
{
    PolicyRequest r;
    r.method = toBytes(req.method_string());
    r.target = toBytes(req.target());
    r.host = toBytes(req[http::field::host]);
    r.origin = toBytes(req[http::field::origin]);
    return r;
}

struct SessionBounds
{
    int maxHeaderBytes = 0;
    int maxBodyBytes = 0;
    // Until a request is authenticated, the whole connection has this long.
    std::chrono::seconds unauthenticated {};
    // An authenticated connection's idle time.
    std::chrono::seconds idle {};
};

// Whether a server's session adds headers of its own to every answer
// (policyHeaders(Response &)), the core's own refusals included.
template<typename T, typename = void> struct hasPolicyHeaders : std::false_type
{
};
template<typename T>
struct hasPolicyHeaders<
    T, std::void_t<decltype(std::declval<const T &>().policyHeaders(std::declval<Response &>()))>>
    : std::true_type
{
};

template<typename Derived, typename Stream>
class HttpSession : public std::enable_shared_from_this<Derived>
{
public:
    HttpSession(Stream &&stream, std::shared_ptr<ConnectionSlot> slot, bool https,
                const SessionBounds &bounds)
        : m_stream(std::move(stream)), m_slot(std::move(slot)), m_https(https), m_bounds(bounds),
          m_deadline(std::chrono::steady_clock::now() + bounds.unauthenticated)
    { }

    void start()
    {
        lowest(m_stream).expires_at(m_deadline);
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            auto self = this->shared_from_this();
            m_stream.async_handshake(boost::asio::ssl::stream_base::server,
                                     [self](beast::error_code ec) {
                                         if (!ec)
                                             self->read();
                                     });
        } else {
            read();
        }
    }

protected:
    void read()
    {
        m_parser.emplace();
        m_parser->header_limit(m_bounds.maxHeaderBytes);
        m_parser->body_limit(m_bounds.maxBodyBytes);
        lowest(m_stream).expires_at(
            m_authenticated ? std::chrono::steady_clock::now() + m_bounds.idle : m_deadline);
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

    // A request over the bounds: answered and the connection closed.
    void refuse(http::status status)
    {
        auto res = std::make_shared<Response>(status, 11);
        res->set(http::field::content_type, "text/plain");
        res->set(http::field::cache_control, "no-store");
        if constexpr (hasPolicyHeaders<Derived>::value)
            static_cast<Derived *>(this)->policyHeaders(*res);
        res->keep_alive(false);
        res->body() = std::string(http::obsolete_reason(status));
        res->prepare_payload();
        if (m_parser && m_parser->is_header_done() && m_parser->get().method() == http::verb::head)
            res->body().clear();
        send(res);
    }

    // Answers what the server's policy refused (its Verdict: Serve,
    // Unauthorized, BadOrigin, NotFound, MethodNotAllowed) through the
    // server's reply(req, status, type, body); the unauthorized answer is
    // the server's own. false when the request is to be served.
    template<typename Verdict>
    bool refused(const Request &req, Verdict verdict, const char *unauthorizedType,
                 const char *unauthorizedBody)
    {
        auto *self = static_cast<Derived *>(this);
        switch (verdict) {
        case Verdict::Serve: return false;
        case Verdict::Unauthorized:
            self->reply(req, http::status::unauthorized, unauthorizedType, unauthorizedBody);
            return true;
        case Verdict::BadOrigin:
            self->reply(req, http::status::forbidden, "text/plain", "origin refused");
            return true;
        case Verdict::NotFound:
            self->reply(req, http::status::not_found, "text/plain", "not found");
            return true;
        case Verdict::MethodNotAllowed:
            self->reply(req, http::status::method_not_allowed, "text/plain", "method not allowed");
            return true;
        }
        return false;
    }

    // Sends res, then reads the next request or, without keep-alive, ends.
    void send(std::shared_ptr<Response> res)
    {
        auto self = this->shared_from_this();
        http::async_write(m_stream, *res, [self, res](beast::error_code ec, std::size_t) {
            if (ec)
                return;
            if (!res->keep_alive()) {
                beast::error_code ignored;
                lowest(self->m_stream)
                    .socket()
                    .shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }

    Stream m_stream;
    std::shared_ptr<ConnectionSlot> m_slot;
    bool m_https;
    // Set by the server once a request brings a valid token or session.
    bool m_authenticated = false;

private:
    SessionBounds m_bounds;
    std::chrono::steady_clock::time_point m_deadline;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
};

// Starts a Session<Stream> (derived from HttpSession) over socket, over TLS
// when the listener has a certificate: Session(stream, slot, https, args...).
template<template<typename> class Session, typename... Args>
void openSession(HttpListener &listener, boost::asio::ip::tcp::socket &&socket,
                 std::shared_ptr<ConnectionSlot> slot, Args &&...args)
{
    if (auto *tls = listener.tls()) {
        std::make_shared<Session<TlsStream>>(TlsStream(PlainStream(std::move(socket)), *tls),
                                             std::move(slot), true, std::forward<Args>(args)...)
            ->start();
    } else {
        std::make_shared<Session<PlainStream>>(PlainStream(std::move(socket)), std::move(slot),
                                               false, std::forward<Args>(args)...)
            ->start();
    }
}

} // namespace httpcore
