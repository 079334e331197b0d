/*
 * Holds a per-key action limiter and a per-room register of guest calls. ActionBudget keeps one
 * TokenBucket per key, at most maxKeys, evicting one when a new key needs room. GuestCalls keeps,
 * per account, its calls newest first and the times of accepted calls. check() judges text and
 * limits without changing anything, add() records a call, and the set methods move a call found
 * through m_roomOfCall. callsOf() hides calls up to clearedUpTo, which clearRoom() advances.
 */
#include "guestcalls.h"

#include "clock.h"

#include <algorithm>

// ---- ActionBudget

ActionBudget::ActionBudget(const Clock &clock, int ratePerSecond, int burst, int maxKeys)
    : m_clock(clock), m_rate(qMax(1, ratePerSecond)), m_burst(qMax(1, burst)),
      m_maxKeys(qMax(1, maxKeys))
{ }

bool ActionBudget::take(quint64 key)
{
    auto it = m_buckets.find(key);
    if (it == m_buckets.end()) {
        // The bucket with most tokens available goes, so keys that have drawn their budget down
        // keep their debt; with maxKeys 1, each new key evicts the old one.
        if (int(m_buckets.size()) >= m_maxKeys) {
            auto victim = m_buckets.begin();
            for (auto b = m_buckets.begin(); b != m_buckets.end(); ++b)
                if (b->second.available() > victim->second.available())
                    victim = b;
            m_buckets.erase(victim);
        }
        it = m_buckets.emplace(key, TokenBucket(m_clock, m_rate, m_burst)).first;
    }
    return it->second.take();
}

// ---- GuestCalls

GuestCalls::GuestCalls(const Clock &clock) : m_clock(clock) { }

QString GuestCalls::cleanText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    // Characters as people count them: a pair of surrogates is one.
    int chars = 0;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // A control or format character (a newline, a tab, a zero-width joiner) rejects the whole
        // text rather than being stripped.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QString();
        if (c.isHighSurrogate()) {
            // A high surrogate must be followed by a low one and a lone low one is rejected, so an
            // emoji counts once toward MaxTextChars.
            if (i + 1 >= t.size() || !t.at(i + 1).isLowSurrogate())
                return QString();
            ++i;
        } else if (c.isLowSurrogate()) {
            return QString();
        }
        ++chars;
    }
    // Text over the limit gives the same empty result as bad text, never a shortened one.
    return chars <= MaxTextChars ? t : QString();
}

void GuestCalls::prune(Room &room) const
{
    const QDateTime now = m_clock.now();
    const QDateTime windowStart = now.addSecs(-WindowSeconds);
    // add() appends each accepted time after the earlier ones, so pruning stops at the first time
    // inside the window.
    while (!room.accepted.isEmpty() && room.accepted.first() <= windowStart)
        room.accepted.removeFirst();
    const QDateTime keepFrom = now.addSecs(-KeepEndedSeconds);
    room.calls.erase(std::remove_if(room.calls.begin(), room.calls.end(),
                                    [&](const GuestCall &c) {
                                        return !c.open() && c.endedAt.isValid()
                                            && c.endedAt < keepFrom;
                                    }),
                     room.calls.end());
}

GuestCalls::Verdict GuestCalls::check(quint32 account, bool roomOpen, const QString &text) const
{
    // Text is judged first, so bad text is reported even for a closed room or account 0.
    if (cleanText(text).isEmpty())
        return Verdict::BadText;
    if (!roomOpen || account == 0)
        return Verdict::Closed;
    const auto it = m_rooms.constFind(account);
    if (it == m_rooms.cend())
        return m_rooms.size() >= MaxRooms ? Verdict::TooMany : Verdict::Accepted;
    Room room = *it;
    prune(room);
    const int open = int(std::count_if(room.calls.cbegin(), room.calls.cend(),
                                       [](const GuestCall &c) { return c.open(); }));
    if (open >= MaxOpenPerRoom || room.accepted.size() >= MaxAcceptedPerWindow)
        return Verdict::TooMany;
    return Verdict::Accepted;
}

void GuestCalls::add(quint32 account, quint64 callId, const QString &text)
{
    // add() enforces only MaxRooms, and silently; text and the other limits are check()'s.
    if (!m_rooms.contains(account) && m_rooms.size() >= MaxRooms)
        return;
    Room &room = m_rooms[account];
    prune(room);
    GuestCall call;
    call.callId = callId;
    call.account = account;
    call.text = cleanText(text);
    call.calledAt = m_clock.now();
    // Newest first: the loop below scans from the end for the oldest.
    room.calls.prepend(call);
    room.accepted.append(call.calledAt);
    m_roomOfCall.insert(callId, account);
    // Ended calls go first, the oldest of them; open ones are at most
    // MaxOpenPerRoom, so one always can.
    while (room.calls.size() > KeptPerRoom) {
        // With no ended call the oldest call goes, even if open.
        int victim = room.calls.size() - 1;
        for (int i = room.calls.size() - 1; i >= 0; --i) {
            if (!room.calls.at(i).open()) {
                victim = i;
                break;
            }
        }
        // The index entry goes too, so findMutable() never follows a removed callId.
        m_roomOfCall.remove(room.calls.at(victim).callId);
        room.calls.remove(victim);
    }
}

GuestCall *GuestCalls::findMutable(quint64 callId)
{
    const auto r = m_roomOfCall.constFind(callId);
    if (r == m_roomOfCall.cend())
        return nullptr;
    const auto room = m_rooms.find(*r);
    if (room == m_rooms.end())
        return nullptr;
    for (GuestCall &c : room->calls)
        if (c.callId == callId)
            return &c;
    return nullptr;
}

const GuestCall *GuestCalls::find(quint64 callId) const
{
    return const_cast<GuestCalls *>(this)->findMutable(callId);
}

bool GuestCalls::setTaken(quint64 callId, const QString &phone)
{
    GuestCall *c = findMutable(callId);
    // The same phone taking again is refused, but another phone may take a Taken call over; an
    // empty phone or an ended call is refused.
    if (!c || !c->open() || phone.isEmpty()
        || (c->state == GuestCall::State::Taken && c->takenBy == phone))
        return false;
    c->state = GuestCall::State::Taken;
    c->takenBy = phone;
    return true;
}

bool GuestCalls::setDone(quint64 callId)
{
    GuestCall *c = findMutable(callId);
    // Done and Withdrawn both need an open call and stamp endedAt, which starts its
    // KeepEndedSeconds countdown.
    if (!c || !c->open())
        return false;
    c->state = GuestCall::State::Done;
    c->endedAt = m_clock.now();
    return true;
}

bool GuestCalls::setWithdrawn(quint64 callId)
{
    GuestCall *c = findMutable(callId);
    if (!c || !c->open())
        return false;
    c->state = GuestCall::State::Withdrawn;
    c->endedAt = m_clock.now();
    return true;
}

QVector<GuestCall> GuestCalls::callsOf(quint32 account) const
{
    const auto it = m_rooms.constFind(account);
    if (it == m_rooms.cend())
        return {};
    const QDateTime keepFrom = m_clock.now().addSecs(-KeepEndedSeconds);
    QVector<GuestCall> out;
    for (const GuestCall &c : it->calls) {
        // Hidden by id, not by time: any call whose id is at most clearedUpTo stays hidden.
        if (c.callId <= it->clearedUpTo)
            continue;
        // This repeats prune()'s rule, since this const method cannot prune the stored room.
        if (!c.open() && c.endedAt.isValid() && c.endedAt < keepFrom)
            continue;
        out.append(c);
    }
    return out;
}

QVector<GuestCall> GuestCalls::openCalls() const
{
    QVector<GuestCall> out;
    for (const Room &room : m_rooms)
        for (const GuestCall &c : room.calls)
            if (c.open())
                out.append(c);
    return out;
}

bool GuestCalls::clearRoom(quint32 account)
{
    const auto it = m_rooms.find(account);
    // false when nothing is shown; cleared open calls stay open and still count in check() and
    // openCalls().
    if (it == m_rooms.end() || callsOf(account).isEmpty())
        return false;
    for (const GuestCall &c : it->calls)
        it->clearedUpTo = qMax(it->clearedUpTo, c.callId);
    return true;
}
