#pragma once

#include <QAbstractListModel>
#include <QTimer>

class CDebugMonitor;

// The log records of the selected STB, oldest first, read from the shared
// log store. A 100 ms refresh follows the store: it publishes new records,
// selects the first STB when STBs appear and reports crash records.
class CMessageLogModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { StrMsgRole = Qt::UserRole, StrSourceRole, TimeRole, LevelRole };

    explicit CMessageLogModel(QObject *parent = nullptr);
    // For tests and tools: works on the given store instead of the
    // application object's.
    explicit CMessageLogModel(CDebugMonitor *monitor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void updateLog(QString strStbIp);
    Q_INVOKABLE int getMsgCount() const;
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void copyCurrentItem(int index) const;
    Q_INVOKABLE int nextError(int indexBegin) const;
    Q_INVOKABLE int prevError(int indexBegin) const;

    // "%d-%d %.2d:%.2d:%.2d" (month-day hour:minute:second) of a time in
    // seconds since 1970, in local time.
    static QString formatTime(quint32 secsSinceEpoch);

    const QTimer &refreshTimer() const { return m_timer; }

public slots:
    void onStartListening();
    void onTimerCheck();

signals:
    void messageLogChanged();
    void crashMessage(QString strMsg, QString strIp);

private:
    bool isError(int row) const;
    quint64 selectedVersion() const;

    CDebugMonitor *m_monitor;
    QHash<int, QByteArray> m_roleNames;
    QTimer m_timer;
    int m_msgCount = 0;
    int m_stbCountSeen = 0;
    quint64 m_versionSeen = 0; // records version of the selected STB last published
    bool m_listening = false;
};
