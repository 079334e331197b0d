#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

#include "clock.h"

class SpeechEngine;

// The desk's side of a fire alarm in progress: whether its layer covers the
// window or is shrunk to a bar, and its spoken announcement. No timers: the
// owner calls step() about once a second and time comes from the clock.
//
// From its raising the alarm is announced at once and then every
// SpeakEverySecs until staff acknowledge it at the desk, which shrinking
// the layer does. A shrunk layer comes back in full ReturnAfterSecs after
// it was shrunk, for as long as the alarm lasts.
class FireAlarmWatch
{
public:
    static constexpr qint64 SpeakEverySecs = 30;
    static constexpr qint64 ReturnAfterSecs = 300;

    // changed: told whenever active(), shrunk() or acknowledged() changed.
    explicit FireAlarmWatch(const Clock &clock, std::function<void()> changed = {})
        : m_clock(clock), m_changed(std::move(changed))
    { }

    bool active() const { return m_active; }
    bool shrunk() const { return m_active && m_shrunk; }
    bool acknowledged() const { return m_acknowledged; }
    // While unacknowledged the alarm has the voice: other announcements wait.
    bool wantsVoice() const { return m_active && !m_acknowledged; }

    // An alarm began (or was found in progress at start): in full, not
    // acknowledged, announced at the next step.
    void start();
    // The alarm ended: nothing shows or is said any more.
    void end(SpeechEngine *engine);
    // Staff shrank the layer to its bar: acknowledged; back in full after
    // ReturnAfterSecs.
    void shrink(SpeechEngine *engine);
    // Staff opened the layer in full again.
    void expand();

    // What is said: "火警！" and the venue's instructions.
    void setInstructions(const QString &text) { m_instructions = text; }
    QString announcement() const;

    // The once-a-second step: brings a shrunk layer back when its time has
    // come, and says the announcement when it is due (engine nullptr: no
    // speech).
    void step(SpeechEngine *engine);
    // Times the announcement was said since the alarm began.
    int spokenCount() const { return m_spoken; }

private:
    void notify()
    {
        if (m_changed)
            m_changed();
    }

    const Clock &m_clock;
    std::function<void()> m_changed;
    QString m_instructions;
    bool m_active = false;
    bool m_shrunk = false;
    bool m_acknowledged = false;
    bool m_spokenOnce = false;
    quint32 m_lastSpoken = 0; // tick of the last announcement
    quint32 m_shrunkAt = 0; // tick of the last shrinking
    int m_spoken = 0;
};
