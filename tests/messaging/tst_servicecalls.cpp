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
