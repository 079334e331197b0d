#pragma once

#include <QObject>

// Placeholder until the serial fire alarm lands.
class CSerialPort : public QObject
{
    Q_OBJECT
public:
    explicit CSerialPort(QObject *parent = nullptr) : QObject(parent) {}
};
