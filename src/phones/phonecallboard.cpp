/*
 * Mirrors the desk's unread service calls for the phones and tracks which phone took each one.
 * sync() is fed the desk's list and rebuilds the board from it. take(), done() and release()
 * change only the board, while escalateDue() and toJson() read the clock on every call, so their
 * results depend on when they run.
 */
#include "phonecallboard.h"

#include "clock.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

PhoneCallBoard::PhoneCallBoard(const Clock &clock, int escalateSeconds)
    : m_clock(clock),
      m_escalateSeconds(escalateSeconds > 0 ? escalateSeconds : DefaultEscalateSeconds)
{ }

bool PhoneCallBoard::sync(const QVector<ServiceCall> &deskCalls)
{
    // Only unread calls with a nonzero id count; anything else on the board is dropped, whether
    // taken or not.
    QSet<quint64> unread;
    unread.reserve(deskCalls.size());
    for (const ServiceCall &c : deskCalls)
        if (c.read == 0 && c.callId != 0)
            unread.insert(c.callId);
    bool changed = false;
    const auto gone = std::remove_if(m_calls.begin(), m_calls.end(), [&](const BoardCall &b) {
        return !unread.contains(b.callId);
    });
    if (gone != m_calls.end()) {
        m_calls.erase(gone, m_calls.end());
        changed = true;
    }
    QSet<quint64> known;
    known.reserve(m_calls.size());
    for (const BoardCall &b : qAsConst(m_calls))
        known.insert(b.callId);
    // The desk's list is newest first; the board is oldest first.
    for (auto it = deskCalls.crbegin(); it != deskCalls.crend(); ++it) {
        if (it->read != 0 || it->callId == 0 || known.contains(it->callId))
            continue;
        BoardCall b;
        b.callId = it->callId;
        b.account = it->account;
        b.roomName = it->roomName;
        b.text = it->message;
        b.fee = it->callType == 1;
        // A call without a valid time starts waiting from the moment it reaches the board.
        b.calledAt = it->calledAt.isValid() ? it->calledAt : m_clock.now();
        m_calls.append(b);
        changed = true;
    }
    // The board is ordered by call id, so its order follows the ids rather than the order in which
    // calls reached the board.
    if (changed)
        std::stable_sort(
            m_calls.begin(), m_calls.end(),
            [](const BoardCall &a, const BoardCall &b) { return a.callId < b.callId; });
    return changed;
}

const BoardCall *PhoneCallBoard::find(quint64 callId) const
{
    for (const BoardCall &b : m_calls)
        if (b.callId == callId)
            return &b;
    return nullptr;
}

PhoneCallBoard::Outcome PhoneCallBoard::take(quint64 callId, const QString &phone)
{
    for (BoardCall &b : m_calls) {
        if (b.callId != callId)
            continue;
        // This test comes before the taken test, so a phone that repeats its take gets
        // AlreadyYours, not TakenByOther.
        if (b.takenBy == phone)
            return Outcome::AlreadyYours;
        if (!b.takenBy.isEmpty())
            return Outcome::TakenByOther;
        b.takenBy = phone;
        b.takenAt = m_clock.now();
        return Outcome::Done;
    }
    return Outcome::Unknown;
}

PhoneCallBoard::Outcome PhoneCallBoard::done(quint64 callId, const QString &phone)
{
    const auto it = std::find_if(m_calls.begin(), m_calls.end(),
                                 [callId](const BoardCall &b) { return b.callId == callId; });
    if (it == m_calls.end())
        return Outcome::Unknown;
    // Only the taker may finish a call; an untaken call also answers TakenByOther.
    if (it->takenBy != phone)
        return Outcome::TakenByOther;
    m_calls.erase(it);
    return Outcome::Done;
}

bool PhoneCallBoard::release(const QString &phone)
{
    bool changed = false;
    for (BoardCall &b : m_calls)
        if (b.takenBy == phone) {
            b.takenBy.clear();
            b.takenAt = QDateTime();
            changed = true;
        }
    return changed;
}

QVector<quint64> PhoneCallBoard::escalateDue()
{
    QVector<quint64> out;
    const QDateTime now = m_clock.now();
    for (BoardCall &b : m_calls)
        if (!b.escalated && b.takenBy.isEmpty() && b.calledAt.secsTo(now) >= m_escalateSeconds) {
            b.escalated = true;
            out.append(b.callId);
        }
    return out;
}

QJsonArray PhoneCallBoard::toJson() const
{
    const QDateTime now = m_clock.now();
    QJsonArray out;
    for (const BoardCall &b : m_calls) {
        // The id goes out as a string because a 64-bit integer may not fit a JSON number exactly;
        // waits are clamped at 0 if the clock went back.
        QJsonObject o {{QStringLiteral("id"), QString::number(b.callId)},
                       {QStringLiteral("room"), b.roomName},
                       {QStringLiteral("text"), b.text},
                       {QStringLiteral("fee"), b.fee},
                       {QStringLiteral("waited"), qMax<qint64>(0, b.calledAt.secsTo(now))},
                       {QStringLiteral("escalated"), b.escalated}};
        if (!b.takenBy.isEmpty()) {
            o.insert(QStringLiteral("takenBy"), b.takenBy);
            o.insert(QStringLiteral("takenFor"), qMax<qint64>(0, b.takenAt.secsTo(now)));
        }
        out.append(o);
    }
    return out;
}
