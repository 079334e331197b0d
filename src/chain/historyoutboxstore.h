#pragma once

#include "chainoutbox.h"
#include "historystore.h"

// The outbox kept in the history file: the events table is read in id order,
// and the acknowledged id is a row of its own small table,
//   chain_outbox(key TEXT PRIMARY KEY, value INTEGER)
// (key "acked"; with it "history", the identity the acknowledged id belongs
// to, and "first", the first id published under it), made when missing. The table stands apart from
// the events' schema and its version. One object is one connection of its own; use it from one
// thread.
class HistoryOutboxStore : public OutboxStore
{
public:
    HistoryOutboxStore() = default;
    // Opens an existing history file. False (see errorString) when it cannot.
    bool open(const QString &path);
    QString errorString() const { return m_error; }

    QVector<HistoryEvent> eventsFrom(qint64 firstId, int limit) override;
    std::optional<qint64> acknowledged() override;
    bool setAcknowledged(qint64 id) override;
    QString identity() override;
    QString renewIdentity() override;
    std::optional<qint64> highestId() override;
    std::optional<QPair<QString, qint64>> stream() override;
    bool setStream(const QString &identity, qint64 first, qint64 acked) override;

private:
    std::optional<QVariant> value(const QString &key);
    bool setValue(const QString &key, const QVariant &value);

    HistoryStore m_store;
    QString m_error;
};
