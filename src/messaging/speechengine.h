#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

class QObject;
class QTextToSpeech;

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

// The toolkit's text-to-speech on its default engine.
class QtSpeechEngine : public SpeechEngine
{
public:
    // The engine object becomes a child of parent (it is deleted with this
    // wrapper or with the parent, whichever goes first).
    explicit QtSpeechEngine(QObject *parent);
    ~QtSpeechEngine() override;
    State state() const override;
    void say(const QString &text) override;
    void stop() override;

    // Announcements are Chinese: on an engine that offers no Chinese locale
    // (speech-dispatcher lists none), a Mandarin voice is picked by its name.
    void preferChineseVoice();
    QTextToSpeech *object() const { return m_tts; }

private:
    QTextToSpeech *m_tts = nullptr;
};

// The system engine on a thread of its own. Connecting to the speech
// service can block for a long time (speech-dispatcher that does not
// answer), so the engine is made and driven there; the window never waits
// for it. Until the engine is up, say() and stop() are dropped.
class ThreadedSpeechEngine : public SpeechEngine
{
public:
    ThreadedSpeechEngine();
    ~ThreadedSpeechEngine() override;
    State state() const override;
    void say(const QString &text) override;
    void stop() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Voice names in order of preference for Chinese announcements; the index
// into names of the best Mandarin voice, or -1 when there is none.
int preferredChineseVoice(const QStringList &names);

// Speech output of this system, or nullptr when there is none: switched off
// by the environment (KORVELLA_NO_SPEECH set to anything but "0"), on
// Windows other than Windows 10, or when the toolkit offers no engine. An
// engine that cannot reach its backend stays silent (BackendError). Never
// logs when there is no engine.
std::unique_ptr<SpeechEngine> createSystemSpeechEngine(QObject *parent);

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
