#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>
#include <vector>

class Clock;

// One received log record.
struct StbLogRecord
{
    quint32 time = 0; // arrival, seconds since 1970-01-01 00:00 UTC
    QString text; // the datagram text as received
    int level = 0; // level found by the text scan (0 when none)
};

// The records of one STB, oldest first.
struct StbLogEntry
{
    int key = 0; // last number of the address (orders and identifies the STB)
    QString address; // the address first heard under this key
    std::deque<StbLogRecord> records;
    int errorCount = 0; // records with level > 1 since created or last cleared
    // Grows with every change of the records; lets views notice new records
    // even when trimming keeps the count unchanged.
    quint64 version = 0;
};

// The debug monitor's in-memory log store: the records of every STB heard
// from, kept per STB in ascending order of the last address number, plus the
// selection and the pending crash report the two debug views share.
// Plain logic without sockets or timers; arrival times come from the clock.
class StbLogStore
{
public:
    // An STB keeps at most this many records; the next one drops the oldest 50.
    static constexpr int MaxRecords = 650;
    static constexpr int TrimCount = 50;
    // At most this many STBs are kept; records from further senders are
    // dropped (IPv4 senders make at most 256, whatever their addresses).
    static constexpr int MaxStbs = 1024;

    // clock == nullptr: use Clock::current() at each arrival.
    explicit StbLogStore(Clock *clock = nullptr) : m_clock(clock) { }

    void setClock(Clock *clock) { m_clock = clock; }

    // Stores one record received from address (drops it when the address
    // would be a new STB beyond MaxStbs).
    void addLog(const QString &address, const QString &text);

    // The integer after the last "." of the address (the whole text when it
    // has no "."), 0 when that is not a base-10 number.
    static int addressKey(const QString &address);
    // The level as the datagram text states it after "\"level\":" and up to
    // the next ","; 0 when there is no such text or it is not a number.
    static int scanLevel(const QString &text);
    // The text member of a crash or start record, "" when the text carries
    // no crash marker. Sets *isCrash when it carries one.
    static QString crashText(const QString &text, bool *isCrash);

    int stbCount() const { return int(m_entries.size()); }
    const StbLogEntry *entryAt(int row) const;
    // The STB with the same last number as address; nullptr when unknown.
    const StbLogEntry *find(const QString &address) const;
    // Row of the STB whose address equals address exactly; -1 when none.
    int rowOfExact(const QString &address) const;
    int recordCount(const QString &address) const;
    qint64 totalErrorCount() const;

    // Forgets every STB and its records.
    void clear() { m_entries.clear(); }
    // Empties one STB's records and its error count; false when it has none.
    bool clearRecords(const QString &address);

    QString selectedAddress;
    QString pendingCrashText;
    QString pendingCrashAddress;
    bool errorsChanged = false;

private:
    StbLogEntry *findMutable(int key);

    Clock *m_clock;
    std::vector<StbLogEntry> m_entries; // sorted by key
};
