#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVector>

// Format of lock times and of the stored timed-lock list.
inline QString lockTimeFormat()
{
    return QStringLiteral("yyyy-MM-dd hh:mm:ss");
}

// The pending timed locks, by account. A lock belongs to the room, not to
// the board: the board's filters may hide a room, its lock still falls due
// and is sent to the last address the room reported from.
class TimedLocks
{
public:
    struct Lock
    {
        QString at; // "yyyy-MM-dd hh:mm:ss", local time
        QString address; // the room's last known address
    };
    struct Due
    {
        quint32 account;
        QString address;
    };

    bool contains(quint32 account) const { return m_locks.contains(account); }
    // The lock time of the room; empty when it has none.
    QString at(quint32 account) const { return m_locks.value(account).at; }
    int size() const { return m_locks.size(); }
    const QMap<quint32, Lock> &locks() const { return m_locks; }

    void set(quint32 account, const QString &at, const QString &address);
    // Removes the room's lock; false when it had none.
    bool remove(quint32 account);
    // A report from the room: commands go to this address from now on.
    void setAddress(quint32 account, const QString &address);
    // Takes the locks whose time has come (a time that does not parse never
    // comes), in account order.
    QVector<Due> takeDue(const QDateTime &now);

    // "account,time" entries joined by "^", each entry at most 127 bytes.
    void appendText(QByteArray &text) const;
    static void appendEntry(QByteArray &text, quint32 account, const QString &at);

private:
    QMap<quint32, Lock> m_locks;
};
