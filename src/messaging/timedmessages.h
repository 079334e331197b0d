#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QVector>

#include "clock.h"

class CConfigFile;

// A scrolling message sent again and again, at most once per interval,
// while the time of day lies inside its daily window, on every day.
struct TimedMessage
{
    int times = 0; // scrolls per sending, passed on to the room screen
    int interval = 0; // seconds between two sendings at least
    QString startTime; // "hh:mm:ss"
    QString endTime; // "hh:mm:ss"
    int lastSent = 0; // ms since midnight of the last sending; never stored
    // The day of the last sending (never stored); invalid until the first.
    // lastSent counts only on that day: each day starts afresh with the
    // first tick inside the window.
    QDate lastSentDay;
    QString msg;
    QString accounts; // rooms' accounts joined by ","; empty: all rooms
};

// Where timed messages go.
class TimedMessageHost
{
public:
    virtual ~TimedMessageHost() = default;
    // One scrolling message (room datagram type 1); target empty: all rooms.
    virtual void sendMessage(const QString &msg, int times, const QString &target) = 0;
    // The address of the first room with this account; false when no room
    // has it.
    virtual bool stbIpOf(quint32 account, QString *stbIp) const = 0;
};

// The active (memory only) and saved (configuration file) timed messages
// and their schedule. No sockets or timers: the send tick calls onSendTick,
// time comes from the clock.
class TimedMessages
{
public:
    explicit TimedMessages(const Clock &clock) : m_clock(clock) { }

    static QString timeFormat() { return QStringLiteral("hh:mm:ss"); }

    const QVector<TimedMessage> &active() const { return m_active; }
    const QVector<TimedMessage> &saved() const { return m_saved; }

    enum class AddResult {
        Duplicate, // the same interval and window exist already
        Saved, // appended to the saved list (the caller stores it)
        EndPassed, // a send whose window ends now or earlier today
        Accepted, // appended to the active list
    };
    // A new timed message: saved (save true) or active. msg, times,
    // interval, window and accounts come from record; lastSent starts at 0.
    AddResult add(const TimedMessage &record, bool save);
    bool isDuplicate(int interval, const QString &startTime, const QString &endTime) const;

    // The send tick: due active messages, then due saved ones.
    void onSendTick(TimedMessageHost &host);
    void sendDueMessages(QVector<TimedMessage> &list, TimedMessageHost &host);
    static void sendTimedMessage(const TimedMessage &record, TimedMessageHost &host);
    // Due on the day today at the time of day now (nowMs: ms since
    // midnight).
    static bool isDue(const TimedMessage &record, const QDate &today, const QTime &now, int nowMs);

    // Saved list edits; false (nothing changed) for an index outside it.
    bool removeMsg(int index);
    bool modifyMsg(int index, const QString &msg);

    // The saved list under the "msg/..." keys; save() also writes the file.
    void save(CConfigFile &config) const;
    void load(CConfigFile &config);

private:
    const Clock &m_clock;
    QVector<TimedMessage> m_active;
    QVector<TimedMessage> m_saved;
};
