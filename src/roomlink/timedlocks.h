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

// The moment a lock time stored as text ("yyyy-MM-dd hh:mm:ss", local time)
// falls due; invalid when it does not parse. A text that names two moments
// (the hour a clock change repeats) falls due at the later one, so a lock
// never fires early.
QDateTime lockTimeDue(const QString &text);

// The pending timed locks, by account. A lock belongs to the room, not to
// the board: the board's filters may hide a room, its lock still falls due
// and is sent to the last address the room reported from.
class TimedLocks
{
public:
    struct Lock
    {
        QString at; // "yyyy-MM-dd hh:mm:ss", local time (as stored)
        QString address; // the room's last known address
        QDateTime due; // the moment it falls due (invalid: never)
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

    // due is the moment meant by `at` when the caller knows it (a lock set
    // just now, maybe in a repeated hour); otherwise lockTimeDue(at).
    void set(quint32 account, const QString &at, const QString &address,
             const QDateTime &due = QDateTime());
    // The moment the room's lock falls due; invalid when it has none.
    QDateTime due(quint32 account) const { return m_locks.value(account).due; }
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
