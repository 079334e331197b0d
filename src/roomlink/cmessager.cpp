/*
 * Runs the front desk's link with the rooms' STBs over one UDP socket. Reports arrive on a
 * multicast group and are passed, with the sender's IPv4 address, to the receiver, while commands
 * go out through sendStbDatagram(). The constructor loads the saved tables and settings before
 * binding the socket, and it starts two five-second timers, one for sending and one for
 * auto-closing rooms.
 */
#include "cmessager.h"

#include "clock.h"
#include "cmainapp.h"
#include "messager_roomhost.h"

#include <QNetworkDatagram>

using namespace roomlink;

CMessager::CMessager(QObject *parent) : QObject(parent)
{
    m_app = CMainApp::instance();
    m_socket = new QUdpSocket(this);
    m_sendTimer = new QTimer(this);
    m_autoCloseTimer = new QTimer(this);
    createRoomTable();

    loadTimedLocks();
    loadTimedMessages();
    loadLanguage();
    loadSwitches();
    loadVenue();

    setUpSocket();
    connect(m_sendTimer, &QTimer::timeout, this, &CMessager::onSendMsg);
    m_sendTimer->setInterval(5000);
    m_sendTimer->start();
    connect(m_autoCloseTimer, &QTimer::timeout, this, &CMessager::onAutoCloseRoom);
    m_autoCloseTimer->setInterval(5000);
    m_autoCloseTimer->start();
}

void CMessager::setUpSocket()
{
    connect(m_socket, &QUdpSocket::readyRead, this, &CMessager::onReadyRead);
    // ShareAddress lets other sockets bind the same report port, and turning loopback off keeps
    // this socket's own multicast sends from coming back to it.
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
        // readDatagram with a null buffer discards the datagram; a failure there stops the loop
        // instead of spinning on the same datagram.
        if (size > maxInboundDatagram) {
            // Far larger than anything an STB sends: off the queue, unread.
            if (m_socket->readDatagram(nullptr, 0) < 0)
                break;
            continue;
        }
        QByteArray buffer(int(qMax<qint64>(size, 0)), '\0');
        QHostAddress sender;
        const qint64 read = m_socket->readDatagram(buffer.data(), buffer.size(), &sender);
        // A negative size or a short read drops the datagram without handling it.
        if (size < 0 || read != size)
            continue;
        handleDatagram(buffer, sender);
    }
}

bool CMessager::handleDatagram(const QByteArray &bytes, const QHostAddress &sender)
{
    bool isV4 = false;
    const quint32 senderIp = sender.toIPv4Address(&isV4);
    // A sender that is not IPv4 is passed on as address 0.
    return m_receiver->handle(bytes, isV4 ? senderIp : 0);
}

void CMessager::sendStbDatagram(int type, const QString &content, int times, const QString &target)
{
    // Without the main app, the command carries an empty local address.
    const QString local = m_app ? m_app->localAddress() : QString();
    const QByteArray text = formatCommand(local, type, content, times);
    if (!target.isEmpty()) {
        const QHostAddress address(target);
        m_socket->writeDatagram(text, address, stbCommandPort);
        m_socket->writeDatagram(text, address, stbCommandPort);
        return;
    }
    const QString broadcast = m_app ? m_app->broadcastAddress() : QString();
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
    emit updateAreaDataModel();
    emit updateHouseDataModel();
}
