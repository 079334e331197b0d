// The debug monitor's log-record store from arbitrary datagram texts and
// sender addresses: addLog (crash markers, STB lookup by the last address
// number, the level scan, the 650-record limit), clearing and the lookups
// the two debug views make. Texts are decoded as the socket reader does:
// UTF-8 up to the first zero byte.
//
// Checked beyond "no crash, no sanitizer report", against a small model:
//  - STBs stay in strictly ascending order of their last address number;
//  - an STB holds at most 650 records, and exactly as many as the model
//    (a 651st record drops the 50 oldest);
//  - at most 1024 STBs are listed; records from further senders are dropped;
//  - the error count is the number of records above level 1 since the STB
//    was created or cleared, with the level read as the text states it
//    after "level": and up to the next comma;
//  - a crash or start marker makes the sender the pending crash address.
#include "fuzzcheck.h"
#include "manualclock.h"
#include "stblogstore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>

namespace {

struct Model
{
    long records = 0;
    long errors = 0;
};

// The level as the text states it, read independently of the store.
int statedLevel(const std::u16string &text)
{
    static const std::u16string marker = u"\"level\":";
    size_t from = text.find(marker);
    if (from == std::u16string::npos)
        return 0;
    from += marker.size();
    while (from < text.size() && text[from] == u' ')
        ++from;
    const size_t comma = text.find(u',', from);
    if (comma == std::u16string::npos)
        return 0;
    // A base-10 int: blanks around it, one sign, digits, no overflow.
    size_t b = from, e = comma;
    auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    bool negative = false;
    if (b < e && (text[b] == u'+' || text[b] == u'-')) {
        negative = text[b] == u'-';
        ++b;
    }
    if (b == e)
        return 0;
    long long value = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
        value = value * 10 + (text[i] - u'0');
        if (value > 2147483648LL)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL || value < -2147483648LL)
        return 0;
    return int(value);
}

QString address(FuzzedDataProvider &in)
{
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        const std::string s = in.ConsumeRandomLengthString(20);
        return QString::fromUtf8(s.data(), int(s.size()));
    }
    const int subnet = in.ConsumeIntegralInRange(0, 2);
    return QStringLiteral("10.213.%1.%2").arg(subnet).arg(in.ConsumeIntegral<uint8_t>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // UTC: moving a local wall clock asks the time-zone database at every
    // step, which is the harness's cost, not the store's.
    ManualClock clock(0, QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    StbLogStore store(&clock);
    std::map<int, Model> model;

    while (in.remaining_bytes() > 0) {
        const uint8_t op = in.ConsumeIntegral<uint8_t>();
        const QString from = address(in);
        const int key = StbLogStore::addressKey(from);
        if (op < 200) {
            // One record, or the same record many times over.
            const int times = op < 180 ? 1 : in.ConsumeIntegralInRange(1, 1400);
            const std::string s = in.ConsumeRandomLengthString(600);
            const QString text = QString::fromUtf8(s.c_str()); // up to the first zero byte
            const int level = statedLevel(text.toStdU16String());
            FUZZ_CHECK(StbLogStore::scanLevel(text) == level);
            const bool crash = text.contains(QLatin1String("\"text\":\"ktv_device started."))
                || text.contains(QLatin1String("\"text\": \"Client crashed."));
            store.pendingCrashAddress.clear();
            // a new sender beyond the STB limit is not listed at all
            const bool refused
                = model.find(key) == model.end() && int(model.size()) >= StbLogStore::MaxStbs;
            for (int i = 0; i < times; ++i) {
                clock.advance(1);
                store.addLog(from, text);
                if (refused)
                    continue;
                Model &m = model[key];
                if (++m.records > StbLogStore::MaxRecords)
                    m.records -= StbLogStore::TrimCount;
                if (level > 1)
                    ++m.errors;
            }
            if (crash && !refused)
                FUZZ_CHECK(store.pendingCrashAddress == from);
            else
                FUZZ_CHECK(store.pendingCrashAddress.isEmpty());
        } else if (op < 230) {
            const bool cleared = store.clearRecords(from);
            const auto it = model.find(key);
            const bool expected = !from.isEmpty() && it != model.end() && it->second.records > 0;
            FUZZ_CHECK(cleared == expected);
            if (cleared)
                it->second = Model();
        } else if (op < 235) {
            store.clear();
            model.clear();
        } else {
            store.selectedAddress = from;
            store.rowOfExact(from);
            store.recordCount(from);
            store.entryAt(in.ConsumeIntegralInRange(-1, store.stbCount()));
        }

        FUZZ_CHECK(store.stbCount() == int(model.size()));
        int previous = 0;
        qint64 total = 0;
        for (int row = 0; row < store.stbCount(); ++row) {
            const StbLogEntry *e = store.entryAt(row);
            FUZZ_CHECK(e);
            FUZZ_CHECK(row == 0 || e->key > previous);
            previous = e->key;
            const Model &m = model[e->key];
            FUZZ_CHECK(long(e->records.size()) == m.records);
            FUZZ_CHECK(e->records.size() <= size_t(StbLogStore::MaxRecords));
            FUZZ_CHECK(e->errorCount == m.errors);
            total += e->errorCount;
        }
        FUZZ_CHECK(store.totalErrorCount() == total);
    }
    return 0;
}
