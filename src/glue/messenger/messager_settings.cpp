/*
 * Keeps the messenger's switches, room forget time, language and save-problem state in step with
 * the backend's config file, and runs the login check. Loaders copy stored values into members
 * without writing. Setters write a changed value back and save it. followStoredSettings re-reads
 * the file and signals only what differs. A language only becomes current after loadTranslator
 * succeeds, in both switchLanguage and followStoredSettings. The login check reads the stored
 * digest on the caller's thread, compares on a worker thread, and answers through loginChecked.
 */
#include "cmessager.h"
#include "historyevent.h"

#include "backend.h"
#include "cconfigfile.h"
#include "logindigest.h"
#include "settings.h"

#include <QCoreApplication>
#include <QThread>
#include <QTranslator>

#include <memory>

// Creates the translator on first use, parented to the messenger. Without a backend the language
// is empty, which loadTranslator treats as needing no translator.
void CMessager::loadLanguage()
{
    if (!m_translator)
        m_translator = new QTranslator(this);
    if (m_backend)
        m_language = Settings(m_backend->config()).language();
    else
        m_language.clear();
    // Installs the translator when the stored language needs one; the
    // stored value itself is unchanged, so nothing is written.
    switchLanguage(m_language);
}

// Does nothing without a backend; unlike followStoredSettings it emits no change signals.
void CMessager::loadSwitches()
{
    if (!m_backend)
        return;
    const Settings settings(m_backend->config());
    m_autoSyncRoomState = settings.autoSyncRoomState();
    m_enableSyncRoomState = settings.enableSyncRoomState();
    m_copyrightPayment = settings.copyrightPayment();
    followForgetMinutes(settings.roomForgetMinutes());
}

// The watch takes the minutes read back from the room table rather than the argument; e.g. 5
// minutes gives 300000 ms.
void CMessager::followForgetMinutes(int minutes)
{
    m_rooms->setForgetMinutes(minutes);
    m_watch->setForgetMs(quint32(m_rooms->forgetMinutes()) * 60000);
}

// Reads m_backend without a null check, so callers need a backend to be present.
void CMessager::followStoredSettings()
{
    const Settings settings(m_backend->config());
    // Copies a differing value into the member and returns true, so each signal fires only on a
    // real change.
    const auto follow = [](int value, int &member) {
        if (value == member)
            return false;
        member = value;
        return true;
    };
    if (follow(settings.autoSyncRoomState(), m_autoSyncRoomState))
        emit autoSyncRoomStateChanged();
    if (follow(settings.enableSyncRoomState(), m_enableSyncRoomState))
        emit enableSyncRoomStateChanged();
    if (follow(settings.copyrightPayment(), m_copyrightPayment))
        emit copyrightPaymentChanged();
    followForgetMinutes(settings.roomForgetMinutes());

    const QString language = settings.language();
    // Not written back: the value came from the file.
    if (language != m_language && loadTranslator(language)) {
        m_language = language;
        emit languageChanged();
    }

    const bool damaged = settings.damaged();
    if (damaged != m_settingsDamaged) {
        m_settingsDamaged = damaged;
        emit settingsDamagedChanged();
    }
    followSaveProblem();
}

// For example, a venue store problem of 0 and a config problem of 2 give 2.
void CMessager::followSaveProblem()
{
    // The worse of the two files' problems.
    int problem = int(m_venue.store().saveProblem());
    if (m_backend)
        problem = qMax(problem, int(m_backend->config().saveProblem()));
    if (problem != m_settingsSaveProblem) {
        m_settingsSaveProblem = problem;
        emit settingsSaveProblemChanged();
    }
}

// Each file is saved again only while it still has a save pending.
void CMessager::retryPendingSaves()
{
    if (m_backend && m_backend->config().savePending())
        m_backend->config().save();
    if (m_venue.store().savePending())
        m_venue.store().save();
}

namespace {

// Stores a switch: no signal and no write when the value is unchanged.
template<typename Emit>
void storeSwitch(Backend *backend, int &member, int value, void (Settings::*store)(int),
                 Emit emitChanged)
{
    // The member and the signal change before the save, so the view shows the new value even
    // without a backend.
    if (member == value)
        return;
    member = value;
    emitChanged();
    if (backend) {
        Settings settings(backend->config());
        (settings.*store)(value);
        settings.save();
    }
}

} // namespace

void CMessager::setAutoSyncRoomState(int value)
{
    storeSwitch(m_backend, m_autoSyncRoomState, value, &Settings::setAutoSyncRoomState,
                [this] { emit autoSyncRoomStateChanged(); });
}

void CMessager::setEnableSyncRoomState(int value)
{
    storeSwitch(m_backend, m_enableSyncRoomState, value, &Settings::setEnableSyncRoomState,
                [this] { emit enableSyncRoomStateChanged(); });
}

void CMessager::setCopyrightPayment(int value)
{
    storeSwitch(m_backend, m_copyrightPayment, value, &Settings::setCopyrightPayment,
                [this] { emit copyrightPaymentChanged(); });
}

// Only stores the name; installing the translator is left to callers such as switchLanguage.
void CMessager::setLanguage(const QString &strLanguage)
{
    if (strLanguage == m_language)
        return;
    m_language = strLanguage;
    if (m_backend) {
        Settings settings(m_backend->config());
        settings.setLanguage(strLanguage);
        settings.save();
    }
    emit languageChanged();
}

QString CMessager::softVersion() const
{
    return QStringLiteral("V2.3.23");
}

// The current translator is removed first. An empty name or "ZH" therefore ends with none
// installed and returns true, and a failed load also leaves none installed and returns false.
bool CMessager::loadTranslator(const QString &language)
{
    if (!m_translator)
        m_translator = new QTranslator(this);
    QCoreApplication::removeTranslator(m_translator);
    if (language.isEmpty() || language == QLatin1String("ZH"))
        return true;
    if (!m_translator->load(QStringLiteral("Korvella_") + language, QStringLiteral(":/language/")))
        return false;
    QCoreApplication::installTranslator(m_translator);
    return true;
}

void CMessager::switchLanguage(const QString &strLanguage)
{
    if (loadTranslator(strLanguage))
        setLanguage(strLanguage);
}

// Compares on the calling thread. Without a backend it returns false and records nothing.
bool CMessager::checkLoginPassword(const QString &strPassword)
{
    if (!m_backend)
        return false;
    const bool ok = logindigest::checkPassword(m_backend->config(), strPassword);
    record(ok ? HistoryKind::Login : HistoryKind::LoginFailed);
    return ok;
}

void CMessager::startLoginCheck(const QString &strPassword)
{
    // While a check is running, further starts are ignored and only the first result is reported.
    if (m_loginCheck)
        return;
    if (!m_backend) {
        // Queued so that loginChecked arrives after this call returns, just as it would from the
        // thread.
        QMetaObject::invokeMethod(
            this, [this] { emit loginChecked(false); }, Qt::QueuedConnection);
        return;
    }
    // The file is read here; only the digest's rounds run on the thread.
    const logindigest::StoredPassword stored = logindigest::readStored(m_backend->config());
    // Shared so the worker and the finished handler read the same result after the thread ends.
    auto ok = std::make_shared<bool>(false);
    m_loginCheck = QThread::create(
        [stored, strPassword, ok] { *ok = logindigest::matches(stored.value, strPassword); });
    QThread *thread = m_loginCheck;
    // Runs on the messenger's thread once the worker is done. m_loginCheck is cleared first so a
    // new check can start, and upgradePlain gets only a stored value and password that matched.
    connect(thread, &QThread::finished, this, [this, thread, stored, strPassword, ok] {
        m_loginCheck = nullptr;
        thread->deleteLater();
        if (*ok && m_backend)
            logindigest::upgradePlain(m_backend->config(), stored, strPassword);
        record(*ok ? HistoryKind::Login : HistoryKind::LoginFailed);
        emit loginChecked(*ok);
    });
    thread->start();
}
