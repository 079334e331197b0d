#pragma once

#include "clistmodel.h"

#include <QStringList>

// The serial ports to choose from: "None" first, then the ports the system
// reports when the model is made (ports plugged in later need a restart).
class CListModelSerialPort : public CListModel
{
    Q_OBJECT
    Q_PROPERTY(int itemCount READ itemCount CONSTANT)
public:
    explicit CListModelSerialPort(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    int itemCount() const { return m_ports.size(); }

private:
    QStringList m_ports;
};
