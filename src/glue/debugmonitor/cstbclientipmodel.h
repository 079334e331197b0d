#pragma once

#include <QAbstractListModel>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

class CDebugMonitor;

// The list of STBs heard on the log group, with their error counts. Owns the
// socket on which the STBs' log records arrive and stores them in the shared
// log store while receiving is on.
class CStbClientIpModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool receiving READ receiving WRITE setReceiving NOTIFY receivingChanged)
    Q_PROPERTY(int selectedStbIdx READ selectedStbIdx NOTIFY selectedStbIdxChanged)
    Q_PROPERTY(int totalErrorCount READ totalErrorCount NOTIFY totalErrorCountChanged)
public:
    enum Roles { StbIpRole = Qt::UserRole, ErrorCountRole };

    static constexpr quint16 LogPort = 14531;
    static const QHostAddress &logGroup(); // 224.0.0.7
    // Larger datagrams are dropped: a log record is a line of text, and the
    // limit keeps the store (650 records per STB) within a sane size.
    static constexpr qint64 MaxDatagramSize = 8192;
    // Datagrams read per readyRead; the rest wait for the next pass of the
    // event loop so a flood never holds up the refresh timers.
    static constexpr int MaxDatagramsPerRead = 64;

    explicit CStbClientIpModel(QObject *parent = nullptr);
    // For tests and tools: works on the given store instead of the
    // application object's.
    explicit CStbClientIpModel(CDebugMonitor *monitor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool receiving() const { return m_receiving; }
    void setReceiving(bool bReceiving);
    int selectedStbIdx() const;
    int totalErrorCount() const;

    Q_INVOKABLE QString getStbIp(int nIndex) const;
    Q_INVOKABLE void deleteAll();
    Q_INVOKABLE void restartMulticastGroup();

    const QTimer &refreshTimer() const { return m_timer; }
    const QUdpSocket &socket() const { return m_socket; }

public slots:
    void onStartListening();
    void readPendingDatagrams();
    void onTimerCheck();

signals:
    void receivingChanged();
    void selectedStbIdxChanged();
    void totalErrorCountChanged();

private:
    bool isBound() const { return m_socket.state() == QAbstractSocket::BoundState; }

    CDebugMonitor *m_monitor;
    QTimer m_timer;
    int m_publishedCount = 0;
    QUdpSocket m_socket;
    bool m_receiving = false;
    bool m_listening = false;
};
