/*
 * Keeps CMessager's language and its three switches in the application's config, saving each
 * change at once, and checks the login password against that same config. Reading at start
 * (loadLanguage, loadSwitches) and writing through the setters use the same keys. Without an
 * application object the values live only in memory.
 */
#include "cmessager.h"

#include "cmainapp.h"
#include "logindigest.h"

#include <QCoreApplication>
#include <QTranslator>

void CMessager::loadLanguage()
{
    if (!m_translator)
        m_translator = new QTranslator(this);
    // A missing key reads as an empty language, which loadTranslator treats as no translation.
    if (m_app)
        m_app->config.getString("korvella/language", m_language, QString());
    else
        m_language.clear();
    // Installs the translator when the stored language needs one; the
    // stored value itself is unchanged, so nothing is written.
    switchLanguage(m_language);
}

void CMessager::loadSwitches()
{
    if (!m_app)
        return;
    // When a key is absent, autoSyncRoomState defaults to 1 and the other two to 0; without an
    // application object the members keep their values.
    m_app->config.getInt("autoSyncRoomState", m_autoSyncRoomState, 1);
    m_app->config.getInt("enableSyncRoomState", m_enableSyncRoomState, 0);
    m_app->config.getInt("copyrightPayment", m_copyrightPayment, 0);
}

namespace {

// Stores a switch: no signal and no write when the value is unchanged.
template<typename Emit>
void storeSwitch(CMainApp *app, int &member, int value, const char *key, Emit emitChanged)
{
    if (member == value)
        return;
    member = value;
    // The signal goes out before the write, and it goes out even when there is no application
    // object to save to.
    emitChanged();
    if (app) {
        app->config.setInt(key, value);
        app->config.save();
    }
}

} // namespace

void CMessager::setAutoSyncRoomState(int value)
{
    storeSwitch(m_app, m_autoSyncRoomState, value, "autoSyncRoomState",
                [this] { emit autoSyncRoomStateChanged(); });
}

void CMessager::setEnableSyncRoomState(int value)
{
    storeSwitch(m_app, m_enableSyncRoomState, value, "enableSyncRoomState",
                [this] { emit enableSyncRoomStateChanged(); });
}

void CMessager::setCopyrightPayment(int value)
{
    storeSwitch(m_app, m_copyrightPayment, value, "copyrightPayment",
                [this] { emit copyrightPaymentChanged(); });
}

void CMessager::setLanguage(const QString &strLanguage)
{
    if (strLanguage == m_language)
        return;
    m_language = strLanguage;
    if (m_app) {
        m_app->config.setString("korvella/language", strLanguage);
        m_app->config.save();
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
    // The old translator is removed first, so at most this one is installed. An empty name or "ZH"
    // leaves none installed and still counts as success.
    QCoreApplication::removeTranslator(m_translator);
    if (language.isEmpty() || language == QLatin1String("ZH"))
        return true;
    // Looks for "Korvella_" plus the name under :/language/. On failure the old translation is
    // already gone, and returning false keeps switchLanguage from storing the name.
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
    // Without an application object, every password is rejected.
    if (!m_app)
        return false;
    return logindigest::checkPassword(m_app->config, strPassword);
}
