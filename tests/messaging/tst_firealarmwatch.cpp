// The desk's fire-alarm layer and announcement, driven by a manual clock
// with a fake speech engine: said at once and every 30 s until the layer is
// shrunk, the shrunk layer back in full every 5 minutes while the alarm
// lasts.
#include "fakespeechengine.h"
#include "firealarmwatch.h"
#include "manualclock.h"

#include <QtTest>

class TstFireAlarmWatch : public QObject
{
    Q_OBJECT

    // Steps once a second for the given seconds.
    static void run(FireAlarmWatch &watch, ManualClock &clock, FakeSpeechEngine &speech, int secs)
    {
        for (int i = 0; i < secs; ++i) {
            clock.advance(1000);
            watch.step(&speech);
        }
    }

private slots:
    void spokenEveryThirtySecondsUntilShrunk()
    {
        ManualClock clock(5000);
        FakeSpeechEngine speech;
        int changes = 0;
        FireAlarmWatch watch(clock, [&] { ++changes; });
        watch.setInstructions(QStringLiteral("引导客人从最近的安全出口撤离"));
        watch.step(&speech);
        QVERIFY(speech.said.isEmpty()); // no alarm, nothing said
        watch.start();
        QCOMPARE(changes, 1);
        QVERIFY(watch.active() && !watch.shrunk() && watch.wantsVoice());
        watch.step(&speech);
        QCOMPARE(speech.said, QStringList {QStringLiteral("火警！引导客人从最近的安全出口撤离")});
        run(watch, clock, speech, 29);
        QCOMPARE(speech.said.size(), 1);
        run(watch, clock, speech, 1);
        QCOMPARE(speech.said.size(), 2);
        run(watch, clock, speech, 60);
        QCOMPARE(speech.said.size(), 4);
        // raised again while in progress: nothing starts over
        watch.start();
        QCOMPARE(changes, 1);
        // shrinking acknowledges: the voice stops and is not heard again
        watch.shrink(&speech);
        QCOMPARE(speech.stops, 1);
        QVERIFY(watch.shrunk() && watch.acknowledged() && !watch.wantsVoice());
        run(watch, clock, speech, 600);
        QCOMPARE(speech.said.size(), 4);
    }

    void shrunkLayerComesBackEveryFiveMinutes()
    {
        ManualClock clock(0xffff0000u); // the tick wraps on the way
        FakeSpeechEngine speech;
        FireAlarmWatch watch(clock);
        watch.start();
        watch.step(&speech);
        watch.shrink(&speech);
        run(watch, clock, speech, 299);
        QVERIFY(watch.shrunk());
        run(watch, clock, speech, 1);
        QVERIFY(!watch.shrunk());
        // back in full, still acknowledged: no voice
        QCOMPARE(speech.said.size(), 1);
        run(watch, clock, speech, 10);
        QVERIFY(!watch.shrunk());
        watch.shrink(&speech);
        run(watch, clock, speech, 120);
        // opened in full by hand and shrunk again: five minutes from then
        watch.expand();
        QVERIFY(!watch.shrunk());
        watch.shrink(&speech);
        run(watch, clock, speech, 299);
        QVERIFY(watch.shrunk());
        run(watch, clock, speech, 1);
        QVERIFY(!watch.shrunk());
        // the end: nothing shows, nothing is said, shrinking does nothing
        watch.shrink(&speech);
        watch.end(&speech);
        QVERIFY(!watch.active() && !watch.shrunk());
        watch.shrink(&speech);
        QVERIFY(!watch.shrunk());
        run(watch, clock, speech, 400);
        QCOMPARE(speech.said.size(), 1);
    }

    void endingUnacknowledgedStopsTheVoice()
    {
        ManualClock clock;
        FakeSpeechEngine speech;
        FireAlarmWatch watch(clock);
        watch.start();
        watch.step(&speech);
        watch.end(&speech);
        QCOMPARE(speech.stops, 1);
        // a new alarm is announced afresh
        watch.start();
        QVERIFY(watch.wantsVoice());
        watch.step(&speech);
        QCOMPARE(speech.said.size(), 2);
        QCOMPARE(watch.spokenCount(), 1);
        // without an engine the steps still count and bring the layer back
        watch.shrink(nullptr);
        clock.advance(300000);
        watch.step(nullptr);
        QVERIFY(!watch.shrunk());
    }
};

QTEST_GUILESS_MAIN(TstFireAlarmWatch)
#include "tst_firealarmwatch.moc"
