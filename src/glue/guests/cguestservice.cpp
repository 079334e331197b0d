/*
 * Bridges the guest web listener to the desk's call handling. The hooks handed to GuestServer run
 * on the server's thread, and all of them except the token lookup and asset fetch re-post their
 * work as queued calls onto this object's thread. A guest's call becomes a call in the messenger
 * and is mirrored in GuestCalls. follow() moves those calls to taken, done or withdrawn as the
 * desk list and the phone board change, and push() sends the room's state to its open pages. The
 * card store is shared with the server thread under m_storeMutex and is reloaded every second and
 * whenever a token is unknown.
 */
#include "cguestservice.h"

#include "cconfigfile.h"
#include "clock.h"
#include "cmessager.h"
#include "cphoneservice.h"
#include "guestcardsheet.h"
#include "guestpolicy.h"
#include "guestserver.h"
#include "settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QUrl>

#include <algorithm>

namespace {

// Serialises without whitespace; push() compares these bytes to skip sending a state that has not
// changed.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Every error answer has the form {"error": word}; for example, errorBody("busy") gives
// {"error":"busy"}.
QByteArray errorBody(const char *error)
{
    return json({{QStringLiteral("error"), QLatin1String(error)}});
}

// These are the lowercase names the page receives in each call's "state" field.
const char *stateName(GuestCall::State s)
{
    switch (s) {
    case GuestCall::State::Waiting: return "waiting";
    case GuestCall::State::Taken: return "taken";
    case GuestCall::State::Done: return "done";
    case GuestCall::State::Withdrawn: return "withdrawn";
    }
    // Reached only for a value outside the four enumerators; such a call shows as waiting.
    return "waiting";
}

} // namespace

CGuestService::CGuestService(CMessager *messager, CPhoneService *phones, const Clock &clock,
                             QObject *parent)
    : QObject(parent), m_messager(messager), m_phones(phones), m_clock(clock),
      m_store(clock, GuestCardStore::defaultPath()), m_calls(clock),
      m_actionBudget(clock, guestpolicy::ActionsPerSecond, guestpolicy::ActionBurst,
                     GuestCardStore::MaxCards),
      m_stateBudget(clock, guestpolicy::StatesPerSecond, guestpolicy::StateBurst,
                    GuestCardStore::MaxCards)
{
    // The default budget draws on m_actionBudget. setBudget() can replace it, and onRequest()
    // consults it for every call and cancel.
    m_budget = [this](quint32 account) { return m_actionBudget.take(account); };
    // The page and its two files, each served by path with its content type.
    static const struct
    {
        const char *path;
        const char *file;
        const char *type;
    } files[] = {{"/", ":/guest/index.html", "text/html; charset=utf-8"},
                 {"/g/guest.js", ":/guest/guest.js", "text/javascript; charset=utf-8"},
                 {"/g/guest.css", ":/guest/guest.css", "text/css; charset=utf-8"}};
    // A resource that fails to open is left out, so the asset hook returns an empty body and the
    // server answers 404 for it.
    for (const auto &f : files) {
        QFile file(QString::fromLatin1(f.file));
        if (file.open(QIODevice::ReadOnly)) {
            m_assets.insert(f.path, file.readAll());
            // The type is stored in the same hash under the path plus "#type", e.g.
            // "/g/guest.js#type".
            m_assets.insert(QByteArray(f.path) + "#type", f.type);
        }
    }

    GuestServer::Hooks hooks;
    // Runs on the server's thread, which is why the store is locked; a result of 0 means no card
    // matched.
    hooks.roomOfToken = [this](const QByteArray &token) -> quint32 {
        // A card made a moment ago by korvella-guests opens at once: a
        // token not known looks at the file (bounded by the store), not
        // only the second's poll.
        bool reloaded = false;
        quint32 account;
        {
            QMutexLocker lock(&m_storeMutex);
            account = m_store.lookUp(token, &reloaded).value_or(0);
        }
        // The reload is reported back through a queued call after the lock is released, so the
        // dialog is updated on this object's thread.
        if (reloaded)
            QMetaObject::invokeMethod(
                this, [this] { cardsReloaded(); }, Qt::QueuedConnection);
        return account;
    };
    // Moves each guest request onto this object's thread; reply is carried along and routes the
    // answer back to the server by itself.
    hooks.request = [this](quint32 account, const QByteArray &op, const QByteArray &body,
                           GuestServer::Reply reply) {
        QMetaObject::invokeMethod(
            this, [this, account, op, body, reply] { onRequest(account, op, body, reply); },
            Qt::QueuedConnection);
    };
    // A newly opened page gets the full state at once, forced even when it matches the last one
    // sent, and its room joins those refreshed every second.
    hooks.channelOpened = [this](quint32 account) {
        QMetaObject::invokeMethod(
            this,
            [this, account] {
                m_watched.insert(account);
                push(account, true);
            },
            Qt::QueuedConnection);
    };
    // Called on the server's thread; m_assets is only filled above, before the server exists.
    hooks.asset = [this](const QByteArray &path, QByteArray *type) {
        *type = m_assets.value(path + "#type");
        return m_assets.value(path);
    };
    m_server = std::make_unique<GuestServer>(std::move(hooks));

    m_secondTimer.setInterval(1000);
    connect(&m_secondTimer, &QTimer::timeout, this, &CGuestService::everySecond);
    // follow() runs on both the messenger's updates and the board's changes; a missing service
    // just leaves that source out.
    if (m_messager)
        connect(m_messager, &CMessager::updateServerMsg, this, &CGuestService::follow);
    if (m_phones)
        connect(m_phones, &CPhoneService::boardChanged, this, &CGuestService::follow);
}

CGuestService::~CGuestService()
{
    // The server's thread calls the hooks: it ends before what they use.
    m_server->stop();
}

// Either error leaves the listener unstarted and puts the reason in m_status. For example,
// guestPort 0 gives the "closed" message and 70000 gives the invalid-port message.
void CGuestService::start(CConfigFile &config, const QString &phoneAddress)
{
    const Settings settings(config);
    const int port = settings.guestPort();
    const QString address
        = settings.guestAddress().isEmpty() ? phoneAddress : settings.guestAddress();
    if (port <= 0 || port > 65535) {
        m_status
            = port == 0 ? tr("客人呼叫已关闭（guestPort 为 0）") : tr("guestPort 不是有效的端口号");
        emit statusChanged();
        return;
    }
    // Only a literal IPv4 address passes, so an empty or unparsable address is refused here too.
    if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
        m_status = tr("没有可用的 IPv4 地址，客人呼叫未启动");
        emit statusChanged();
        return;
    }
    start(address, quint16(port), settings.guestRequests());
}

// Requests are cleaned and blank ones dropped, keeping at most the first 12 that remain; of 15
// entries with two blank, the first 12 non-blank ones are kept.
bool CGuestService::start(const QString &address, quint16 port, const QStringList &requests)
{
    m_address = address;
    m_requests.clear();
    for (const QString &r : requests) {
        const QString clean = GuestCalls::cleanText(r);
        if (!clean.isEmpty() && m_requests.size() < 12)
            m_requests.append(clean);
    }
    QString error;
    const bool ok = m_server->start(address, port, &error);
    m_status = ok ? QString() : error;
    if (!ok) {
        qWarning("guests: %s", qPrintable(error));
    } else {
        QMutexLocker lock(&m_storeMutex);
        // The base URL uses the port the listener reports after binding, not the one asked for.
        m_store.keepBaseUrl(QStringLiteral("http://%1:%2").arg(address).arg(m_server->port()));
    }
    if (ok) {
        // One pass runs immediately, so pages and names do not wait for the first timer tick.
        everySecond();
        m_secondTimer.start();
    }
    emit statusChanged();
    return ok;
}

bool CGuestService::running() const
{
    return m_server->running();
}

quint16 CGuestService::port() const
{
    return m_server->port();
}

int CGuestService::liveChannels() const
{
    return m_server->liveChannels();
}

// A room counts as open only when its box has reported it, it is not marked closed, and it is
// still online at the clock's current tick. Without a messenger every room counts as closed.
bool CGuestService::roomOpen(quint32 account) const
{
    if (!m_messager)
        return false;
    const RoomTable &table = m_messager->rooms();
    const RoomRecord *r = table.known(account);
    return r && r->isCloseRoom == 0 && table.isOnline(*r, m_clock.tick());
}

// Prefers the name the box reports, then the name kept in the store, then the account number; for
// example, 812 becomes "812".
QString CGuestService::roomName(quint32 account) const
{
    if (m_messager)
        if (const RoomRecord *r = m_messager->rooms().known(account))
            if (!r->roomName.isEmpty())
                return r->roomName;
    QMutexLocker lock(&m_storeMutex);
    const QString kept = m_store.nameOf(account);
    return kept.isEmpty() ? QString::number(account) : kept;
}

// A closed room reports no calls. withAges adds each call's age in whole seconds, floored at 0
// when calledAt is ahead of now; 2500 ms gives 2.
QByteArray CGuestService::stateOf(quint32 account, bool withAges) const
{
    const bool open = roomOpen(account);
    QJsonArray calls;
    const QDateTime now = m_clock.now();
    if (open) {
        for (const GuestCall &c : m_calls.callsOf(account)) {
            QJsonObject o {{QStringLiteral("id"), QString::number(c.callId)},
                           {QStringLiteral("text"), c.text},
                           {QStringLiteral("state"), QLatin1String(stateName(c.state))},
                           {QStringLiteral("by"), c.takenBy}};
            if (withAges)
                o.insert(QStringLiteral("age"), qMax<qint64>(0, c.calledAt.msecsTo(now)) / 1000);
            calls.append(o);
        }
    }
    return json({{QStringLiteral("type"), QStringLiteral("state")},
                 {QStringLiteral("room"), roomName(account)},
                 {QStringLiteral("open"), open},
                 {QStringLiteral("requests"), QJsonArray::fromStringList(m_requests)},
                 {QStringLiteral("maxChars"), GuestCalls::MaxTextChars},
                 {QStringLiteral("calls"), calls}});
}

// Does nothing while the listener is down. The ageless state decides whether anything changed, so
// ages ticking up alone send nothing; when something did change, the version with ages goes out.
// force skips the comparison.
void CGuestService::push(quint32 account, bool force)
{
    if (!m_server->running())
        return;
    const QByteArray body = stateOf(account, false);
    if (!force && m_lastSent.value(account) == body)
        return;
    m_lastSent.insert(account, body);
    m_server->sendToRoom(account, stateOf(account, true));
}

// Runs on this object's thread; every path below calls reply exactly once.
void CGuestService::onRequest(quint32 account, const QByteArray &op, const QByteArray &body,
                              Reply reply)
{
    // State polls draw on their own budget and never spend the action budget.
    if (op == "state")
        return m_stateBudget.take(account) ? reply(200, stateOf(account, true))
                                           : reply(429, errorBody("busy"));
    // A card's actions come out of its budget before anything else is
    // looked at.
    if (!m_budget(account))
        return reply(429, errorBody("busy"));
    // A body that is not a JSON object parses as an empty one, leaving text and id empty.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    if (op == "call") {
        const QString text = GuestCalls::cleanText(o.value(QStringLiteral("text")).toString());
        switch (m_calls.check(account, roomOpen(account), text)) {
        case GuestCalls::Verdict::BadText: return reply(400, errorBody("text"));
        case GuestCalls::Verdict::Closed: return reply(409, errorBody("closed"));
        case GuestCalls::Verdict::TooMany: return reply(429, errorBody("busy"));
        case GuestCalls::Verdict::Accepted: break;
        }
        // An id of 0, or a missing messenger, means the desk did not take the call; the guest sees
        // this as a closed room.
        const quint64 id
            = m_messager ? m_messager->addGuestCall(account, roomName(account), text) : 0;
        if (id == 0)
            return reply(409, errorBody("closed"));
        // The call is recorded locally only after the desk accepted it, so the page's ids match
        // the desk's.
        m_calls.add(account, id, text);
        reply(200, json({{QStringLiteral("id"), QString::number(id)}}));
        push(account);
        return;
    }
    if (op == "cancel") {
        // Ids travel as decimal strings; a missing or non-numeric id converts to 0.
        const quint64 id = o.value(QStringLiteral("id")).toString().toULongLong();
        const GuestCall *call = m_calls.find(id);
        // A call belonging to another room gets the same answer as an unknown id.
        if (!call || call->account != account)
            return reply(404, errorBody("unknown"));
        if (!call->open())
            return reply(409, errorBody("ended"));
        if (m_messager)
            m_messager->cancelGuestCall(id);
        m_calls.setWithdrawn(id);
        reply(200, json({{QStringLiteral("id"), QString::number(id)}}));
        push(account);
        return;
    }
    reply(404, errorBody("unknown"));
}

// Checks each open guest call against the desk: a call gone from the list is withdrawn, a read
// call is done, and otherwise a board entry with a taker marks it taken. A read call counts as
// done even if a phone also took it. Each room with a change is pushed once at the end.
void CGuestService::follow()
{
    if (!m_messager)
        return;
    QSet<quint32> changed;
    const QVector<ServiceCall> &desk = m_messager->serviceCalls().calls();
    for (const GuestCall &c : m_calls.openCalls()) {
        const auto it = std::find_if(desk.cbegin(), desk.cend(),
                                     [&](const ServiceCall &s) { return s.callId == c.callId; });
        bool moved = false;
        if (it == desk.cend()) {
            // Gone from the desk's list without a read: it ended unheard.
            moved = m_calls.setWithdrawn(c.callId);
        } else if (it->read != 0) {
            moved = m_calls.setDone(c.callId);
        } else if (m_phones) {
            const BoardCall *b = m_phones->board().find(c.callId);
            if (b && !b->takenBy.isEmpty())
                moved = m_calls.setTaken(c.callId, b->takenBy);
        }
        // The setters report whether the state actually moved, so repeated signals push nothing
        // new.
        if (moved)
            changed.insert(c.account);
    }
    for (const quint32 account : changed)
        push(account);
}

void CGuestService::everySecond()
{
    bool cardsChanged;
    {
        QMutexLocker lock(&m_storeMutex);
        // The store is reloaded under the lock, and cardsReloaded() runs only after the lock is
        // released.
        cardsChanged = m_store.reloadIfChanged();
    }
    if (cardsChanged)
        cardsReloaded();
    if (m_messager) {
        // The names the boxes report, kept beside the cards for the tool.
        QHash<quint32, QString> names;
        for (const RoomRecord &r : m_messager->rooms().records())
            if (r.account != 0 && !r.roomName.isEmpty())
                names.insert(r.account, r.roomName);
        bool namesChanged = false;
        {
            QMutexLocker lock(&m_storeMutex);
            const QHash<quint32, QString> before = m_store.names();
            m_store.keepNames(names);
            // Comparing the store's names before and after decides whether the dialog is told.
            namesChanged = before != m_store.names();
        }
        if (namesChanged)
            emit roomsChanged();
        // A room its box reports closed shows the next party none of the
        // last one's calls.
        for (const RoomRecord &r : m_messager->rooms().records())
            if (r.isCloseRoom != 0 && m_calls.clearRoom(r.account))
                m_lastSent.remove(r.account);
    }
    // Every watched room is pushed each second; push() only sends when the ageless state has
    // changed.
    for (const quint32 account : qAsConst(m_watched))
        push(account);
}

void CGuestService::cardsReloaded()
{
    m_server->recheckCards();
    emit roomsChanged();
}

// Card times and kept names are copied under the lock so the rest runs without it. Accounts are
// listed in this order: venue entries, then rooms the boxes reported, then accounts that only have
// a card. Each account appears once and 0 is skipped.
QVariantList CGuestService::rooms() const
{
    QHash<quint32, QString> cardMade;
    QHash<quint32, QString> kept;
    {
        QMutexLocker lock(&m_storeMutex);
        for (const GuestCard &c : m_store.cards())
            cardMade.insert(c.account,
                            c.madeAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        kept = m_store.names();
    }
    QVector<quint32> accounts;
    QSet<quint32> seen;
    const auto addAccount = [&](quint32 a) {
        if (a != 0 && !seen.contains(a)) {
            seen.insert(a);
            accounts.append(a);
        }
    };
    if (m_messager) {
        for (const RoomEntry &e : m_messager->venue().roomEntries())
            addAccount(e.roomId);
        for (const RoomRecord &r : m_messager->rooms().records())
            addAccount(r.account);
    }
    for (auto it = cardMade.cbegin(); it != cardMade.cend(); ++it)
        addAccount(it.key());
    QVariantList out;
    for (const quint32 a : accounts) {
        // The box's name wins over the stored one; the card field is empty when the account has no
        // card.
        QString name = kept.value(a);
        if (m_messager)
            if (const RoomRecord *r = m_messager->rooms().known(a))
                if (!r->roomName.isEmpty())
                    name = r->roomName;
        out.append(
            QVariantMap {{QStringLiteral("account"), QString::number(a)},
                         {QStringLiteral("name"), name.isEmpty() ? QString::number(a) : name},
                         {QStringLiteral("card"), cardMade.value(a)}});
    }
    return out;
}

QString CGuestService::suggestedPdfPath() const
{
    // Builds a file in the current working directory, named after the clock's minute.
    return QDir::currentPath() + QStringLiteral("/guest-cards-")
        + m_clock.now().toString(QStringLiteral("yyyyMMdd-hhmm")) + QStringLiteral(".pdf");
}

// Needs a running listener because every link carries its address and port. Each account is issued
// a token in turn; the first failure returns the store's error and writes no PDF.
QVariantMap CGuestService::makeCards(const QVariantList &accounts, const QString &path)
{
    const auto fail = [](const QString &error) {
        return QVariantMap {{QStringLiteral("error"), error}};
    };
    // The dialog may pass a file: URL, which is turned into a local path.
    const QString file = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    if (!running())
        return fail(tr("客人呼叫未启动，无法制作卡片"));
    if (accounts.isEmpty() || file.isEmpty())
        return fail(tr("请选择包房"));
    const QString base = QStringLiteral("http://%1:%2").arg(m_address).arg(port());
    QVector<GuestCardFace> faces;
    QString error;
    for (const QVariant &v : accounts) {
        // Accounts arrive as strings; a non-numeric one converts to 0 and is passed to issue() as
        // 0.
        const quint32 account = v.toString().toUInt();
        QString token;
        {
            QMutexLocker lock(&m_storeMutex);
            token = m_store.issue(account, &error);
        }
        if (token.isEmpty())
            return fail(error);
        faces.append({roomName(account), base + QStringLiteral("/r/") + token});
    }
    // Channels whose token no longer maps to their room are closed and the list is refreshed
    // before the PDF is written, so both happen even when writing fails.
    m_server->recheckCards();
    emit roomsChanged();
    if (!writeGuestCardSheet(file, faces, &error))
        return fail(error);
    return {{QStringLiteral("path"), file}};
}

bool CGuestService::openFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool CGuestService::revoke(const QString &account)
{
    bool ok;
    {
        QMutexLocker lock(&m_storeMutex);
        ok = m_store.revoke(account.toUInt());
    }
    // Channels on the revoked card close and the list refreshes whatever revoke() returned.
    m_server->recheckCards();
    emit roomsChanged();
    return ok;
}
