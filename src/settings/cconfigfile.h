#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

// One JSON file of settings kept in memory as a cache of key paths
// ("msg/info3/count" is member count of member info3 of member msg).
// Only strings and arrays are cached; numbers are stored as decimal strings.
//
// The file is read at construction and rewritten whole by save(). Other
// writers (korvella-passwd, a hand edit) may change it meanwhile: before a
// save, and whenever refresh() is called, a file changed on disk (size,
// modification time or inode) is read again and the keys this process
// changed since its last read or write are put on top of it. A key changed on
// both sides keeps this process's value; a key removed on disk stays removed
// unless this process set it. A file that is gone, empty or does not parse
// has nothing to merge with: the save writes this process's whole state.
// Writers of the same file hold an advisory lock on "<file>.lock" for the
// read, merge and write, so their saves do not cross.
//
// The file and the directory it creates are for the owner alone (0600 and
// 0700); a looser existing file is tightened at the next save.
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

    // Writes the whole cache when something changed, merged with the file
    // on disk first when another writer changed it; returns whether a write
    // was attempted. Every write and the commit are checked: a save that
    // fails (a full disk) leaves the file on disk as it was and keeps the
    // changes pending, so the next save() tries again.
    bool save();
    // Changes not written yet (none saved since, or the last save failed).
    bool savePending() const;

    // The last save failed; ends with a successful save.
    enum class SaveProblem { None, DiskFull, Failed };
    SaveProblem saveProblem() const;

    // Reads the file again when it changed on disk since this process last
    // read or wrote it, keeping this process's unsaved changes on top.
    // Returns whether values were read from disk.
    bool refresh();

    // The file on disk did not parse when it was last read (it was kept as
    // unreadableBackupName): the cache holds only what this process set. Ends
    // with a successful save or with a later read of a good file.
    bool damaged() const;

    // fn is called (on the calling thread of save() or refresh(), outside the
    // store's lock) after values were read from disk again, and when
    // damaged() or saveProblem() changes. Returns a handle for removeChangeListener().
    int addChangeListener(std::function<void()> fn);
    void removeChangeListener(int handle);

    // Name of the copy kept of a file that did not parse (taken when it is
    // read, the newest unreadable copy wins).
    static QString unreadableBackupName(const QString &path);

    // Maximum number of bytes read from the file.
    static constexpr qint64 maxFileSize = 2 * 1024 * 1024;

private:
    using Cache = QMap<QString, QJsonValue>;
    // What identifies one version of the file on disk.
    struct DiskStamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        bool operator==(const DiskStamp &o) const
        {
            return exists == o.exists && size == o.size && modifiedNs == o.modifiedNs
                && inode == o.inode;
        }
        bool operator!=(const DiskStamp &o) const { return !(*this == o); }
    };
    bool writeFile(const QString &path, const QByteArray &bytes, SaveProblem &problem);
    enum class ReadResult { Missing, Damaged, Read };

    static QString normaliseKey(const char *key);
    static DiskStamp stampOf(const QString &path);
    void load();
    ReadResult readFile(Cache &cache, DiskStamp &stamp);
    // Re-reads and merges when the file changed on disk; tells whether the
    // cache or the damaged state changed.
    bool refreshFromDisk();
    void notifyListeners();
    void removeStaleSaves();
    void keepUnreadable(const QString &path);
    static void flatten(Cache &cache, const QJsonObject &object, QString prefix);
    static void setPath(QJsonObject &object, const QString &path, const QJsonValue &value);
    void setValue(const char *key, const QJsonValue &value, bool alwaysDirty);

    bool m_dirty = false;
    quint64 m_changeSeq = 0; // counts changes, so a save knows what it wrote
    SaveProblem m_saveProblem = SaveProblem::None;
    QString m_directory;
    Cache m_cache;
    mutable QMutex m_mutex;
    QString m_fileName;
    QString m_rootKey;
    // Keys this process changed since it last read or wrote the file.
    QSet<QString> m_changed;
    // The version of the file this process last read or wrote.
    DiskStamp m_stamp;
    bool m_damaged = false;
    QVector<QPair<int, std::function<void()>>> m_listeners;
    int m_nextListener = 1;
};
