#pragma once

#include "clistmodel.h"

#include <QStringList>

// The serial ports to choose from: "None" first, then the ports the system
// reported at the last refresh(), which the drop-down calls each time it
// opens (the system's list is not read at start: it costs the start-up
// some tens of milliseconds for a list that is seldom opened).
class CListModelSerialPort : public CListModel
{
    Q_OBJECT
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemCountChanged)
public:
    explicit CListModelSerialPort(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    int itemCount() const { return m_ports.size(); }
    // Reads the system's ports again; the views are told when they changed.
    Q_INVOKABLE void refresh();

signals:
    void itemCountChanged();

private:
    QStringList m_ports;
};
