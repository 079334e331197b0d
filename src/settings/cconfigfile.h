#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QString>

// One JSON file of settings kept in memory as a cache of key paths
// ("msg/info3/count" is member count of member info3 of member msg).
// Only strings and arrays are cached; numbers are stored as decimal strings.
// The file is read once at construction and rewritten whole by save().
class CConfigFile
{
public:
    CConfigFile(const char *fileName, const char *rootKey);
    ~CConfigFile();
    CConfigFile(const CConfigFile &) = delete;
    CConfigFile &operator=(const CConfigFile &) = delete;

    // The configuration directory: the working directory + "/config/".
    QString directory();
    QString filePath();

    bool getArray(const char *key, QJsonArray &out);
    bool getString(const char *key, QString &out, const QString &def = QString());
    bool getInt(const char *key, int &out, int def = 0);
    bool getUInt(const char *key, unsigned &out, unsigned def = 0);

    void setArray(const char *key, const QJsonArray &value);
    void setString(const char *key, const QString &value);
    void setInt(const char *key, int value);

    // Writes the whole cache when something changed; returns whether a write
    // was attempted.
    bool save();

    // Name of the copy kept of a file that did not parse, before the first save
    // replaces it.
    static QString unreadableBackupName(const QString &path);

    // Maximum number of bytes read from the file.
    static constexpr qint64 maxFileSize = 2 * 1024 * 1024;

private:
    static QString normaliseKey(const char *key);
    void load();
    void removeStaleSaves();
    void flatten(const QJsonObject &object, QString prefix);
    static void setPath(QJsonObject &object, const QString &path, const QJsonValue &value);
    void setValue(const char *key, const QJsonValue &value, bool alwaysDirty);

    bool m_dirty = false;
    QString m_directory;
    QMap<QString, QJsonValue> m_cache;
    QMutex m_mutex;
    QString m_fileName;
    QString m_rootKey;
    // The file existed but did not hold a JSON object: keep it before the
    // first save overwrites it.
    bool m_backupPending = false;
};
