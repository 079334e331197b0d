#include "hqweb.h"

#include "clock.h"
#include "hqaccess.h"
#include "httpsession.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using httpcore::ConnectionSlot;
using httpcore::toBytes;

namespace {

// A user name fit for the log: valid names as they are, others not at all.
QByteArray logName(const QString &user)
{
    return hqaccess::isValidUserName(user) ? user.toUtf8() : QByteArray("(not a user name)");
}

} // namespace

struct HqWeb::Impl
{
    explicit Impl(const Clock &clock) : clock(clock), sessions(clock) { }

    const Clock &clock;
    QString usersFile;
    HqWeb::Reader reader;
    // Declared so that the listener, whose context holds the waiting
    // sessions, goes before what they use when they are destroyed with it.
    // Only touched on the server's thread.
    hqaccess::Sessions sessions;
    QString usersError;
    // From any thread.
    std::mutex overviewLock;
    std::shared_ptr<const std::string> overview;
    httpcore::HttpListener listener {
        {hqaccess::MaxConnections, hqaccess::MaxConnectionsPerAddress, 0, 0},
        [this](tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot) {
            open(std::move(socket), std::move(slot));
        }};
    std::optional<boost::asio::steady_timer> reloadTimer;

    void open(tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot);
    std::shared_ptr<const std::string> currentOverview()
    {
        std::lock_guard<std::mutex> g(overviewLock);
        return overview;
    }
    // Reads the users file again (on the server's thread, never for a
    // log-in): a damaged or unreadable file keeps the users as they were.
    void reloadUsers()
    {
        QMap<QString, QString> users;
        hqaccess::UsersFile file(usersFile);
        if (!file.read(&users)) {
            if (file.errorString() != usersError)
                std::fprintf(stderr, "korvella-hq: %s; the users stay as they were\n",
                             qPrintable(file.errorString()));
            usersError = file.errorString();
            return;
        }
        usersError.clear();
        sessions.setUsers(users);
    }
    void scheduleReload()
    {
        reloadTimer->expires_after(std::chrono::milliseconds(HqWeb::UsersReloadMs));
        reloadTimer->async_wait([this](boost::system::error_code ec) {
            if (ec)
                return;
            reloadUsers();
            scheduleReload();
        });
    }
};

namespace {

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

// The overview's answers: the page, the log-in and out, the data.
template<typename Stream> class HqSession : public httpcore::HttpSession<HqSession<Stream>, Stream>
{
    using Base = httpcore::HttpSession<HqSession<Stream>, Stream>;

public:
    HqSession(Stream &&stream, std::shared_ptr<ConnectionSlot> slot, bool https, HqWeb::Impl *impl)
        : Base(std::move(stream), std::move(slot), https,
               {hqaccess::MaxHeaderBytes, hqaccess::MaxBodyBytes,
                std::chrono::seconds(hqaccess::UnauthenticatedSeconds),
                std::chrono::seconds(hqaccess::IdleSeconds)}),
          m_impl(impl)
    { }

    void handle(http::request<http::string_body> req)
    {
        const QString token = hqaccess::tokenFromCookie(toBytes(req[http::field::cookie]));
        const QString user = m_impl->sessions.userOf(token);
        if (!user.isEmpty())
            this->m_authenticated = true;
        auto r = httpcore::policyRequest<hqaccess::Request>(req);
        r.authenticated = !user.isEmpty();
        const QByteArray path = hqaccess::pathOf(r.target);
        if (this->refused(req, hqaccess::decide(r, this->m_https), "application/json",
                          "{\"error\":\"login\"}"))
            return;
        if (path == "/login")
            return logIn(req);
        if (path == "/logout") {
            m_impl->sessions.logOut(token);
            this->m_authenticated = false;
            return reply(req, http::status::no_content, "text/plain", std::string(),
                         hqaccess::setCookie(QString(), this->m_https));
        }
        if (path == "/venue" || path == "/weeks" || path == "/report.csv")
            return fromReader(req, path);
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

    // An answer from the database, through the reader's thread; the
    // connection waits for it without holding this thread.
    void fromReader(const http::request<http::string_body> &req, const QByteArray &path)
    {
        const QByteArray target = toBytes(req.target());
        const int q = target.indexOf('?');
        const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
        auto self = this->shared_from_this();
        auto held = std::make_shared<http::request<http::string_body>>(req);
        auto executor = this->m_stream.get_executor();
        const bool taken = m_impl->reader
            && m_impl->reader(path, query,
                              [self, held, executor](int status, QByteArray type, QByteArray body) {
                                  boost::asio::post(executor, [self, held, status, type, body] {
                                      self->replyData(*held, status, type, body);
                                  });
                              });
        if (!taken)
            reply(req, http::status::service_unavailable, "application/json",
                  "{\"error\":\"busy\"}");
    }

    void replyData(const http::request<http::string_body> &req, int status, const QByteArray &type,
                   const QByteArray &body)
    {
        auto res = make(req, http::status(status), type.constData());
        // The report comes as a file to keep.
        if (type.startsWith("text/csv"))
            res->set(http::field::content_disposition,
                     "attachment; filename=\"korvella-nights.csv\"");
        res->body() = body.toStdString();
        httpcore::prepare(req, *res);
        this->send(res);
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
        switch (m_impl->sessions.logIn(this->m_slot->address, user, password, &token, &retry)) {
        case R::Ok:
            std::fprintf(stderr, "korvella-hq: %s logged in from %s\n", logName(user).constData(),
                         this->m_slot->address.constData());
            this->m_authenticated = true;
            return reply(req, http::status::no_content, "text/plain", std::string(),
                         hqaccess::setCookie(token, this->m_https));
        case R::Refused:
            // No name: a password typed into the name field stays out of the log.
            std::fprintf(stderr, "korvella-hq: a log-in refused from %s\n",
                         this->m_slot->address.constData());
            return reply(req, http::status::unauthorized, "application/json",
                         "{\"error\":\"refused\"}");
        case R::TooMany: {
            auto res = make(req, http::status::too_many_requests, "application/json");
            res->set(http::field::retry_after, std::to_string(retry));
            res->body() = "{\"error\":\"wait\"}";
            httpcore::prepare(req, *res);
            return this->send(res);
        }
        }
    }

    std::shared_ptr<http::response<http::string_body>>
    make(const http::request<http::string_body> &req, http::status status, const char *type)
    {
        auto res = httpcore::response(req, status, type);
        res->set("Referrer-Policy", "no-referrer");
        res->set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                 "frame-ancestors 'none'; form-action 'self'");
        if (this->m_https)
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
        res->body() = std::move(body);
        httpcore::prepare(req, *res);
        this->send(res);
    }

private:
    HqWeb::Impl *m_impl;
};

} // namespace

void HqWeb::Impl::open(tcp::socket &&socket, std::shared_ptr<ConnectionSlot> slot)
{
    httpcore::openSession<HqSession>(listener, std::move(socket), std::move(slot), this);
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
    if (d->listener.running())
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
    d->sessions.setUsers(users);
    d->reloadTimer.emplace(d->listener.context());
    if (!d->listener.start(options.address, options.port, options.certFile, options.keyFile, error))
        return false;
    boost::asio::post(d->listener.context(), [impl = d.get()] { impl->scheduleReload(); });
    return true;
}

void HqWeb::setReader(Reader reader)
{
    d->reader = std::move(reader);
}

void HqWeb::stop()
{
    d->listener.stop();
}

quint16 HqWeb::port() const
{
    return d->listener.port();
}

bool HqWeb::https() const
{
    return d->listener.https();
}

void HqWeb::setOverview(const QByteArray &json)
{
    auto data = std::make_shared<const std::string>(json.toStdString());
    std::lock_guard<std::mutex> g(d->overviewLock);
    d->overview = std::move(data);
}
