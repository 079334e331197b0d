// The service-call list and its announcement, driven without sockets: a
// manual clock and a fake speech engine that counts what would be said.
#include "fakespeechengine.h"
#include "manualclock.h"
#include "qtspeechengine.h"
#include "servicecalls.h"

#include <QtTest>

namespace {

// Collects room names in the list's current order, so one QCOMPARE checks both which entries
// remain and how they are sorted. An empty list gives an empty QStringList.
QStringList roomNames(const ServiceCallList &list)
{
    QStringList names;
    for (const ServiceCall &c : list.calls())
        names << c.roomName;
    return names;
}

// Scans in list order and returns the first entry whose room name and call type both match. In
// these tests type 0 is a service call and type 1 a fee reminder. With no match, qFatal ends the
// whole run instead of returning, so callers use the reference without a check.
const ServiceCall &entry(const ServiceCallList &list, const QString &roomName, int callType = 0)
{
    for (const ServiceCall &c : list.calls())
        if (c.roomName == roomName && c.callType == callType)
            return c;
    qFatal("no entry for %s", qPrintable(roomName));
}

} // namespace

// QtTest runs every slot on this one object, so m_clock is shared by all tests: once a test
// advances it, the later tests start from that later time.
class TstServiceCalls : public QObject
{
    Q_OBJECT

    ManualClock m_clock {0, QDateTime(QDate(2026, 3, 10), QTime(21, 7, 42))};
    // Counts calls of the change callback given to each list. makeList zeroes it, so every test
    // counts only its own list's notifications.
    int m_changes = 0;
    // Non-owning pointer to the fake engine that the list owns after setEngine. It is null when
    // makeList is asked for no engine, so such tests must not touch it.
    FakeSpeechEngine *m_fake = nullptr;

    std::unique_ptr<ServiceCallList> makeList(bool withEngine = true)
    {
        m_changes = 0;
        // The callback captures this, so the list must not outlive the test object. Returning a
        // unique_ptr ends the list within each test.
        auto list = std::make_unique<ServiceCallList>(m_clock, [this] { ++m_changes; });
        // Cleared before the optional engine is made, so a test without an engine never sees the
        // previous test's pointer, whose engine died with that test's list.
        m_fake = nullptr;
        if (withEngine) {
            auto fake = std::make_unique<FakeSpeechEngine>();
            // The raw pointer is taken before the move, because std::move leaves the unique_ptr
            // empty.
            m_fake = fake.get();
            list->setEngine(std::move(fake));
        }
        return list;
    }

private slots:
    // The rows fix spokenDigits: each ASCII digit becomes one spoken character, digit by digit
    // with no grouping. Letters, Chinese and full-width digits pass through unchanged, so "808"
    // gives three characters and "A12" keeps its A.
    void spokenDigits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("letters kept") << "A12" << QStringLiteral("A一二");
        QTest::newRow("digit by digit") << "808" << QStringLiteral("八零八");
        QTest::newRow("all ten") << "0123456789" << QStringLiteral("零一二三四五六七八九");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("chinese and full-width digits kept")
            << QStringLiteral("贵宾３号9") << QStringLiteral("贵宾３号九");
    }
    void spokenDigits()
    {
        QFETCH(QString, name);
        QFETCH(QString, spoken);
        // The leading :: picks the free function rather than this slot of the same name.
        QCOMPARE(::spokenDigits(name), spoken);
    }

    void callsFrom101Then102ThenReadOneByOne()
    {
        auto list = makeList();
        list->addServiceCall(101, "101", QStringLiteral("茶水"));
        list->addServiceCall(102, "102", QStringLiteral("买单"));
        QCOMPARE(m_changes, 0); // the 3 s refresh shows new calls

        // 102 was added second and is listed first: the newest entry sits on top. Ids count up
        // from 1, and hideBF marks the entry being announced, which starts as the newest unread.
        QCOMPARE(roomNames(*list), (QStringList {"102", "101"}));
        const ServiceCall &c102 = list->calls().at(0);
        const ServiceCall &c101 = list->calls().at(1);
        QCOMPARE(c102.callId, 2u);
        QCOMPARE(c101.callId, 1u);
        QVERIFY(c102.hideBF);
        QVERIFY(!c101.hideBF);
        QCOMPARE(c102.account, 102u);
        QCOMPARE(c102.message, QStringLiteral("买单"));
        QCOMPARE(c102.cprtPayMsg, QString());
        // sysTime is the clock's hour and minute, taken from the clock's start time of 21:07:42
        // with the seconds dropped.
        QCOMPARE(c102.sysTime, QStringLiteral("21:07"));
        QCOMPARE(c102.read, 0);
        QCOMPARE(c102.callType, 0);
        QCOMPARE(list->speechText(), QStringLiteral("包房一零二呼叫服务"));
        QVERIFY(!list->speechStopped());

        // Reading id 2 moves that entry below the unread one and passes the announcement and its
        // mark to 101, without a stop of the engine.
        list->setOneRead(2);
        QCOMPARE(roomNames(*list), (QStringList {"101", "102"}));
        QCOMPARE(list->calls().at(1).read, 1);
        QVERIFY(!list->calls().at(1).hideBF);
        QVERIFY(list->calls().at(0).hideBF);
        QCOMPARE(list->speechText(), QStringLiteral("包房一零一呼叫服务"));
        QVERIFY(!list->speechStopped());
        QCOMPARE(m_fake->stops, 0);
        QVERIFY(m_changes > 0);

        // Once the last unread entry is read, nothing is left to announce: the engine is stopped
        // once, every entry is read, and no entry keeps the mark. Read entries go back to newest
        // first.
        list->setOneRead(1);
        QCOMPARE(roomNames(*list), (QStringList {"102", "101"}));
        QVERIFY(list->speechStopped());
        QCOMPARE(m_fake->stops, 1);
        for (const ServiceCall &c : list->calls()) {
            QCOMPARE(c.read, 1);
            QVERIFY(!c.hideBF);
        }
    }

    // A cancel ends only its own room's announcement: the calls of other
    // rooms go on being announced.
    void cancelSilencesOnlyThatRoom_data()
    {
        QTest::addColumn<QStringList>("entries"); // oldest first; "fee:<room>" a fee reminder
        QTest::addColumn<quint32>("cancelled");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("announced"); // "" when silent
        QTest::addColumn<int>("stops"); // of the engine
        // Both 102 calls go. Room 102 was the one announced, so the engine is stopped once and 101
        // takes over. In the second row the cancelled room was not announced, so there is no stop.
        QTest::newRow("the announced room; another unread left")
            << QStringList {"101", "102", "102"} << 102u << QStringList {"101"} << "101" << 1;
        QTest::newRow("a room not announced")
            << QStringList {"101", "102"} << 101u << QStringList {"102"} << "102" << 0;
        QTest::newRow("the only room")
            << QStringList {"101", "101"} << 101u << QStringList {} << "" << 1;
        QTest::newRow("an account without calls")
            << QStringList {"101"} << 999u << QStringList {"101"} << "101" << 0;
        // The reminder for 808 is newest and is announced. Cancelling account 808 removes only the
        // service call, and the reminder stays.
        QTest::newRow("fee reminders are no room's calls")
            << QStringList {"808", "fee:808"} << 808u << QStringList {"808"} << "fee:808" << 0;
        // A fee reminder is stored with account 0, yet cancelServiceCalls(0) still leaves it in
        // place.
        QTest::newRow("account 0 does not reach fee reminders")
            << QStringList {"fee:7"} << 0u << QStringList {"7"} << "fee:7" << 0;
    }
    void cancelSilencesOnlyThatRoom()
    {
        QFETCH(QStringList, entries);
        QFETCH(quint32, cancelled);
        QFETCH(QStringList, left);
        QFETCH(QString, announced);
        QFETCH(int, stops);
        auto list = makeList();
        for (const QString &e : entries) {
            // A "fee:" prefix names a fee reminder for the room after it; mid(4) drops the four
            // prefix characters.
            if (e.startsWith("fee:"))
                list->addFeeReminder(e.mid(4));
            else
                list->addServiceCall(e.toUInt(), e, "x");
        }
        list->cancelServiceCalls(cancelled);
        QCOMPARE(roomNames(*list), left);
        QCOMPARE(m_fake->stops, stops);
        // The list must report itself stopped exactly when the row expects no announcement.
        QCOMPARE(list->speechStopped(), announced.isEmpty());
        if (announced.isEmpty())
            return;
        const bool fee = announced.startsWith("fee:");
        const QString room = fee ? announced.mid(4) : announced;
        // Service calls and fee reminders share the prefix and the spoken room, but each has its
        // own ending.
        QCOMPARE(list->speechText(),
                 QStringLiteral("包房") + ::spokenDigits(room)
                     + (fee ? QStringLiteral("版权费待缴") : QStringLiteral("呼叫服务")));
        // onSpeakStop is what hands the text to the engine, so the last thing the fake said must
        // equal the current speech text.
        list->onSpeakStop();
        QCOMPARE(m_fake->said.last(), list->speechText());
        // at most one entry carries the announcement mark
        int marked = 0;
        for (const ServiceCall &c : list->calls())
            marked += c.hideBF ? 1 : 0;
        QVERIFY(marked <= 1);
    }

    // Reading after a cancel moves the announcement on as usual.
    void readAfterCancelAnnouncesTheNextUnread()
    {
        auto list = makeList();
        list->addServiceCall(102, "102", "b");
        list->addServiceCall(101, "101", "a");
        list->addServiceCall(103, "103", "d");
        list->cancelServiceCalls(101);
        // The ids run 102→1, 101→2 and 103→3. After 101 is cancelled, at(0) is 103. Reading it
        // leaves 102 as the only unread entry, which takes both the announcement and the mark.
        list->setOneRead(list->calls().at(0).callId);
        QCOMPARE(list->speechText(), QStringLiteral("包房一零二呼叫服务"));
        QVERIFY(!list->speechStopped());
        QVERIFY(entry(*list, "102").hideBF);
    }

    // The room's box and a guest's phone call side by side: a withdrawal
    // from either ends its own calls only, and the history hears of each
    // with where it came from.
    void boxAndGuestPhoneWithdrawTheirOwnCalls()
    {
        auto list = makeList();
        QVector<ServiceCall> cancelled;
        // The sink gets the event kind, a ServiceCall and a qint64 that these tests ignore; only
        // Cancelled events are kept.
        list->setEventSink([&](ServiceCallList::CallEvent event, const ServiceCall &call, qint64) {
            if (event == ServiceCallList::CallEvent::Cancelled)
                cancelled << call;
        });
        // addServiceCall returns the new entry's id. The fourth argument, true, sets
        // fromGuestPhone.
        const quint64 box = list->addServiceCall(808, "808", "box");
        const quint64 guest = list->addServiceCall(808, "808", "加冰块", true);
        const quint64 guest2 = list->addServiceCall(808, "808", "买单", true);
        QCOMPARE(box, 1u);
        QCOMPARE(guest, 2u);
        // guest2 was added last, so it sits at index 0 with fromGuestPhone set.
        QVERIFY(list->calls().at(0).fromGuestPhone);
        QVERIFY(!entry(*list, "808").fromGuestPhone || list->calls().last().callId == box);
        QVERIFY(!list->calls().last().fromGuestPhone);

        // Cancelling by account removes only the entry without fromGuestPhone. The sink hears one
        // Cancelled event carrying the box's id, and speech goes on for the two guest calls.
        list->cancelServiceCalls(808); // the box's withdrawal
        QCOMPARE(list->calls().size(), 2);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(cancelled.at(0).callId, box);
        QVERIFY(!list->speechStopped());

        const int changes = m_changes;
        // cancelCall removes one entry by id, returns true and fires the change callback.
        QVERIFY(list->cancelCall(guest)); // the guest withdraws one call
        QVERIFY(m_changes > changes);
        QCOMPARE(list->calls().size(), 1);
        QCOMPARE(list->calls().at(0).callId, guest2);
        QCOMPARE(cancelled.size(), 2);
        QVERIFY(cancelled.at(1).fromGuestPhone);
        // An id that is no longer present returns false.
        QVERIFY(!list->cancelCall(guest)); // gone already
        list->addFeeReminder("808");
        // The reminder just added sits at index 0, and cancelCall refuses it even though its id
        // exists.
        QVERIFY(!list->cancelCall(list->calls().at(0).callId)); // a reminder is no call
        QVERIFY(list->cancelCall(guest2));
        // With guest2 gone, only the reminder is left.
        QCOMPARE(list->calls().size(), 1);
    }

    void feeReminderSurvivesCancelFromItsRoom()
    {
        auto list = makeList();
        list->addServiceCall(808, "808", "x");
        list->addFeeReminder("808");
        // The service call raised no immediate change, and the reminder raised exactly one.
        QCOMPARE(m_changes, 1);
        const ServiceCall &fee = list->calls().at(0);
        QCOMPARE(fee.account, 0u);
        QCOMPARE(fee.callType, 1);
        QCOMPARE(fee.cprtPayMsg, QStringLiteral("缴费"));
        QCOMPARE(fee.message, QString());
        // Reminders and calls draw ids from one counter, so the reminder after call 1 gets 2.
        QCOMPARE(fee.callId, 2u);
        // The speech text follows the newest unread entry, here the reminder, even though its own
        // hideBF stays false.
        QCOMPARE(list->speechText(), QStringLiteral("包房八零八版权费待缴"));
        // the current-announcement marks are left as they were
        QVERIFY(!fee.hideBF);
        QVERIFY(list->calls().at(1).hideBF);

        // Cancelling room 808's account removes its service call, and the reminder survives.
        list->cancelServiceCalls(808);
        QCOMPARE(list->calls().size(), 1);
        QCOMPARE(list->calls().at(0).callType, 1);

        // the next unread entry announced is the reminder, with its own text
        list->addServiceCall(101, "101", "y");
        // 101 is newest at index 0. Reading it makes the reminder the next unread entry.
        list->setOneRead(list->calls().at(0).callId);
        QCOMPARE(list->speechText(), QStringLiteral("包房八零八版权费待缴"));
        // Type 1 picks the reminder out of room 808's entries.
        QVERIFY(entry(*list, "808", 1).hideBF);
    }

    // Every entry has its own id, never given again: not after a cancel,
    // a clear or when the list is full. Reading by id reads that entry and
    // no other, and the history hears of that entry.
    void idsAreUniqueAndReadTheRightEntry()
    {
        auto list = makeList();
        QVector<ServiceCall> readEvents;
        list->setEventSink([&](ServiceCallList::CallEvent event, const ServiceCall &call, qint64) {
            if (event == ServiceCallList::CallEvent::Read)
                readEvents << call;
        });
        list->addServiceCall(1, "A", "");
        list->addServiceCall(2, "B", "");
        list->addServiceCall(3, "C", "");
        list->cancelServiceCalls(2);
        list->addServiceCall(4, "D", "");
        // D gets id 4, not the freed 2: ids are never reused after a cancel.
        QCOMPARE(roomNames(*list), (QStringList {"D", "C", "A"}));
        QCOMPARE(entry(*list, "D").callId, 4u);
        QCOMPARE(entry(*list, "C").callId, 3u);

        m_clock.advance(90 * 1000);
        // markRead(3) returns true, moves C below the unread D and A, and sends one Read event for
        // that entry.
        QVERIFY(list->markRead(3)); // the older row
        QCOMPARE(roomNames(*list), (QStringList {"D", "A", "C"}));
        QCOMPARE(entry(*list, "C").read, 1);
        QCOMPARE(entry(*list, "D").read, 0);
        QCOMPARE(readEvents.size(), 1);
        QCOMPARE(readEvents.at(0).roomName, QStringLiteral("C"));
        QCOMPARE(readEvents.at(0).callId, 3u);
        // An id that was cancelled, and id 0, both return false and send no Read event.
        QVERIFY(!list->markRead(2)); // cancelled: gone
        QVERIFY(!list->markRead(0));
        QCOMPARE(readEvents.size(), 1);

        // setAlread marks everything read, and clearServerMsg then drops every read entry, which
        // empties the list.
        list->setAlread();
        list->clearServerMsg();
        QVERIFY(list->calls().isEmpty());
        // The counter keeps going after the clear, so E gets 5.
        list->addServiceCall(5, "E", "");
        QCOMPARE(list->calls().at(0).callId, 5u);

        // a full list: ids stay distinct
        for (int i = 0; i < ServiceCallList::MaxCalls + 50; ++i)
            list->addServiceCall(quint32(1000 + i), QString::number(i), "");
        // MaxCalls+50 more calls get ids 6 to 5+MaxCalls+50. The newest of them sits on top, E's
        // id 5 has been pushed out, and no id repeats.
        QSet<quint64> ids;
        for (const ServiceCall &c : list->calls())
            ids.insert(c.callId);
        QCOMPARE(ids.size(), list->calls().size());
        QVERIFY(!ids.contains(5)); // pushed out, its id not given again
        QCOMPARE(list->calls().at(0).callId, quint64(5 + ServiceCallList::MaxCalls + 50));
    }

    void clearKeepsUnreadInOrder()
    {
        auto list = makeList();
        // Rooms 100 to 104 get ids 1 to 5, so id 4 is room 103 and id 2 is room 101.
        for (int i = 0; i < 5; ++i)
            list->addServiceCall(quint32(100 + i), QString::number(100 + i), "");
        // list 104 103 102 101 100; read 103 and 101
        list->setOneRead(4); // 103
        list->setOneRead(2); // 101
        const QString before = list->speechText();
        const bool stoppedBefore = list->speechStopped();
        m_changes = 0;
        // The clear drops the two read entries, keeps the unread ones in their order, notifies
        // once and leaves the announcement as it was.
        list->clearServerMsg();
        QCOMPARE(roomNames(*list), (QStringList {"104", "102", "100"}));
        QCOMPARE(m_changes, 1);
        QCOMPARE(list->speechText(), before);
        QCOMPARE(list->speechStopped(), stoppedBefore);
    }

    void setOneReadOfUnknownIndex()
    {
        auto list = makeList();
        list->addServiceCall(101, "101", "");
        list->setOneRead(7); // an unread entry is left: nothing changes
        QCOMPARE(list->calls().at(0).read, 0);
        QVERIFY(!list->speechStopped());
        QCOMPARE(m_fake->stops, 0);

        // setAlread stops the engine once and clears the mark from every entry.
        list->setAlread();
        QCOMPARE(m_fake->stops, 1);
        QVERIFY(list->speechStopped());
        QVERIFY(!list->calls().at(0).hideBF);
        // 102 gets id 2 and, being unread, sits at index 0 above the read 101.
        list->addServiceCall(102, "102", "");
        list->setOneRead(list->calls().at(0).callId);
        QCOMPARE(m_fake->stops, 2); // none unread left
        // With nothing unread, setOneRead stops the engine again even though it has already
        // stopped, so the count reaches 3.
        list->setOneRead(7);
        QCOMPARE(m_fake->stops, 3);
        QVERIFY(list->speechStopped());
    }

    void onSpeakStopRepeatsWhileSpeakingAndStopsWhenSilent()
    {
        auto list = makeList();
        list->onSpeakStop(); // at start: nothing to announce yet
        QVERIFY(m_fake->said.isEmpty());

        list->addServiceCall(101, "101", "");
        // The fake starts in a state other than Speaking, so this first call meets the stop
        // described below.
        list->onSpeakStop();
        // an idle engine meeting a longer list is stopped once first
        QCOMPARE(m_fake->stops, 1);
        QCOMPARE(list->announcedCount(), 1u);
        list->onSpeakStop();
        list->onSpeakStop();
        QCOMPARE(m_fake->said,
                 (QStringList {QStringLiteral("包房一零一呼叫服务"),
                               QStringLiteral("包房一零一呼叫服务"),
                               QStringLiteral("包房一零一呼叫服务")})); // every 6 s
        QCOMPARE(m_fake->stops, 1);

        // a call arriving while the engine speaks: no stop, the new text
        m_fake->setState(SpeechEngine::State::Speaking);
        list->addServiceCall(102, "102", "");
        list->onSpeakStop();
        QCOMPARE(m_fake->stops, 1);
        QCOMPARE(m_fake->said.last(), QStringLiteral("包房一零二呼叫服务"));
        // The newer call's text replaces the old one, and announcedCount stays 1 because there was
        // no stop.
        QCOMPARE(list->announcedCount(), 1u);

        list->setAlread(); // silent
        const int said = m_fake->said.size();
        list->onSpeakStop();
        list->onSpeakStop();
        // While silent, onSpeakStop says nothing, however often it is called.
        QCOMPARE(m_fake->said.size(), said);

        // A new reminder ends the silence, and the next onSpeakStop says its text.
        list->addFeeReminder("7"); // speaking again
        list->onSpeakStop();
        QCOMPARE(m_fake->said.size(), said + 1);
        QCOMPARE(m_fake->said.last(), QStringLiteral("包房七版权费待缴"));

        // The reminder is the only unread entry, so reading it makes the list silent again.
        list->setOneRead(list->calls().at(0).callId);
        list->onSpeakStop();
        QCOMPARE(m_fake->said.size(), said + 1);
    }

    // Hostile or broken rooms: floods of calls and over-long texts. The list
    // keeps the newest MaxCalls entries (read ones go first, then the
    // oldest unread), texts are cut to whole characters before they are
    // stored or spoken.
    void hostileCalls_data()
    {
        QTest::addColumn<int>("calls"); // calls from rooms "r0", "r1", ...
        QTest::addColumn<int>("readFirst"); // of the first calls, read before the rest come
        QTest::addColumn<QString>("text"); // every call's text
        QTest::addColumn<int>("keptRead"); // read entries left at the end
        QTest::addColumn<QString>("keptText");
        // In the rows, calls beyond n overflow the cap. For example, n+100 calls with 150 read
        // first lose 100 read entries and keep 50. With only 30 read, those 30 go first, and then
        // the 70 oldest unread ones.
        const int n = ServiceCallList::MaxCalls;
        // 60 KiB copies of one BMP character, far beyond MaxTextChars.
        const QString longText(60 * 1024, QChar(0x6c34));
        QTest::newRow("flood of unread calls") << n + 200 << 0 << "tea" << 0 << "tea";
        QTest::newRow("read entries go first") << n + 100 << 150 << "tea" << 50 << "tea";
        QTest::newRow("fewer read than the overflow") << n + 100 << 30 << "tea" << 0 << "tea";
        QTest::newRow("60 KB text")
            << 3 << 0 << longText << 0 << longText.left(ServiceCallList::MaxTextChars);
        const QString emoji = QStringLiteral("🎤");
        // MaxTextChars-1 ASCII letters and one emoji make MaxTextChars+1 UTF-16 units. A cut at
        // MaxTextChars would split the pair, so the whole emoji is dropped.
        const QString cutInPair
            = QString(ServiceCallList::MaxTextChars - 1, QLatin1Char('a')) + emoji;
        QTest::newRow("cut falls inside a surrogate pair")
            << 1 << 0 << cutInPair << 0 << cutInPair.left(ServiceCallList::MaxTextChars - 1);
        // MaxTextChars-2 letters plus the two-unit emoji fill MaxTextChars exactly, so nothing is
        // cut.
        const QString fits = QString(ServiceCallList::MaxTextChars - 2, QLatin1Char('a')) + emoji;
        QTest::newRow("pair at the very end kept") << 1 << 0 << fits << 0 << fits;
    }
    void hostileCalls()
    {
        QFETCH(int, calls);
        QFETCH(int, readFirst);
        QFETCH(QString, text);
        QFETCH(int, keptRead);
        QFETCH(QString, keptText);
        auto list = makeList();
        for (int i = 0; i < readFirst; ++i)
            list->addServiceCall(1000 + i, QStringLiteral("r%1").arg(i), text);
        for (int i = 0; i < readFirst; ++i)
            list->setOneRead(quint64(i) + 1);
        for (int i = readFirst; i < calls; ++i) {
            list->addServiceCall(1000 + i, QStringLiteral("r%1").arg(i), text);
            // The cap is checked after every add, not only at the end.
            QVERIFY(list->calls().size() <= ServiceCallList::MaxCalls);
        }
        const QVector<ServiceCall> &kept = list->calls();
        QCOMPARE(kept.size(), qMin(calls, ServiceCallList::MaxCalls));
        // unread entries: the newest ones, newest first, above the read ones
        const int unread = kept.size() - keptRead;
        for (int i = 0; i < unread; ++i) {
            QCOMPARE(kept.at(i).read, 0);
            // The unread entries are the newest rooms in descending order: index 0 is r(calls-1).
            QCOMPARE(kept.at(i).roomName, QStringLiteral("r%1").arg(calls - 1 - i));
        }
        for (int i = unread; i < kept.size(); ++i)
            QCOMPARE(kept.at(i).read, 1);
        for (const ServiceCall &c : kept)
            QCOMPARE(c.message, keptText);
        // spokenDigits keeps the r and speaks only the digits of the newest room.
        QCOMPARE(list->speechText(),
                 QStringLiteral("包房") + ::spokenDigits(QStringLiteral("r%1").arg(calls - 1))
                     + QStringLiteral("呼叫服务"));
        QVERIFY(kept.at(0).hideBF);
    }

    // One room calling without end (room 900) beside two real ones (101,
    // 102): each room keeps at most its newest MaxUnreadPerRoom unread
    // calls, and the flood never pushes out another room's call.
    void floodingRoomKeepsOnlyItsOwnShare_data()
    {
        // plan: "<room>x<calls>" steps, in order; kept: unread calls left of
        // rooms 900, 101 and 102
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<QList<int>>("kept");
        const int share = ServiceCallList::MaxUnreadPerRoom;
        // Whatever its position in the plan, room 900's flood is cut to its share, and 101's three
        // calls and 102's two calls are all kept.
        QTest::newRow("flood first")
            << QStringList {"900x1000", "101x3", "102x2"} << QList<int> {share, 3, 2};
        QTest::newRow("flood between")
            << QStringList {"101x3", "900x1000", "102x2"} << QList<int> {share, 3, 2};
        QTest::newRow("flood last")
            << QStringList {"101x3", "102x2", "900x1000"} << QList<int> {share, 3, 2};
        QTest::newRow("interleaved")
            << QStringList {"101x1", "900x300", "102x1", "900x300", "101x1", "900x300"}
            << QList<int> {share, 2, 1};
        // Room 101 alone, with 25 calls, is also cut to its share.
        QTest::newRow("a real room over its share")
            << QStringList {"101x25", "900x1000", "102x2"} << QList<int> {share, share, 2};
        QTest::newRow("exactly the share")
            << QStringList {"900x20", "101x20", "102x20"} << QList<int> {share, share, share};
    }
    void floodingRoomKeepsOnlyItsOwnShare()
    {
        QFETCH(QStringList, plan);
        QFETCH(QList<int>, kept);
        auto list = makeList();
        QHash<quint32, int> sent; // calls made, per room
        for (const QString &step : plan) {
            // A step such as "900x1000" splits into room 900 and 1000 calls.
            const QStringList parts = step.split('x');
            const quint32 room = parts.at(0).toUInt();
            for (int i = 0, n = parts.at(1).toInt(); i < n; ++i)
                list->addServiceCall(room, QString::number(room),
                                     QString::number(sent[room]++)); // the call's number
        }
        const quint32 rooms[] = {900, 101, 102};
        for (int r = 0; r < 3; ++r) {
            // the room's newest calls, newest first, all unread
            QStringList expected;
            // The expected messages count down from the room's last number until kept.at(r) of
            // them are listed.
            for (int i = sent.value(rooms[r]) - 1; expected.size() < kept.at(r); --i)
                expected << QString::number(i);
            QStringList messages;
            for (const ServiceCall &c : list->calls()) {
                if (c.account == rooms[r]) {
                    QCOMPARE(c.read, 0);
                    messages << c.message;
                }
            }
            QCOMPARE(messages, expected);
        }
        // The list holds only these three rooms' entries.
        QCOMPARE(list->calls().size(), kept.at(0) + kept.at(1) + kept.at(2));
    }

    // The whole list full of unread calls: the room holding the most gives
    // its oldest, so a room with few calls keeps them.
    void fullListTakesFromTheRoomHoldingTheMost()
    {
        auto list = makeList();
        const int share = ServiceCallList::MaxUnreadPerRoom;
        // Room 101's single call plus rooms*share more calls reach or pass MaxCalls. The list
        // stays at the cap, and 101's call survives because the cap takes from a room holding the
        // most.
        const int rooms = ServiceCallList::MaxCalls / share; // rooms filling the list
        list->addServiceCall(101, "101", "first");
        for (int r = 0; r < rooms; ++r)
            for (int i = 0; i < share; ++i)
                list->addServiceCall(quint32(2000 + r), QString::number(2000 + r), "");
        QCOMPARE(list->calls().size(), ServiceCallList::MaxCalls);
        // Even a full list makes room for 102's one call, without taking 101's.
        list->addServiceCall(102, "102", "second");
        QCOMPARE(list->calls().size(), ServiceCallList::MaxCalls);
        QCOMPARE(entry(*list, "101").message, QStringLiteral("first"));
        QCOMPARE(entry(*list, "102").message, QStringLiteral("second"));
    }

    void longRoomNameIsCutBeforeItIsSpoken()
    {
        auto list = makeList();
        // 9000 digits, far beyond MaxTextChars.
        const QString name(9000, QLatin1Char('7'));
        list->addServiceCall(7, name, "");
        list->addFeeReminder(name);
        // The reminder is newest and is announced. Its room name is cut to MaxTextChars before the
        // digits are spoken, so exactly MaxTextChars spoken characters sit between prefix and
        // suffix.
        const QString spoken = QStringLiteral("包房")
            + QString(ServiceCallList::MaxTextChars, QChar(0x4e03)) + QStringLiteral("版权费待缴");
        QCOMPARE(list->speechText(), spoken);
        for (const ServiceCall &c : list->calls())
            QCOMPARE(c.roomName, name.left(ServiceCallList::MaxTextChars));
        list->onSpeakStop();
        QCOMPARE(m_fake->said, QStringList {spoken});
    }

    // The speech thread gets one request at a time: each new one replaces
    // the one still waiting, so nothing piles up behind a slow engine.
    void pendingSpeechKeepsOnlyTheNewestRequest()
    {
        using Kind = PendingSpeech::Kind;
        PendingSpeech pending;
        QString text;
        // An empty slot gives None.
        QCOMPARE(pending.take(&text), Kind::None);
        // put returns true only when the slot was empty, telling the caller to wake the speech
        // thread.
        QVERIFY(pending.put(Kind::Say, "a")); // wake the thread
        for (int i = 0; i < 10000; ++i)
            QVERIFY(!pending.put(Kind::Say, QString::number(i))); // already woken
        QVERIFY(!pending.put(Kind::Stop));
        QVERIFY(!pending.put(Kind::Say, "last"));
        // The 10000 later says and the stop are all replaced by "last". take returns it and
        // empties the slot.
        QCOMPARE(pending.take(&text), Kind::Say);
        QCOMPARE(text, QStringLiteral("last"));
        QCOMPARE(pending.take(&text), Kind::None);
        QVERIFY(pending.put(Kind::Say, "b"));
        QVERIFY(!pending.put(Kind::Stop)); // a stop after a say: only the stop
        // The stop replaced the say, so take returns Stop and clears the text.
        QCOMPARE(pending.take(&text), Kind::Stop);
        QVERIFY(text.isEmpty());
    }

    void withoutEngineTheListWorks()
    {
        // Without an engine, every call runs without one, and speechStopped still turns true after
        // setAlread.
        auto list = makeList(false);
        list->addServiceCall(101, "101", "");
        list->onSpeakStop();
        list->setOneRead(1);
        list->setAlread();
        QCOMPARE(list->calls().size(), 1);
        QVERIFY(list->speechStopped());
    }

    void systemEngineSwitchedOffByEnvironment()
    {
        // Set for the rest of the process; with it, the factory returns no engine.
        qputenv("KORVELLA_NO_SPEECH", "1");
        QVERIFY(!createSystemSpeechEngine(nullptr));
    }

    void mandarinVoiceChosenByName_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("best");
        // The expected pick is the plain Mandarin voice with latin as English, chosen over its +m3
        // variant, the Pinyin voices and the other Chinese voices.
        QTest::newRow("espeak-ng") << QStringList {"English (America)",
                                                   "Hakka Chinese",
                                                   "Chinese (Mandarin, latin as Pinyin)+female2",
                                                   "Chinese (Cantonese)",
                                                   "Chinese (Mandarin, latin as Pinyin)",
                                                   "Chinese (Mandarin, latin as English)+m3",
                                                   "Chinese (Mandarin, latin as English)"}
                                   << 6;
        // A bare "cmn" code counts as Mandarin.
        QTest::newRow("code name") << QStringList {"de", "cmn"} << 1;
        // With no Mandarin voice, another Chinese voice is taken.
        QTest::newRow("only other chinese") << QStringList {"fr", "Chinese (Cantonese)"} << 1;
        // Without any Chinese voice, and for an empty list, the result is -1.
        QTest::newRow("none") << QStringList {"English", "German"} << -1;
        QTest::newRow("empty") << QStringList {} << -1;
    }
    void mandarinVoiceChosenByName()
    {
        QFETCH(QStringList, names);
        QFETCH(int, best);
        QCOMPARE(preferredChineseVoice(names), best);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstServiceCalls)
#include "tst_servicecalls.moc"
