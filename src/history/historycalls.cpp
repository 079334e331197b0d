/*
 * HistoryHistogram holds a multiset of values as (value, count) pairs, parsed from and written as
 * "value:count,…" text, and sorts and merges them only before a read. HistoryCallBook applies
 * history events to the calls table: for each read, cancel, take or done it finds the call row it
 * belongs to by account and time window. It also tallies every event in memory under a key of
 * quarter-hour slot, kind and who. flush() merges those tallies into the call_summary rows already
 * stored, so a batch's apply() calls come first and flush() after.
 */
#include "historycalls.h"

#include <QSqlError>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

void HistoryHistogram::add(const QString &text)
{
    // By hand: a busy day's summary holds some hundred thousand pairs.
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    while (p < end) {
        const QChar *const start = p;
        while (p < end && *p != QLatin1Char(','))
            ++p;
        const QChar *const pairEnd = p;
        if (p < end)
            ++p;
        const QChar *colon = start;
        while (colon < pairEnd && *colon != QLatin1Char(':'))
            ++colon;
        // A pair needs a value before the colon and at least one digit after it; e.g.
        // "12:3,4.5:1,:2,7:" keeps (12,3) and (4.5,1).
        if (colon == start || colon >= pairEnd - 1)
            continue;
        double value = 0;
        bool whole = true;
        for (const QChar *c = start; c < colon; ++c) {
            const char16_t u = c->unicode();
            if (u < u'0' || u > u'9' || colon - start > 15) {
                whole = false;
                break;
            }
            value = value * 10 + (u - u'0');
        }
        if (!whole) {
            bool ok = false;
            value = QString(start, int(colon - start)).toDouble(&ok);
            if (!ok || !std::isfinite(value))
                continue;
        }
        qint64 n = 0;
        bool ok = true;
        for (const QChar *c = colon + 1; c < pairEnd && ok; ++c) {
            const char16_t u = c->unicode();
            // The bound is checked before multiplying, so n stays well inside 64 bits; a non-digit
            // or too many digits drop the pair, as does a count of 0 or above INT_MAX.
            ok = u >= u'0' && u <= u'9' && n < (qint64(1) << 40);
            n = n * 10 + (u - u'0');
        }
        if (ok && n > 0 && n <= std::numeric_limits<int>::max())
            m_pairs.emplace_back(value, int(n));
    }
    m_sorted = false;
}

void HistoryHistogram::add(const HistoryHistogram &other)
{
    // Appended as they are; equal values are merged only by normalize().
    m_pairs.insert(m_pairs.end(), other.m_pairs.begin(), other.m_pairs.end());
    m_sorted = false;
}

int HistoryHistogram::total() const
{
    qint64 n = 0;
    for (const auto &p : m_pairs)
        n += p.second;
    // Summed in 64 bits and clamped to INT_MAX, so many large counts cannot wrap.
    return int(qMin<qint64>(n, std::numeric_limits<int>::max()));
}

void HistoryHistogram::normalize()
{
    if (m_sorted)
        return;
    // Pairs sort by value first, so equal values end up adjacent and are merged into one pair with
    // the counts summed; m_sorted skips this until pairs are added again.
    std::sort(m_pairs.begin(), m_pairs.end());
    std::vector<std::pair<double, int>> merged;
    merged.reserve(m_pairs.size());
    for (const auto &p : m_pairs) {
        if (!merged.empty() && merged.back().first == p.first)
            merged.back().second += p.second;
        else
            merged.push_back(p);
    }
    m_pairs.swap(merged);
    m_sorted = true;
}

QString HistoryHistogram::text()
{
    normalize();
    // Non-null even when empty, for binding to a NOT NULL column; e.g. (12,3) and (4.5,1) give
    // "4.5:1,12:3", with values at 15 significant digits.
    QString out = QStringLiteral("");
    for (const auto &p : m_pairs) {
        if (!out.isEmpty())
            out += QLatin1Char(',');
        out += QString::number(p.first, 'g', 15) + QLatin1Char(':') + QString::number(p.second);
    }
    return out;
}

WaitingStats HistoryHistogram::stats()
{
    normalize();
    WaitingStats s;
    s.count = total();
    if (s.count == 0)
        return s;
    // The value at a rank (from 0) of the values in order.
    const auto at = [this](qint64 rank) {
        // Walks the cumulative counts: a rank falls in the first pair whose count exceeds what is
        // left of it.
        for (const auto &p : m_pairs) {
            if (rank < p.second)
                return p.first;
            rank -= p.second;
        }
        return m_pairs.back().first;
    };
    // historyPercentile() over the counts.
    const auto percentile = [&](double q) {
        // Interpolates between neighbouring ranks; e.g. (10,2),(20,1),(30,1) have count 4, so
        // median rank 1.5 gives 10+0.5×(20−10)=15 and p90 rank 2.7 gives 20+0.7×10=27.
        const double rank = q * double(s.count - 1);
        const qint64 below = qint64(std::floor(rank));
        const qint64 above = qMin<qint64>(below + 1, s.count - 1);
        const double lo = at(below);
        return lo + (rank - double(below)) * (at(above) - lo);
    };
    s.median = percentile(0.5);
    s.p90 = percentile(0.9);
    return s;
}

// Counts down from the largest value; e.g. with (10,2),(20,1),(30,1), k=1 gives 30, k=2 gives 20,
// k=3 or 4 gives 10, and any k above 4 gives 0.
double HistoryHistogram::nthLargest(int k)
{
    normalize();
    for (auto it = m_pairs.rbegin(); it != m_pairs.rend(); ++it) {
        k -= it->second;
        if (k <= 0)
            return it->first;
    }
    return 0;
}

namespace {

bool is(const QString &kind, const char *name)
{
    return kind == QLatin1String(name);
}

// A text for a NOT NULL column (Qt binds a null text as NULL).
QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

QString stamp(const QDateTime &ts)
{
    return historyTimestamp(ts);
}

} // namespace

bool HistoryCallBook::isCallKind(const QString &kind)
{
    // The five kinds that touch the calls table; any other event is only counted under "events".
    return is(kind, HistoryKind::Call) || is(kind, HistoryKind::CallRead)
        || is(kind, HistoryKind::CallCancelled) || is(kind, HistoryKind::CallTaken)
        || is(kind, HistoryKind::CallDone);
}

QString HistoryCallBook::slotOf(const QDateTime &ts)
{
    const qint64 ms = ts.toMSecsSinceEpoch();
    const qint64 quarter = 15 * 60 * 1000;
    // Floors to the 15-minute boundary, also before 1970, where plain division would round toward
    // zero; e.g. 10:37:12 UTC gives 10:30:00, and −1 ms gives −900000.
    const qint64 start = ms >= 0 ? ms / quarter * quarter : (ms - quarter + 1) / quarter * quarter;
    return historyTimestamp(QDateTime::fromMSecsSinceEpoch(start, Qt::UTC));
}

HistoryCallBook::HistoryCallBook(const QSqlDatabase &db)
    : m_db(db), m_insert(db), m_findRead(db), m_setRead(db), m_findCancel(db), m_setCancel(db),
      m_findTake(db), m_setTake(db), m_findDone(db), m_setDone(db), m_readSummary(db),
      m_writeSummary(db)
{
    m_insert.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO calls(id, ts, account, room, request, read_ts, waited) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // The room's latest call still unread made at the moment the wait
    // began (a second of rounding allowed, an hour back at the most).
    m_findRead.prepare(QStringLiteral(
        "SELECT id FROM calls WHERE account = ? AND ts <= ? AND ts >= ? AND read_ts IS NULL "
        "AND cancelled_ts IS NULL ORDER BY ts DESC, id DESC LIMIT 1"));
    m_setRead.prepare(QStringLiteral("UPDATE calls SET read_ts = ?, waited = ? WHERE id = ?"));
    // Prefers an unread call whose request text equals the cancel's detail ("request = ?" is 1 for
    // it), then the newest.
    m_findCancel.prepare(QStringLiteral(
        "SELECT id FROM calls WHERE account = ? AND ts <= ? AND ts >= ? AND read_ts IS NULL "
        "AND cancelled_ts IS NULL ORDER BY request = ? DESC, ts DESC, id DESC LIMIT 1"));
    m_setCancel.prepare(QStringLiteral("UPDATE calls SET cancelled_ts = ? WHERE id = ?"));
    // A take goes to the room's oldest call that is unread, not cancelled and not taken.
    m_findTake.prepare(QStringLiteral(
        "SELECT id, ts FROM calls WHERE account = ? AND ts <= ? AND ts >= ? AND read_ts IS NULL "
        "AND cancelled_ts IS NULL AND taker IS NULL ORDER BY ts, id LIMIT 1"));
    m_setTake.prepare(QStringLiteral("UPDATE calls SET taken_ts = ?, taker = ? WHERE id = ?"));
    // A done goes to the oldest call this taker took and has not finished.
    m_findDone.prepare(QStringLiteral(
        "SELECT id, ts FROM calls WHERE account = ? AND ts <= ? AND ts >= ? AND taker = ? "
        "AND done_ts IS NULL ORDER BY ts, id LIMIT 1"));
    m_setDone.prepare(QStringLiteral("UPDATE calls SET done_ts = ? WHERE id = ?"));
    m_readSummary.prepare(QStringLiteral(
        "SELECT count, hist FROM call_summary WHERE slot = ? AND kind = ? AND who = ?"));
    m_writeSummary.prepare(
        QStringLiteral("INSERT OR REPLACE INTO call_summary(slot, kind, who, count, hist) "
                       "VALUES (?, ?, ?, ?, ?)"));
}

bool HistoryCallBook::run(QSqlQuery &q)
{
    if (q.exec())
        return true;
    // The last failure's text is kept in m_error for the caller.
    m_error = q.lastError().text();
    return false;
}

void HistoryCallBook::count(const QDateTime &ts, const QString &kind, const QString &who,
                            double value)
{
    // Slot, kind and who are joined with the unit separator 0x1f so that flush() can split the key
    // back; a negative value counts the event without touching the histogram.
    Counted &c = m_pending[slotOf(ts) + QLatin1Char('\x1f') + kind + QLatin1Char('\x1f') + who];
    ++c.count;
    if (value >= 0)
        c.hist.add(value);
}

bool HistoryCallBook::apply(const HistoryEvent &e)
{
    // Every event, of a call kind or not, is counted under "events" in its slot.
    count(e.ts, QStringLiteral("events"), QString(), -1);
    if (!isCallKind(e.kind))
        return true;
    const QString ts = stamp(e.ts);
    const QVariant account = e.account ? QVariant(qint64(*e.account)) : QVariant();
    if (is(e.kind, HistoryKind::Call)) {
        // Counted even without an account, but only a call with an account gets a row; INSERT OR
        // REPLACE by the event id makes a replayed event overwrite its row.
        count(e.ts, QStringLiteral("call"), QString(), -1);
        if (!e.account)
            return true;
        m_insert.bindValue(0, e.id);
        m_insert.bindValue(1, ts);
        m_insert.bindValue(2, account);
        m_insert.bindValue(3, e.room);
        m_insert.bindValue(4, e.detail);
        // Typed nulls leave read_ts and waited empty until the read arrives.
        m_insert.bindValue(5, QVariant(QVariant::String));
        m_insert.bindValue(6, QVariant(QVariant::Double));
        const bool ok = run(m_insert);
        m_insert.finish();
        return ok;
    }
    if (!e.account)
        return true;
    if (is(e.kind, HistoryKind::CallRead)) {
        const double waited = historyWaitSeconds(e);
        // A negative wait is skipped, neither tallied nor matched.
        if (waited < 0)
            return true;
        count(e.ts, QStringLiteral("wait"), QString(), waited);
        // The call's time is rebuilt as the read's time minus the wait in whole ms; e.g. a read at
        // 12:00:30 after 30.4 s gives 11:59:59.6, searched between 10:59:59.6 and 12:00:00.6.
        const QDateTime calledAt = e.ts.addMSecs(-qint64(std::llround(waited * 1000)));
        m_findRead.bindValue(0, account);
        m_findRead.bindValue(1, stamp(calledAt.addSecs(1)));
        m_findRead.bindValue(2, stamp(calledAt.addSecs(-3600)));
        if (!run(m_findRead))
            return false;
        const qint64 id = m_findRead.next() ? m_findRead.value(0).toLongLong() : 0;
        m_findRead.finish();
        if (id == 0) {
            // A read whose call is not on file (pruned, or older than the
            // file): a row of its own, so its wait is listed.
            m_insert.bindValue(0, e.id);
            m_insert.bindValue(1, stamp(calledAt));
            m_insert.bindValue(2, account);
            m_insert.bindValue(3, e.room);
            m_insert.bindValue(4, QString());
            m_insert.bindValue(5, ts);
            m_insert.bindValue(6, waited);
            const bool ok = run(m_insert);
            m_insert.finish();
            return ok;
        }
        m_setRead.bindValue(0, ts);
        m_setRead.bindValue(1, waited);
        m_setRead.bindValue(2, id);
        const bool ok = run(m_setRead);
        m_setRead.finish();
        return ok;
    }
    // Cancels, takes and dones look at most one day back for their call.
    const QString dayBefore = stamp(e.ts.addDays(-1));
    if (is(e.kind, HistoryKind::CallCancelled)) {
        m_findCancel.bindValue(0, account);
        m_findCancel.bindValue(1, ts);
        m_findCancel.bindValue(2, dayBefore);
        m_findCancel.bindValue(3, e.detail);
        if (!run(m_findCancel))
            return false;
        const qint64 id = m_findCancel.next() ? m_findCancel.value(0).toLongLong() : 0;
        m_findCancel.finish();
        // A cancel with no open call on file is ignored.
        if (id == 0)
            return true;
        m_setCancel.bindValue(0, ts);
        m_setCancel.bindValue(1, id);
        const bool ok = run(m_setCancel);
        m_setCancel.finish();
        return ok;
    }
    const bool take = is(e.kind, HistoryKind::CallTaken);
    QSqlQuery &find = take ? m_findTake : m_findDone;
    find.bindValue(0, account);
    find.bindValue(1, ts);
    find.bindValue(2, dayBefore);
    if (!take)
        find.bindValue(3, e.detail);
    if (!run(find))
        return false;
    qint64 id = 0;
    QDateTime calledAt;
    if (find.next()) {
        id = find.value(0).toLongLong();
        calledAt = historyParseTimestamp(find.value(1).toString());
    }
    find.finish();
    if (id == 0)
        return true; // no call on file to measure it from
    // The seconds from the call to the take or done, rounded to whole seconds and tallied per
    // taker (the event's detail).
    count(e.ts, take ? QStringLiteral("take") : QStringLiteral("done"), e.detail,
          double(std::llround(double(calledAt.msecsTo(e.ts)) / 1000.0)));
    QSqlQuery &set = take ? m_setTake : m_setDone;
    set.bindValue(0, ts);
    if (take) {
        set.bindValue(1, e.detail);
        set.bindValue(2, id);
    } else {
        set.bindValue(1, id);
    }
    const bool ok = run(set);
    set.finish();
    return ok;
}

bool HistoryCallBook::flush()
{
    // For each tally the stored row is read and merged into it: e.g. 3 pending events added to a
    // row holding count 5 are written back as 8, with the histograms joined through their text.
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        const QStringList key = it.key().split(QLatin1Char('\x1f'));
        m_readSummary.bindValue(0, key.at(0));
        m_readSummary.bindValue(1, key.at(1));
        // An empty who is bound as a non-null "" for the NOT NULL column.
        m_readSummary.bindValue(2, text(key.at(2)));
        if (!run(m_readSummary))
            return false;
        int n = it->count;
        HistoryHistogram hist = it->hist;
        if (m_readSummary.next()) {
            n += m_readSummary.value(0).toInt();
            hist.add(m_readSummary.value(1).toString());
        }
        m_readSummary.finish();
        m_writeSummary.bindValue(0, key.at(0));
        m_writeSummary.bindValue(1, key.at(1));
        m_writeSummary.bindValue(2, text(key.at(2)));
        m_writeSummary.bindValue(3, n);
        m_writeSummary.bindValue(4, hist.text());
        if (!run(m_writeSummary))
            return false;
        m_writeSummary.finish();
    }
    // Cleared only after every row is written; an error returns false at once and keeps m_pending.
    m_pending.clear();
    return true;
}
