/*
 * Keeps a list of port names with "None" at row 0, served under Qt::UserRole as "portName".
 * refresh() rebuilds it from QSerialPortInfo, resets the model only when the list differs, and
 * emits itemCountChanged only when its length changed.
 */
#include "clistmodelserialport.h"

#include <QSerialPortInfo>

CListModelSerialPort::CListModelSerialPort(QObject *parent) : CListModel(parent)
{
    m_roles.insert(Qt::UserRole, "portName");
    m_ports.append(QStringLiteral("None"));
}

void CListModelSerialPort::refresh()
{
    QStringList ports {QStringLiteral("None")};
    const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : found)
        ports.append(info.portName());
    // An unchanged list skips the reset, so views that refresh on each opening are left alone.
    if (ports == m_ports)
        return;
    const int before = m_ports.size();
    beginResetModel();
    m_ports = ports;
    endResetModel();
    if (m_ports.size() != before)
        emit itemCountChanged();
}

int CListModelSerialPort::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_ports.size();
}

QVariant CListModelSerialPort::data(const QModelIndex &index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() < 0
        || index.row() >= m_ports.size())
        return QVariant();
    return m_ports.at(index.row());
}
