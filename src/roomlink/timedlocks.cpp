/*
 * Turns stored lock texts into due moments, holds the pending locks by account, hands out those
 * that fell due and writes the rest as "account,time" entries.
 */
#include "timedlocks.h"

QDateTime lockTimeDue(const QString &text)
{
    const QDateTime at = QDateTime::fromString(text, lockTimeFormat());
    if (!at.isValid())
        return at;
    // The same wall-clock text half an hour or an hour later is the second
    // pass through a repeated hour.
    QDateTime latest = at;
    // If adding 1800 or 3600 seconds gives back the same text, the clock repeated that hour and
    // the later pass is taken; otherwise the parsed moment stands.
    for (const int shift : {1800, 3600}) {
        const QDateTime later = at.addSecs(shift);
        if (later.toString(lockTimeFormat()) == text)
            latest = later;
    }
    return latest;
}

void TimedLocks::set(quint32 account, const QString &at, const QString &address,
                     const QDateTime &due)
{
    // An invalid due from the caller means it is unknown, so it is worked out from the text.
    m_locks.insert(account, Lock {at, address, due.isValid() ? due : lockTimeDue(at)});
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
        // A lock whose text never parsed has an invalid due and stays until removed.
        if (it->due.isValid() && now >= it->due) {
            due.append(Due {it.key(), it->address});
            // erase returns the next entry, so the loop does not advance here.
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
    // The entry without its separator is cut to 126 bytes, so with the '^' it takes at most 127.
    text += (QByteArray::number(account) + ',' + at.toUtf8()).left(126);
}

void TimedLocks::appendText(QByteArray &text) const
{
    for (auto it = m_locks.constBegin(); it != m_locks.constEnd(); ++it)
        appendEntry(text, it.key(), it->at);
}
