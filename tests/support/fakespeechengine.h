#pragma once

#include "speechengine.h"

#include <QString>
#include <QStringList>

// A speech engine that says nothing and records what it was asked, for tests.
class FakeSpeechEngine : public SpeechEngine
{
public:
    State state() const override { return m_state; }
    void say(const QString &text) override
    {
        said << text;
        if (m_speakOnSay)
            m_state = State::Speaking;
    }
    void stop() override
    {
        ++stops;
        m_state = State::Ready;
    }
    void setState(State state) { m_state = state; }
    // When true, say() leaves the engine speaking until stop() or setState().
    void setSpeakOnSay(bool on) { m_speakOnSay = on; }

    QStringList said;
    int stops = 0;

private:
    State m_state = State::Ready;
    bool m_speakOnSay = false;
};
