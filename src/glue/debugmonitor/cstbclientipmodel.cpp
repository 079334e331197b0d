#include "cstbclientipmodel.h"

#include "backend.h"
#include "cdebugmonitor.h"

#include <limits>

namespace {

// The application object's store; without an application object (a tool
// that does not make one) the model gets a store of its own.
CDebugMonitor *appMonitor(QObject *model)
{
    if (Backend *backend = Backend::instance())
        return backend->debugMonitor();
    return new CDebugMonitor(model);
}

} // namespace

const QHostAddress &CStbClientIpModel::logGroup()
{
    static const QHostAddress group(QStringLiteral("224.0.0.7"));
    return group;
}

CStbClientIpModel::CStbClientIpModel(QObject *parent) : CStbClientIpModel(nullptr, parent) { }

CStbClientIpModel::CStbClientIpModel(CDebugMonitor *monitor, QObject *parent)
    : QAbstractListModel(parent), m_monitor(monitor ? monitor : appMonitor(this))
{
    m_publishedCount = m_monitor->store().stbCount();
    connect(m_monitor, &CDebugMonitor::startListening, this, &CStbClientIpModel::onStartListening);
}

int CStbClientIpModel::rowCount(const QModelIndex &parent) const
{
    // The count the view was last told about; the table may have grown since
    // and the next refresh tells it.
    return parent.isValid() ? 0 : m_publishedCount;
}

QVariant CStbClientIpModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const StbLogEntry *entry = m_monitor->store().entryAt(index.row());
    if (!entry)
        return QVariant();
    if (role == StbIpRole)
        return entry->address;
    return entry->errorCount;
}

QHash<int, QByteArray> CStbClientIpModel::roleNames() const
{
    return {{StbIpRole, "stbIp"}, {ErrorCountRole, "errorCount"}};
}

void CStbClientIpModel::setReceiving(bool bReceiving)
{
    if (bReceiving == m_receiving)
        return;
    m_receiving = bReceiving;
    emit receivingChanged();
    // Joining or leaving only means something once the socket is bound.
    if (!isBound())
        return;
    if (m_receiving)
        m_socket.joinMulticastGroup(logGroup());
    else
        m_socket.leaveMulticastGroup(logGroup());
}

int CStbClientIpModel::selectedStbIdx() const
{
    const StbLogStore &store = m_monitor->store();
    if (store.selectedAddress.isEmpty())
        return 0;
    const int row = store.rowOfExact(store.selectedAddress);
    return row < 0 ? 0 : row;
}

int CStbClientIpModel::totalErrorCount() const
{
    const qint64 total = m_monitor->store().totalErrorCount();
    return int(qMin<qint64>(total, std::numeric_limits<int>::max()));
}

QString CStbClientIpModel::getStbIp(int nIndex) const
{
    const StbLogEntry *entry = m_monitor->store().entryAt(nIndex);
    return entry ? entry->address : QString();
}

void CStbClientIpModel::deleteAll()
{
    StbLogStore &store = m_monitor->store();
    if (store.stbCount() == 0)
        return;
    beginResetModel();
    store.clear();
    m_publishedCount = 0;
    endResetModel();
    store.selectedAddress.clear();
    emit selectedStbIdxChanged();
    emit totalErrorCountChanged();
}

void CStbClientIpModel::restartMulticastGroup()
{
    if (!isBound())
        return;
    m_socket.leaveMulticastGroup(logGroup());
    m_socket.joinMulticastGroup(logGroup());
}

void CStbClientIpModel::onStartListening()
{
    // Listening starts once; a second start would bind again and read every
    // datagram twice.
    if (m_listening)
        return;
    m_listening = true;

    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &CStbClientIpModel::onTimerCheck);
    m_timer.start();

    m_socket.bind(QHostAddress::AnyIPv4, LogPort,
                  QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    if (isBound()) {
        // Bursts of records from a whole venue of STBs: a roomy receive
        // queue keeps the kernel from dropping them between two reads (the
        // system caps the size it grants).
        m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
        m_socket.joinMulticastGroup(logGroup());
    }
    connect(&m_socket, &QUdpSocket::readyRead, this, &CStbClientIpModel::readPendingDatagrams);
    emit receivingChanged();
}

void CStbClientIpModel::readPendingDatagrams()
{
    QByteArray buffer;
    QHostAddress sender;
    for (int i = 0; i < MaxDatagramsPerRead && m_socket.hasPendingDatagrams(); ++i) {
        const qint64 size = m_socket.pendingDatagramSize();
        if (size < 0 || size > MaxDatagramSize) {
            // Unreadable or oversized: take it off the queue unread.
            if (m_socket.readDatagram(nullptr, 0) < 0)
                break;
            continue;
        }
        buffer.fill('\0', int(size) + 1);
        const qint64 read = m_socket.readDatagram(buffer.data(), size + 1, &sender);
        if (read < 0)
            break; // a socket error; the notifier calls again when data is there
        if (read != size || !m_receiving)
            continue;
        // Up to the first zero byte, as the STBs send C strings.
        m_monitor->addLog(sender.toString(), QString::fromUtf8(buffer.constData()));
    }
}

void CStbClientIpModel::onTimerCheck()
{
    StbLogStore &store = m_monitor->store();
    const int count = store.stbCount();
    if (count != m_publishedCount) {
        beginResetModel();
        m_publishedCount = count;
        endResetModel();
        emit selectedStbIdxChanged();
    }
    if (store.errorsChanged) {
        store.errorsChanged = false;
        if (count > 0)
            emit dataChanged(index(0), index(count - 1), {ErrorCountRole});
        emit totalErrorCountChanged();
    }
}
