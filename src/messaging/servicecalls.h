#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

#include "clock.h"
#include "speechengine.h"

// One entry of the front desk's call list: a guest's service call or a
// copyright-fee reminder.
struct ServiceCall
{
    quint32 account = 0; // calling room; 0 in a fee reminder
    QString roomName;
    QString message; // the call's text; "" in a fee reminder
    QString cprtPayMsg; // "缴费" in a fee reminder; "" in a call
    QString sysTime; // "hh:mm" when added
    int read = 0; // 0 unread, 1 read
    int callType = 0; // 0 service call, 1 fee reminder
    bool hideBF = false; // the entry whose announcement is current
    // The entry's own number: from 1 up, never given twice by one list (not
    // even after the list was cleared).
    quint64 callId = 0;
    QDateTime calledAt; // the clock's time when added
    bool fromGuestPhone = false; // called from a guest's phone, not the room's box
};

// Digits of a room name as Chinese numerals, read one by one ("808" gives
// "八零八"); every other character stays.
QString spokenDigits(const QString &text);

// The spoken announcement of an entry.
QString announcementOf(const ServiceCall &call);

// text cut to at most maxChars characters; a character outside the Basic
// Multilingual Plane (a surrogate pair) is kept or dropped whole.
QString cutToCharacters(const QString &text, int maxChars);

// The service-call list, newest first, with the announcement that repeats
// until the staff have read the calls. No sockets or timers: time comes from
// the clock, speech goes to the engine (none: nothing is spoken), and every
// change the list view must see is reported through changed().
class ServiceCallList
{
public:
    // The list keeps at most MaxCalls entries: a new one beyond that pushes
    // out the bottom-most read entry; when none is read, the oldest unread
    // entry of the room holding the most unread entries (of equals, the
    // oldest of all), so a room's flood never pushes out another room's
    // calls.
    static constexpr int MaxCalls = 500;
    // A room keeps at most this many unread calls: its newer calls replace
    // its own oldest ones.
    static constexpr int MaxUnreadPerRoom = 20;
    // Room names and call texts are kept (and spoken) up to this many
    // characters.
    static constexpr int MaxTextChars = 200;

    explicit ServiceCallList(const Clock &clock, std::function<void()> changed = {})
        : m_clock(clock), m_changed(std::move(changed))
    { }

    // What happened to a guest's call (fee reminders are not calls), for
    // the shift history: added, marked read (waited: whole seconds since it
    // came), withdrawn by the room.
    enum class CallEvent { Called, Read, Cancelled };
    using EventSink = std::function<void(CallEvent, const ServiceCall &, qint64 waited)>;
    void setEventSink(EventSink sink) { m_events = std::move(sink); }

    const QVector<ServiceCall> &calls() const { return m_calls; }
    QString speechText() const { return m_speechText; }
    bool speechStopped() const { return m_speechStopped; }
    quint32 announcedCount() const { return m_announcedCount; }

    void setEngine(std::unique_ptr<SpeechEngine> engine) { m_engine = std::move(engine); }
    SpeechEngine *engine() const { return m_engine.get(); }

    // Returns the new entry's id.
    quint64 addServiceCall(quint32 account, const QString &roomName, const QString &text,
                           bool fromGuestPhone = false);
    void addFeeReminder(const QString &roomName);
    // Removes the calls the room's box made (fee reminders and the calls
    // from guests' phones stay). Only the room's own announcement ends: the
    // first unread entry left is announced next, and the announcement falls
    // silent only when none is left.
    void cancelServiceCalls(quint32 account);
    // Removes the one call (a guest withdrew it from their phone) the same
    // way; false when no service call has the id.
    bool cancelCall(quint64 callId);
    // Marks the entry read and moves it to the end; the first unread entry
    // left becomes the announcement. False when no entry has the id.
    bool markRead(quint64 callId);
    // markRead, for the list on the screen: an unknown id also silences the
    // announcement when nothing unread is left.
    void setOneRead(quint64 callId);
    void setAlread();
    // markRead, for a floor phone's "done".
    bool setReadByCallId(quint64 callId) { return markRead(callId); }
    // Removes the read entries.
    void clearServerMsg();
    // Says the current announcement once, unless silenced.
    void onSpeakStop();

private:
    ServiceCall makeEntry(const QString &roomName);
    void insertFront(const ServiceCall &call);
    void announceFirstUnread();
    void notify()
    {
        if (m_changed)
            m_changed();
    }
    void silence();
    // Removes the service calls for which gone() holds; true when any was.
    template<typename Gone> bool removeCalls(Gone gone);
    void tell(CallEvent event, const ServiceCall &call) const;

    const Clock &m_clock;
    std::function<void()> m_changed;
    EventSink m_events;
    std::unique_ptr<SpeechEngine> m_engine;
    QVector<ServiceCall> m_calls;
    QString m_speechText;
    bool m_speechStopped = false;
    quint32 m_announcedCount = 0;
    quint64 m_lastCallId = 0;
};
