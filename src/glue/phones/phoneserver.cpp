#include "phoneserver.h"

#include "httpsession.h"
#include "requestpolicy.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <list>
#include <optional>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;
using httpcore::ConnectionSlot;
using httpcore::lowest;
using httpcore::toBytes;

namespace {

// Pages that tell a browser without a valid token what to do; no venue data.
const char pairAgainPage[]
    = "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width\"><title>Korvella</title></head><body style=\"font:18px "
      "sans-serif;padding:24px\"><p>请到前台重新扫描配对二维码。</p><p>Please scan the pairing "
      "code at the front desk again.</p></body></html>";

// Until a request brings a valid token, the whole connection has ten
// seconds; a paired phone's keeps a minute's idle time.
const httpcore::SessionBounds sessionBounds {
    phonepolicy::MaxHeaderBytes, phonepolicy::MaxBodyBytes,
    std::chrono::seconds(phonepolicy::UnauthenticatedSeconds), std::chrono::seconds(60)};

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
    // Declared so that the listener, whose context holds the waiting
    // sessions, goes before what they use when they are destroyed with it.
    Hooks hooks;
    // Only touched on the server's thread.
    std::list<std::weak_ptr<LiveBase>> live;
    std::atomic<int> liveCount {0};
    bool started = false;
    httpcore::HttpListener listener {
        {PhoneServer::MaxConnections, phonepolicy::MaxConnectionsPerAddress,
         PhoneServer::ReservedFiles, PhoneServer::MinConnections},
        [this](tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot) {
            open(std::move(socket), std::move(slot));
        },
        [this] { pruneLive(); }};

    void open(tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot);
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

// The phone service's answers: the page, pairing, the phones' actions and
// the upgrade to the live channel.
template<typename Stream>
class PhoneSession : public httpcore::HttpSession<PhoneSession<Stream>, Stream>
{
    using Base = httpcore::HttpSession<PhoneSession<Stream>, Stream>;

public:
    PhoneSession(Stream &&stream, std::shared_ptr<ConnectionSlot> slot, bool https,
                 PhoneServer::Impl *impl)
        : Base(std::move(stream), std::move(slot), https, sessionBounds), m_impl(impl)
    { }

    void handle(http::request<http::string_body> req)
    {
        const QString token = phonepolicy::tokenFromCookie(toBytes(req[http::field::cookie]));
        const QString phone = token.isEmpty() ? QString() : m_impl->hooks.phoneOfToken(token);
        if (!phone.isEmpty())
            this->m_authenticated = true;
        auto r = httpcore::policyRequest<phonepolicy::Request>(req);
        r.authenticated = !phone.isEmpty();
        r.upgrade = websocket::is_upgrade(req);
        const QByteArray path = phonepolicy::pathOf(r.target);
        if (this->refused(req, phonepolicy::decide(r, this->m_https), "text/html; charset=utf-8",
                          pairAgainPage))
            return;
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
                     phonepolicy::setCookie(newToken, this->m_https).toStdString());
            res->set(http::field::cache_control, "no-store");
            res->keep_alive(req.keep_alive());
            res->prepare_payload();
            this->m_authenticated = true;
            return this->send(res);
        }
        if (path == "/live") {
            if (m_impl->liveCount >= phonepolicy::MaxConnectedPhones)
                return reply(req, http::status::service_unavailable, "text/plain",
                             "too many phones");
            auto channel = std::make_shared<LiveChannel<Stream>>(m_impl, std::move(this->m_stream),
                                                                 this->m_slot);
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
        auto res = httpcore::response(req, status, type);
        res->set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                 "frame-ancestors 'none'");
        res->keep_alive(req.keep_alive());
        res->body() = std::move(body);
        res->prepare_payload();
        this->send(res);
    }

private:
    PhoneServer::Impl *m_impl;
};

} // namespace

void PhoneServer::Impl::open(tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot)
{
    httpcore::openSession<PhoneSession>(listener, std::move(socket), std::move(slot), this);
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
    if (!d->listener.start(address, port, certFile, keyFile, error))
        return false;
    d->started = true;
    return true;
}

void PhoneServer::stop()
{
    // Sessions still waiting in the context end with it.
    d->listener.stop();
}

int PhoneServer::connectionLimit() const
{
    return d->listener.connectionLimit();
}

bool PhoneServer::running() const
{
    return d->listener.running();
}

bool PhoneServer::https() const
{
    return d->listener.https();
}

quint16 PhoneServer::port() const
{
    return d->listener.port();
}

void PhoneServer::broadcast(const QByteArray &message, bool complete)
{
    auto shared = std::make_shared<const std::string>(message.toStdString());
    net::post(d->listener.context(), [impl = d.get(), shared, complete] {
        for (const auto &w : impl->live)
            if (auto channel = w.lock())
                channel->send(shared, complete);
    });
}

void PhoneServer::keepOnly(const QSet<QString> &names)
{
    net::post(d->listener.context(), [impl = d.get(), names] {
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
