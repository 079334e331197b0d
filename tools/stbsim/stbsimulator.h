#pragma once

#include "simoptions.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QVector>
#include <memory>

class QNetworkDatagram;
class QSocketNotifier;
class QUdpSocket;

// The simulated set-top boxes. Each room has its own address and socket
// (bound to that address, port 18108): it receives the commands sent to it
// and sends its reports and log records from it. One more socket on the
// wildcard address, joined to the command group, receives the copies sent
// to all rooms (a socket bound to one address never sees broadcasts) and
// applies them to every room.
//
// Every received command datagram is printed as one JSON line on standard
// output ("event":"command"): where it came from and went to, what it says,
// whether it was a repeat copy and the rooms that carried it out. The front
// desk sends every datagram twice (unicast) or as a broadcast and a group
// copy (all rooms); the second copy within a second changes nothing.
class StbSimulator : public QObject
{
    Q_OBJECT
public:
    explicit StbSimulator(const SimOptions &options, QObject *parent = nullptr);
    ~StbSimulator() override;

    // Binds the sockets and starts playing; false with a message on failure.
    bool start(QString &error);

    // One control line (standard input), e.g. "open 1001", "service all".
    void control(const QString &line);

    // Reads control lines from standard input until its end.
    void watchStandardInput();

signals:
    void finished();

private:
    enum class Power { On, Rebooting, Off };

    struct Room
    {
        quint32 account = 0;
        QString address;
        QUdpSocket *socket = nullptr;
        QString roomName;
        int isCloseRoom = 0;
        int musicVolume = 60;
        bool discoOff = false;
        bool fireAlarm = false;
        QString message; // last scrolling message and its times
        int messageTimes = 0;
        int messagesShown = 0;
        int cprtPayStatus = 1;
        int cprtSigned = 1;
        Power power = Power::On;
        qint64 powerBackAt = 0;
        bool silent = false; // reports nothing (offline)
        bool reportOnceThenSilent = false;
        qint64 nextReport = 0;
        qint64 lastReport = -1000000;
        qint64 nextFeeStep = 0;
        int callSeq = 0;
        int pendingCalls = 0;
        qint64 cancelAt = -1;
    };

    void tick();
    void readRoom(int index);
    void readAllRooms();
    void onCommand(const QNetworkDatagram &datagram, int roomIndex);
    bool apply(Room &room, int type, const QString &content, int times);
    void reportSoon(Room &room);
    void sendReport(Room &room);
    void sendService(Room &room, const QString &text);
    void sendCancel(Room &room);
    void sendLog(Room &room, int level, const QString &module, const QString &file, int line,
                 const QString &text, bool indented);
    void randomLog();
    void send(Room &room, const QByteArray &bytes, const QHostAddress &group, quint16 port);
    bool isRepeat(int scope, const QByteArray &bytes);
    QJsonObject stateOf(const Room &room) const;
    QList<int> roomsFor(const QString &target, bool &ok) const;
    void print(QJsonObject line);
    void readStandardInput();
    qint64 now() const { return m_clock.elapsed(); }
    qint64 expDelay(double meanMs);
    bool usable(const Room &room) const { return room.power == Power::On && !room.silent; }

    SimOptions m_options;
    QVector<Room> m_rooms;
    std::unique_ptr<QUdpSocket> m_allSocket;
    QTimer m_tick;
    QElapsedTimer m_clock;
    QRandomGenerator m_random;
    qint64 m_nextService = -1;
    qint64 m_nextLog = -1;
    double m_logCarry = 0; // fraction of a millisecond of the log schedule
    qint64 m_nextCrash = -1;
    // Recently received datagrams per scope (room index, -1 for all rooms).
    QHash<int, QHash<QByteArray, qint64>> m_recent;
    QSocketNotifier *m_stdin = nullptr;
    QByteArray m_stdinBuffer;
};
