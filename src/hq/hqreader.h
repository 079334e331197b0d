#pragma once

#include "hqserver.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class Clock;

// What the web pages read from the database beyond the overview (a venue's
// page, the weeks view, the report), on a thread of its own with its own
// connection: the web thread hands a request over and gets the answer
// (JSON or CSV) back through its callback, and never waits on the database.
class HqReader
{
public:
    static constexpr int MaxWaiting = 16; // requests queued; more are refused
    static constexpr int StatementTimeoutMs = 10000;
    static constexpr int MaxReportDays = 400;

    using Reply = std::function<void(int status, QByteArray type, QByteArray body)>;

    HqReader(const Clock &clock, const DatabaseOptions &db);
    ~HqReader();
    HqReader(const HqReader &) = delete;
    HqReader &operator=(const HqReader &) = delete;

    // From any thread: answers path?query through reply (called once, on
    // the reader's thread). false when too many wait already.
    bool request(const QByteArray &path, const QByteArray &query, Reply reply);

private:
    void answer(const QByteArray &path, const QByteArray &query, const Reply &reply);
    bool open();

    const Clock &m_clock;
    DatabaseOptions m_options;
    QString m_connection;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    std::atomic<int> m_waiting {0};
};
