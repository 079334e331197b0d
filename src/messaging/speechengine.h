#pragma once

#include <QString>
#include <QStringList>

// What the announcements need from a speech synthesiser. The system's
// engine sits behind it, tests use a fake that counts what would be said.
class SpeechEngine
{
public:
    enum class State { Ready, Speaking, Paused, BackendError };
    virtual ~SpeechEngine() = default;
    virtual State state() const = 0;
    virtual void say(const QString &text) = 0;
    virtual void stop() = 0;
};

// Voice names in order of preference for Chinese announcements; the index
// into names of the best Mandarin voice, or -1 when there is none.
int preferredChineseVoice(const QStringList &names);
