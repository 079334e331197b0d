#pragma once

#include <QMutex>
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

// The one speech request waiting for the speech thread. A new request
// replaces the waiting one (the engine stops what it says before it says
// something else), so however often announcements are asked for, at most
// the current one is queued. Safe to use from two threads.
class PendingSpeech
{
public:
    enum class Kind { None, Say, Stop };
    // Stores the request; true when nothing was waiting, so the caller must
    // wake the speech thread (otherwise the wake-up already on its way
    // carries this request instead).
    bool put(Kind kind, const QString &text = QString());
    // Takes the waiting request (None when nothing waits); text receives
    // the text of a Say.
    Kind take(QString *text);

private:
    QMutex m_mutex;
    Kind m_kind = Kind::None;
    QString m_text;
};
