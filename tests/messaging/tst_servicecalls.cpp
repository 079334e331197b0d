// The service-call list and its announcement, driven without sockets: a
// manual clock and a fake speech engine that counts what would be said.
#include "fakespeechengine.h"
#include "manualclock.h"
#include "qtspeechengine.h"
#include "servicecalls.h"

#include <QtTest>

namespace {

QStringList roomNames(const ServiceCallList &list)
{
    QStringList names;
    for (const ServiceCall &c : list.calls())
        names << c.roomName;
    return names;
}

const ServiceCall &entry(const ServiceCallList &list, const QString &roomName, int callType = 0)
{
    for (const ServiceCall &c : list.calls())
        if (c.roomName == roomName && c.callType == callType)
            return c;
    qFatal("no entry for %s", qPrintable(roomName));
}

} // namespace

class TstServiceCalls : public QObject
{
    Q_OBJECT

    ManualClock m_clock {0, QDateTime(QDate(2026, 3, 10), QTime(21, 7, 42))};
    int m_changes = 0;
    FakeSpeechEngine *m_fake = nullptr;

    std::unique_ptr<ServiceCallList> makeList(bool withEngine = true)
    {
        m_changes = 0;
        auto list = std::make_unique<ServiceCallList>(m_clock, [this] { ++m_changes; });
        m_fake = nullptr;
        if (withEngine) {
            auto fake = std::make_unique<FakeSpeechEngine>();
            m_fake = fake.get();
            list->setEngine(std::move(fake));
        }
        return list;
    }

private slots:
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
        QCOMPARE(::spokenDigits(name), spoken);
    }

    void callsFrom101Then102ThenReadOneByOne()
    {
        auto list = makeList();
        list->addServiceCall(101, "101", QStringLiteral("茶水"));
        list->addServiceCall(102, "102", QStringLiteral("买单"));
        QCOMPARE(m_changes, 0); // the 3 s refresh shows new calls

        QCOMPARE(roomNames(*list), (QStringList {"102", "101"}));
        const ServiceCall &c102 = list->calls().at(0);
        const ServiceCall &c101 = list->calls().at(1);
        QCOMPARE(c102.indexNum, 1);
        QCOMPARE(c101.indexNum, 0);
        QVERIFY(c102.hideBF);
        QVERIFY(!c101.hideBF);
        QCOMPARE(c102.account, 102u);
        QCOMPARE(c102.message, QStringLiteral("买单"));
        QCOMPARE(c102.cprtPayMsg, QString());
        QCOMPARE(c102.sysTime, QStringLiteral("21:07"));
        QCOMPARE(c102.read, 0);
        QCOMPARE(c102.callType, 0);
        QCOMPARE(list->speechText(), QStringLiteral("包厢一零二呼叫服务"));
        QVERIFY(!list->speechStopped());

        list->setOneRead(1);
        QCOMPARE(roomNames(*list), (QStringList {"101", "102"}));
        QCOMPARE(list->calls().at(1).read, 1);
        QVERIFY(!list->calls().at(1).hideBF);
        QVERIFY(list->calls().at(0).hideBF);
        QCOMPARE(list->speechText(), QStringLiteral("包厢一零一呼叫服务"));
        QVERIFY(!list->speechStopped());
        QCOMPARE(m_fake->stops, 0);
        QVERIFY(m_changes > 0);

        list->setOneRead(0);
        QCOMPARE(roomNames(*list), (QStringList {"102", "101"}));
        QVERIFY(list->speechStopped());
        QCOMPARE(m_fake->stops, 1);
        for (const ServiceCall &c : list->calls()) {
            QCOMPARE(c.read, 1);
            QVERIFY(!c.hideBF);
        }
    }

    void cancelRemovesTheRoomAndSilencesAll()
    {
        auto list = makeList();
        list->addServiceCall(101, "101", "a");
        list->addServiceCall(102, "102", "b");
        list->addServiceCall(101, "101", "c");
        list->cancelServiceCalls(101);
        QCOMPARE(roomNames(*list), (QStringList {"102"}));
        QVERIFY(list->speechStopped()); // although 102 is unread
        QCOMPARE(list->calls().at(0).read, 0);

        // reading changes the text but does not end the silence
        list->addServiceCall(103, "103", "d");
        list->cancelServiceCalls(999);
        QVERIFY(list->speechStopped());
        list->setOneRead(list->calls().at(0).indexNum);
        QCOMPARE(list->speechText(), QStringLiteral("包厢一零二呼叫服务"));
        QVERIFY(list->speechStopped());
    }

    void feeReminderSurvivesCancelFromItsRoom()
    {
        auto list = makeList();
        list->addServiceCall(808, "808", "x");
        list->addFeeReminder("808");
        QCOMPARE(m_changes, 1);
        const ServiceCall &fee = list->calls().at(0);
        QCOMPARE(fee.account, 0u);
        QCOMPARE(fee.callType, 1);
        QCOMPARE(fee.cprtPayMsg, QStringLiteral("缴费"));
        QCOMPARE(fee.message, QString());
        QCOMPARE(fee.indexNum, 1);
        QCOMPARE(list->speechText(), QStringLiteral("包厢八零八需缴费"));
        // the current-announcement marks are left as they were
        QVERIFY(!fee.hideBF);
        QVERIFY(list->calls().at(1).hideBF);

        list->cancelServiceCalls(808);
        QCOMPARE(list->calls().size(), 1);
        QCOMPARE(list->calls().at(0).callType, 1);

        // the next unread entry announced is the reminder, with its own text
        list->addServiceCall(101, "101", "y");
        list->setOneRead(list->calls().at(0).indexNum);
        QCOMPARE(list->speechText(), QStringLiteral("包厢八零八需缴费"));
        QVERIFY(entry(*list, "808", 1).hideBF);
    }

    void duplicateIndexNumActsOnTheFirst()
    {
        auto list = makeList();
        list->addServiceCall(1, "A", "");
        list->addServiceCall(2, "B", "");
        list->addServiceCall(3, "C", ""); // indexNum 2
        list->cancelServiceCalls(2);
        list->addServiceCall(4, "D", ""); // indexNum 2 again
        QCOMPARE(roomNames(*list), (QStringList {"D", "C", "A"}));
        QCOMPARE(list->calls().at(0).indexNum, 2);
        QCOMPARE(list->calls().at(1).indexNum, 2);
        list->setOneRead(2);
        QCOMPARE(roomNames(*list), (QStringList {"C", "A", "D"}));
        QCOMPARE(entry(*list, "D").read, 1);
        QCOMPARE(entry(*list, "C").read, 0);
    }

    void clearKeepsUnreadInOrder()
    {
        auto list = makeList();
        for (int i = 0; i < 5; ++i)
            list->addServiceCall(quint32(100 + i), QString::number(100 + i), "");
        // list 104 103 102 101 100; read 103 and 101
        list->setOneRead(3);
        list->setOneRead(1);
        const QString before = list->speechText();
        const bool stoppedBefore = list->speechStopped();
        m_changes = 0;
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

        list->setAlread();
        QCOMPARE(m_fake->stops, 1);
        QVERIFY(list->speechStopped());
        QVERIFY(!list->calls().at(0).hideBF);
        list->addServiceCall(102, "102", "");
        list->setOneRead(list->calls().at(0).indexNum);
        QCOMPARE(m_fake->stops, 2); // none unread left
        list->setOneRead(7);
        QCOMPARE(m_fake->stops, 3);
        QVERIFY(list->speechStopped());
    }

    void emptyListCallGetsIndexZero()
    {
        auto list = makeList();
        list->addServiceCall(5, "5", "");
        list->cancelServiceCalls(5);
        list->addServiceCall(6, "6", "");
        QCOMPARE(list->calls().at(0).indexNum, 0);
    }

    void onSpeakStopRepeatsWhileSpeakingAndStopsWhenSilent()
    {
        auto list = makeList();
        list->onSpeakStop(); // at start: nothing to announce yet
        QVERIFY(m_fake->said.isEmpty());

        list->addServiceCall(101, "101", "");
        list->onSpeakStop();
        // an idle engine meeting a longer list is stopped once first
        QCOMPARE(m_fake->stops, 1);
        QCOMPARE(list->announcedCount(), 1u);
        list->onSpeakStop();
        list->onSpeakStop();
        QCOMPARE(m_fake->said,
                 (QStringList {QStringLiteral("包厢一零一呼叫服务"),
                               QStringLiteral("包厢一零一呼叫服务"),
                               QStringLiteral("包厢一零一呼叫服务")})); // every 6 s
        QCOMPARE(m_fake->stops, 1);

        // a call arriving while the engine speaks: no stop, the new text
        m_fake->setState(SpeechEngine::State::Speaking);
        list->addServiceCall(102, "102", "");
        list->onSpeakStop();
        QCOMPARE(m_fake->stops, 1);
        QCOMPARE(m_fake->said.last(), QStringLiteral("包厢一零二呼叫服务"));
        QCOMPARE(list->announcedCount(), 1u);

        list->setAlread(); // silent
        const int said = m_fake->said.size();
        list->onSpeakStop();
        list->onSpeakStop();
        QCOMPARE(m_fake->said.size(), said);

        list->addFeeReminder("7"); // speaking again
        list->onSpeakStop();
        QCOMPARE(m_fake->said.size(), said + 1);
        QCOMPARE(m_fake->said.last(), QStringLiteral("包厢七需缴费"));

        list->cancelServiceCalls(0);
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
        const int n = ServiceCallList::MaxCalls;
        const QString longText(60 * 1024, QChar(0x6c34));
        QTest::newRow("flood of unread calls") << n + 200 << 0 << "tea" << 0 << "tea";
        QTest::newRow("read entries go first") << n + 100 << 150 << "tea" << 50 << "tea";
        QTest::newRow("fewer read than the overflow") << n + 100 << 30 << "tea" << 0 << "tea";
        QTest::newRow("60 KB text")
            << 3 << 0 << longText << 0 << longText.left(ServiceCallList::MaxTextChars);
        const QString emoji = QStringLiteral("🎤");
        const QString cutInPair
            = QString(ServiceCallList::MaxTextChars - 1, QLatin1Char('a')) + emoji;
        QTest::newRow("cut falls inside a surrogate pair")
            << 1 << 0 << cutInPair << 0 << cutInPair.left(ServiceCallList::MaxTextChars - 1);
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
            list->setOneRead(i);
        for (int i = readFirst; i < calls; ++i) {
            list->addServiceCall(1000 + i, QStringLiteral("r%1").arg(i), text);
            QVERIFY(list->calls().size() <= ServiceCallList::MaxCalls);
        }
        const QVector<ServiceCall> &kept = list->calls();
        QCOMPARE(kept.size(), qMin(calls, ServiceCallList::MaxCalls));
        // unread entries: the newest ones, newest first, above the read ones
        const int unread = kept.size() - keptRead;
        for (int i = 0; i < unread; ++i) {
            QCOMPARE(kept.at(i).read, 0);
            QCOMPARE(kept.at(i).roomName, QStringLiteral("r%1").arg(calls - 1 - i));
        }
        for (int i = unread; i < kept.size(); ++i)
            QCOMPARE(kept.at(i).read, 1);
        for (const ServiceCall &c : kept)
            QCOMPARE(c.message, keptText);
        QCOMPARE(list->speechText(),
                 QStringLiteral("包厢") + ::spokenDigits(QStringLiteral("r%1").arg(calls - 1))
                     + QStringLiteral("呼叫服务"));
        QVERIFY(kept.at(0).hideBF);
    }

    void longRoomNameIsCutBeforeItIsSpoken()
    {
        auto list = makeList();
        const QString name(9000, QLatin1Char('7'));
        list->addServiceCall(7, name, "");
        list->addFeeReminder(name);
        const QString spoken = QStringLiteral("包厢")
            + QString(ServiceCallList::MaxTextChars, QChar(0x4e03)) + QStringLiteral("需缴费");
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
        QCOMPARE(pending.take(&text), Kind::None);
        QVERIFY(pending.put(Kind::Say, "a")); // wake the thread
        for (int i = 0; i < 10000; ++i)
            QVERIFY(!pending.put(Kind::Say, QString::number(i))); // already woken
        QVERIFY(!pending.put(Kind::Stop));
        QVERIFY(!pending.put(Kind::Say, "last"));
        QCOMPARE(pending.take(&text), Kind::Say);
        QCOMPARE(text, QStringLiteral("last"));
        QCOMPARE(pending.take(&text), Kind::None);
        QVERIFY(pending.put(Kind::Say, "b"));
        QVERIFY(!pending.put(Kind::Stop)); // a stop after a say: only the stop
        QCOMPARE(pending.take(&text), Kind::Stop);
        QVERIFY(text.isEmpty());
    }

    void withoutEngineTheListWorks()
    {
        auto list = makeList(false);
        list->addServiceCall(101, "101", "");
        list->onSpeakStop();
        list->setOneRead(0);
        list->setAlread();
        QCOMPARE(list->calls().size(), 1);
        QVERIFY(list->speechStopped());
    }

    void systemEngineSwitchedOffByEnvironment()
    {
        qputenv("KORVELLA_NO_SPEECH", "1");
        QVERIFY(!createSystemSpeechEngine(nullptr));
    }

    void mandarinVoiceChosenByName_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("best");
        QTest::newRow("espeak-ng") << QStringList {"English (America)",
                                                   "Hakka Chinese",
                                                   "Chinese (Mandarin, latin as Pinyin)+female2",
                                                   "Chinese (Cantonese)",
                                                   "Chinese (Mandarin, latin as Pinyin)",
                                                   "Chinese (Mandarin, latin as English)+m3",
                                                   "Chinese (Mandarin, latin as English)"}
                                   << 6;
        QTest::newRow("code name") << QStringList {"de", "cmn"} << 1;
        QTest::newRow("only other chinese") << QStringList {"fr", "Chinese (Cantonese)"} << 1;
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

QTEST_GUILESS_MAIN(TstServiceCalls)
#include "tst_servicecalls.moc"
