#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include "servicecalls.h"

class Clock;

// One call as the floor staff's phones see it.
struct BoardCall
{
    quint64 callId = 0;
    quint32 account = 0; // the calling room; 0 in a fee reminder
    QString roomName;
    QString text; // the guest's request; "" in a fee reminder
    bool fee = false; // a copyright-fee reminder
    QDateTime calledAt; // the clock's time when it came
    QString takenBy; // the phone that took it; "" while nobody has
    QDateTime takenAt;
    bool escalated = false; // nobody took it within the escalation time
};

// The unread calls of the desk's list as the phones see them, oldest first,
// with who took each one and when. The desk's list stays the truth: sync()
// drops what was read, withdrawn or pushed out there and adds what came.
// take() and done() are the phones' actions; done() removes the call from
// the board, and the caller marks it read at the desk.
class PhoneCallBoard
{
public:
    static constexpr int DefaultEscalateSeconds = 60;

    explicit PhoneCallBoard(const Clock &clock, int escalateSeconds = DefaultEscalateSeconds);

    int escalateSeconds() const { return m_escalateSeconds; }
    // Below 1: the default.
    void setEscalateSeconds(int seconds)
    {
        m_escalateSeconds = seconds > 0 ? seconds : DefaultEscalateSeconds;
    }

    // Brings the board in line with the desk's list; true when it changed.
    bool sync(const QVector<ServiceCall> &deskCalls);

    enum class Outcome {
        Done, // carried out
        Unknown, // no such call on the board (gone already)
        TakenByOther, // take: another phone has it; done: not the taker's
        AlreadyYours, // take: this phone has it already
    };
    Outcome take(quint64 callId, const QString &phone);
    Outcome done(quint64 callId, const QString &phone);
    // The phone was revoked: the calls it had taken are free again.
    bool release(const QString &phone);

    // Marks the calls nobody took within the escalation time; returns the
    // ids newly escalated (each call once).
    QVector<quint64> escalateDue();

    const QVector<BoardCall> &calls() const { return m_calls; }
    const BoardCall *find(quint64 callId) const;

    // The calls for the phones: [{id, room, text, fee, waited (s), takenBy,
    // takenFor (s), escalated}], oldest first.
    QJsonArray toJson() const;

private:
    const Clock &m_clock;
    int m_escalateSeconds;
    QVector<BoardCall> m_calls; // oldest first
};
