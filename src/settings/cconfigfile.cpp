#include "cconfigfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSaveFile>

CConfigFile::CConfigFile(const char *fileName, const char *rootKey)
    : m_fileName(QString::fromUtf8(fileName ? fileName : "")),
      m_rootKey(QString::fromUtf8(rootKey ? rootKey : ""))
{
    directory();
    load();
}

CConfigFile::~CConfigFile()
{
    save();
}

QString CConfigFile::directory()
{
    if (m_directory.isEmpty())
        m_directory = QDir::fromNativeSeparators(QDir::currentPath()) + QStringLiteral("/config/");
    return m_directory;
}

QString CConfigFile::filePath()
{
    return directory() + m_fileName;
}

void CConfigFile::removeStaleSaves()
{
    // A save cut short (crash, power cut) leaves its temporary file
    // "<name>.XXXXXX" beside the untouched original; only one copy of the
    // program runs, so any such file now is a leftover.
    QDir dir(directory());
    const QStringList stale
        = dir.entryList({m_fileName + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
    for (const QString &name : stale)
        dir.remove(name);
}

QString CConfigFile::unreadableBackupName(const QString &path)
{
    return path + QStringLiteral(".unreadable");
}

void CConfigFile::load()
{
    removeStaleSaves();
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.read(qMin(file.size(), maxFileSize));
    file.close();

    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Start empty, but do not let the next save destroy what was there.
        m_backupPending = !bytes.isEmpty();
        return;
    }
    const QJsonObject top = doc.object();
    const QJsonObject settings = m_rootKey.isEmpty() ? top : top.value(m_rootKey).toObject();
    flatten(settings, QString());
}

void CConfigFile::flatten(const QJsonObject &object, QString prefix)
{
    if (object.isEmpty())
        return;
    if (!prefix.isEmpty())
        prefix += QLatin1Char('/');
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString path = prefix + it.key();
        const QJsonValue value = it.value();
        if (value.isObject())
            flatten(value.toObject(), path);
        else if (value.isString() || value.isArray())
            m_cache.insert(path, value);
    }
}

QString CConfigFile::normaliseKey(const char *key)
{
    if (!key)
        return QString();
    const char *begin = key;
    while (*begin == ' ' || *begin == '/')
        ++begin;
    const char *end = begin + qstrlen(begin);
    while (end > begin && (end[-1] == ' ' || end[-1] == '/'))
        --end;
    return QString::fromUtf8(begin, int(end - begin));
}

bool CConfigFile::getArray(const char *key, QJsonArray &out)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_cache.constFind(QString::fromUtf8(key ? key : ""));
    if (it != m_cache.constEnd() && it->isArray()) {
        out = it->toArray();
        return true;
    }
    out = QJsonArray();
    return false;
}

bool CConfigFile::getString(const char *key, QString &out, const QString &def)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_cache.constFind(QString::fromUtf8(key ? key : ""));
    if (it != m_cache.constEnd() && it->isString()) {
        out = it->toString();
        return true;
    }
    out = def;
    return false;
}

bool CConfigFile::getInt(const char *key, int &out, int def)
{
    QString text;
    if (!getString(key, text)) {
        out = def;
        return false;
    }
    bool ok = false;
    out = text.toInt(&ok, 10);
    if (!ok)
        out = 0;
    return true;
}

bool CConfigFile::getUInt(const char *key, unsigned &out, unsigned def)
{
    QString text;
    if (!getString(key, text)) {
        out = def;
        return false;
    }
    bool ok = false;
    out = text.toUInt(&ok, 10);
    if (!ok)
        out = 0;
    return true;
}

void CConfigFile::setValue(const char *key, const QJsonValue &value, bool alwaysDirty)
{
    const QString path = normaliseKey(key);
    if (path.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    auto it = m_cache.find(path);
    if (it == m_cache.end()) {
        m_cache.insert(path, value);
        m_dirty = true;
    } else if (alwaysDirty || *it != value) {
        *it = value;
        m_dirty = true;
    }
}

void CConfigFile::setArray(const char *key, const QJsonArray &value)
{
    setValue(key, value, true);
}

void CConfigFile::setString(const char *key, const QString &value)
{
    setValue(key, value, false);
}

void CConfigFile::setInt(const char *key, int value)
{
    char buffer[16];
    qsnprintf(buffer, sizeof buffer, "%d", value);
    setString(key, QString::fromLatin1(buffer));
}

void CConfigFile::setPath(QJsonObject &object, const QString &path, const QJsonValue &value)
{
    const int slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        object.insert(path, value);
        return;
    }
    const QString head = path.left(slash);
    QJsonObject child = object.value(head).toObject();
    setPath(child, path.mid(slash + 1), value);
    object.insert(head, child);
}

bool CConfigFile::save()
{
    QJsonObject settings;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_dirty)
            return false;
        m_dirty = false;
        for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it)
            setPath(settings, it.key(), it.value());
    }

    const QString dir = directory();
    if (!QDir().mkpath(dir))
        return true;
    const QString path = filePath();
    if (m_backupPending) {
        // Keep the file that did not parse under a name of its own (the
        // newest unreadable copy wins) before it is replaced.
        const QString backup = unreadableBackupName(path);
        QFile::remove(backup);
        QFile::copy(path, backup);
        m_backupPending = false;
    }

    QJsonObject top;
    if (m_rootKey.isEmpty())
        top = settings;
    else
        top.insert(m_rootKey, settings);

    // Written beside the file and renamed over it, so a crash or a power cut
    // during the save leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return true;
    file.write(QJsonDocument(top).toJson(QJsonDocument::Indented));
    file.commit();
    return true;
}
