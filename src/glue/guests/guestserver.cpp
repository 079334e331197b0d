/*
 * Runs the guests' HTTP and WebSocket listener on its own I/O context. Each request is routed by
 * guestpolicy::decide, and a card token is resolved to a room through the roomOfToken hook. Static
 * files come from the asset hook, while state, call and cancel go through ask() to the request
 * hook. The request hook's reply is posted back to the server's thread through a shared ReplyGate.
 * Live channels register in Impl::live, which only the server thread touches, so sendToRoom and
 * recheckCards post their work there.
 */
#include "guestserver.h"

#include "guestpolicy.h"
#include "httpsession.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <unordered_map>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;
using httpcore::ConnectionSlot;
using httpcore::lowest;
using httpcore::toBytes;

namespace {

// Header and body limits plus the HTTP core's two timeouts: one before a card is recognised and
// one for idle connections.
const httpcore::SessionBounds sessionBounds {
    guestpolicy::MaxHeaderBytes, guestpolicy::MaxBodyBytes,
    std::chrono::seconds(guestpolicy::UnauthenticatedSeconds),
    std::chrono::seconds(guestpolicy::IdleSeconds)};

// What an unknown or revoked card gets: a few words for the guest in both
// languages, no venue data.
const char notFoundPage[]
    = "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1\"><title>404</title>"
      "<link rel=\"stylesheet\" href=\"/g/guest.css\"></head><body><main class=\"gone\">"
      "<p lang=\"zh-CN\">此卡片已失效，请联系前台。</p>"
      "<p lang=\"en\">This card no longer works; please ask the front desk.</p>"
      "</main></body></html>";

// Applied to every HTTP answer this server gives: no caching, the guest content and referrer
// policies, and no type sniffing.
void addPolicy(httpcore::Response &res)
{
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", guestpolicy::ContentSecurityPolicy);
    res.set("Referrer-Policy", guestpolicy::ReferrerPolicy);
    res.set("X-Content-Type-Options", "nosniff");
}

} // namespace

// A page's live channel as the server tracks it, independent of its stream type; account and token
// are set before start() and are used to route pushes and to recheck the card.
struct GuestLiveBase
{
    virtual ~GuestLiveBase() = default;
    virtual void send(std::shared_ptr<const std::string> message) = 0;
    virtual void close() = 0;
    quint32 account = 0;
    QByteArray token;
};

// A request waiting for the manager's answer, kept by the server so that
// the answer finds it on the server's thread (or nothing when it is gone).
struct PendingBase
{
    virtual ~PendingBase() = default;
    virtual void answer(int status, const QByteArray &json) = 0;
};

// Lets a reply from another thread reach the server while it exists.
struct ReplyGate
{
    std::mutex mutex;
    // Null once the server stops or is destroyed; it is read and cleared only under mutex.
    GuestServer::Impl *impl = nullptr;
};

struct GuestServer::Impl
{
    Hooks hooks;
    std::shared_ptr<ReplyGate> gate = std::make_shared<ReplyGate>();
    bool started = false;
    // Mirrors live's size so other threads can read the count without touching the list.
    std::atomic<int> liveCount {0};
    // New connections become sessions through open(); the last callback prunes dead channels.
    httpcore::HttpListener listener {
        {guestpolicy::MaxConnections, guestpolicy::MaxConnectionsPerAddress, 256, 16},
        [this](tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot) {
            open(std::move(socket), std::move(slot));
        },
        [this] { pruneLive(); }};
    // Only touched on the server's thread; declared after the listener so
    // that they go first, while the context they belong to still exists.
    std::list<std::weak_ptr<GuestLiveBase>> live;
    // Requests waiting for the manager, keyed by a counter; an entry leaves when it is answered.
    std::unordered_map<quint64, std::shared_ptr<PendingBase>> pending;
    quint64 lastPending = 0;

    // Clearing the gate under its mutex keeps a reply from another thread from posting to a
    // destroyed Impl.
    ~Impl()
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->impl = nullptr;
    }

    void open(tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot);
    void pruneLive()
    {
        live.remove_if([](const std::weak_ptr<GuestLiveBase> &w) { return w.expired(); });
        liveCount = int(live.size());
    }
    // Counts one room's live channels; expired entries are skipped, not removed.
    int liveOf(quint32 account) const
    {
        int n = 0;
        for (const auto &w : live)
            if (auto c = w.lock())
                n += c->account == account ? 1 : 0;
        return n;
    }
    // Hands the request to the manager; the answer comes back to waiting.
    void ask(quint32 account, const QByteArray &op, const QByteArray &body,
             std::shared_ptr<PendingBase> waiting)
    {
        // Ids only grow, so a late answer never matches a newer request.
        const quint64 id = ++lastPending;
        pending.emplace(id, std::move(waiting));
        std::weak_ptr<ReplyGate> weakGate = gate;
        // The reply may be called from any thread. Holding the gate's mutex while posting stops
        // stop() and ~Impl from clearing impl between the check and the post; once impl is
        // cleared, the answer is dropped.
        hooks.request(account, op, body, [weakGate, id](int status, const QByteArray &json) {
            const auto g = weakGate.lock();
            if (!g)
                return;
            std::lock_guard<std::mutex> lock(g->mutex);
            if (!g->impl)
                return;
            Impl *impl = g->impl;
            // The map is only touched on the server thread, so the lookup happens there; a second
            // answer for the same id finds nothing.
            net::post(impl->listener.context(), [impl, id, status, json] {
                const auto it = impl->pending.find(id);
                if (it == impl->pending.end())
                    return;
                const auto waiting = std::move(it->second);
                impl->pending.erase(it);
                waiting->answer(status, json);
            });
        });
    }
};

namespace {

template<typename Stream>
class GuestLive : public GuestLiveBase, public std::enable_shared_from_this<GuestLive<Stream>>
{
public:
    GuestLive(GuestServer::Impl *impl, Stream &&stream, std::shared_ptr<ConnectionSlot> slot)
        : m_impl(impl), m_ws(std::move(stream)), m_slot(std::move(slot))
    { }

    // The HTTP core's socket deadline is switched off, and the WebSocket's own 30-second idle
    // timeout with keep-alive pings takes over.
    void start(http::request<http::string_body> request)
    {
        lowest(m_ws).expires_never();
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = std::chrono::seconds(30);
        timeouts.keep_alive_pings = true;
        m_ws.set_option(timeouts);
        // The upgrade response carries the same policy headers as plain HTTP answers.
        m_ws.set_option(websocket::stream_base::decorator([](websocket::response_type &res) {
            res.set("Content-Security-Policy", guestpolicy::ContentSecurityPolicy);
            res.set("Referrer-Policy", guestpolicy::ReferrerPolicy);
            res.set(http::field::cache_control, "no-store");
        }));
        m_ws.read_message_max(guestpolicy::MaxMessageBytes);
        auto self = this->shared_from_this();
        // Only an accepted channel is registered and announced; on failure the last reference goes
        // away with this handler.
        m_ws.async_accept(request, [self](beast::error_code ec) {
            if (ec)
                return;
            self->m_impl->live.push_back(self);
            self->m_impl->liveCount = int(self->m_impl->live.size());
            self->m_impl->hooks.channelOpened(self->account);
            self->read();
        });
    }

    // The queue keeps the message in flight plus only the newest one: with A being sent and B
    // waiting, a new C gives [A, C]. A closing channel accepts nothing.
    void send(std::shared_ptr<const std::string> message) override
    {
        if (m_closing)
            return;
        // Every message is the room's whole state: the newest replaces any
        // still waiting behind the one being sent.
        if (m_queue.size() > 1)
            m_queue.resize(1);
        m_queue.push_back(std::move(message));
        if (!m_writing)
            write();
    }

    void close() override
    {
        if (m_closing)
            return;
        m_closing = true;
        auto self = this->shared_from_this();
        // The handler holds the channel alive until the close finishes.
        m_ws.async_close(websocket::close_code::policy_error, [self](beast::error_code) {});
    }

private:
    // The front of m_queue stays in place until its write completes, since async_write reads from
    // it.
    void write()
    {
        m_writing = true;
        auto self = this->shared_from_this();
        m_ws.text(true);
        m_ws.async_write(net::buffer(*m_queue.front()), [self](beast::error_code ec, std::size_t) {
            self->m_queue.erase(self->m_queue.begin());
            self->m_writing = false;
            // After an error, or once the channel is closing, the rest of the queue stays unsent.
            if (ec || self->m_closing)
                return;
            if (!self->m_queue.empty())
                self->write();
        });
    }

    // The page sends nothing; what comes is read (and dropped) so that
    // pings and the closing handshake are answered.
    void read()
    {
        auto self = this->shared_from_this();
        m_ws.async_read(m_buffer, [self](beast::error_code ec, std::size_t) {
            // Any read error, including the peer closing, stops reading and turns later sends into
            // no-ops.
            if (ec) {
                self->m_closing = true;
                return;
            }
            self->m_buffer.consume(self->m_buffer.size());
            self->read();
        });
    }

    GuestServer::Impl *m_impl;
    websocket::stream<Stream> m_ws;
    std::shared_ptr<ConnectionSlot> m_slot;
    beast::flat_buffer m_buffer;
    std::vector<std::shared_ptr<const std::string>> m_queue; // the first is being sent
    bool m_writing = false;
    bool m_closing = false;
};

template<typename Stream>
class GuestSession : public httpcore::HttpSession<GuestSession<Stream>, Stream>
{
    using Base = httpcore::HttpSession<GuestSession<Stream>, Stream>;

public:
    GuestSession(Stream &&stream, std::shared_ptr<ConnectionSlot> slot, bool https,
                 GuestServer::Impl *impl)
        : Base(std::move(stream), std::move(slot), https, sessionBounds), m_impl(impl)
    { }

    // The guest policy's headers, also on the answers the HTTP core gives
    // by itself (a request over the bounds).
    void policyHeaders(httpcore::Response &res) const { addPolicy(res); }

    // A token in the path must map to a room before any route is served; a match marks the session
    // authenticated for the HTTP core.
    void handle(http::request<http::string_body> req)
    {
        guestpolicy::Request r = httpcore::policyRequest<guestpolicy::Request>(req);
        r.upgrade = websocket::is_upgrade(req);
        const guestpolicy::Decision d = guestpolicy::decide(r, this->m_https);
        using guestpolicy::Route;
        quint32 account = 0;
        if (!d.token.isEmpty()) {
            // An unknown card answers as any unknown address does.
            account = m_impl->hooks.roomOfToken(d.token);
            if (account == 0)
                return reply(req, http::status::not_found, "text/html; charset=utf-8",
                             notFoundPage);
            this->m_authenticated = true;
        }
        switch (d.route) {
        case Route::NotFound:
            return reply(req, http::status::not_found, "text/html; charset=utf-8", notFoundPage);
        case Route::MethodNotAllowed:
            return reply(req, http::status::method_not_allowed, "text/plain", "method not allowed");
        case Route::BadOrigin:
            return reply(req, http::status::forbidden, "text/plain", "origin refused");
        case Route::Asset:
        case Route::Page: {
            QByteArray type;
            const QByteArray body
                = m_impl->hooks.asset(d.route == Route::Page ? QByteArray("/") : d.path, &type);
            if (body.isEmpty())
                return reply(req, http::status::not_found, "text/html; charset=utf-8",
                             notFoundPage);
            return reply(req, http::status::ok, type.constData(), body.toStdString());
        }
        case Route::Live: {
            // Both the total and the per-room limits are checked before the stream leaves the
            // session.
            if (m_impl->liveCount >= guestpolicy::MaxLiveChannels
                || m_impl->liveOf(account) >= guestpolicy::MaxLivePerRoom)
                return reply(req, http::status::service_unavailable, "text/plain",
                             "too many pages");
            // The session's stream moves into the channel, which then owns the connection and its
            // slot.
            auto channel = std::make_shared<GuestLive<Stream>>(m_impl, std::move(this->m_stream),
                                                               this->m_slot);
            channel->account = account;
            channel->token = d.token;
            channel->start(std::move(req));
            return;
        }
        case Route::State:
        case Route::Call:
        case Route::Cancel: {
            const QByteArray op = d.route == Route::State ? "state"
                : d.route == Route::Call                  ? "call"
                                                          : "cancel";
            // Waiting keeps the session alive until the answer arrives; the body is copied out for
            // the hook.
            auto waiting = std::make_shared<Waiting>(this->shared_from_this(), std::move(req));
            m_impl->ask(account, op, QByteArray::fromStdString(waiting->req.body()), waiting);
            return;
        }
        }
    }

    void reply(const http::request<http::string_body> &req, http::status status, const char *type,
               std::string body)
    {
        auto res = httpcore::response(req, status, type);
        addPolicy(*res);
        // Keep-alive follows the request, so the session can go on to read another request.
        res->keep_alive(req.keep_alive());
        res->body() = std::move(body);
        res->prepare_payload();
        this->send(res);
    }

private:
    struct Waiting : PendingBase
    {
        Waiting(std::shared_ptr<GuestSession> session, http::request<http::string_body> req)
            : session(std::move(session)), req(std::move(req))
        { }
        // status is the integer the manager replied with, e.g. 429 for busy.
        void answer(int status, const QByteArray &json) override
        {
            session->reply(req, http::status(status), "application/json; charset=utf-8",
                           json.toStdString());
        }
        std::shared_ptr<GuestSession> session;
        http::request<http::string_body> req;
    };

    GuestServer::Impl *m_impl;
};

} // namespace

void GuestServer::Impl::open(tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot)
{
    httpcore::openSession<GuestSession>(listener, std::move(socket), std::move(slot), this);
}

GuestServer::GuestServer(Hooks hooks) : d(std::make_unique<Impl>())
{
    d->hooks = std::move(hooks);
    // The gate points at the new Impl from the start, so replies can find it.
    d->gate->impl = d.get();
}

GuestServer::~GuestServer()
{
    stop();
}

bool GuestServer::start(const QString &address, quint16 port, QString *error)
{
    // A server starts only once; a second start fails even after stop().
    if (d->started) {
        if (error)
            *error = QStringLiteral("the guest listener was started already");
        return false;
    }
    if (!d->listener.start(address, port, QString(), QString(), error))
        return false;
    d->started = true;
    return true;
}

void GuestServer::stop()
{
    {
        // The gate is closed first, so replies that arrive while the listener winds down are
        // dropped instead of posted.
        std::lock_guard<std::mutex> lock(d->gate->mutex);
        d->gate->impl = nullptr;
    }
    d->listener.stop();
}

bool GuestServer::running() const
{
    return d->listener.running();
}

quint16 GuestServer::port() const
{
    return d->listener.port();
}

void GuestServer::sendToRoom(quint32 account, const QByteArray &message)
{
    // The message is copied once into a shared string that every channel of the room queues; the
    // loop runs on the server thread because only that thread touches live.
    auto shared = std::make_shared<const std::string>(message.toStdString());
    net::post(d->listener.context(), [impl = d.get(), account, shared] {
        for (const auto &w : impl->live)
            if (auto channel = w.lock())
                if (channel->account == account)
                    channel->send(shared);
    });
}

void GuestServer::recheckCards()
{
    // Closes channels whose token now maps to another room or to none (0), e.g. after a revoke or
    // a reload.
    net::post(d->listener.context(), [impl = d.get()] {
        for (const auto &w : impl->live)
            if (auto channel = w.lock())
                if (impl->hooks.roomOfToken(channel->token) != channel->account)
                    channel->close();
    });
}

int GuestServer::liveChannels() const
{
    // Reads the atomic mirror, so it can be called from any thread.
    return d->liveCount;
}
