#include "qtspeechengine.h"

#include <QAtomicInt>
#include <QOperatingSystemVersion>
#include <QPointer>
#include <QTextToSpeech>
#include <QThread>
#include <QVoice>

QtSpeechEngine::QtSpeechEngine(QObject *parent) : m_tts(new QTextToSpeech(parent)) { }

QtSpeechEngine::~QtSpeechEngine()
{
    delete m_tts;
}

SpeechEngine::State QtSpeechEngine::state() const
{
    switch (m_tts->state()) {
    case QTextToSpeech::Ready: return State::Ready;
    case QTextToSpeech::Speaking: return State::Speaking;
    case QTextToSpeech::Paused: return State::Paused;
    case QTextToSpeech::BackendError: break;
    }
    return State::BackendError;
}

void QtSpeechEngine::say(const QString &text)
{
    m_tts->say(text);
}

void QtSpeechEngine::stop()
{
    m_tts->stop();
}

void QtSpeechEngine::preferChineseVoice()
{
    const QVector<QLocale> locales = m_tts->availableLocales();
    for (const QLocale &locale : locales) {
        if (locale.language() == QLocale::Chinese
            && locale.script() != QLocale::TraditionalChineseScript) {
            m_tts->setLocale(locale);
            return;
        }
    }
    const QVector<QVoice> voices = m_tts->availableVoices();
    QStringList names;
    names.reserve(voices.size());
    for (const QVoice &voice : voices)
        names << voice.name();
    const int best = preferredChineseVoice(names);
    if (best >= 0)
        m_tts->setVoice(voices.at(best));
}

struct ThreadedSpeechEngine::Private
{
    QThread thread;
    QObject *home = nullptr; // lives in the thread; parent of the engine
    QtSpeechEngine *engine = nullptr; // touched only in the thread
    QAtomicInt state {int(State::Ready)};
    QAtomicInt up {0};
    PendingSpeech pending;

    // Wakes the thread for the waiting request, unless a wake-up is on its
    // way already.
    void post(PendingSpeech::Kind kind, const QString &text = QString())
    {
        if (!pending.put(kind, text))
            return;
        QMetaObject::invokeMethod(home, [this] {
            QString text;
            const PendingSpeech::Kind kind = pending.take(&text);
            if (!engine)
                return;
            if (kind == PendingSpeech::Kind::Say) {
                // One announcement at a time: whatever is still being said
                // goes, so nothing queues in the speech service either.
                if (engine->state() != State::Ready)
                    engine->stop();
                engine->say(text);
            } else if (kind == PendingSpeech::Kind::Stop) {
                engine->stop();
            }
        });
    }
};

ThreadedSpeechEngine::ThreadedSpeechEngine() : d(new Private)
{
    d->thread.setObjectName(QStringLiteral("speech"));
    d->home = new QObject;
    d->home->moveToThread(&d->thread);
    Private *p = d.get();
    QObject::connect(&d->thread, &QThread::finished, d->home, [p] {
        delete p->engine;
        p->engine = nullptr;
    });
    d->thread.start();
    QMetaObject::invokeMethod(d->home, [p] {
        auto *engine = new QtSpeechEngine(p->home);
        if (engine->state() == State::BackendError) {
            p->state.storeRelease(int(State::BackendError));
            delete engine;
            return;
        }
#ifndef Q_OS_WIN
        engine->preferChineseVoice();
#endif
        QObject::connect(engine->object(), &QTextToSpeech::stateChanged, p->home,
                         [p, engine] { p->state.storeRelease(int(engine->state())); });
        p->engine = engine;
        p->up.storeRelease(1);
    });
}

ThreadedSpeechEngine::~ThreadedSpeechEngine()
{
    d->thread.quit();
    if (d->thread.wait(2000)) {
        delete d->home;
        return;
    }
    // An engine stuck connecting to its service is left to the end of the
    // process rather than waited for (a running thread must not be
    // destroyed).
    (void)d.release();
}

SpeechEngine::State ThreadedSpeechEngine::state() const
{
    return State(d->state.loadAcquire());
}

void ThreadedSpeechEngine::say(const QString &text)
{
    if (!d->up.loadAcquire())
        return;
    d->state.storeRelease(int(State::Speaking));
    d->post(PendingSpeech::Kind::Say, text);
}

void ThreadedSpeechEngine::stop()
{
    if (!d->up.loadAcquire())
        return;
    d->post(PendingSpeech::Kind::Stop);
}

static bool speechSwitchedOff()
{
    const QByteArray value = qgetenv("KORVELLA_NO_SPEECH");
    return !value.isNull() && value != "0";
}

std::unique_ptr<SpeechEngine> createSystemSpeechEngine(QObject *parent)
{
    if (speechSwitchedOff())
        return nullptr;
#ifdef Q_OS_WIN
    // On Windows announcements are spoken on Windows 10 only.
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    if (os.type() != QOperatingSystemVersion::Windows || os.majorVersion() != 10)
        return nullptr;
#endif
    // Asked first, so that a machine without any engine logs nothing.
    if (QTextToSpeech::availableEngines().isEmpty())
        return nullptr;
    Q_UNUSED(parent)
    return std::make_unique<ThreadedSpeechEngine>();
}
