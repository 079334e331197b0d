#pragma once

#include "speechengine.h"

#include <memory>

class QObject;
class QTextToSpeech;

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

// Speech output of this system, or nullptr when there is none: switched off
// by the environment (KORVELLA_NO_SPEECH set to anything but "0"), on
// Windows other than Windows 10, or when the toolkit offers no engine. An
// engine that cannot reach its backend stays silent (BackendError). Never
// logs when there is no engine.
std::unique_ptr<SpeechEngine> createSystemSpeechEngine(QObject *parent);
