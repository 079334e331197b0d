#include "historyoutboxstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const QString AckedKey = QStringLiteral("acked");
}

bool HistoryOutboxStore::open(const QString &path)
{
    if (!m_store.open(path, HistoryStore::OpenMode::Existing)) {
        m_error = m_store.errorString();
        return false;
    }
    QSqlQuery q(m_store.database());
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
        if (!q.value(3).isNull())
            e.account = quint32(q.value(3).toLongLong());
        e.room = q.value(4).toString();
        e.detail = q.value(5).toString();
        out.append(e);
    }
    return out;
}

std::optional<qint64> HistoryOutboxStore::acknowledged()
{
    if (!m_store.isOpen())
        return std::nullopt;
    QSqlQuery q(m_store.database());
    q.prepare(QStringLiteral("SELECT value FROM chain_outbox WHERE key = ?"));
    q.addBindValue(AckedKey);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

bool HistoryOutboxStore::setAcknowledged(qint64 id)
{
    if (!m_store.isOpen())
        return false;
    QSqlQuery q(m_store.database());
    q.prepare(QStringLiteral("INSERT INTO chain_outbox(key, value) VALUES(?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    q.addBindValue(AckedKey);
    q.addBindValue(id);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}
