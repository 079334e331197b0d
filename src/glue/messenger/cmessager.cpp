// The messenger's core: the room link socket, the room table it feeds, the
// timed locks and the spoken announcements.
#include "cmessager.h"

#include "backend.h"
#include "cconfigfile.h"
#include "clock.h"
#include "historyevent.h"
#include "logindigest.h"
#include "qtspeechengine.h"
#include "settings.h"

#include <QNetworkDatagram>
#include <QThread>

using namespace roomlink;

// Connects the plain room table and the room watch to the messenger's
// socket, signals, settings and history.
class CMessager::RoomHost : public RoomTableHost, public RoomWatchListener
{
public:
    explicit RoomHost(CMessager &m) : m_messager(m) { }
    void sendCommand(int type, const QString &content, int times, const QString &target) override
    {
        m_messager.sendStbDatagram(type, content, times, target);
    }
    void addFeeReminder(const QString &roomName) override { m_messager.addFeeReminder(roomName); }
    void roomInserted(int index) override { emit m_messager.insertRoom(index); }
    void screenChanged() override { emit m_messager.updateCsreen(); }
    void boardChanged() override { emit m_messager.updateMsgDataModel(); }
    void roomUpdated(int index) override { emit m_messager.roomUpdated(index); }
    void saveTimedLockText(const QString &text) override
    {
        if (!m_messager.m_backend)
            return;
        Settings settings(m_messager.m_backend->config());
        settings.setTimedLocks(text);
        settings.save();
    }
    void roomRefused(const RoomRecord &room) override
    {
        qWarning("room table full: new room %u (%s) ignored", room.account,
                 qPrintable(room.roomName));
        emit m_messager.sendDlgTip(CMessager::tr("提示"),
                                   CMessager::tr("包房数已达上限 2000，未登记的新包房被忽略"));
    }
    bool syncRoomState() const override
    {
        return m_messager.enableSyncRoomState() != 0 && m_messager.autoSyncRoomState() != 0;
    }
    void roomEvent(RoomEvent event, const RoomRecord &room, const QString &detail,
                   bool allRooms) override
    {
        static const char *const kinds[]
            = {HistoryKind::RoomOpen,     HistoryKind::RoomLock,   HistoryKind::RoomTimedLockFired,
               HistoryKind::RoomRename,   HistoryKind::RoomVolume, HistoryKind::RoomReboot,
               HistoryKind::RoomShutdown, HistoryKind::RoomDjOff,  HistoryKind::RoomDjOn,
               HistoryKind::RoomOpen,     HistoryKind::RoomLock,   HistoryKind::RoomReportedState};
        const char *kind = kinds[int(event)];
        // A command sent to every room at once concerns the whole venue.
        if (allRooms)
            m_messager.record(kind, std::nullopt, QString(),
                              detail.isEmpty() ? QStringLiteral("all rooms")
                                               : detail + QStringLiteral("; all rooms"));
        else if (event == RoomEvent::ReportedOpen || event == RoomEvent::ReportedLocked
                 || event == RoomEvent::Contradicted)
            m_messager.recordFromRoom(kind, room.account, room.roomName, detail);
        else
            m_messager.record(kind, room.account, room.roomName, detail);
    }
    void roomOnline(quint32 account, const QString &name, bool locked) override
    {
        m_messager.recordFromRoom(HistoryKind::RoomOnline, account, name,
                                  locked ? QStringLiteral("locked") : QStringLiteral("open"));
    }
    void roomOffline(quint32 account, const QString &name) override
    {
        m_messager.recordFromRoom(HistoryKind::RoomOffline, account, name);
    }
    void feeStatusChanged(quint32 account, const QString &name, int status) override
    {
        m_messager.recordFromRoom(status == 2 ? HistoryKind::FeeDue : HistoryKind::FeePaid, account,
                                  name);
    }

private:
    CMessager &m_messager;
};

CMessager::CMessager(QObject *parent) : QObject(parent)
{
    m_backend = Backend::instance();
    m_socket = new QUdpSocket(this);
    m_sendTimer = new QTimer(this);
    m_autoCloseTimer = new QTimer(this);
    m_fireTimer = new QTimer(this);
    m_fireTimer->setInterval(1000);
    connect(m_fireTimer, &QTimer::timeout, this, &CMessager::stepFireAlarm);
    createRoomTable();

    loadTimedLocks();
    loadFireAlarm();
    loadTimedMessages();
    loadLanguage();
    loadSwitches();
    if (m_backend) {
        m_settingsDamaged = m_backend->config().damaged();
        m_settingsListener
            = m_backend->config().addChangeListener([this] { followStoredSettings(); });
    }
    m_venue.store().addChangeListener([this] { followSaveProblem(); });

    setUpSocket();
    connect(m_sendTimer, &QTimer::timeout, this, &CMessager::onSendMsg);
    m_sendTimer->setInterval(5000);
    m_sendTimer->start();
    connect(m_autoCloseTimer, &QTimer::timeout, this, &CMessager::onAutoCloseRoom);
    m_autoCloseTimer->setInterval(5000);
    m_autoCloseTimer->start();
}

CMessager::~CMessager()
{
    // A log-in check still under way ends first (a bounded number of rounds).
    if (m_loginCheck) {
        m_loginCheck->wait();
        delete m_loginCheck;
    }
    // The application object deletes the messenger after its own store.
    if (m_backend && Backend::instance() == m_backend)
        m_backend->config().removeChangeListener(m_settingsListener);
}

void CMessager::createRoomTable()
{
    m_roomHost = std::make_unique<RoomHost>(*this);
    m_rooms = std::make_unique<RoomTable>(*m_roomHost, Clock::current());
    // Bound rooms and rooms with a pending timed lock are never forgotten.
    m_watch = std::make_unique<RoomWatch>(*m_roomHost, [this](quint32 account) {
        RoomEntry entry;
        return m_rooms->isPinned(account) || m_venue.roomEntry(account, entry);
    });
    m_receiver = std::make_unique<RoomLinkReceiver>(Clock::current(), *m_rooms, m_serviceCalls,
                                                    m_venue.roomEntries(), m_watch.get());
    m_serviceCalls.setEventSink([this](ServiceCallList::CallEvent event, const ServiceCall &call,
                                       qint64 waited) { recordCall(event, call, waited); });
}

// ---- the room link socket

QString CMessager::deskAddress() const
{
    const Backend *backend = Backend::instance();
    return backend ? backend->localAddress() : QString();
}

void CMessager::setUpSocket()
{
    connect(m_socket, &QUdpSocket::readyRead, this, &CMessager::onReadyRead);
    m_socket->bind(QHostAddress::AnyIPv4, stbReportPort, QUdpSocket::ShareAddress);
    m_socket->joinMulticastGroup(QHostAddress(QString::fromLatin1(reportGroup())));
    m_socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 10);
    m_socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
    // Every room reports in the same second or two: room for the bursts.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1024 * 1024);
}

void CMessager::onReadyRead()
{
    // Pending datagrams are read, repeats included, so a burst of repeats
    // can never leave datagrams stuck in the socket; after a bounded number
    // the event loop gets its turn and the socket notifies again.
    for (int i = 0; i < maxDatagramsPerRead && m_socket->hasPendingDatagrams(); ++i) {
        const qint64 size = m_socket->pendingDatagramSize();
        if (size > maxInboundDatagram) {
            // Far larger than anything an STB sends: off the queue, unread.
            if (m_socket->readDatagram(nullptr, 0) < 0)
                break;
            continue;
        }
        QByteArray buffer(int(qMax<qint64>(size, 0)), '\0');
        QHostAddress sender;
        const qint64 read = m_socket->readDatagram(buffer.data(), buffer.size(), &sender);
        if (size < 0 || read != size)
            continue;
        handleDatagram(buffer, sender);
    }
}

bool CMessager::handleDatagram(const QByteArray &bytes, const QHostAddress &sender)
{
    bool isV4 = false;
    const quint32 senderIp = sender.toIPv4Address(&isV4);
    return m_receiver->handle(bytes, isV4 ? senderIp : 0);
}

void CMessager::sendStbDatagram(int type, const QString &content, int times, const QString &target)
{
    const QString local = m_backend ? m_backend->localAddress() : QString();
    const QByteArray text = formatCommand(local, type, content, times);
    if (!target.isEmpty()) {
        const QHostAddress address(target);
        m_socket->writeDatagram(text, address, stbCommandPort);
        m_socket->writeDatagram(text, address, stbCommandPort);
        return;
    }
    const QString broadcast = m_backend ? m_backend->broadcastAddress() : QString();
    m_socket->writeDatagram(text, QHostAddress(broadcast), stbCommandPort);
    m_socket->writeDatagram(text, QHostAddress(QString::fromLatin1(commandGroup())),
                            stbCommandPort);
}

void CMessager::updateMsgData()
{
    emit updateMsgDataModel();
    emit updateServerMsg();
}

void CMessager::updateAreaData()
{
    // Polled twice a second by the main form: the lists are told only when
    // the areas or room types changed, so an idle window draws nothing.
    const auto listed = [this](VenueLayout::Kind kind) {
        QString text;
        const int n = m_venue.count(kind);
        for (int i = 0; i < n; ++i) {
            const VenueRecord r = m_venue.recordAt(kind, i);
            text += QString::number(r.id) + QLatin1Char(' ') + QString::number(r.order)
                + QLatin1Char(' ') + r.name + QLatin1Char('\n');
        }
        return text;
    };
    const QString areas = listed(VenueLayout::Area);
    const QString houses = listed(VenueLayout::House);
    if (!m_venueListed || areas != m_listedAreas) {
        m_listedAreas = areas;
        emit updateAreaDataModel();
    }
    if (!m_venueListed || houses != m_listedHouses) {
        m_listedHouses = houses;
        emit updateHouseDataModel();
    }
    m_venueListed = true;
}

// ---- the board: counts and filters

void CMessager::countRooms()
{
    const RoomTable::Counts c = m_rooms->countPass();
    m_openRoomCount = c.open;
    m_closeRoomCount = c.closed;
    m_offLineRoomCount = c.offline;
    emit openRoomCountChanged();
    emit closeRoomCountChanged();
    emit offLineRoomCountChanged();
}

void CMessager::onSearchArea(const QString &strRoomJp, const QString &strArea,
                             const QString &strHouse)
{
    // The smallest id whose name matches exactly; 0 when none does.
    auto idOf = [](const QMap<int, QString> &ids, const QString &name) {
        for (auto it = ids.constBegin(); it != ids.constEnd(); ++it)
            if (it.value() == name)
                return it.key();
        return 0;
    };
    m_rooms->onSearchArea(strRoomJp, idOf(m_venue.areaIdMap(), strArea),
                          idOf(m_venue.houseIdMap(), strHouse));
}

// ---- the shift history

void CMessager::record(const char *kind, std::optional<quint32> account, const QString &room,
                       const QString &detail)
{
    if (m_recorder)
        m_recorder->record(kind, account, room, detail);
}

void CMessager::recordFromRoom(const char *kind, quint32 account, const QString &room,
                               const QString &detail)
{
    if (m_recorder)
        m_recorder->recordFromRoom(kind, account, room, detail);
}

void CMessager::recordCall(ServiceCallList::CallEvent event, const ServiceCall &call, qint64 waited)
{
    // a call that came shows on its room's tile at once (the list itself
    // follows with the board's refresh)
    followCallingRooms();
    // A call from a guest's phone is marked in its text, so the history page,
    // the export and headquarters show where it came from in the column
    // they already have.
    const QString text = call.fromGuestPhone ? historyGuestPhoneDetail(call.message) : call.message;
    switch (event) {
    case ServiceCallList::CallEvent::Called:
        recordFromRoom(HistoryKind::Call, call.account, call.roomName, text);
        break;
    case ServiceCallList::CallEvent::Read:
        record(HistoryKind::CallRead, call.account, call.roomName, QString::number(waited));
        break;
    case ServiceCallList::CallEvent::Cancelled:
        recordFromRoom(HistoryKind::CallCancelled, call.account, call.roomName, text);
        break;
    }
}

void CMessager::onAutoCloseRoom()
{
    retryPendingSaves();
    m_rooms->onAutoCloseRoom();
    m_watch->check(Clock::current().tick());
}

// ---- fire alarm

void CMessager::udpStartFireAlarm(const QString &source)
{
    sendStbDatagram(CmdFireAlarmStart, QString(), 1, QString());
    if (fireAlarmActive())
        return;
    m_fireAlarmRaisedAt = Clock::current().now();
    m_fireAlarmSource = source;
    saveFireAlarm();
    followFireAlarm();
    record(HistoryKind::FireAlarmStart, std::nullopt, QString(), source);
    emit fireAlarmChanged();
    emit fireAlarmRaised();
}

void CMessager::udpStopFireAlarm(const QString &source)
{
    sendStbDatagram(CmdFireAlarmStop, QString(), 1, QString());
    if (!fireAlarmActive())
        return;
    m_fireAlarmRaisedAt = QDateTime();
    m_fireAlarmSource.clear();
    saveFireAlarm();
    followFireAlarm();
    record(HistoryKind::FireAlarmStop, std::nullopt, QString(), source);
    emit fireAlarmChanged();
    emit fireAlarmCleared();
}

QString CMessager::fireAlarmTime() const
{
    return fireAlarmActive()
        ? m_fireAlarmRaisedAt.toLocalTime().toString(QStringLiteral("hh:mm:ss"))
        : QString();
}

// Kept in the settings, so that an alarm still in progress is shown again
// (with the time it was raised) after a restart.
void CMessager::loadFireAlarm()
{
    m_fireAlarmInstructions = Settings::defaultFireAlarmInstructions;
    if (m_backend) {
        const Settings settings(m_backend->config());
        m_fireAlarmRaisedAt = settings.fireAlarmRaisedAt();
        m_fireAlarmSource = settings.fireAlarmSource();
        m_fireAlarmInstructions = settings.fireAlarmInstructions();
    }
    m_fireWatch.setInstructions(m_fireAlarmInstructions);
    followFireAlarm();
}

void CMessager::saveFireAlarm()
{
    if (!m_backend)
        return;
    Settings settings(m_backend->config());
    settings.setFireAlarmRaisedAt(m_fireAlarmRaisedAt);
    settings.setFireAlarmSource(m_fireAlarmSource);
    settings.save();
}

void CMessager::followFireAlarm()
{
    if (fireAlarmActive()) {
        m_fireWatch.start();
        if (!m_fireTimer->isActive()) {
            m_fireTimer->start();
            // announced at once, not a second later
            QMetaObject::invokeMethod(this, &CMessager::stepFireAlarm, Qt::QueuedConnection);
        }
    } else {
        m_fireWatch.end(m_serviceCalls.engine());
        m_fireTimer->stop();
    }
}

void CMessager::stepFireAlarm()
{
    if (m_fireWatch.wantsVoice())
        chooseSpeechEngine();
    m_fireWatch.step(m_serviceCalls.engine());
}

bool CMessager::endFireAlarm(const QString &password)
{
    // the log-in's own check, without recording a log-in
    if (!m_backend || !logindigest::checkPassword(m_backend->config(), password))
        return false;
    udpStopFireAlarm();
    return true;
}

void CMessager::shrinkFireAlarm()
{
    m_fireWatch.shrink(m_serviceCalls.engine());
}

void CMessager::expandFireAlarm()
{
    m_fireWatch.expand();
}

// ---- timed locks

void CMessager::loadTimedLocks()
{
    if (!m_backend)
        return;
    m_rooms->loadTimedLocks(Settings(m_backend->config()).timedLocks());
}

void CMessager::saveTimedLocks()
{
    m_roomHost->saveTimedLockText(m_rooms->timedLockText());
}

// ---- spoken announcements

void CMessager::setSpeechEngine(std::unique_ptr<SpeechEngine> engine)
{
    m_serviceCalls.setEngine(std::move(engine));
    m_speechChosen = true;
}

void CMessager::chooseSpeechEngine()
{
    // The system's engine is looked for when the first announcement is due
    // (the main form asks at start), so a messenger that never speaks never
    // starts one.
    if (!m_speechChosen) {
        m_speechChosen = true;
        m_serviceCalls.setEngine(createSystemSpeechEngine(this));
    }
}

void CMessager::onSpeakStop()
{
    chooseSpeechEngine();
    // an alarm not yet acknowledged has the voice: the calls wait
    if (m_fireWatch.wantsVoice())
        return;
    m_serviceCalls.onSpeakStop();
}

// ---- calls on the board

void CMessager::callsChanged()
{
    followCallingRooms();
    emit updateServerMsg();
}

void CMessager::followCallingRooms()
{
    // once per turn of the event loop, however many calls came in it
    if (m_callingRoomsDue)
        return;
    m_callingRoomsDue = true;
    QTimer::singleShot(0, this, [this] {
        m_callingRoomsDue = false;
        findCallingRooms();
    });
}

void CMessager::findCallingRooms()
{
    QHash<quint32, QDateTime> calling;
    for (const ServiceCall &c : m_serviceCalls.calls()) {
        if (c.read != 0 || c.callType != 0 || c.account == 0)
            continue;
        auto it = calling.find(c.account);
        if (it == calling.end())
            calling.insert(c.account, c.calledAt);
        else if (c.calledAt.isValid() && c.calledAt < it.value())
            it.value() = c.calledAt;
    }
    if (calling != m_callingRooms) {
        m_callingRooms = calling;
        ++m_callRevision;
        emit callRevisionChanged();
    }
}

int CMessager::callWaitOf(quint32 account) const
{
    const auto it = m_callingRooms.constFind(account);
    if (it == m_callingRooms.constEnd())
        return -1;
    const qint64 waited = it.value().isValid() ? it.value().secsTo(Clock::current().now()) : 0;
    return int(qBound<qint64>(0, waited, 7 * 24 * 3600));
}
