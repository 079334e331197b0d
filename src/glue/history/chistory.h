#pragma once

#include "eventrecorder.h"
#include "historyday.h"
#include "historystore.h"

#include <QAbstractListModel>
#include <QObject>
#include <QThread>
#include <QVariantList>
#include <QVector>

#include <memory>

class Clock;
class HistoryWriter;
class HistoryReader;

// The rows of the history page's event table: the events of the day shown
// that pass the filter, newest first, fetched page by page as the list
// scrolls. Roles: "time" (hh:mm:ss, local), "kind", "account" (-1: none), "room",
// "detail".
class CHistoryEventModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int total READ total NOTIFY totalChanged)
public:
    static constexpr int PageSize = 200;

    explicit CHistoryEventModel(QObject *parent = nullptr) : QAbstractListModel(parent) { }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    int total() const { return m_total; }
    // Starts over with a new day or filter; the first page comes later.
    void reset(const HistoryFilter &filter, quint64 generation);
    void addPage(quint64 generation, const QVector<HistoryEvent> &rows, int total);
    const HistoryFilter &filter() const { return m_filter; }

signals:
    void totalChanged();
    // Asks for the page after `after` (nullopt: the first).
    void pageWanted(const HistoryFilter &filter, std::optional<HistoryEvent> after,
                    quint64 generation);

private:
    QVector<HistoryEvent> m_rows;
    HistoryFilter m_filter;
    quint64 m_generation = 0;
    int m_total = 0;
    bool m_waiting = false; // a page is on its way
    bool m_complete = true;
};

// The rows of the history page's call table: one row per call of the day
// shown (in the room filtered, if any), fetched page by page. The order is
// the page's choice ("calledAt", "room", "request", "taker", "readAt",
// "waited"; rows without the value last) and changes nothing else. Roles:
// "calledAt", "readAt" (hh:mm:ss local, "" unread), "waited" (s, -1
// unread), "account", "room", "request", "taker", "takenAt", "doneAt",
// "cancelled" (bool).
class CHistoryCallModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int total READ total NOTIFY totalChanged)
    Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(bool descending READ descending NOTIFY sortChanged)
public:
    static constexpr int PageSize = 200;

    explicit CHistoryCallModel(QObject *parent = nullptr) : QAbstractListModel(parent) { }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    int total() const { return m_total; }
    QString sortColumn() const { return m_sortColumn; }
    bool descending() const { return m_descending; }
    HistoryCallSort sort() const;
    // Starts over with a new day, filter or order; the first page comes later.
    void reset(const HistoryFilter &filter, quint64 generation);
    void setSort(const QString &column, bool descending);
    void addPage(quint64 generation, const QVector<HistoryCallRow> &rows, int total);
    const HistoryFilter &filter() const { return m_filter; }

signals:
    void totalChanged();
    void sortChanged();
    // Asks for the rows from `offset` on (after: the last row, for the
    // order by call time).
    void pageWanted(const HistoryFilter &filter, HistoryCallSort sort, bool descending, int offset,
                    std::optional<HistoryCallRow> after, quint64 generation);

private:
    QVector<HistoryCallRow> m_rows;
    HistoryFilter m_filter;
    QString m_sortColumn = QStringLiteral("calledAt");
    bool m_descending = true;
    quint64 m_generation = 0;
    int m_total = 0;
    bool m_waiting = false;
    bool m_complete = true;
};

// The shift history seen from the interface ("history"): it records the
// events of the messenger and the debug monitor through its writer thread,
// and reads a day for the history page on a reader thread of its own, so
// neither the recording nor a busy day's reading makes the window wait.
class CHistory : public QObject, public EventRecorder
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY errorChanged)
    // Why the history file could not be opened ("" when it was, or when the
    // history is switched off).
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString day READ day NOTIFY dayLoaded)
    Q_PROPERTY(int dayEnd READ dayEnd NOTIFY dayLoaded)
    // Seconds in the day shown (86,400; 82,800 or 90,000 when the clocks change)
    Q_PROPERTY(int dayLength READ dayLength NOTIFY dayLoaded)
    Q_PROPERTY(int eventCount READ eventCount NOTIFY dayLoaded)
    // the timeline: the day's rooms, their call marks added in a second step
    Q_PROPERTY(QVariantList rooms READ rooms NOTIFY roomsChanged)
    // the room filter's choices: the rooms the day opened with
    Q_PROPERTY(QVariantList roomChoices READ roomChoices NOTIFY dayLoaded)
    Q_PROPERTY(QVariantList alarms READ alarms NOTIFY dayLoaded)
    Q_PROPERTY(QVariantList callsPerHour READ callsPerHour NOTIFY dayLoaded)
    Q_PROPERTY(QVariantList medianPerHour READ medianPerHour NOTIFY dayLoaded)
    Q_PROPERTY(QVariantList p90PerHour READ p90PerHour NOTIFY dayLoaded)
    Q_PROPERTY(int waitCount READ waitCount NOTIFY dayLoaded)
    Q_PROPERTY(double medianWait READ medianWait NOTIFY dayLoaded)
    Q_PROPERTY(double p90Wait READ p90Wait NOTIFY dayLoaded)
    // The hour (local time, 0-23) a business day begins at: the page shows
    // the day from then to the same hour the next day.
    Q_PROPERTY(int businessDayStartHour READ businessDayStartHour WRITE setBusinessDayStartHour
                   NOTIFY businessDayStartHourChanged)
    // The summary row: calls, longest wait and its room, busiest clock hour
    // (-1: no calls), most rooms open at once
    Q_PROPERTY(int callCount READ callCount NOTIFY dayLoaded)
    Q_PROPERTY(double longestWait READ longestWait NOTIFY dayLoaded)
    Q_PROPERTY(QString longestWaitRoom READ longestWaitRoom NOTIFY dayLoaded)
    Q_PROPERTY(int busiestHour READ busiestHour NOTIFY dayLoaded)
    Q_PROPERTY(int peakRoomsOpen READ peakRoomsOpen NOTIFY dayLoaded)
    Q_PROPERTY(QVariantList roomsOpenPerHour READ roomsOpenPerHour NOTIFY dayLoaded)
    // The longest waits: room, request, calledAt ("HH:mm:ss", local), waited (s)
    Q_PROPERTY(QVariantList longestWaits READ longestWaits NOTIFY dayLoaded)
    // Calls taken on the floor phones: per phone (most taken first), then
    // everybody (who ""): who, taken, takeMedian, takeP90, doneMedian,
    // doneP90 (seconds from the call)
    Q_PROPERTY(QVariantList staff READ staff NOTIFY dayLoaded)
    Q_PROPERTY(QStringList kinds READ kinds CONSTANT)
    Q_PROPERTY(QObject *events READ events CONSTANT)
    Q_PROPERTY(QObject *calls READ calls CONSTANT)
    // the room the tables are filtered to (-1: every room)
    Q_PROPERTY(qint64 filterAccount READ filterAccount NOTIFY filterChanged)
public:
    explicit CHistory(const Clock &clock, QObject *parent = nullptr);
    ~CHistory() override;

    // Starts recording into path, keeping retentionDays days (0: the
    // history is off, nothing is recorded or read) and the file with its
    // log under maxMB megabytes (<= 0: no bound). False when the file cannot
    // be used.
    bool start(const QString &path, int retentionDays, int maxMB = 512);
    HistoryWriter *writer() const { return m_writer.get(); }

    // EventRecorder
    void record(const char *kind, std::optional<quint32> account, const QString &room,
                const QString &detail) override;
    void recordFromRoom(const char *kind, quint32 account, const QString &room,
                        const QString &detail) override;

    bool enabled() const { return m_writer != nullptr; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QString day() const { return m_day.day.toString(QStringLiteral("yyyy-MM-dd")); }
    int dayEnd() const { return m_day.end; }
    int dayLength() const;
    // The local time ("hh:mm") `seconds` into the day shown.
    Q_INVOKABLE QString clockText(int seconds) const;
    int eventCount() const { return m_day.eventCount; }
    QVariantList rooms() const;
    QVariantList roomChoices() const { return m_roomChoices; }
    QVariantList alarms() const;
    QVariantList callsPerHour() const;
    QVariantList medianPerHour() const;
    QVariantList p90PerHour() const;
    int waitCount() const { return m_day.waiting.day.count; }
    double medianWait() const { return m_day.waiting.day.median; }
    double p90Wait() const { return m_day.waiting.day.p90; }
    QStringList kinds() const;
    QObject *events() { return &m_events; }
    QObject *calls() { return &m_calls; }
    QVariantList staff() const;
    qint64 filterAccount() const
    {
        return m_events.filter().account ? qint64(*m_events.filter().account) : -1;
    }
    int businessDayStartHour() const { return m_startHour; }
    void setBusinessDayStartHour(int hour);
    int callCount() const;
    double longestWait() const;
    QString longestWaitRoom() const;
    int busiestHour() const { return historyBusiestHour(m_day.callsPerHour, m_startHour); }
    int peakRoomsOpen() const { return m_day.peakRoomsOpen; }
    QVariantList roomsOpenPerHour() const;
    QVariantList longestWaits() const;

    // The business day under way by the clock (before the start hour: the
    // day before), and a day moved by some days ("yyyy-MM-dd").
    Q_INVOKABLE QString today() const;
    Q_INVOKABLE QString addDays(const QString &day, int days) const;
    // Reads a day ("yyyy-MM-dd"; anything else: today) for the page.
    Q_INVOKABLE void openDay(const QString &day);
    // Filters the table: account < 0 any room, kind "" any kind, search "" none.
    // The call table follows the room.
    Q_INVOKABLE void setFilter(qint64 account, const QString &kind, const QString &search);
    // Orders the call table by a column (see CHistoryCallModel); the same
    // column again turns the order round.
    Q_INVOKABLE void sortCalls(const QString &column);
    // Writes the day shown as CSV to exports/korvella-history-<day>.csv
    // under the working directory: the business day shown (from
    // businessDayStartHour; file korvella-history-<day>-from<HH>.csv) or
    // the calendar day. The result comes with exported().
    Q_INVOKABLE void exportDay(bool businessDay = true);

    // Waits until the reader has answered everything asked so far (tests).
    void waitForReader();

signals:
    void businessDayStartHourChanged();
    void loadingChanged();
    void errorChanged();
    void dayLoaded();
    void roomsChanged();
    void filterChanged();
    void exported(bool ok, const QString &path, const QString &error);

private:
    void requestPage(const HistoryFilter &filter, std::optional<HistoryEvent> after,
                     quint64 generation);
    void requestCallPage(const HistoryFilter &filter, HistoryCallSort sort, bool descending,
                         int offset, std::optional<HistoryCallRow> after, quint64 generation);

    const Clock &m_clock;
    std::unique_ptr<HistoryWriter> m_writer;
    QString m_path;
    QString m_error;
    QThread m_readerThread;
    HistoryReader *m_reader = nullptr; // lives on the reader thread
    HistoryDay m_day;
    QVariantList m_roomChoices;
    quint64 m_daySeq = 0;
    quint64 m_generation = 0;
    bool m_loading = false;
    int m_startHour = 6;
    CHistoryEventModel m_events;
    CHistoryCallModel m_calls;
};
