#include "cmessager.h"

#include "backend.h"
#include "cconfigfile.h"
#include "logindigest.h"

#include <QCoreApplication>
#include <QTranslator>

void CMessager::loadLanguage()
{
    if (!m_translator)
        m_translator = new QTranslator(this);
    if (m_backend)
        m_backend->config().getString("korvella/language", m_language, QString());
    else
        m_language.clear();
    // Installs the translator when the stored language needs one; the
    // stored value itself is unchanged, so nothing is written.
    switchLanguage(m_language);
}

void CMessager::loadSwitches()
{
    if (!m_backend)
        return;
    m_backend->config().getInt("autoSyncRoomState", m_autoSyncRoomState, 1);
    m_backend->config().getInt("enableSyncRoomState", m_enableSyncRoomState, 0);
    m_backend->config().getInt("copyrightPayment", m_copyrightPayment, 0);
}

void CMessager::followStoredSettings()
{
    CConfigFile &config = m_backend->config();
    const auto follow = [&config](const char *key, int def, int &member) {
        int value = def;
        config.getInt(key, value, def);
        if (value == member)
            return false;
        member = value;
        return true;
    };
    if (follow("autoSyncRoomState", 1, m_autoSyncRoomState))
        emit autoSyncRoomStateChanged();
    if (follow("enableSyncRoomState", 0, m_enableSyncRoomState))
        emit enableSyncRoomStateChanged();
    if (follow("copyrightPayment", 0, m_copyrightPayment))
        emit copyrightPaymentChanged();

    QString language;
    config.getString("korvella/language", language, QString());
    // Not written back: the value came from the file.
    if (language != m_language && loadTranslator(language)) {
        m_language = language;
        emit languageChanged();
    }

    const bool damaged = config.damaged();
    if (damaged != m_settingsDamaged) {
        m_settingsDamaged = damaged;
        emit settingsDamagedChanged();
    }
}

namespace {

// Stores a switch: no signal and no write when the value is unchanged.
template<typename Emit>
void storeSwitch(Backend *backend, int &member, int value, const char *key, Emit emitChanged)
{
    if (member == value)
        return;
    member = value;
    emitChanged();
    if (backend) {
        backend->config().setInt(key, value);
        backend->config().save();
    }
}

} // namespace

void CMessager::setAutoSyncRoomState(int value)
{
    storeSwitch(m_backend, m_autoSyncRoomState, value, "autoSyncRoomState",
                [this] { emit autoSyncRoomStateChanged(); });
}

void CMessager::setEnableSyncRoomState(int value)
{
    storeSwitch(m_backend, m_enableSyncRoomState, value, "enableSyncRoomState",
                [this] { emit enableSyncRoomStateChanged(); });
}

void CMessager::setCopyrightPayment(int value)
{
    storeSwitch(m_backend, m_copyrightPayment, value, "copyrightPayment",
                [this] { emit copyrightPaymentChanged(); });
}

void CMessager::setLanguage(const QString &strLanguage)
{
    if (strLanguage == m_language)
        return;
    m_language = strLanguage;
    if (m_backend) {
        m_backend->config().setString("korvella/language", strLanguage);
        m_backend->config().save();
    }
    emit languageChanged();
}

QString CMessager::softVersion() const
{
    return QStringLiteral("V2.3.23");
}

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

bool CMessager::checkLoginPassword(const QString &strPassword)
{
    if (!m_backend)
        return false;
    return logindigest::checkPassword(m_backend->config(), strPassword);
}
