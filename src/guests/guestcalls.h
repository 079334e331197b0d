#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

#include "tokenbucket.h"

#include <unordered_map>

class Clock;

// One call made from a guest's phone, as the room's guest page shows it.
struct GuestCall
{
    enum class State { Waiting, Taken, Done, Withdrawn };
    quint64 callId = 0; // the desk's call id (ascending with time)
    quint32 account = 0;
    QString text;
    QDateTime calledAt; // the clock's time
    State state = State::Waiting;
    QString takenBy; // the floor phone's name; "" while nobody has taken it
    QDateTime endedAt; // done or withdrawn; invalid while open

    bool open() const { return state == State::Waiting || state == State::Taken; }
};

// A budget of actions per key, one TokenBucket (the HTTP core's per-client
// budget) each: ratePerSecond actions a second on average, up to burst at
// once. The guest listener spends one per call or withdrawal a card sends,
// before anything else is looked at. Bounded: at most maxKeys keys (a full
// table forgets the fullest bucket, which loses the least).
class ActionBudget
{
public:
    ActionBudget(const Clock &clock, int ratePerSecond, int burst, int maxKeys);
    // Spends one action of key; false when none is left.
    bool take(quint64 key);
    int keys() const { return int(m_buckets.size()); }

private:
    const Clock &m_clock;
    int m_rate;
    int m_burst;
    int m_maxKeys;
    std::unordered_map<quint64, TokenBucket> m_buckets;
};

// The rules of the guests' calls and the calls each room's guest page
// shows. A call is accepted only while the room's box reports the room open
// and online; a room has at most MaxOpenPerRoom open guest calls (waiting
// or taken) and MaxAcceptedPerWindow accepted in WindowSeconds (refused
// attempts do not count); the text is 1 to MaxTextChars characters without
// control characters. Time comes from the clock. Bounded: MaxRooms rooms,
// KeptPerRoom calls per room (ended ones go first, and after KeepEndedSeconds).
class GuestCalls
{
public:
    static constexpr int MaxOpenPerRoom = 3;
    static constexpr int MaxAcceptedPerWindow = 6;
    static constexpr int WindowSeconds = 600;
    static constexpr int MaxTextChars = 40;
    static constexpr int MaxRooms = 2000;
    static constexpr int KeptPerRoom = 10;
    static constexpr int KeepEndedSeconds = 1800;

    enum class Verdict {
        Accepted,
        Closed, // 409: the room is not open and online
        TooMany, // 429: open calls or the calls of the last ten minutes
        BadText, // 400
    };

    explicit GuestCalls(const Clock &clock);

    // The text as it would be called: trimmed; "" when it is empty, longer
    // than MaxTextChars characters or holds control characters.
    static QString cleanText(const QString &text);

    // Whether a call of text from the room would be accepted now; roomOpen:
    // its box reports it open and online.
    Verdict check(quint32 account, bool roomOpen, const QString &text) const;
    // The desk took the call (after check() said Accepted) as callId.
    void add(quint32 account, quint64 callId, const QString &text);

    // State changes as the desk and the phones report them; false when the
    // call is unknown or the change is no change.
    bool setTaken(quint64 callId, const QString &phone);
    bool setDone(quint64 callId);
    bool setWithdrawn(quint64 callId);

    const GuestCall *find(quint64 callId) const;
    // The room's calls, newest first (ended ones older than
    // KeepEndedSeconds are left out).
    QVector<GuestCall> callsOf(quint32 account) const;
    // Every open call.
    QVector<GuestCall> openCalls() const;
    // The room closed: its page shows none of its calls any more (the
    // limits still count them).
    bool clearRoom(quint32 account);
    int rooms() const { return m_rooms.size(); }

private:
    struct Room
    {
        QVector<GuestCall> calls; // newest first
        QVector<QDateTime> accepted; // within the window, oldest first
        quint64 clearedUpTo = 0; // calls up to this id are not shown
    };
    GuestCall *findMutable(quint64 callId);
    void prune(Room &room) const;

    const Clock &m_clock;
    QHash<quint32, Room> m_rooms;
    QHash<quint64, quint32> m_roomOfCall;
};
