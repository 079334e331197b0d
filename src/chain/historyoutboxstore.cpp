/*
 * Implements the outbox store over an existing history file. Events are read straight from its
 * events table, and the stream state lives as key/value rows in chain_outbox. open() must succeed
 * first; every other method checks isOpen() and returns empty, none or false otherwise. Failed
 * writes and event reads leave their text in m_error.
 */
#include "historyoutboxstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const QString AckedKey = QStringLiteral("acked");
const QString HistoryKey = QStringLiteral("history");
const QString FirstKey = QStringLiteral("first");
} // namespace

bool HistoryOutboxStore::open(const QString &path)
{
    if (!m_store.open(path, HistoryStore::OpenMode::Existing)) {
        m_error = m_store.errorString();
        return false;
    }
    QSqlQuery q(m_store.database());
    // IF NOT EXISTS makes reopening the same file harmless; on failure the history file is closed
    // again rather than left open without the table.
    if (!q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS chain_outbox(key TEXT PRIMARY KEY, value INTEGER)"))) {
        m_error = q.lastError().text();
        m_store.close();
        return false;
    }
    return true;
}

QVector<HistoryEvent> HistoryOutboxStore::eventsFrom(qint64 firstId, int limit)
{
    QVector<HistoryEvent> out;
    // A limit of zero or less returns no rows without querying.
    if (!m_store.isOpen() || limit <= 0)
        return out;
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, ts, kind, account, room, detail FROM events "
                             "WHERE id >= ? ORDER BY id LIMIT ?"));
    q.addBindValue(firstId);
    q.addBindValue(limit);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        HistoryEvent e;
        e.id = q.value(0).toLongLong();
        e.ts = historyParseTimestamp(q.value(1).toString());
        e.kind = q.value(2).toString();
        // A NULL account leaves e.account unset; any other value is narrowed to 32 bits.
        if (!q.value(3).isNull())
            e.account = quint32(q.value(3).toLongLong());
        e.room = q.value(4).toString();
        e.detail = q.value(5).toString();
        out.append(e);
    }
    return out;
}

std::optional<QVariant> HistoryOutboxStore::value(const QString &key)
{
    if (!m_store.isOpen())
        return std::nullopt;
    QSqlQuery q(m_store.database());
    q.prepare(QStringLiteral("SELECT value FROM chain_outbox WHERE key = ?"));
    q.addBindValue(key);
    // A missing key and a failed query both give none, and neither sets m_error.
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0);
}

bool HistoryOutboxStore::setValue(const QString &key, const QVariant &value)
{
    if (!m_store.isOpen())
        return false;
    QSqlQuery q(m_store.database());
    // Upsert: inserts the key or overwrites its value, so each key keeps a single row.
    q.prepare(QStringLiteral("INSERT INTO chain_outbox(key, value) VALUES(?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    q.addBindValue(key);
    q.addBindValue(value);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

std::optional<qint64> HistoryOutboxStore::acknowledged()
{
    const std::optional<QVariant> v = value(AckedKey);
    return v ? std::optional<qint64>(v->toLongLong()) : std::nullopt;
}

bool HistoryOutboxStore::setAcknowledged(qint64 id)
{
    return setValue(AckedKey, id);
}

QString HistoryOutboxStore::identity()
{
    return m_store.isOpen() ? m_store.identity() : QString();
}

QString HistoryOutboxStore::renewIdentity()
{
    return m_store.isOpen() ? m_store.renewIdentity() : QString();
}

std::optional<qint64> HistoryOutboxStore::highestId()
{
    if (!m_store.isOpen())
        return std::nullopt;
    QSqlQuery q(m_store.database());
    // coalesce turns the NULL max of an empty table into 0, so none means only a failed query or a
    // closed file.
    if (!q.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM events")) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<QPair<QString, qint64>> HistoryOutboxStore::stream()
{
    const std::optional<QVariant> history = value(HistoryKey);
    if (!history)
        return std::nullopt;
    const std::optional<QVariant> first = value(FirstKey);
    // A stored history with no "first" row counts as first id 1.
    return qMakePair(history->toString(), first ? first->toLongLong() : qint64(1));
}

bool HistoryOutboxStore::setStream(const QString &identity, qint64 first, qint64 acked)
{
    if (!m_store.isOpen())
        return false;
    QSqlDatabase db = m_store.database();
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return false;
    }
    // All three rows change in one transaction, so an identity is never stored with another
    // identity's first or acknowledged id.
    if (setValue(HistoryKey, identity) && setValue(FirstKey, first) && setValue(AckedKey, acked)
        && db.commit())
        return true;
    // Takes the database's error text only when m_error is still empty, as after a failed commit.
    if (m_error.isEmpty())
        m_error = db.lastError().text();
    // Rolls back so a partial failure leaves none of the three rows changed.
    db.rollback();
    return false;
}
