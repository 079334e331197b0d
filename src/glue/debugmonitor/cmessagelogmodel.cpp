/*
 * Serves the selected STB's records from the shared store to a view, decoding each record's text
 * as JSON for the message, source and level. The view sees only m_msgCount rows, which updateLog
 * and the 100 ms onTimerCheck change, each inside a model reset; the timer also compares the
 * entry's version to catch changes that keep the count the same. The timer starts only on the
 * monitor's startListening. Each tick also picks a default STB and passes on a pending crash
 * report. nextError and prevError search error rows with wrap-around.
 */
#include "cmessagelogmodel.h"

#include "backend.h"
#include "cdebugmonitor.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Without a Backend the model makes a monitor of its own, parented to the model so it is deleted
// with it.
CDebugMonitor *appMonitor(QObject *model)
{
    if (Backend *backend = Backend::instance())
        return backend->debugMonitor();
    return new CDebugMonitor(model);
}

// Text that is not a JSON object gives an empty object, so the roles fall back to an empty string
// or 0.
QJsonObject parseRecord(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

CMessageLogModel::CMessageLogModel(QObject *parent) : CMessageLogModel(nullptr, parent) { }

CMessageLogModel::CMessageLogModel(CDebugMonitor *monitor, QObject *parent)
    : QAbstractListModel(parent),
      m_monitor(monitor ? monitor : appMonitor(this)), m_roleNames {{StrMsgRole, "strMsg"},
                                                                    {StrSourceRole, "strSource"},
                                                                    {TimeRole, "time"},
                                                                    {LevelRole, "level"}}
{
    // Nothing refreshes until startListening arrives; before that only updateLog changes the row
    // count.
    connect(m_monitor, &CDebugMonitor::startListening, this, &CMessageLogModel::onStartListening);
}

int CMessageLogModel::rowCount(const QModelIndex &parent) const
{
    // The count the view was last told about; see onTimerCheck.
    return parent.isValid() ? 0 : m_msgCount;
}

QVariant CMessageLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // The entry is looked up again on each call, and the row is checked against its actual
    // records, which may differ from m_msgCount between ticks.
    const StbLogEntry *entry = m_monitor->store().find(m_monitor->store().selectedAddress);
    if (!entry || index.row() < 0 || size_t(index.row()) >= entry->records.size())
        return QVariant();
    const StbLogRecord &record = entry->records[size_t(index.row())];
    switch (role) {
    case StrMsgRole: return parseRecord(record.text).value(QLatin1String("text")).toString();
    case StrSourceRole: {
        const QJsonObject object = parseRecord(record.text);
        // Gives "file: line", e.g. "main.c: 42"; a record without a file gives an empty source
        // even if it has a line.
        QString source = object.value(QLatin1String("file")).toString();
        if (!source.isEmpty())
            source += QLatin1String(": ")
                + QString::number(object.value(QLatin1String("line")).toInt());
        return source;
    }
    case TimeRole: return formatTime(record.time);
    // This role reads "level" from the JSON text, whereas isError uses the record's own level
    // field.
    case LevelRole: return parseRecord(record.text).value(QLatin1String("level")).toInt();
    default: return QVariant();
    }
}

QHash<int, QByteArray> CMessageLogModel::roleNames() const
{
    return m_roleNames;
}

QString CMessageLogModel::formatTime(quint32 secsSinceEpoch)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(secsSinceEpoch));
    const QDate d = t.date();
    const QTime h = t.time();
    // For example, 7 March 09:05:02 local time gives "3-7 09:05:02".
    return QString::asprintf("%d-%d %.2d:%.2d:%.2d", d.month(), d.day(), h.hour(), h.minute(),
                             h.second());
}

void CMessageLogModel::updateLog(QString strStbIp)
{
    StbLogStore &store = m_monitor->store();
    // The selection is changed before the reset, so the view reloads from the new STB.
    store.selectedAddress = strStbIp;
    beginResetModel();
    m_msgCount = store.recordCount(strStbIp);
    m_versionSeen = selectedVersion();
    endResetModel();
}

int CMessageLogModel::getMsgCount() const
{
    const StbLogStore &store = m_monitor->store();
    return store.recordCount(store.selectedAddress);
}

void CMessageLogModel::clearAll()
{
    StbLogStore &store = m_monitor->store();
    // Also sets the store's errors-changed flag, so the STB list refreshes
    // the badge and the total.
    store.clearRecords(store.selectedAddress);
    // Republishes the now-empty count and version inside a reset.
    updateLog(store.selectedAddress);
}

void CMessageLogModel::copyCurrentItem(int index) const
{
    const StbLogStore &store = m_monitor->store();
    const StbLogEntry *entry = store.find(store.selectedAddress);
    if (!entry || index < 0 || size_t(index) >= entry->records.size())
        return;
    const QString text
        = parseRecord(entry->records[size_t(index)].text).value(QLatin1String("text")).toString();
    // The clipboard pointer is checked because the call can run without a usable clipboard.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

bool CMessageLogModel::isError(int row) const
{
    const StbLogStore &store = m_monitor->store();
    const StbLogEntry *entry = store.find(store.selectedAddress);
    // Rows outside the selected entry's records count as not errors.
    return entry && row >= 0 && size_t(row) < entry->records.size()
        && entry->records[size_t(row)].level > 1;
}

int CMessageLogModel::nextError(int indexBegin) const
{
    const int n = getMsgCount();
    // With fewer than 3 records the position is returned unchanged. Example: 10 rows with errors
    // at 2 and 7 and indexBegin 7: rows 8 and 9 are checked, then the search wraps to 0 through 6
    // and returns 2.
    if (n < 3)
        return indexBegin;
    for (int row = std::max(indexBegin, 0) + 1; row < n; ++row) {
        if (isError(row))
            return row;
    }
    // A negative indexBegin starts the search at row 1, and with indexBegin 0 or below there is no
    // wrap, so row 0 is never returned.
    if (indexBegin <= 0)
        return indexBegin;
    for (int row = 0; row < indexBegin && row < n; ++row) {
        if (isError(row))
            return row;
    }
    return indexBegin;
}

int CMessageLogModel::prevError(int indexBegin) const
{
    const int n = getMsgCount();
    if (n < 3)
        return indexBegin;
    // Row 0 is never reached here.
    const int start = std::min(indexBegin > 0 ? indexBegin - 1 : n - 2, n - 1);
    for (int row = start; row >= 1; --row) {
        if (isError(row))
            return row;
    }
    if (indexBegin < 0)
        return indexBegin;
    for (int row = n - 1; row > indexBegin; --row) {
        if (isError(row))
            return row;
    }
    return indexBegin;
}

quint64 CMessageLogModel::selectedVersion() const
{
    const StbLogStore &store = m_monitor->store();
    const StbLogEntry *entry = store.find(store.selectedAddress);
    // 0 when no STB is selected or the selected one is gone.
    return entry ? entry->version : 0;
}

void CMessageLogModel::onStartListening()
{
    // Guards against connecting the timeout a second time, which would run onTimerCheck twice per
    // tick.
    if (m_listening)
        return;
    m_listening = true;
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &CMessageLogModel::onTimerCheck);
    m_timer.start();
}

void CMessageLogModel::onTimerCheck()
{
    StbLogStore &store = m_monitor->store();

    // Select the first STB when STBs appear: at the first one heard, after
    // all were deleted, and whenever nothing is selected.
    const int stbCount = store.stbCount();
    if (stbCount > 0 && (m_stbCountSeen == 0 || store.selectedAddress.isEmpty()))
        store.selectedAddress = store.entryAt(0)->address;
    m_stbCountSeen = stbCount;

    // A record arriving when the STB is full drops 50 old ones, so the count
    // alone can stay the same while the records changed.
    const int count = store.recordCount(store.selectedAddress);
    const quint64 version = selectedVersion();
    if (count != m_msgCount || version != m_versionSeen) {
        beginResetModel();
        m_msgCount = count;
        m_versionSeen = version;
        endResetModel();
        // Emitted only when the view's row count or version actually changed.
        emit messageLogChanged();
    }

    if (!store.pendingCrashText.isEmpty()) {
        const QString text = store.pendingCrashText;
        const QString address = store.pendingCrashAddress;
        // Cleared before the emit, so each pending report is emitted only once.
        store.pendingCrashText.clear();
        store.pendingCrashAddress.clear();
        emit crashMessage(text, address);
    }
}
