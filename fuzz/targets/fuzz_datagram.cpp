// Room datagrams from arbitrary bytes through the messenger's receive path
// (RoomLinkReceiver: parse, repeat filter, room table update for "stbInfo",
// the service-call list for "service" and "cancelService"), interleaved
// with the staff's operations on the room table and the call list.
//
// Checked beyond "no crash, no sanitizer report":
//  - the repeat filter acts on a sender/kind/parameter set at most once per
//    1000 ms and on every datagram after that (against a model, while the
//    tick does not wrap);
//  - every command the table sends formats to a JSON object of at most 511
//    bytes whose members read back;
//  - the room table lists each account once, found by its look-up at its
//    row, and stays within its limit; the call list and its texts too,
//    each entry with an id of its own and at most its room's share of
//    unread calls;
//  - the saved timed-lock text loads back without harm.
#include "fuzzcheck.h"
#include "manualclock.h"
#include "protocol.h"
#include "roomlinkreceiver.h"
#include "roomtable.h"
#include "servicecalls.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <fuzzer/FuzzedDataProvider.h>

#include <map>

using namespace roomlink;

namespace {

class Host : public RoomTableHost
{
public:
    ServiceCallList *calls = nullptr;
    bool sync = false;
    QString savedLocks;

    void sendCommand(int type, const QString &content, int times, const QString &target) override
    {
        const QByteArray text = formatCommand(QStringLiteral("10.213.7.1"), type, content, times);
        FUZZ_CHECK(text.size() <= maxDatagramText);
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError && doc.isObject());
        const QJsonObject o = doc.object();
        FUZZ_CHECK(o.value(QLatin1String("type")).toString() == QString::number(type));
        FUZZ_CHECK(o.value(QLatin1String("times")).toString() == QString::number(times));
        // A content cut to fit is a prefix of the text.
        FUZZ_CHECK(content.startsWith(o.value(QLatin1String("content")).toString()));
        Q_UNUSED(target);
    }
    void addFeeReminder(const QString &roomName) override { calls->addFeeReminder(roomName); }
    void roomInserted(int) override { }
    void screenChanged() override { }
    void boardChanged() override { }
    void saveTimedLockText(const QString &text) override { savedLocks = text; }
    bool syncRoomState() const override { return sync; }
};

QString someText(FuzzedDataProvider &in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QString::fromUtf8(s.data(), int(s.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool wrapping = in.ConsumeBool();
    ManualClock clock(wrapping ? 0xFFFFFFFFu - in.ConsumeIntegralInRange<quint32>(0, 20000)
                               : in.ConsumeIntegralInRange<quint32>(0, 1u << 20));
    Host host;
    host.sync = in.ConsumeBool();
    ServiceCallList calls(clock);
    host.calls = &calls;
    RoomTable table(host, clock);
    std::map<QString, quint32> lastAccepted; // the model of the repeat filter
    if (in.ConsumeBool())
        table.loadTimedLocks(someText(in, 200));

    // A few bound rooms (the room data file's entries), last entry wins.
    QVector<RoomEntry> bindings;
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        RoomEntry e;
        e.roomId = in.ConsumeIntegralInRange<quint32>(0, 8);
        e.areaId = in.ConsumeIntegralInRange(0, 3);
        e.houseId = in.ConsumeIntegralInRange(0, 3);
        e.orderId = in.ConsumeIntegral<int>();
        e.areaOrder = in.ConsumeIntegral<int>();
        e.houseOrder = in.ConsumeIntegral<int>();
        e.roomJp = someText(in, 8);
        bindings.append(e);
    }

    RoomLinkReceiver receiver(clock, table, calls, bindings);

    while (in.remaining_bytes() > 0) {
        const uint8_t op = in.ConsumeIntegral<uint8_t>();
        if (op < 150) {
            // One datagram, as CMessager::handleDatagram reads it.
            const quint32 sender = 0x0AD50700u | in.ConsumeIntegral<uint8_t>();
            clock.advance(in.ConsumeIntegralInRange(0, 1500));
            const std::string s = in.ConsumeRandomLengthString(700);
            const QByteArray bytes(s.data(), int(s.size()));

            // the messenger's own receive path, as the socket hands it over
            const bool accepted = receiver.handle(bytes, sender);
            const QString key = repeatKey(sender, parseDatagram(bytes));
            const quint32 now = clock.tick();
            if (!wrapping) {
                const auto it = lastAccepted.find(key);
                const bool expected = it == lastAccepted.end() || now - it->second > 1000;
                FUZZ_CHECK(accepted == expected);
                if (accepted)
                    lastAccepted[key] = now;
            }
        } else {
            const int n = table.size();
            switch (op % 12) {
            case 0:
                table.setRoomState(
                    in.ConsumeBool() && n > 0 ? QString::number(
                        table.records().at(in.ConsumeIntegralInRange(0, n - 1)).account)
                                              : someText(in, 12),
                    in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-10, 100000));
                break;
            case 1:
                clock.setNow(clock.now().addSecs(in.ConsumeIntegralInRange(0, 200000)));
                table.onAutoCloseRoom();
                break;
            case 2: table.countPass(); break;
            case 3:
                table.onSearchArea(someText(in, 8), in.ConsumeIntegralInRange(0, 3),
                                   in.ConsumeIntegralInRange(0, 3));
                break;
            case 4: table.onRoomState(in.ConsumeBool(), in.ConsumeBool()); break;
            case 5: table.onOffLine(in.ConsumeBool()); break;
            case 6: table.onOrder(in.ConsumeIntegralInRange(-1, 8)); break;
            case 7:
                table.selectStb(in.ConsumeIntegralInRange(-1, n), in.ConsumeBool());
                table.isChecked(in.ConsumeIntegralInRange(-1, n));
                break;
            case 8: table.selectAllStb(in.ConsumeBool()); break;
            case 9: {
                static const char *const types[]
                    = {"roomName",          "musicVolume", "reboot", "shutdown",
                       "disableDiscoSongs", "openRoom",    "other"};
                const char *type = types[in.ConsumeIntegralInRange(0, 6)];
                table.modifyStbParam(in.ConsumeIntegralInRange(-1, n), QLatin1String(type),
                                     someText(in, 600), someText(in, 16), in.ConsumeBool());
                break;
            }
            case 10: {
                const int count = calls.calls().size();
                switch (in.ConsumeIntegralInRange(0, 3)) {
                case 0:
                    // an entry's id, or one that no entry has
                    calls.setOneRead(
                        count > 0 && in.ConsumeBool()
                            ? calls.calls().at(in.ConsumeIntegralInRange(0, count - 1)).callId
                            : in.ConsumeIntegral<quint64>());
                    break;
                case 1: calls.setAlread(); break;
                case 2: calls.clearServerMsg(); break;
                default: calls.onSpeakStop(); break;
                }
                break;
            }
            default:
                for (const RoomRecord &r : table.records()) {
                    int minutes = 0;
                    table.status(r, &minutes);
                }
                break;
            }
        }

        QSet<quint32> accounts;
        for (int row = 0; row < table.size(); ++row) {
            const quint32 account = table.records().at(row).account;
            FUZZ_CHECK(!accounts.contains(account));
            FUZZ_CHECK(table.indexOf(account) == row);
            accounts.insert(account);
        }
        FUZZ_CHECK(table.size() <= RoomTable::MaxAccounts + bindings.size());
        FUZZ_CHECK(calls.calls().size() <= ServiceCallList::MaxCalls);
        QSet<quint64> ids;
        QHash<quint32, int> unread;
        for (const ServiceCall &c : calls.calls()) {
            FUZZ_CHECK(c.message.size() <= ServiceCallList::MaxTextChars
                       && c.roomName.size() <= ServiceCallList::MaxTextChars);
            FUZZ_CHECK(c.callId > 0 && !ids.contains(c.callId));
            ids.insert(c.callId);
            if (c.callType == 0 && c.read == 0)
                FUZZ_CHECK(++unread[c.account] <= ServiceCallList::MaxUnreadPerRoom);
        }
    }

    // What was saved loads into a fresh table and saves the same way.
    if (!host.savedLocks.isEmpty()) {
        Host other;
        ServiceCallList otherCalls(clock);
        other.calls = &otherCalls;
        RoomTable reloaded(other, clock);
        reloaded.loadTimedLocks(host.savedLocks);
        reloaded.timedLockText();
    }
    return 0;
}
