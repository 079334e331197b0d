/*
 * Tallies headquarters' events into per-venue nights, each running from NightStartHour local time
 * to the same hour next day, in a time zone chosen per venue. NightsTally adds each HqEvent to a
 * Night in m_pending keyed by venue and night, and can match calls to takes and finishes in memory
 * per room and per staff member; take() hands the nights over and empties the pending map. A Night
 * can be merged with another, stored in a compact detail form and read back with bounded values,
 * or shown as page JSON. reportCsv and weeksJson format stored night rows: a spreadsheet-ready
 * CSV, and an eight-week comparison that flags slow nights.
 */
#include "hqnights.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace hqnights {

namespace {

// Rounds to one decimal: 2.46 becomes 24.6, rounds to 25, and gives 2.5.
double rounded(double v)
{
    return std::round(v * 10) / 10;
}

// The count is kept as it is; median and p90 are rounded to one decimal.
QJsonObject statsJson(const WaitingStats &s)
{
    return QJsonObject {{QStringLiteral("count"), s.count},
                        {QStringLiteral("median"), rounded(s.median)},
                        {QStringLiteral("p90"), rounded(s.p90)}};
}

// Anything that is not a number reads as 0, and so do NaN, infinities, zero, negatives and values
// of 1e9 or more; fractions are cut, so 3.9 gives 3.
int boundedInt(const QJsonValue &v)
{
    const double d = v.toDouble(0);
    return std::isfinite(d) && d > 0 && d < 1e9 ? int(d) : 0;
}

QString key(const QString &venue, const QString &part)
{
    // The 0x1f separator keeps venue "a" with part "bc" apart from venue "ab" with part "c".
    return venue + QLatin1Char('\x1f') + part;
}

QString safeCell(QString text)
{
    // A cell starting with =, +, -, @, tab or CR gets a leading apostrophe, so a spreadsheet shows
    // it as text and does not run it as a formula.
    if (!text.isEmpty()
        && (text[0] == QLatin1Char('=') || text[0] == QLatin1Char('+')
            || text[0] == QLatin1Char('-') || text[0] == QLatin1Char('@')
            || text[0] == QLatin1Char('\t') || text[0] == QLatin1Char('\r')))
        text.prepend(QLatin1Char('\''));
    // Quoting runs after the apostrophe step, so the apostrophe ends up inside the quotes; inner
    // quotes are doubled, so a"b becomes "a""b".
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        text = QLatin1Char('"') + text.replace(QLatin1String("\""), QLatin1String("\"\""))
            + QLatin1Char('"');
    return text;
}

} // namespace

QTimeZone zoneNamed(const QString &name)
{
    // An empty or unknown zone name falls back to the system zone.
    if (!name.isEmpty()) {
        const QTimeZone z(name.toUtf8());
        if (z.isValid())
            return z;
    }
    return QTimeZone::systemTimeZone();
}

QDate nightOf(const QDateTime &t, const QTimeZone &zone)
{
    const QDateTime local = t.toTimeZone(zone);
    // A local time earlier than NightStartHour:00 on the 5th belongs to the night of the 4th; from
    // that hour on it belongs to the night of the 5th.
    return local.time() < QTime(NightStartHour, 0) ? local.date().addDays(-1) : local.date();
}

QDateTime nightStart(const QDate &night, const QTimeZone &zone)
{
    // The UTC instant at which the night starts, NightStartHour on its date in the given zone.
    return QDateTime(night, QTime(NightStartHour, 0), zone).toUTC();
}

// ---- a night

bool Night::isEmpty() const
{
    // hours, late and longest are not looked at: in add they only change together with calls or
    // reads.
    return calls == 0 && reads == 0 && peakOpen == 0 && staff.isEmpty() && waits.isEmpty();
}

void Night::merge(const Night &o)
{
    calls += o.calls;
    reads += o.reads;
    late += o.late;
    // Peak open rooms do not add up across parts of a night, so the larger one is kept.
    peakOpen = std::max(peakOpen, o.peakOpen);
    waits.add(o.waits);
    for (int h = 0; h < 24; ++h)
        hours[h] += o.hours[h];
    longest += o.longest;
    // The stable sort keeps this night's waits ahead of o's when their seconds are equal, and the
    // cut keeps the LongestKept longest.
    std::stable_sort(longest.begin(), longest.end(),
                     [](const LongWait &a, const LongWait &b) { return a.seconds > b.seconds; });
    if (longest.size() > LongestKept)
        longest.resize(LongestKept);
    for (auto it = o.staff.begin(); it != o.staff.end(); ++it) {
        // staff[] makes an empty entry for a name this night has not seen yet.
        Staff &s = staff[it.key()];
        s.taken += it->taken;
        s.done += it->done;
        s.toTake.add(it->toTake);
        s.toFinish.add(it->toFinish);
    }
}

WaitingStats Night::waitStats() const
{
    // Works on a copy of waits, so the night itself is left unchanged.
    HistoryHistogram h = waits;
    return h.stats();
}

// The stored form: histograms as their text, the 24 hour counts, the longest waits with
// full-precision seconds, and staff keyed by name; readDetail reads it back.
QJsonObject Night::detailJson() const
{
    HistoryHistogram w = waits;
    QJsonArray h;
    for (int v : hours)
        h.append(v);
    QJsonArray l;
    for (const LongWait &x : longest)
        l.append(QJsonObject {{QStringLiteral("room"), x.room},
                              {QStringLiteral("at"), x.at.toUTC().toString(Qt::ISODateWithMs)},
                              {QStringLiteral("seconds"), x.seconds}});
    QJsonObject s;
    for (auto it = staff.begin(); it != staff.end(); ++it) {
        Staff st = *it;
        s.insert(it.key(),
                 QJsonObject {{QStringLiteral("taken"), st.taken},
                              {QStringLiteral("done"), st.done},
                              {QStringLiteral("toTake"), st.toTake.text()},
                              {QStringLiteral("toFinish"), st.toFinish.text()}});
    }
    return QJsonObject {{QStringLiteral("waits"), w.text()},
                        {QStringLiteral("hours"), h},
                        {QStringLiteral("longest"), l},
                        {QStringLiteral("staff"), s}};
}

void Night::readDetail(const QJsonObject &o, Night *n)
{
    // Only the detail fields are rebuilt; calls, reads, late and peakOpen are not in this form and
    // keep what n already holds.
    n->waits = HistoryHistogram();
    n->waits.add(o.value(QStringLiteral("waits")).toString());
    const QJsonArray h = o.value(QStringLiteral("hours")).toArray();
    // A missing or short hours array reads as 0 for the hours it lacks, since boundedInt turns an
    // undefined value into 0.
    for (int i = 0; i < 24; ++i)
        n->hours[i] = boundedInt(h.at(i));
    n->longest.clear();
    for (const QJsonValue &v : o.value(QStringLiteral("longest")).toArray()) {
        const QJsonObject x = v.toObject();
        const double seconds = x.value(QStringLiteral("seconds")).toDouble(-1);
        // Missing seconds read as -1, and !(seconds >= 0) also rejects NaN, so such entries are
        // skipped; at most LongestKept are kept and room names are cut to 64 characters.
        if (!(seconds >= 0) || n->longest.size() >= LongestKept)
            continue;
        n->longest.append(LongWait {
            x.value(QStringLiteral("room")).toString().left(64),
            QDateTime::fromString(x.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs),
            seconds});
    }
    n->staff.clear();
    const QJsonObject s = o.value(QStringLiteral("staff")).toObject();
    for (auto it = s.begin(); it != s.end(); ++it) {
        const QJsonObject x = it.value().toObject();
        Staff st;
        // Staff counts pass through boundedInt, so junk or huge values become 0.
        st.taken = boundedInt(x.value(QStringLiteral("taken")));
        st.done = boundedInt(x.value(QStringLiteral("done")));
        st.toTake.add(x.value(QStringLiteral("toTake")).toString());
        st.toFinish.add(x.value(QStringLiteral("toFinish")).toString());
        n->staff.insert(it.key(), st);
    }
}

// The page form: histograms are reduced to count, median and p90, numbers are rounded, and staff
// becomes an array with each name under "who".
QJsonObject Night::pageJson() const
{
    QJsonArray h;
    for (int v : hours)
        h.append(v);
    QJsonArray l;
    for (const LongWait &x : longest)
        l.append(QJsonObject {{QStringLiteral("room"), x.room},
                              {QStringLiteral("at"), x.at.toUTC().toString(Qt::ISODateWithMs)},
                              {QStringLiteral("seconds"), rounded(x.seconds)}});
    QJsonArray s;
    for (auto it = staff.begin(); it != staff.end(); ++it) {
        Staff st = *it;
        s.append(QJsonObject {{QStringLiteral("who"), it.key()},
                              {QStringLiteral("taken"), st.taken},
                              {QStringLiteral("done"), st.done},
                              {QStringLiteral("toTake"), statsJson(st.toTake.stats())},
                              {QStringLiteral("toFinish"), statsJson(st.toFinish.stats())}});
    }
    const WaitingStats w = waitStats();
    return QJsonObject {{QStringLiteral("calls"), calls},
                        {QStringLiteral("reads"), reads},
                        {QStringLiteral("late"), late},
                        {QStringLiteral("peakOpen"), peakOpen},
                        {QStringLiteral("median"), rounded(w.median)},
                        {QStringLiteral("p90"), rounded(w.p90)},
                        {QStringLiteral("hours"), h},
                        {QStringLiteral("longest"), l},
                        {QStringLiteral("staff"), s}};
}

// ---- the tally

NightsTally::NightsTally(std::function<QTimeZone(const QString &)> zoneOf, bool matchInMemory)
    : m_zoneOf(std::move(zoneOf)), m_matchInMemory(matchInMemory)
{ }

void NightsTally::addMatched(const HqEvent &e, double secondsSinceCall)
{
    // Events without a valid timestamp cannot be placed in a night and are dropped.
    if (!e.ts.isValid())
        return;
    // Only takes and finishes are handled here; every other kind goes to add.
    const bool take = e.kind == QLatin1String(HistoryKind::CallTaken);
    if (!take && e.kind != QLatin1String(HistoryKind::CallDone))
        return add(e);
    const QTimeZone zone = m_zoneOf ? m_zoneOf(e.venue) : QTimeZone::systemTimeZone();
    // The staff member is the first 64 characters of the event's detail.
    Staff &s = m_pending[NightKey {e.venue, nightOf(e.ts, zone)}].staff[e.detail.left(64)];
    ++(take ? s.taken : s.done);
    // A negative secondsSinceCall (add passes -1) counts the take or finish without recording a
    // wait.
    if (secondsSinceCall >= 0)
        (take ? s.toTake : s.toFinish).add(secondsSinceCall);
}

void NightsTally::add(const HqEvent &e)
{
    if (!e.ts.isValid())
        return;
    const QTimeZone zone = m_zoneOf ? m_zoneOf(e.venue) : QTimeZone::systemTimeZone();
    const QDate night = nightOf(e.ts, zone);
    const auto at = [&](const QString &venue) -> Night & {
        return m_pending[NightKey {venue, night}];
    };
    // A call counts toward its night and the local hour it came in; with in-memory matching it is
    // also queued under its venue and room.
    if (e.kind == QLatin1String(HistoryKind::Call)) {
        Night &n = at(e.venue);
        ++n.calls;
        ++n.hours[e.ts.toTimeZone(zone).time().hour()];
        if (!m_matchInMemory)
            return;
        // m_openCount covers both the open and the taken queues; once it reaches MaxOpenCalls all
        // of them are dropped at once, and later takes and finishes then count without a wait.
        if (m_openCount >= MaxOpenCalls) {
            m_open.clear();
            m_taken.clear();
            m_openCount = 0;
        }
        auto &open = m_open[key(e.venue, e.room)];
        open.push_back(OpenCall {e.id, e.ts});
        ++m_openCount;
        // Past MaxOpenPerRoom the oldest call of the room is dropped.
        if (int(open.size()) > MaxOpenPerRoom) {
            open.pop_front();
            --m_openCount;
        }
    } else if (e.kind == QLatin1String(HistoryKind::CallRead)) {
        HistoryEvent h;
        h.kind = e.kind;
        h.detail = e.detail;
        // The wait comes from the detail; a negative result means there is none, and the read is
        // then not counted at all.
        const double seconds = historyWaitSeconds(h);
        if (seconds < 0)
            return;
        Night &n = at(e.venue);
        ++n.reads;
        n.waits.add(seconds);
        if (seconds >= LateSeconds)
            ++n.late;
        Night one;
        one.longest.append(LongWait {e.room.left(64), e.ts, seconds});
        n.longest += one.longest;
        std::stable_sort(
            n.longest.begin(), n.longest.end(),
            [](const LongWait &a, const LongWait &b) { return a.seconds > b.seconds; });
        if (n.longest.size() > LongestKept)
            n.longest.resize(LongestKept);
    } else if (!m_matchInMemory) {
        // Takes and finishes come through addMatched.
        if (e.kind == QLatin1String(HistoryKind::CallTaken)
            || e.kind == QLatin1String(HistoryKind::CallDone))
            addMatched(e, -1);
    } else if (e.kind == QLatin1String(HistoryKind::CallCancelled)) {
        // A cancel removes the newest open call of the room.
        auto it = m_open.find(key(e.venue, e.room));
        if (it != m_open.end() && !it->empty()) {
            it->pop_back();
            --m_openCount;
        }
    } else if (e.kind == QLatin1String(HistoryKind::CallTaken)) {
        // A take is matched to the room's oldest open call, and its wait from call to take is
        // clamped at 0: a call at 22:00:00 taken at 22:01:30 adds 90 seconds.
        const QString who = e.detail.left(64);
        Staff &s = at(e.venue).staff[who];
        ++s.taken;
        auto it = m_open.find(key(e.venue, e.room));
        if (it != m_open.end() && !it->empty()) {
            const OpenCall c = it->front();
            it->pop_front();
            s.toTake.add(std::max<qint64>(0, c.ts.msecsTo(e.ts)) / 1000.0);
            // Moving the call into the staff member's taken queue leaves m_openCount unchanged,
            // since that count covers both kinds of queue.
            auto &taken = m_taken[key(e.venue, who)];
            taken.push_back(c);
            if (int(taken.size()) > MaxOpenPerRoom) {
                taken.pop_front();
                --m_openCount;
            }
        }
    } else if (e.kind == QLatin1String(HistoryKind::CallDone)) {
        // A finish matches that staff member's oldest taken call; toFinish is measured from the
        // call, not from the take, so a call at 22:00 finished at 22:10 adds 600 seconds.
        const QString who = e.detail.left(64);
        Staff &s = at(e.venue).staff[who];
        ++s.done;
        auto it = m_taken.find(key(e.venue, who));
        if (it != m_taken.end() && !it->empty()) {
            const OpenCall c = it->front();
            it->pop_front();
            --m_openCount;
            s.toFinish.add(std::max<qint64>(0, c.ts.msecsTo(e.ts)) / 1000.0);
        }
    }
}

void NightsTally::state(const QString &venue, const QDateTime &now, const QJsonObject &state)
{
    // The venue state's "open" value is the number of open rooms; zero or junk adds nothing.
    const int open = boundedInt(state.value(QStringLiteral("open")));
    if (open <= 0)
        return;
    const QTimeZone zone = m_zoneOf ? m_zoneOf(venue) : QTimeZone::systemTimeZone();
    const NightKey k {venue, nightOf(now, zone)};
    // m_peakCounted remembers the highest value already added per night, so a repeat of the same
    // or a lower value is skipped.
    if (m_peakCounted.value(k) >= open)
        return;
    // The map is emptied when it reaches MaxOpenCalls; a value added again after that does no
    // harm, because peakOpen keeps the larger one.
    if (m_peakCounted.size() >= MaxOpenCalls)
        m_peakCounted.clear();
    m_peakCounted.insert(k, open);
    Night &n = m_pending[k];
    n.peakOpen = std::max(n.peakOpen, open);
}

QMap<NightKey, Night> NightsTally::take()
{
    QMap<NightKey, Night> out;
    // Only the nights are handed over; open calls and m_peakCounted stay, so matching carries on
    // into the next batch.
    out.swap(m_pending);
    return out;
}

// ---- comparing and reporting

bool isSlowNight(double median, const QVector<double> &medians)
{
    // Zero medians (weeks with no data) are left out, and at least two others are needed to
    // compare against.
    QVector<double> m;
    for (double v : medians)
        if (v > 0)
            m.append(v);
    if (m.size() < 2 || median <= 0)
        return false;
    std::sort(m.begin(), m.end());
    const double typical = historyPercentile(m, 0.5);
    // Slow means above one and a half times the typical median: with a typical 60 seconds, a night
    // is slow above 90.
    return median > 1.5 * typical;
}

QByteArray reportCsv(const QVector<NightRow> &rows)
{
    // CRLF line ends; venue and title go through safeCell, and waits are rounded to one decimal.
    QString out = QStringLiteral("night,venue,title,calls,calls_read,median_wait_s,p90_wait_s,"
                                 "calls_late,rooms_open_peak\r\n");
    for (const NightRow &r : rows) {
        out += QStringList {r.night.toString(Qt::ISODate),
                            safeCell(r.venue),
                            safeCell(r.title),
                            QString::number(r.calls),
                            QString::number(r.reads),
                            QString::number(rounded(r.median)),
                            QString::number(rounded(r.p90)),
                            QString::number(r.late),
                            QString::number(r.peakOpen)}
                   .join(QLatin1Char(','))
            + QStringLiteral("\r\n");
    }
    // The UTF-8 byte order mark lets spreadsheet programs read the text as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the
// rest as UTF-8.
void appendJsonString(QByteArray *out, const QString &text)
{
    out->append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out->append('\\');
            out->append(c);
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out->append("\\u00");
            out->append(hex[u >> 4]);
            out->append(hex[u & 15]);
        } else {
            out->append(c);
        }
    }
    out->append('"');
}

void appendNumber(QByteArray *out, double v)
{
    // Up to 15 significant digits in the shortest form, so 2.5 is written as 2.5.
    out->append(QByteArray::number(v, 'g', 15));
}

} // namespace

QByteArray weeksJson(const QDate &night, const QMap<QString, QString> &titles,
                     const QVector<NightRow> &rows)
{
    // Written out directly: a thousand venues' 8,000 nights as JSON objects
    // took most of the time of the answer.
    QHash<QString, std::array<const NightRow *, 8>> byVenue;
    byVenue.reserve(titles.size());
    for (const NightRow &r : rows) {
        // Only rows a whole number of weeks back, up to seven weeks (49 days), are used; a row 14
        // days back goes to slot 7 - 2 = 5, and the night itself to slot 7.
        const qint64 weeksBack = r.night.daysTo(night);
        if (weeksBack < 0 || weeksBack % 7 != 0 || weeksBack / 7 > 7)
            continue;
        // When a venue has two rows for the same night, the later one wins; rows of venues not in
        // titles are gathered but never written.
        auto it = byVenue.find(r.venue);
        if (it == byVenue.end())
            it = byVenue.insert(r.venue, std::array<const NightRow *, 8> {});
        (*it)[7 - weeksBack / 7] = &r;
    }
    // Exactly the venues in titles are listed, sorted case-insensitively by title (or by venue
    // name when the title is empty), with ties ordered by venue name.
    QVector<QPair<QString, QString>> venues; // title, venue
    venues.reserve(titles.size());
    for (auto it = titles.begin(); it != titles.end(); ++it)
        venues.append({it.value().isEmpty() ? it.key() : it.value(), it.key()});
    std::sort(venues.begin(), venues.end(), [](const auto &a, const auto &b) {
        const int c = a.first.compare(b.first, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    QByteArray dates[8];
    // Slot w holds the date 7 * (7 - w) days before night, so slot 0 is 49 days back.
    for (int w = 0; w < 8; ++w)
        dates[w] = night.addDays(-7 * (7 - w)).toString(Qt::ISODate).toLatin1();
    // A default NightRow stands in for weeks with no row, and is written with that row's values.
    const NightRow none;
    QByteArray out;
    // Reserves a rough size guess for each venue to cut down reallocation.
    out.reserve(200 + venues.size() * 1400);
    out.append("{\"night\":\"");
    out.append(night.toString(Qt::ISODate).toLatin1());
    out.append("\",\"venues\":[");
    for (int v = 0; v < venues.size(); ++v) {
        const QString &venue = venues[v].second;
        // value() gives an array of null pointers for a venue with no rows.
        const std::array<const NightRow *, 8> mine = byVenue.value(venue);
        // Missing weeks add 0, which isSlowNight ignores.
        QVector<double> medians;
        for (const NightRow *r : mine)
            medians.append(r ? r->median : 0);
        if (v)
            out.append(',');
        out.append("{\"venue\":");
        appendJsonString(&out, venue);
        out.append(",\"title\":");
        appendJsonString(&out, titles.value(venue));
        out.append(",\"nights\":[");
        for (int w = 0; w < 8; ++w) {
            const NightRow &r = mine[w] ? *mine[w] : none;
            if (w)
                out.append(',');
            out.append("{\"night\":\"").append(dates[w]).append("\",\"calls\":");
            out.append(QByteArray::number(r.calls)).append(",\"reads\":");
            out.append(QByteArray::number(r.reads)).append(",\"median\":");
            appendNumber(&out, rounded(r.median));
            out.append(",\"p90\":");
            appendNumber(&out, rounded(r.p90));
            out.append(",\"late\":").append(QByteArray::number(r.late));
            out.append(",\"peakOpen\":").append(QByteArray::number(r.peakOpen));
            // Each week is compared against all eight of the venue's medians, its own included.
            out.append(",\"slow\":").append(isSlowNight(r.median, medians) ? "true" : "false");
            out.append('}');
        }
        out.append("]}");
    }
    out.append("]}");
    return out;
}

} // namespace hqnights
