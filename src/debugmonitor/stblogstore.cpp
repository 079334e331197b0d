/*
 * Keeps each STB's log records in a vector sorted by the last number of its address, so addLog and
 * the lookups binary-search by that key. addLog also keeps the latest crash text and sets
 * errorsChanged when an error-level record arrives, through the public fields the views read.
 * Records are capped per STB and STBs are capped overall.
 */
#include "stblogstore.h"

#include "clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringView>

#include <algorithm>
#include <limits>

namespace {

// Markers are matched as raw substrings of the datagram text, so spacing must match exactly; the
// JSON is parsed only after a match.
const QString startedMarker = QStringLiteral("\"text\":\"ktv_device started.");
const QString crashedMarker = QStringLiteral("\"text\": \"Client crashed.");
const QString levelMarker = QStringLiteral("\"level\":");

} // namespace

int StbLogStore::addressKey(const QString &address)
{
    const int dot = address.lastIndexOf(QLatin1Char('.'));
    bool ok = false;
    const int key = QStringRef(&address).mid(dot + 1).toInt(&ok, 10);
    return ok ? key : 0;
}

int StbLogStore::scanLevel(const QString &text)
{
    // For `"level": 3,` the spaces after the colon are skipped and "3" up to the comma gives 3; a
    // level with no comma after it, as the last member, gives 0.
    int from = text.indexOf(levelMarker);
    if (from < 0)
        return 0;
    from += levelMarker.size();
    while (from < text.size() && text.at(from) == QLatin1Char(' '))
        ++from;
    const int comma = text.indexOf(QLatin1Char(','), from);
    if (comma < 0)
        return 0;
    bool ok = false;
    const int level = QStringRef(&text).mid(from, comma - from).toInt(&ok, 10);
    return ok ? level : 0;
}

QString StbLogStore::crashText(const QString &text, bool *isCrash)
{
    *isCrash = text.contains(startedMarker) || text.contains(crashedMarker);
    if (!*isCrash)
        return QString();
    // Text that carries a marker but is not valid JSON yields "", while *isCrash stays true.
    return QJsonDocument::fromJson(text.toUtf8()).object().value(QLatin1String("text")).toString();
}

void StbLogStore::addLog(const QString &address, const QString &text)
{
    const int key = addressKey(address);
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const StbLogEntry &e, int k) { return e.key < k; });
    const bool known = it != m_entries.end() && it->key == key;
    // A sender that would be a new STB past MaxStbs is dropped before the crash check, so its
    // crash record is not reported either.
    if (!known && stbCount() >= MaxStbs)
        return;

    bool isCrash = false;
    const QString crash = crashText(text, &isCrash);
    if (isCrash) {
        // A newer crash record replaces one not yet reported.
        pendingCrashText = crash;
        pendingCrashAddress = address;
    }

    if (!known) {
        StbLogEntry entry;
        entry.key = key;
        entry.address = address;
        // Inserting at the lower_bound position keeps m_entries sorted by key for later binary
        // searches.
        it = m_entries.insert(it, std::move(entry));
    }
    StbLogEntry &entry = *it;

    const int level = scanLevel(text);
    if (level > 1) {
        // The count stops at INT_MAX instead of overflowing, but errorsChanged is still set.
        if (entry.errorCount < std::numeric_limits<int>::max())
            ++entry.errorCount;
        errorsChanged = true;
    }

    const Clock &clock = m_clock ? *m_clock : Clock::current();
    entry.records.push_back({quint32(clock.now().toSecsSinceEpoch()), text, level});
    ++entry.version;
    // With MaxRecords 650, the 651st record drops the oldest 50 and leaves 601; version grows
    // either way, so views see the change.
    if (entry.records.size() > size_t(MaxRecords))
        entry.records.erase(entry.records.begin(), entry.records.begin() + TrimCount);
}

const StbLogEntry *StbLogStore::entryAt(int row) const
{
    if (row < 0 || row >= stbCount())
        return nullptr;
    return &m_entries[size_t(row)];
}

StbLogEntry *StbLogStore::findMutable(int key)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const StbLogEntry &e, int k) { return e.key < k; });
    return it != m_entries.end() && it->key == key ? &*it : nullptr;
}

const StbLogEntry *StbLogStore::find(const QString &address) const
{
    // "" is "no STB", not the STB whose last number is 0.
    if (address.isEmpty())
        return nullptr;
    // The const_cast only reuses the lookup; the entry is handed back as const.
    return const_cast<StbLogStore *>(this)->findMutable(addressKey(address));
}

int StbLogStore::rowOfExact(const QString &address) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].address == address)
            return int(i);
    }
    return -1;
}

int StbLogStore::recordCount(const QString &address) const
{
    const StbLogEntry *entry = find(address);
    return entry ? int(entry->records.size()) : 0;
}

qint64 StbLogStore::totalErrorCount() const
{
    qint64 total = 0;
    for (const StbLogEntry &entry : m_entries)
        total += entry.errorCount;
    return total;
}

bool StbLogStore::clearRecords(const QString &address)
{
    if (address.isEmpty())
        return false;
    // The entry itself stays, so its row and address survive the clearing; only records and the
    // error count are reset.
    StbLogEntry *entry = findMutable(addressKey(address));
    if (!entry || entry->records.empty())
        return false;
    entry->records.clear();
    entry->errorCount = 0;
    ++entry->version;
    errorsChanged = true;
    return true;
}
