/*
 * Holds two lists of timed messages and sends them on the send tick. add() checks for duplicates
 * across both lists, then either saves the record or makes it active if its end time is still
 * ahead. onSendTick runs sendDueMessages on the active list and then the saved one. That checks
 * each record with isDue, sends it through the host and stamps lastSent and lastSentDay. save()
 * and load() carry only the saved list through Settings, without send state.
 */
#include "timedmessages.h"

#include "settings.h"

#include <QStringList>
#include <algorithm>

bool TimedMessages::isDuplicate(int interval, const QString &startTime,
                                const QString &endTime) const
{
    // Only the interval and window are compared; the text and accounts are not.
    const auto same = [&](const TimedMessage &m) {
        return m.interval == interval && m.startTime == startTime && m.endTime == endTime;
    };
    return std::any_of(m_active.begin(), m_active.end(), same)
        || std::any_of(m_saved.begin(), m_saved.end(), same);
}

TimedMessages::AddResult TimedMessages::add(const TimedMessage &record, bool save)
{
    if (isDuplicate(record.interval, record.startTime, record.endTime))
        return AddResult::Duplicate;
    // Send state is reset, so the record is due at its first tick inside the window.
    TimedMessage m = record;
    m.lastSent = 0;
    m.lastSentDay = QDate();
    if (save) {
        // The window is not checked: a window already over today starts
        // tomorrow.
        m_saved.append(m);
        return AddResult::Saved;
    }
    const QTime end = QTime::fromString(m.endTime, timeFormat());
    // An end time that does not parse is refused, and an end equal to now also counts as passed.
    if (!end.isValid() || !(m_clock.now().time() < end))
        return AddResult::EndPassed;
    m_active.append(m);
    return AddResult::Accepted;
}

void TimedMessages::onSendTick(TimedMessageHost &host)
{
    sendDueMessages(m_active, host);
    sendDueMessages(m_saved, host);
}

bool TimedMessages::isDue(const TimedMessage &record, const QDate &today, const QTime &now,
                          int nowMs)
{
    const QTime start = QTime::fromString(record.startTime, timeFormat());
    const QTime end = QTime::fromString(record.endTime, timeFormat());
    // The window includes both ends. A bad end time means the record is never due.
    if (!end.isValid() || now > end)
        return false;
    // A bad start time means the window opens at midnight. Inside the window, a record is due if
    // it was last sent on another day or at least interval seconds ago. Example: interval 60, last
    // sent at 10:00:00 (36000000 ms): at 10:00:59, 59000 < 60000 is not due; from 10:01:00 it is.
    if (start.isValid() && now < start)
        return false;
    // In 64 bits: a huge interval means "not again today", never a wrapped
    // small one.
    return record.lastSentDay != today
        || qint64(nowMs) - record.lastSent >= qint64(record.interval) * 1000;
}

void TimedMessages::sendDueMessages(QVector<TimedMessage> &list, TimedMessageHost &host)
{
    if (list.isEmpty())
        return;
    const QDateTime at = m_clock.now();
    const QDate today = at.date();
    const QTime now = at.time();
    // One reading of the clock serves every record in this pass.
    const int nowMs = now.msecsSinceStartOfDay();
    // By index: sending cannot change the list, but stays safe if it did.
    for (int i = 0; i < list.size(); ++i) {
        if (!isDue(list.at(i), today, now, nowMs))
            continue;
        sendTimedMessage(list.at(i), host);
        // The guard skips the stamp if sending shrank the list.
        if (i < list.size()) {
            list[i].lastSent = nowMs;
            list[i].lastSentDay = today;
        }
    }
}

void TimedMessages::sendTimedMessage(const TimedMessage &record, TimedMessageHost &host)
{
    // With no accounts there is one send with an empty target, which means all rooms.
    if (record.accounts.isEmpty()) {
        host.sendMessage(record.msg, record.times, QString());
        return;
    }
    // Empty parts are kept, so "101,,102" yields an empty middle part.
    const QStringList parts = record.accounts.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        quint32 account = part.toUInt(&ok, 10);
        // A part that is not a number is looked up as account 0. A part that stbIpOf cannot find
        // gets nothing.
        if (!ok)
            account = 0;
        QString stbIp;
        if (host.stbIpOf(account, &stbIp))
            host.sendMessage(record.msg, record.times, stbIp);
    }
}

bool TimedMessages::removeMsg(int index)
{
    if (index < 0 || index >= m_saved.size())
        return false;
    m_saved.remove(index);
    return true;
}

bool TimedMessages::modifyMsg(int index, const QString &msg)
{
    if (index < 0 || index >= m_saved.size())
        return false;
    m_saved[index].msg = msg;
    return true;
}

void TimedMessages::save(CConfigFile &config) const
{
    Settings settings(config);
    settings.setStoredMessageCount(m_saved.size());
    for (int i = 0; i < m_saved.size(); ++i) {
        const TimedMessage &m = m_saved.at(i);
        settings.setStoredMessage(i,
                                  Settings::StoredMessage {m.times, m.interval, m.startTime,
                                                           m.endTime, m.msg, m.accounts});
    }
    settings.save();
}

void TimedMessages::load(CConfigFile &config)
{
    const Settings settings(config);
    const unsigned count = settings.storedMessageCount();
    for (unsigned i = 0; i < count; ++i) {
        // Counts past the int range become negative here, and the check below stops at them.
        const int index = int(i);
        // A damaged count larger than the stored list must not make
        // millions of empty messages: the list ends at the first index of
        // which no key is stored.
        if (index < 0 || !settings.hasStoredMessage(index))
            break;
        const Settings::StoredMessage stored = settings.storedMessage(index);
        TimedMessage m;
        m.times = stored.times;
        m.interval = stored.interval;
        m.startTime = stored.beginTime;
        m.endTime = stored.endTime;
        m.msg = stored.msg;
        m.accounts = stored.accounts;
        // lastSentDay stays invalid, so the record is due at its first tick inside the window.
        m.lastSent = 0;
        // Appends to whatever m_saved already holds; the list is not cleared first.
        m_saved.append(m);
    }
}
