/*
 * Bridges the messenger's call list, room table and fire alarm to a phone server that runs on its
 * own thread. The constructor reads the page assets once, seeds the known phone names and token
 * hashes, and builds the server's hooks: the store hooks lock m_storeMutex, the snapshot hook
 * locks m_snapshotMutex, and pairing and phone actions are queued back onto this object's thread.
 * Once start succeeds, a 100 ms timer and a one-second timer drive syncBoard and everySecond, and
 * both feed publish. publish rebuilds the state JSON, keeps the full copy as the snapshot for
 * channels that open, and broadcasts only when something besides the waiting times changed. Phone
 * actions arrive in onAction, which checks the phone's token again before it changes the board.
 */
#include "cphoneservice.h"

#include "cconfigfile.h"
#include "clock.h"
#include "cmessager.h"
#include "eventrecorder.h"
#include "historyevent.h"
#include "phoneserver.h"
#include "settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {

// syncBoard runs on this interval as well as on the messenger's updateServerMsg signal.
constexpr int syncIntervalMs = 100;

// A minute in local time for the desk's list; an invalid QDateTime gives an empty string.
QString localMinute(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"))
                         : QString();
}

} // namespace

CPhoneService::CPhoneService(CMessager *messager, const Clock &clock, QObject *parent)
    : QObject(parent), m_messager(messager), m_clock(clock),
      m_store(clock, PairingStore::defaultPath()), m_board(clock)
{
    // Each asset is stored under its URL path, and its content type under that path plus "#type",
    // in the one m_assets hash. A resource that fails to open is left out, so assetFor returns
    // empty bytes for it and the server answers not found.
    static const struct
    {
        const char *path;
        const char *file;
        const char *type;
    } files[] = {{"/", ":/phone/index.html", "text/html; charset=utf-8"},
                 {"/phone.js", ":/phone/phone.js", "text/javascript; charset=utf-8"},
                 {"/phone.css", ":/phone/phone.css", "text/css; charset=utf-8"}};
    for (const auto &f : files) {
        QFile file(QString::fromLatin1(f.file));
        if (file.open(QIODevice::ReadOnly)) {
            m_assets.insert(f.path, file.readAll());
            m_assets.insert(QByteArray(f.path) + "#type", f.type);
        }
    }
    // Seeding the known sets keeps the first refreshPhones from treating every paired token as new
    // and calling keepOnly.
    for (const PairedPhone &p : m_store.phones()) {
        m_knownPhones.insert(p.name);
        m_knownTokens.insert(p.tokenHash);
    }

    PhoneServer::Hooks hooks;
    // Runs on the server's thread: the lookup and the touch of the phone's last-seen time both
    // happen under m_storeMutex.
    hooks.phoneOfToken = [this](const QString &token) {
        QMutexLocker lock(&m_storeMutex);
        const QString name = m_store.phoneOfToken(token);
        if (!name.isEmpty())
            m_store.touch(name);
        return name;
    };
    // Only the store is changed under the lock here; refreshPhones touches the board and the known
    // sets, which have no lock, so it is queued onto this object's thread.
    hooks.redeem = [this](const QString &code, QString *token) {
        QString name;
        {
            QMutexLocker lock(&m_storeMutex);
            name = m_store.redeem(code, token);
        }
        if (!name.isEmpty())
            QMetaObject::invokeMethod(
                this, [this] { refreshPhones(); }, Qt::QueuedConnection);
        return name;
    };
    // The action is copied into the queued call, so onAction runs on this object's thread, where
    // the board lives.
    hooks.action = [this](const PhoneServer::Hooks::Action &action) {
        QMetaObject::invokeMethod(
            this, [this, action] { onAction(action); }, Qt::QueuedConnection);
    };
    // A copy of the last full state, taken under its lock, for a channel that has just opened.
    hooks.snapshot = [this] {
        QMutexLocker lock(&m_snapshotMutex);
        return m_snapshot;
    };
    hooks.asset = [this](const QByteArray &path, QByteArray *type) { return assetFor(path, type); };
    m_server = std::make_unique<PhoneServer>(std::move(hooks), clock);

    // boardRevision goes up once per boardChanged, so the desk's bound rows read takenText and
    // escalated again.
    connect(this, &CPhoneService::boardChanged, this, [this] { ++m_boardRevision; });
    m_syncTimer.setInterval(syncIntervalMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &CPhoneService::syncBoard);
    m_secondTimer.setInterval(1000);
    connect(&m_secondTimer, &QTimer::timeout, this, &CPhoneService::everySecond);
    // Without a messenger, syncBoard returns at once and publish sends only the calls.
    if (m_messager) {
        connect(m_messager, &CMessager::updateServerMsg, this, &CPhoneService::syncBoard);
        connect(m_messager, &CMessager::fireAlarmChanged, this, [this] { publish(); });
    }
}

CPhoneService::~CPhoneService()
{
    // The server's thread calls the hooks: it ends before what they use.
    m_server->stop();
}

// An unknown path gives empty bytes and an empty type.
QByteArray CPhoneService::assetFor(const QByteArray &path, QByteArray *type) const
{
    *type = m_assets.value(path + "#type");
    return m_assets.value(path);
}

// A port of 0 means the service is turned off, and one outside 1 to 65535 is refused; with no
// address there is no interface to listen on. In each case status holds the reason and the server
// is not started.
void CPhoneService::start(CConfigFile &config, const QString &address)
{
    const Settings settings(config);
    const int port = settings.phonePort();
    const int escalate = settings.phoneEscalateSeconds();
    const QString cert = settings.phoneCertFile();
    const QString key = settings.phoneKeyFile();
    if (port <= 0 || port > 65535) {
        m_status
            = port == 0 ? tr("手机服务已关闭（phonePort 为 0）") : tr("phonePort 不是有效的端口号");
        emit statusChanged();
        return;
    }
    if (address.isEmpty()) {
        m_status = tr("没有可用的网络接口，手机服务未启动");
        emit statusChanged();
        return;
    }
    start(address, quint16(port), escalate, cert, key);
}

// On success, the board is synced and a forced publish fills the snapshot, m_lastBody and
// m_lastRooms before the timers begin; status is empty while running.
bool CPhoneService::start(const QString &address, quint16 port, int escalateSeconds,
                          const QString &certFile, const QString &keyFile)
{
    m_address = address;
    m_board.setEscalateSeconds(escalateSeconds);
    QString error;
    const bool ok = m_server->start(address, port, certFile, keyFile, &error);
    m_status = ok ? QString() : error;
    if (!ok)
        qWarning("phones: %s", qPrintable(error));
    if (ok) {
        syncBoard();
        publish(true);
        m_syncTimer.start();
        m_secondTimer.start();
    }
    emit statusChanged();
    return ok;
}

// statusChanged is emitted only when the server was running, so a second stop says nothing.
void CPhoneService::stop()
{
    m_syncTimer.stop();
    m_secondTimer.stop();
    const bool was = m_server->running();
    m_server->stop();
    if (was)
        emit statusChanged(); // (at quit: nobody reads why)
}

bool CPhoneService::running() const
{
    return m_server->running();
}

bool CPhoneService::https() const
{
    return m_server->https();
}

quint16 CPhoneService::port() const
{
    return m_server->port();
}

// The list is copied under the lock and formatted outside it, which keeps the server thread's
// waits on m_storeMutex short.
QVariantList CPhoneService::phones() const
{
    QVector<PairedPhone> list;
    {
        QMutexLocker lock(&m_storeMutex);
        list = m_store.phones();
    }
    QVariantList out;
    for (const PairedPhone &p : list)
        out.append(QVariantMap {{QStringLiteral("name"), p.name},
                                {QStringLiteral("pairedAt"), localMinute(p.pairedAt)},
                                {QStringLiteral("lastSeen"), localMinute(p.lastSeen)}});
    return out;
}

QVariantMap CPhoneService::newPairing(const QString &name)
{
    QString error;
    QString code;
    {
        QMutexLocker lock(&m_storeMutex);
        code = m_store.createCode(name, &error);
    }
    if (code.isEmpty())
        return {{QStringLiteral("error"), error}};
    const QString scheme = https() ? QStringLiteral("https") : QStringLiteral("http");
    return {
        {QStringLiteral("code"), code},
        {QStringLiteral("url"),
         QStringLiteral("%1://%2:%3/pair?code=%4").arg(scheme, m_address).arg(port()).arg(code)}};
}

// refreshPhones runs even when revoke fails; when it did revoke, it closes that phone's channels
// and releases the calls it had taken.
bool CPhoneService::revoke(const QString &name)
{
    bool ok;
    {
        QMutexLocker lock(&m_storeMutex);
        ok = m_store.revoke(name);
    }
    refreshPhones();
    return ok;
}

// The id comes from the desk as a decimal string.
QString CPhoneService::takenText(const QString &callId) const
{
    const BoardCall *call = m_board.find(callId.toULongLong());
    if (!call || call->takenBy.isEmpty())
        return QString();
    return call->takenBy + QStringLiteral(" · ") + call->takenAt.toString(QStringLiteral("hh:mm"));
}

bool CPhoneService::escalated(const QString &callId) const
{
    const BoardCall *call = m_board.find(callId.toULongLong());
    return call && call->escalated;
}

void CPhoneService::syncBoard()
{
    if (!m_messager)
        return;
    // Only a change of the calls is sent at once; the rooms and the fire
    // alarm follow within the second (everySecond), so an unchanged list
    // costs only the comparison.
    if (m_board.sync(m_messager->serviceCalls().calls())) {
        emit boardChanged();
        publish();
    }
}

void CPhoneService::everySecond()
{
    refreshPhones();
    // A non-empty escalateDue means at least one call needs its escalation shown on the desk.
    if (!m_board.escalateDue().isEmpty())
        emit boardChanged();
    // The phones hear from the manager at least every 10 s, so a silent
    // channel is a dead one to them.
    publish(++m_beat % 10 == 0);
}

// The store is read under the lock and compared outside it; nothing is emitted when names, tokens
// and the file are all unchanged.
void CPhoneService::refreshPhones()
{
    QSet<QString> names;
    QSet<QByteArray> tokens;
    bool changed;
    {
        QMutexLocker lock(&m_storeMutex);
        changed = m_store.reloadIfChanged();
        for (const PairedPhone &p : m_store.phones()) {
            names.insert(p.name);
            tokens.insert(p.tokenHash);
        }
    }
    if (names == m_knownPhones && tokens == m_knownTokens && !changed)
        return;
    // A phone paired again or revoked loses the channels its old token
    // opened; a revoked one also the calls it had taken.
    if (tokens != m_knownTokens)
        m_server->keepOnly(tokens);
    // release is called before the ||, so every phone that is gone gets released even after an
    // earlier one returned true.
    bool released = false;
    for (const QString &gone : m_knownPhones - names)
        released = m_board.release(gone) || released;
    m_knownPhones = names;
    m_knownTokens = tokens;
    if (released)
        emit boardChanged();
    emit phonesChanged();
}

// force sends the state even when it matches the last one; the start and every tenth second use
// it.
void CPhoneService::publish(bool force)
{
    if (!m_server->running())
        return;
    QJsonObject state;
    state.insert(QStringLiteral("type"), QStringLiteral("state"));
    state.insert(QStringLiteral("calls"), m_board.toJson());
    if (m_messager) {
        // Where the alarm came from and the venue's instructions, when the
        // messenger has them (properties read by name: "" without them).
        const bool active = m_messager->fireAlarmActive();
        // The source and instructions are read only while the alarm is active, and each is cut to
        // 500 characters.
        const auto text = [this, active](const char *property) {
            return active ? m_messager->property(property).toString().left(500) : QString();
        };
        QJsonObject alarm {
            {QStringLiteral("active"), active},
            {QStringLiteral("time"), m_messager->fireAlarmTime()},
            {QStringLiteral("fireAlarmSource"), text("fireAlarmSource")},
            {QStringLiteral("fireAlarmInstructions"), text("fireAlarmInstructions")}};
        // Tells one alarm from the next: a phone that acknowledged one is
        // alerted again by a new one.
        if (active)
            alarm.insert(QStringLiteral("raisedAt"),
                         QString::number(m_messager->fireAlarmRaisedAt().toMSecsSinceEpoch()));
        state.insert(QStringLiteral("alarm"), alarm);
        const RoomTable &table = m_messager->rooms();
        const quint32 tick = m_clock.tick();
        // A room counts as offline before its lock is looked at, and the fee is counted apart from
        // the state: an offline room with cprtPayStatus 2 adds to both offline and fee.
        int open = 0, locked = 0, offline = 0, fee = 0;
        QJsonArray rooms;
        for (const RoomRecord &r : table.records()) {
            QString s;
            if (!table.isOnline(r, tick)) {
                s = QStringLiteral("offline");
                ++offline;
            } else if (r.isCloseRoom) {
                s = QStringLiteral("locked");
                ++locked;
            } else {
                s = QStringLiteral("open");
                ++open;
            }
            const bool due = r.cprtPayStatus == 2;
            fee += due ? 1 : 0;
            rooms.append(QJsonObject {{QStringLiteral("name"), r.roomName},
                                      {QStringLiteral("state"), s},
                                      {QStringLiteral("fee"), due}});
        }
        state.insert(QStringLiteral("rooms"), rooms);
        state.insert(QStringLiteral("counts"),
                     QJsonObject {{QStringLiteral("open"), open},
                                  {QStringLiteral("locked"), locked},
                                  {QStringLiteral("offline"), offline},
                                  {QStringLiteral("fee"), fee}});
    }
    // The waiting times count on the phones: a change is what changed
    // besides them.
    QJsonObject withoutTimes = state;
    // The calls are copied without waited and takenFor, so the comparison ignores the times that
    // the phones count themselves.
    QJsonArray calls = state.value(QStringLiteral("calls")).toArray();
    for (int i = 0; i < calls.size(); ++i) {
        QJsonObject o = calls.at(i).toObject();
        o.remove(QStringLiteral("waited"));
        o.remove(QStringLiteral("takenFor"));
        calls[i] = o;
    }
    withoutTimes.insert(QStringLiteral("calls"), calls);
    // body is only the comparison key; full is what the phones and the snapshot get.
    const QByteArray body = QJsonDocument(withoutTimes).toJson(QJsonDocument::Compact);
    const QByteArray full = QJsonDocument(state).toJson(QJsonDocument::Compact);
    {
        // The snapshot is replaced on every call, even when nothing is sent, so a channel that
        // opens sees the current waiting times.
        QMutexLocker lock(&m_snapshotMutex);
        m_snapshot = full;
    }
    // Example: when only one call's waited goes from 12 to 13, body equals m_lastBody and nothing
    // is broadcast.
    if (!force && body == m_lastBody)
        return;
    m_lastBody = body;
    // The rooms (the bulk of a big venue's state) go out only when they
    // changed: the phones keep the last ones, and a channel that opens gets
    // them all in the snapshot.
    const QByteArray rooms
        = QJsonDocument(
              QJsonObject {{QStringLiteral("rooms"), state.value(QStringLiteral("rooms"))},
                           {QStringLiteral("counts"), state.value(QStringLiteral("counts"))}})
              .toJson(QJsonDocument::Compact);
    // The partial state is marked not complete, so a channel still busy writing may drop it for a
    // newer one.
    if (rooms == m_lastRooms) {
        state.remove(QStringLiteral("rooms"));
        state.remove(QStringLiteral("counts"));
        m_server->broadcast(QJsonDocument(state).toJson(QJsonDocument::Compact), false);
        return;
    }
    m_lastRooms = rooms;
    m_server->broadcast(full);
}

// Channel 0 marks an action that came as a POST rather than over a live channel.
void CPhoneService::answer(const PhoneServer::Hooks::Action &action)
{
    if (action.channel == 0)
        return; // a POST: the page asks again by itself
    QByteArray state;
    {
        QMutexLocker lock(&m_snapshotMutex);
        state = m_snapshot;
    }
    m_server->sendTo(action.channel, state);
}

// Runs on this object's thread, after the server queued the action.
void CPhoneService::onAction(const PhoneServer::Hooks::Action &action)
{
    // The token, not only the name: a phone replaced or revoked (here or
    // by korvella-phones a moment ago) acts no more.
    refreshPhones();
    // The token hash must still be known and must still belong to the same phone in the store;
    // otherwise the action is ignored without an answer.
    if (action.phone.isEmpty() || !m_knownTokens.contains(action.tokenHash))
        return;
    {
        QMutexLocker lock(&m_storeMutex);
        if (m_store.phoneOfTokenHash(action.tokenHash) != action.phone)
            return;
    }
    const QString &phone = action.phone;
    const QJsonObject o = QJsonDocument::fromJson(action.message).object();
    const QString op = o.value(QStringLiteral("op")).toString();
    // The id arrives as a string, from both the live channel and the POST path.
    const quint64 id = o.value(QStringLiteral("id")).toString().toULongLong();
    // An action that cannot be done (the call is gone, another phone has
    // it) changes nothing: only that phone gets the state again.
    const BoardCall *call = m_board.find(id);
    if (!call)
        return answer(action);
    // The copy keeps the call's account, room and fee as they were before the change, for the
    // history record; calls with a fee are not recorded.
    const BoardCall before = *call;
    EventRecorder *recorder = m_messager ? m_messager->recorder() : nullptr;
    if (op == QLatin1String("take")) {
        if (m_board.take(id, phone) != PhoneCallBoard::Outcome::Done)
            return answer(action);
        if (recorder && !before.fee)
            recorder->record(HistoryKind::CallTaken, before.account, before.roomName, phone);
    } else if (op == QLatin1String("done")) {
        if (m_board.done(id, phone) != PhoneCallBoard::Outcome::Done)
            return answer(action);
        if (recorder && !before.fee)
            recorder->record(HistoryKind::CallDone, before.account, before.roomName, phone);
        if (m_messager)
            m_messager->setCallRead(id);
    } else {
        // An unknown op changes nothing and gets no answer.
        return;
    }
    // Only a take or done that succeeded reaches here, so the desk and every phone hear of it.
    emit boardChanged();
    publish();
}
