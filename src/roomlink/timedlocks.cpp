#include "timedlocks.h"

void TimedLocks::set(quint32 account, const QString &at, const QString &address)
{
    m_locks.insert(account, Lock {at, address});
}

bool TimedLocks::remove(quint32 account)
{
    return m_locks.remove(account) > 0;
}

void TimedLocks::setAddress(quint32 account, const QString &address)
{
    const auto it = m_locks.find(account);
    if (it != m_locks.end())
        it->address = address;
}

QVector<TimedLocks::Due> TimedLocks::takeDue(const QDateTime &now)
{
    QVector<Due> due;
    for (auto it = m_locks.begin(); it != m_locks.end();) {
        const QDateTime at = QDateTime::fromString(it->at, lockTimeFormat());
        if (at.isValid() && now >= at) {
            due.append(Due {it.key(), it->address});
            it = m_locks.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

void TimedLocks::appendEntry(QByteArray &text, quint32 account, const QString &at)
{
    if (!text.isEmpty())
        text += '^';
    text += (QByteArray::number(account) + ',' + at.toUtf8()).left(126);
}

void TimedLocks::appendText(QByteArray &text) const
{
    for (auto it = m_locks.constBegin(); it != m_locks.constEnd(); ++it)
        appendEntry(text, it.key(), it->at);
}
