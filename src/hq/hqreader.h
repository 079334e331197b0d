#pragma once

#include "hqserver.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class Clock;
class QSqlDatabase;
class QTimer;

// What the web pages read from the database beyond the overview (a venue's
// page, the weeks view, the report), on a thread of its own with its own
// connection: the web thread hands a request over and gets the answer
// (JSON or CSV) back through its callback, and never waits on the database.
// The weeks view (a thousand venues' eight nights) is answered from a copy
// at most WeeksMaxAgeMs old; tonight's is made on a thread and connection
// of their own from the start and again every WeeksRefreshMs while anyone
// asked for it in the last WeeksKeptMs, so no request waits for it.
class HqReader
{
public:
    static constexpr int MaxWaiting = 16; // requests queued; more are refused
    static constexpr int StatementTimeoutMs = 10000;
    static constexpr int MaxReportDays = 400;
    static constexpr int WeeksMaxAgeMs = 10000;
    static constexpr int WeeksRefreshMs = 4000;
    static constexpr int WeeksKeptMs = 120000; // a copy nobody asked for this long goes
    static constexpr int WeeksCopies = 8;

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
    bool open(const QString &connection);
    // The weeks view of a night as JSON, read now.
    static bool readWeeks(QSqlDatabase db, const QDate &night, QByteArray *body, QString *failure);
    void refreshTonight(); // on m_weeksThread

    struct WeeksCopy
    {
        QDate night;
        QByteArray body;
        QDateTime made;
        QDateTime asked;
    };

    const Clock &m_clock;
    DatabaseOptions m_options;
    QString m_connection;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    std::atomic<int> m_waiting {0};
    // On the reader's thread only: copies of other nights.
    QHash<qint64, WeeksCopy> m_weeks; // by the night's Julian day
    // Tonight's copy, made on m_weeksThread.
    QString m_weeksConnection;
    QThread m_weeksThread;
    QObject *m_weeksWorker = nullptr;
    QTimer *m_weeksTimer = nullptr;
    std::mutex m_tonightMutex;
    WeeksCopy m_tonight;
    std::atomic<qint64> m_tonightAskedMs {0};
};
