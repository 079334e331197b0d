/*
 * Plays a venue of set-top boxes over UDP. Each Room keeps one box's state and owns a socket bound
 * to its own address, while one wildcard socket joined to the command multicast group receives
 * commands for all boxes. A 50 ms timer drives everything time-based: periodic reports, power
 * returning after reboot or shutdown, fee steps, delayed call withdrawals, and venue-wide service
 * calls, log records and crashes spaced by exponential waits. Network commands and standard-input
 * control lines change room state and mostly pull the next report forward through reportSoon. Each
 * event is printed as one JSON line on standard output.
 */
#include "stbsimulator.h"

#include "demovenue.h"
#include "protocol.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QUdpSocket>
#include <QtMath>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr quint16 logPort = 14531;
constexpr int tickMs = 50;
// The front desk drops a second report of the same kind from one STB within
// a second, so a prompt report keeps this distance from the one before.
constexpr qint64 reportGapMs = 1100;
// The window within which an identical datagram on the same socket counts as a repeat.
constexpr qint64 repeatWindowMs = 1000;
constexpr int logVersion = 20231108;

const char *commandName(int type)
{
    switch (type) {
    case roomlink::CmdScrollMessage: return "message";
    case roomlink::CmdOpenRoom: return "open";
    case roomlink::CmdLockRoom: return "lock";
    case roomlink::CmdFireAlarmStart: return "fireAlarmStart";
    case roomlink::CmdFireAlarmStop: return "fireAlarmStop";
    case roomlink::CmdReboot: return "reboot";
    case roomlink::CmdDiscoMedley: return "disco";
    case roomlink::CmdRename: return "rename";
    case roomlink::CmdMusicVolume: return "volume";
    case roomlink::CmdShutdown: return "shutdown";
    default: return "unknown";
    }
}

// The command fields are decimal digits inside JSON strings; a plain
// number is taken too. Anything else reads as fallback.
int fieldNumber(const QJsonObject &object, const char *key, int fallback)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isString()) {
        bool ok = false;
        const int n = v.toString().toInt(&ok, 10);
        // A string such as "12abc" fails toInt and yields the fallback, not 12.
        return ok ? n : fallback;
    }
    if (v.isDouble())
        return roomlink::integral(v);
    return fallback;
}

// 0 and 1 map to on and rebooting; any other value reads as off.
const char *powerName(int power)
{
    switch (power) {
    case 0: return "on";
    case 1: return "rebooting";
    default: return "off";
    }
}

struct LogLine
{
    const char *module;
    const char *file;
    int line;
    const char *text;
};

// In randomLog, %1 is replaced by a random six-digit song number and %2 by the room's current
// volume.
const LogLine normalLogs[] = {
    {"player", "player.cpp", 412, "play song %1"},
    {"player", "player.cpp", 530, "song %1 finished"},
    {"ui", "songlist.cpp", 88, "song %1 added to the list"},
    {"ui", "mainwindow.cpp", 201, "volume set to %2"},
    {"netsvc", "heartbeat.cpp", 57, "heartbeat sent"},
    {"netsvc", "download.cpp", 133, "song %1 downloaded"},
    {"player", "mixer.cpp", 76, "microphone echo level %2"},
};
const LogLine warningLogs[] = {
    {"netsvc", "download.cpp", 171, "slow download of song %1, retrying"},
    {"player", "decoder.cpp", 240, "frame dropped in song %1"},
};
const LogLine errorLogs[] = {
    {"player", "decoder.cpp", 262, "decoder error: bad frame in song %1"},
    {"netsvc", "server.cpp", 95, "song server unreachable, retry in 5 s"},
    {"storage", "disk.cpp", 318, "read error on song %1"},
};

} // namespace

StbSimulator::StbSimulator(const SimOptions &options, QObject *parent)
    : QObject(parent), m_options(options)
{
    // A non-zero seed makes every random choice of the run repeatable; 0 draws a seed from the
    // global generator.
    if (m_options.seed)
        m_random.seed(m_options.seed);
    else
        m_random.seed(QRandomGenerator::global()->generate());
    for (int i = 0; i < m_options.addresses.size(); ++i) {
        Room room;
        room.account = m_options.firstAccount + quint32(i);
        room.address = m_options.addresses.at(i).toString();
        // Names come from the demo venue by index, so the first room is A101 whatever its account.
        room.roomName = demovenue::room(i).roomName;
        room.isCloseRoom = m_options.locked.contains(room.account) ? 1 : 0;
        // The starting volume is one of 40, 45, ... 70, because bounded(7) gives 0..6, which is
        // then multiplied by 5.
        room.musicVolume = 40 + int(m_random.bounded(7)) * 5;
        room.reportOnceThenSilent = m_options.offline.contains(room.account);
        // Renewal due wins when an account is in both sets; rooms in neither keep the Room
        // default.
        if (m_options.renewalDue.contains(room.account))
            room.cprtPayStatus = 2;
        else if (m_options.unpaid.contains(room.account))
            room.cprtPayStatus = 0;
        m_rooms.append(room);
    }
    m_tick.setInterval(tickMs);
    connect(&m_tick, &QTimer::timeout, this, &StbSimulator::tick);
}

StbSimulator::~StbSimulator() = default;

bool StbSimulator::start(QString &error)
{
    m_clock.start();
    for (int i = 0; i < m_rooms.size(); ++i) {
        Room &room = m_rooms[i];
        // Parented to the simulator, so it is deleted along with it.
        room.socket = new QUdpSocket(this);
        // ShareAddress and ReuseAddressHint let these per-room sockets and the wildcard socket
        // below all bind the same command port.
        if (!room.socket->bind(QHostAddress(room.address), roomlink::stbCommandPort,
                               QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            error = QStringLiteral("cannot bind %1:%2: %3")
                        .arg(room.address)
                        .arg(roomlink::stbCommandPort)
                        .arg(room.socket->errorString());
            return false;
        }
        // TTL 1 keeps outgoing multicast on the local link. Loopback off stops a room's own
        // reports and logs from being delivered to sockets on this host.
        room.socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        room.socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
        connect(room.socket, &QUdpSocket::readyRead, this, [this, i] { readRoom(i); });
        // Spread the first reports over one period.
        room.nextReport = qint64(m_random.bounded(m_options.reportMs));
        if (m_options.feeStep > 0)
            room.nextFeeStep = expDelay(m_options.feeStep * 1000.0);
    }
    m_allSocket = std::make_unique<QUdpSocket>();
    if (!m_allSocket->bind(QHostAddress::AnyIPv4, roomlink::stbCommandPort,
                           QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        error = QStringLiteral("cannot bind the wildcard address, port %1: %2")
                    .arg(roomlink::stbCommandPort)
                    .arg(m_allSocket->errorString());
        return false;
    }
    if (!m_allSocket->joinMulticastGroup(
            QHostAddress(QString::fromLatin1(roomlink::commandGroup())))) {
        error = QStringLiteral("cannot join %1: %2")
                    .arg(QString::fromLatin1(roomlink::commandGroup()), m_allSocket->errorString());
        return false;
    }
    connect(m_allSocket.get(), &QUdpSocket::readyRead, this, &StbSimulator::readAllRooms);

    if (m_options.serviceRate > 0)
        m_nextService = expDelay(60000.0 / m_options.serviceRate);
    if (m_options.logRate > 0)
        m_nextLog = expDelay(1000.0 / m_options.logRate);
    if (m_options.crashEvery > 0)
        m_nextCrash = expDelay(m_options.crashEvery * 1000.0);
    // It emits finished instead of quitting directly, so the owner decides how to stop; main
    // queues a quit on it.
    if (m_options.durationSec > 0)
        QTimer::singleShot(m_options.durationSec * 1000, this, &StbSimulator::finished);
    m_tick.start();

    QJsonArray rooms;
    for (const Room &room : qAsConst(m_rooms)) {
        rooms.append(QJsonObject {{"account", double(room.account)},
                                  {"address", room.address},
                                  {"roomName", room.roomName}});
    }
    // The ready line lists every room's account, address and name once all sockets are bound.
    print({{"event", "ready"}, {"rooms", rooms}});
    return true;
}

qint64 StbSimulator::expDelay(double meanMs)
{
    // Exponentially distributed waits: events at random, meanMs apart.
    const double u = 1.0 - m_random.generateDouble(); // (0, 1]
    // Returns an absolute time: now plus -ln(u) times meanMs. Since u is never 0, the logarithm
    // stays finite; with meanMs 60000 and u 0.5 the wait is about 41590 ms.
    return now() + qint64(-std::log(u) * meanMs);
}

void StbSimulator::tick()
{
    const qint64 t = now();
    for (Room &room : m_rooms) {
        // A rebooted or shut-down room comes back once its time has passed. It announces itself
        // with a level-4 start-up log and sends its first report 300 to 999 ms later.
        if (room.power != Power::On && t >= room.powerBackAt) {
            room.power = Power::On;
            sendLog(room, 4, QStringLiteral("ktv_device"), QStringLiteral("main.cpp"), 42,
                    QStringLiteral("ktv_device started. version 2.3.%1").arg(room.account % 100),
                    false);
            room.nextReport = t + 300 + qint64(m_random.bounded(700));
        }
        if (room.power != Power::On)
            continue;
        // A silent room stops its periodic reports; randomLog skips it as well.
        if (!room.silent && t >= room.nextReport) {
            sendReport(room);
            if (room.reportOnceThenSilent)
                room.silent = true;
            // With jitter 0.25 the factor lies in [0.75, 1.25), so a 2000 ms period becomes 1500
            // to 2500 ms; the 50 ms floor guards very short periods.
            const double spread = 1.0 + m_options.jitter * (2.0 * m_random.generateDouble() - 1.0);
            room.nextReport = t + qMax<qint64>(50, qint64(m_options.reportMs * spread));
        }
        if (m_options.feeStep > 0 && t >= room.nextFeeStep) {
            // 0 not paid -> 2 renewal due -> 1 paid.
            if (room.cprtPayStatus == 0 || room.cprtPayStatus == 2) {
                room.cprtPayStatus = room.cprtPayStatus == 0 ? 2 : 1;
                reportSoon(room);
            }
            room.nextFeeStep = expDelay(m_options.feeStep * 1000.0);
        }
        // A withdrawal is sent only while a call is pending, its time has come and usable(room)
        // holds; otherwise it waits for a later tick.
        if (room.pendingCalls > 0 && room.cancelAt >= 0 && t >= room.cancelAt && usable(room))
            sendCancel(room);
    }

    // Callers are usable rooms that are open (isCloseRoom 0), so locked rooms never raise random
    // service calls or random crashes.
    QVector<int> callers;
    for (int i = 0; i < m_rooms.size(); ++i) {
        if (usable(m_rooms[i]) && m_rooms[i].isCloseRoom == 0)
            callers.append(i);
    }
    // Each due call is rescheduled from now before anything else, so with no callers that call is
    // dropped instead of being kept pending.
    while (m_nextService >= 0 && t >= m_nextService) {
        m_nextService = expDelay(60000.0 / m_options.serviceRate);
        if (callers.isEmpty())
            break;
        static const char *const requests[]
            = {"加冰块", "送果盘", "调试麦克风", "结账", "加啤酒", "送纸巾", ""};
        Room &room = m_rooms[callers.at(int(m_random.bounded(callers.size())))];
        sendService(room, QString::fromUtf8(requests[m_random.bounded(int(std::size(requests)))]));
    }
    // At very high rates a tick could owe thousands of records. After 1000 the schedule is reset
    // to now, which drops the backlog instead of bursting it later.
    int budget = 1000; // never more than this per tick, whatever the rate
    while (m_nextLog >= 0 && t >= m_nextLog && budget-- > 0) {
        // Waits shorter than a millisecond (high rates) add up through the
        // carried fraction instead of being cut to 0 or 1 ms each.
        m_logCarry += -std::log(1.0 - m_random.generateDouble()) * 1000.0 / m_options.logRate;
        const qint64 whole = qint64(m_logCarry);
        m_logCarry -= double(whole);
        m_nextLog += whole;
        randomLog();
    }
    if (budget <= 0)
        m_nextLog = t;
    // At most one crash is sent per tick, as a level-3 record in indented JSON, from a random open
    // room.
    if (m_nextCrash >= 0 && t >= m_nextCrash) {
        m_nextCrash = expDelay(m_options.crashEvery * 1000.0);
        if (!callers.isEmpty()) {
            Room &room = m_rooms[callers.at(int(m_random.bounded(callers.size())))];
            sendLog(room, 3, QStringLiteral("player"), QStringLiteral("crashguard.cpp"), 31,
                    QStringLiteral("Client crashed. signal 11 in module player, restarting"), true);
        }
    }
}

void StbSimulator::readRoom(int index)
{
    // Datagrams on a room's own socket apply only to that room.
    QUdpSocket *socket = m_rooms[index].socket;
    while (socket->hasPendingDatagrams())
        onCommand(socket->receiveDatagram(), index);
}

void StbSimulator::readAllRooms()
{
    // Index -1 marks the wildcard socket: commands read here apply to every powered-on room.
    while (m_allSocket->hasPendingDatagrams())
        onCommand(m_allSocket->receiveDatagram(), -1);
}

bool StbSimulator::isRepeat(int scope, const QByteArray &bytes)
{
    // Each scope (a room index, or -1 for the shared socket) keeps its own history, so the same
    // bytes arriving on two sockets are not repeats of each other. Entries older than the window
    // are purged on every call. A repeat does not refresh the stored time, so a datagram resent
    // steadily counts as new again once its first sighting ages out.
    QHash<QByteArray, qint64> &seen = m_recent[scope];
    const qint64 t = now();
    for (auto it = seen.begin(); it != seen.end();) {
        if (t - it.value() > repeatWindowMs)
            it = seen.erase(it);
        else
            ++it;
    }
    if (seen.contains(bytes))
        return true;
    seen.insert(bytes, t);
    return false;
}

void StbSimulator::onCommand(const QNetworkDatagram &datagram, int roomIndex)
{
    if (!datagram.isValid())
        return;
    const QByteArray bytes = datagram.data();
    const QJsonObject object = roomlink::parseDatagram(bytes);
    const int type = fieldNumber(object, "type", 0);
    const QString content = object.value(QLatin1String("content")).toString();
    const int times = fieldNumber(object, "times", 0);

    QJsonObject line {{"event", "command"},
                      {"from", datagram.senderAddress().toString()},
                      {"to", datagram.destinationAddress().toString()},
                      {"type", type},
                      {"name", commandName(type)},
                      {"content", content},
                      {"times", times},
                      {"clientIP", object.value(QLatin1String("clientIP")).toString()}};
    // When parsing yields an empty object, the line still appears and carries up to 200 bytes of
    // the raw datagram.
    if (object.isEmpty())
        line.insert("raw", QString::fromUtf8(bytes.left(200)));

    const bool repeat = isRepeat(roomIndex, bytes);
    QJsonArray applied;
    if (!repeat) {
        for (int i = 0; i < m_rooms.size(); ++i) {
            if (roomIndex >= 0 && i != roomIndex)
                continue;
            Room &room = m_rooms[i];
            // Rooms that are rebooting or off ignore commands; a repeat is printed but applied to
            // no room.
            if (room.power == Power::On && apply(room, type, content, times))
                applied.append(double(room.account));
        }
    }
    if (roomIndex >= 0)
        line.insert("account", double(m_rooms[roomIndex].account));
    line.insert("repeat", repeat);
    line.insert("rooms", applied);
    print(line);
}

bool StbSimulator::apply(Room &room, int type, const QString &content, int times)
{
    // Returns false only for unknown types. Message, reboot and shutdown return without calling
    // reportSoon; every other known command brings the next report forward so the change is seen
    // soon.
    switch (type) {
    case roomlink::CmdScrollMessage:
        room.message = content;
        room.messageTimes = times;
        ++room.messagesShown;
        return true;
    case roomlink::CmdOpenRoom: room.isCloseRoom = 0; break;
    case roomlink::CmdLockRoom:
        room.isCloseRoom = 1;
        // The guests are gone: their calls go with them.
        if (room.pendingCalls > 0)
            sendCancel(room);
        break;
    case roomlink::CmdFireAlarmStart: room.fireAlarm = true; break;
    case roomlink::CmdFireAlarmStop: room.fireAlarm = false; break;
    case roomlink::CmdReboot:
        room.power = Power::Rebooting;
        room.powerBackAt = now() + m_options.rebootMs;
        return true;
    case roomlink::CmdShutdown:
        room.power = Power::Off;
        room.powerBackAt = now() + m_options.shutdownMs;
        return true;
    // times 0 clears discoOff; any other value sets it.
    case roomlink::CmdDiscoMedley: room.discoOff = times != 0; break;
    case roomlink::CmdRename: room.roomName = content; break;
    // Volume is clamped, so times 150 stores 100 and -5 stores 0.
    case roomlink::CmdMusicVolume: room.musicVolume = qBound(0, times, 100); break;
    default: return false;
    }
    reportSoon(room);
    return true;
}

void StbSimulator::reportSoon(Room &room)
{
    // Never delays a report that is already due sooner. Otherwise the report comes at least 150 ms
    // from now and at least reportGapMs after the last one. For example, with the last report 400
    // ms ago, the gap rule gives now+700, which is later than now+150 and so wins.
    room.nextReport = qMin(room.nextReport, qMax(now() + 150, room.lastReport + reportGapMs));
}

void StbSimulator::send(Room &room, const QByteArray &bytes, const QHostAddress &group,
                        quint16 port)
{
    room.socket->writeDatagram(bytes, group, port);
}

void StbSimulator::sendReport(Room &room)
{
    const QJsonObject report {
        {"query", "stbInfo"},
        {"account", double(room.account)},
        {"roomName", room.roomName},
        {"isServer", 0},
        {"isCloseRoom", room.isCloseRoom},
        {"musicVolume", room.musicVolume},
        {"cprtQrCode",
         QStringLiteral("https://pay.korvella.invalid/cprt?room=%1").arg(room.account)},
        {"cprtPayStatus", room.cprtPayStatus},
        {"cprtSigned", room.cprtSigned}};
    // Sent from the room's own bound socket, so the datagram's source address identifies the room.
    send(room, QJsonDocument(report).toJson(QJsonDocument::Compact), m_options.reportGroup,
         roomlink::stbReportPort);
    room.lastReport = now();
}

void StbSimulator::sendService(Room &room, const QString &text)
{
    ++room.callSeq;
    ++room.pendingCalls;
    const QJsonObject call {{"query", "service"},
                            {"account", double(room.account)},
                            {"roomName", room.roomName},
                            {"strParam", text},
                            {"nParam", room.callSeq}};
    send(room, QJsonDocument(call).toJson(QJsonDocument::Compact), m_options.reportGroup,
         roomlink::stbReportPort);
    // Only one withdrawal is scheduled at a time, 20 to 80 s after the call; a further call while
    // one is pending leaves that time unchanged.
    if (room.cancelAt < 0 && m_random.generateDouble() < m_options.cancelShare)
        room.cancelAt = now() + 20000 + qint64(m_random.bounded(60000));
    print({{"event", "service"},
           {"account", double(room.account)},
           {"roomName", room.roomName},
           {"text", text}});
}

void StbSimulator::sendCancel(Room &room)
{
    const QJsonObject cancel {{"query", "cancelService"}, {"account", double(room.account)}};
    send(room, QJsonDocument(cancel).toJson(QJsonDocument::Compact), m_options.reportGroup,
         roomlink::stbReportPort);
    // One withdrawal clears all of the room's pending calls at once.
    room.pendingCalls = 0;
    room.cancelAt = -1;
    print({{"event", "cancelService"}, {"account", double(room.account)}});
}

void StbSimulator::sendLog(Room &room, int level, const QString &module, const QString &file,
                           int line, const QString &text, bool indented)
{
    const QJsonObject record {{"file", file},     {"level", level}, {"line", line},
                              {"module", module}, {"text", text},   {"ver", logVersion}};
    // Log records go to the log group on their own fixed port, apart from reports.
    send(room,
         QJsonDocument(record).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact),
         m_options.logGroup, logPort);
}

void StbSimulator::randomLog()
{
    QVector<int> on;
    for (int i = 0; i < m_rooms.size(); ++i) {
        // Random logs come only from powered-on rooms that are not silent; locked rooms are
        // included.
        if (m_rooms[i].power == Power::On && !m_rooms[i].silent)
            on.append(i);
    }
    if (on.isEmpty())
        return;
    Room &room = m_rooms[on.at(int(m_random.bounded(on.size())))];
    const double roll = m_random.generateDouble();
    const LogLine *pick;
    int level;
    // With errorShare 0.15: a roll below 0.15 gives an error (level 2, or level 3 one time in
    // five), below 0.25 a warning, and anything above a normal record. With errorShare 0.9 or
    // more, no normal records are left.
    if (roll < m_options.errorShare) {
        pick = &errorLogs[m_random.bounded(int(std::size(errorLogs)))];
        level = m_random.generateDouble() < 0.8 ? 2 : 3;
    } else if (roll < m_options.errorShare + 0.1) {
        pick = &warningLogs[m_random.bounded(int(std::size(warningLogs)))];
        level = 1;
    } else {
        pick = &normalLogs[m_random.bounded(int(std::size(normalLogs)))];
        level = 0;
    }
    QString text = QString::fromUtf8(pick->text);
    text.replace(QLatin1String("%1"), QString::number(100000 + m_random.bounded(900000)));
    text.replace(QLatin1String("%2"), QString::number(room.musicVolume));
    sendLog(room, level, QString::fromLatin1(pick->module), QString::fromLatin1(pick->file),
            pick->line, text, false);
}

QJsonObject StbSimulator::stateOf(const Room &room) const
{
    return {{"event", "state"},
            {"account", double(room.account)},
            {"address", room.address},
            {"roomName", room.roomName},
            {"isCloseRoom", room.isCloseRoom},
            {"musicVolume", room.musicVolume},
            {"discoOff", room.discoOff},
            {"fireAlarm", room.fireAlarm},
            {"message", room.message},
            {"messageTimes", room.messageTimes},
            {"messagesShown", room.messagesShown},
            {"cprtPayStatus", room.cprtPayStatus},
            {"power", powerName(int(room.power))},
            {"silent", room.silent}};
}

// ok ends false for a non-numeric or empty target and for an account that no room has; "all"
// returns every index.
QList<int> StbSimulator::roomsFor(const QString &target, bool &ok) const
{
    QList<int> result;
    ok = true;
    if (target == QLatin1String("all")) {
        for (int i = 0; i < m_rooms.size(); ++i)
            result.append(i);
        return result;
    }
    const quint32 account = target.toUInt(&ok, 10);
    if (!ok)
        return result;
    for (int i = 0; i < m_rooms.size(); ++i) {
        if (m_rooms[i].account == account)
            result.append(i);
    }
    ok = !result.isEmpty();
    return result;
}

void StbSimulator::control(const QString &lineText)
{
    // simplified() collapses runs of whitespace, so "lock   1004" parses like "lock 1004".
    const QStringList words = lineText.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString verb = words.first();
    if (verb == QLatin1String("quit")) {
        emit finished();
        return;
    }
    if (verb == QLatin1String("state")) {
        for (const Room &room : qAsConst(m_rooms))
            print(stateOf(room));
        return;
    }
    bool ok = false;
    // Targets are resolved before the verb is checked, so a bad verb and a bad target produce the
    // same error line.
    const QList<int> targets = roomsFor(words.value(1), ok);
    const QString arg = words.mid(2).join(QLatin1Char(' '));
    QJsonArray done;
    static const QStringList verbs {"open", "lock",   "service", "cancel",
                                    "fee",  "silent", "wake",    "crash"};
    if (!ok || !verbs.contains(verb)) {
        print({{"event", "error"},
               {"line", lineText},
               {"error",
                "expected open|lock|service|cancel|fee|silent|wake|crash ACCOUNT|all "
                "[ARG], state or quit"}});
        return;
    }
    for (int i : targets) {
        Room &room = m_rooms[i];
        // wake and silent act even on rooms that are off or rebooting; setting powerBackAt to now
        // lets the next tick switch the room on at once.
        if (verb == QLatin1String("wake")) {
            // Switched on (again) by hand; reports again.
            room.silent = false;
            room.reportOnceThenSilent = false;
            room.powerBackAt = now();
            reportSoon(room);
        } else if (verb == QLatin1String("silent")) {
            room.silent = true;
        } else if (room.power != Power::On) {
            continue;
        } else if (verb == QLatin1String("open") || verb == QLatin1String("lock")) {
            // The room changes by itself (staff at the box, or the box
            // reopening after a fault); it reports the new state.
            room.isCloseRoom = verb == QLatin1String("lock") ? 1 : 0;
            reportSoon(room);
        } else if (verb == QLatin1String("service")) {
            sendService(room, arg.isEmpty() ? QStringLiteral("送果盘") : arg);
        } else if (verb == QLatin1String("cancel")) {
            sendCancel(room);
        } else if (verb == QLatin1String("fee")) {
            bool isNumber = false;
            const int status = arg.toInt(&isNumber);
            // A fee argument outside 0..2 skips the room without an error; the room is simply
            // missing from the printed list.
            if (!isNumber || status < 0 || status > 2)
                continue;
            room.cprtPayStatus = status;
            reportSoon(room);
        } else if (verb == QLatin1String("crash")) {
            sendLog(room, 3, QStringLiteral("player"), QStringLiteral("crashguard.cpp"), 31,
                    QStringLiteral("Client crashed. signal 6 in module ui"), true);
        }
        done.append(double(room.account));
    }
    print({{"event", "control"}, {"line", lineText}, {"rooms", done}});
}

void StbSimulator::watchStandardInput()
{
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &StbSimulator::readStandardInput);
}

void StbSimulator::readStandardInput()
{
    char buffer[4096];
    // One read takes whatever is available, so a line may arrive split across reads; bytes are
    // kept until their newline comes.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // End of input (or an error): keep playing, stop listening.
        m_stdin->setEnabled(false);
        return;
    }
    m_stdinBuffer.append(buffer, int(n));
    int end;
    while ((end = m_stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_stdinBuffer.left(end));
        m_stdinBuffer.remove(0, end + 1);
        control(line);
    }
    // A partial line that grows past 64 KiB without a newline is discarded, which keeps the buffer
    // bounded.
    if (m_stdinBuffer.size() > 65536)
        m_stdinBuffer.clear();
}

void StbSimulator::print(QJsonObject line)
{
    // Each line is stamped with local wall-clock time to the millisecond and flushed at once, so a
    // reader on a pipe sees it without delay.
    line.insert("time", QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}
