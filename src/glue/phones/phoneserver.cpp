#include "phoneserver.h"

#include "httpsession.h"
#include "pairingstore.h"
#include "requestpolicy.h"
#include "tokenbucket.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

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
    // Closes the channel with an application close code and its reason.
    virtual void close(int code, const char *reason) = 0;
    // Ends the connection at once (the service stops).
    virtual void drop() = 0;
    QString phone;
    QByteArray tokenHash; // of the token that opened it
    QString token; // the token itself, until the channel is open
    quint64 id = 0;
};

struct PhoneServer::Impl
{
    explicit Impl(const Clock &clock) : clock(clock) { }

    // Declared so that the listener, whose context holds the waiting
    // sessions, goes before what they use when they are destroyed with it.
    Hooks hooks;
    const Clock &clock;
    // Only touched on the server's thread.
    std::list<std::weak_ptr<LiveBase>> live;
    // Live channels open or in their handshake: the limit is taken before
    // the handshake, so a burst of upgrades cannot pass it.
    int liveReserved = 0;
    quint64 nextChannel = 0;
    // Each phone's budget of actions (by its token's hash): what it sends
    // on any of its channels or POSTs, and each channel it opens, so that
    // opening the channel again does not refill it.
    std::unordered_map<std::string, TokenBucket> budgets;
    std::atomic<int> liveCount {0};
    bool started = false;
    httpcore::HttpListener listener {
        {PhoneServer::MaxConnections, phonepolicy::MaxConnectionsPerAddress,
         PhoneServer::ReservedFiles, PhoneServer::MinConnections, PhoneServer::FileCeiling},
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
    bool allowed(const QByteArray &tokenHash)
    {
        const std::string key = tokenHash.toStdString();
        auto it = budgets.find(key);
        if (it == budgets.end()) {
            if (budgets.size() >= 4 * PairingStore::MaxPhones)
                budgets.clear();
            it = budgets
                     .emplace(key,
                              TokenBucket(clock, phonepolicy::ActionsPerSecond,
                                          phonepolicy::ActionBurst))
                     .first;
        }
        return it->second.take();
    }
};

// A place among the live channels, taken before the handshake and given
// back when the channel ends (both on the server's thread).
struct LiveReservation
{
    explicit LiveReservation(PhoneServer::Impl *impl) : impl(impl) { ++impl->liveReserved; }
    ~LiveReservation() { --impl->liveReserved; }
    LiveReservation(const LiveReservation &) = delete;
    LiveReservation &operator=(const LiveReservation &) = delete;
    PhoneServer::Impl *impl;
};

namespace {

template<typename Stream>
class LiveChannel : public LiveBase, public std::enable_shared_from_this<LiveChannel<Stream>>
{
public:
    LiveChannel(PhoneServer::Impl *impl, Stream &&stream, std::shared_ptr<ConnectionSlot> slot)
        : m_impl(impl), m_reservation(impl), m_ws(std::move(stream)), m_slot(std::move(slot)),
          m_closeDeadline(m_ws.get_executor())
    {
        id = ++impl->nextChannel;
    }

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
            // Replaced or revoked while it was opening: out at once (a
            // change after this closes it through keepOnly).
            const QString token = std::exchange(self->token, QString());
            if (self->m_impl->hooks.phoneOfToken(token) != self->phone)
                return self->close(phonepolicy::CloseUnpaired, "unpaired");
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

    void close(int code, const char *reason) override
    {
        if (m_closing)
            return;
        m_closing = true;
        m_closeCode = code;
        m_closeReason = reason;
        // A phone that reads nothing or never answers the close does not
        // hold the connection: it ends within 2 s either way.
        auto self = this->shared_from_this();
        m_closeDeadline.expires_after(std::chrono::seconds(2));
        m_closeDeadline.async_wait([self](beast::error_code ec) {
            if (!ec)
                self->drop();
        });
        // Only one write at a time: a close waits for the message on its
        // way.
        if (!m_writing)
            sendClose();
    }

    void drop() override
    {
        m_closing = true;
        beast::error_code ignored;
        lowest(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest(m_ws).socket().close(ignored);
    }

private:
    void sendClose()
    {
        m_closeSent = true;
        auto self = this->shared_from_this();
        m_ws.async_close(websocket::close_reason(websocket::close_code(m_closeCode), m_closeReason),
                         [self](beast::error_code) { self->m_closeDeadline.cancel(); });
    }

    void write()
    {
        m_writing = true;
        auto self = this->shared_from_this();
        m_ws.text(true);
        m_ws.async_write(net::buffer(*m_queue.front().text),
                         [self](beast::error_code ec, std::size_t) {
                             self->m_queue.erase(self->m_queue.begin());
                             self->m_writing = false;
                             if (ec)
                                 return;
                             if (self->m_closing) {
                                 if (!self->m_closeSent)
                                     self->sendClose();
                                 return;
                             }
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
            if (self->m_closing)
                return;
            const QByteArray message = toBytes(beast::string_view(
                static_cast<const char *>(self->m_buffer.data().data()), self->m_buffer.size()));
            self->m_buffer.consume(self->m_buffer.size());
            // A phone over its budget is told and shut out; it may come
            // back (the page reconnects after a pause).
            if (!self->m_impl->allowed(self->tokenHash))
                return self->close(phonepolicy::CloseTooManyActions, "too many actions");
            self->m_impl->hooks.action({self->phone, self->tokenHash, self->id, message});
            self->read();
        });
    }

    PhoneServer::Impl *m_impl;
    LiveReservation m_reservation;
    websocket::stream<Stream> m_ws;
    std::shared_ptr<ConnectionSlot> m_slot;
    net::steady_timer m_closeDeadline;
    beast::flat_buffer m_buffer;
    struct Pending
    {
        std::shared_ptr<const std::string> text;
        bool complete;
    };
    std::vector<Pending> m_queue; // the first is being sent
    bool m_writing = false;
    bool m_closing = false;
    bool m_closeSent = false;
    int m_closeCode = 0;
    const char *m_closeReason = "";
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
        const QByteArray tokenHash = phone.isEmpty() ? QByteArray() : PairingStore::hashOf(token);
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
            httpcore::prepare(req, *res);
            this->m_authenticated = true;
            return this->send(res);
        }
        if (path == "/live") {
            if (m_impl->liveReserved >= phonepolicy::MaxConnectedPhones)
                return reply(req, http::status::service_unavailable, "text/plain",
                             "too many phones");
            if (!m_impl->allowed(tokenHash))
                return reply(req, http::status::too_many_requests, "text/plain",
                             "too many actions");
            auto channel = std::make_shared<LiveChannel<Stream>>(m_impl, std::move(this->m_stream),
                                                                 this->m_slot);
            channel->phone = phone;
            channel->tokenHash = tokenHash;
            channel->token = token;
            channel->start(std::move(req));
            return;
        }
        if (path == "/take" || path == "/done") {
            const QByteArray op = path.mid(1);
            QByteArray id;
            for (const char c : QByteArray::fromStdString(req.body()))
                if (c >= '0' && c <= '9' && id.size() < 20)
                    id += c;
            if (!m_impl->allowed(tokenHash))
                return reply(req, http::status::too_many_requests, "text/plain",
                             "too many actions");
            m_impl->hooks.action(
                {phone, tokenHash, 0, "{\"op\":\"" + op + "\",\"id\":\"" + id + "\"}"});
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
        httpcore::prepare(req, *res);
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

PhoneServer::PhoneServer(Hooks hooks, const Clock &clock) : d(std::make_unique<Impl>(clock))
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
    if (!d->listener.running())
        return;
    // The phones' channels end now, so the pages say the desk is gone
    // instead of waiting for silence; other sessions still waiting in the
    // context end with it.
    auto dropped = std::make_shared<std::promise<void>>();
    net::post(d->listener.context(), [impl = d.get(), dropped] {
        for (const auto &w : impl->live)
            if (auto channel = w.lock())
                channel->drop();
        dropped->set_value();
    });
    dropped->get_future().wait_for(std::chrono::seconds(2));
    d->listener.stop();
}

int PhoneServer::connectionLimit() const
{
    return d->listener.connectionLimit();
}

int PhoneServer::connections() const
{
    return d->listener.connections();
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

void PhoneServer::sendTo(quint64 channel, const QByteArray &message)
{
    auto shared = std::make_shared<const std::string>(message.toStdString());
    net::post(d->listener.context(), [impl = d.get(), shared, channel] {
        for (const auto &w : impl->live)
            if (auto c = w.lock())
                if (c->id == channel)
                    return c->send(shared, true);
    });
}

void PhoneServer::keepOnly(const QSet<QByteArray> &tokenHashes)
{
    net::post(d->listener.context(), [impl = d.get(), tokenHashes] {
        for (const auto &w : impl->live)
            if (auto channel = w.lock())
                if (!tokenHashes.contains(channel->tokenHash))
                    channel->close(phonepolicy::CloseUnpaired, "unpaired");
        for (auto it = impl->budgets.begin(); it != impl->budgets.end();)
            it = tokenHashes.contains(QByteArray::fromStdString(it->first))
                ? std::next(it)
                : impl->budgets.erase(it);
    });
}

int PhoneServer::liveChannels() const
{
    return d->liveCount;
}
