/*
 * Holds one JSON settings file as a flat cache of slash-joined keys to string or array values,
 * read at construction and written back by save and the destructor. Setters mark keys changed and
 * bump a sequence number. Save takes the writer lock, folds in a newer file from disk under this
 * process's changed keys, writes the nested object by rename and clears the dirty flag only if
 * nothing changed meanwhile. A mutex guards cache, flags and listeners; listeners run outside it
 * after a refresh or save that changed what readers see or the save problem.
 */
#include "cconfigfile.h"
#include "writerlock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// A null file name or root key becomes empty.
CConfigFile::CConfigFile(const char *fileName, const char *rootKey)
    : m_fileName(QString::fromUtf8(fileName ? fileName : "")),
      m_rootKey(QString::fromUtf8(rootKey ? rootKey : ""))
{
    // The directory is fixed from the current working directory at this first call; later changes
    // of working directory do not move the file.
    directory();
    load();
}

CConfigFile::~CConfigFile()
{
    // Listeners are not told about this last save: their owners may be
    // going away too.
    m_listeners.clear();
    // Does nothing unless changes are pending.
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
    // "<name>.XXXXXX" beside the untouched original. Writers hold the lock
    // file while they save, and it is held here too, so any such file now is
    // a leftover.
    QDir dir(directory());
    // Matches the file name, a dot and exactly six more characters, hidden files included.
    const QStringList stale
        = dir.entryList({m_fileName + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
    for (const QString &name : stale)
        dir.remove(name);
}

QString CConfigFile::unreadableBackupName(const QString &path)
{
    return path + QStringLiteral(".unreadable");
}

namespace {

constexpr QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerDir
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

CConfigFile::DiskStamp CConfigFile::stampOf(const QString &path)
{
    DiskStamp stamp;
#ifdef Q_OS_UNIX
    // Zero-initialised so a failed stat leaves nothing stray.
    struct stat st
    {
    };
    // A path that cannot be examined gives a stamp with exists false.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = qint64(st.st_size);
    // Nanosecond time and inode let a file replaced by rename be told apart even with the same
    // size within one second.
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = quint64(st.st_ino);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    // Here the time has millisecond precision and no inode is taken.
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

void CConfigFile::keepUnreadable(const QString &path)
{
    const QString backup = unreadableBackupName(path);
    // Any earlier backup is replaced; the warning comes even if the copy fails.
    QFile::remove(backup);
    if (QFile::copy(path, backup))
        QFile::setPermissions(backup, ownerFile);
    qWarning("%s is damaged; kept as %s, factory settings in use until the next save",
             qPrintable(QDir::toNativeSeparators(path)), qPrintable(QFileInfo(backup).fileName()));
}

CConfigFile::ReadResult CConfigFile::readFile(Cache &cache, DiskStamp &stamp)
{
    const QString path = filePath();
    stamp = stampOf(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::Missing;
    // At most maxFileSize bytes are read; a longer file is cut and so is almost surely unparsable,
    // hence damaged.
    const QByteArray bytes = file.read(qMin(file.size(), maxFileSize));
    file.close();
    // An empty file counts as missing, not damaged.
    if (bytes.isEmpty())
        return ReadResult::Missing;

    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep what was there before a save replaces it.
        keepUnreadable(path);
        return ReadResult::Damaged;
    }
    const QJsonObject top = doc.object();
    // A missing or non-object root key value yields empty settings.
    const QJsonObject settings = m_rootKey.isEmpty() ? top : top.value(m_rootKey).toObject();
    flatten(cache, settings, QString());
    return ReadResult::Read;
}

void CConfigFile::load()
{
    // The lock keeps other writers out while leftovers are removed and the file is read.
    WriterLock lock(filePath());
    removeStaleSaves();
    Cache cache;
    m_damaged = readFile(cache, m_stamp) == ReadResult::Damaged;
    m_cache = cache;
}

bool CConfigFile::refreshFromDisk()
{
    if (stampOf(filePath()) == m_stamp)
        return false;
    Cache fresh;
    DiskStamp stamp;
    const ReadResult result = readFile(fresh, stamp);
    QMutexLocker lock(&m_mutex);
    // Taken even for a damaged file, so the same file is not read again at the next refresh.
    m_stamp = stamp;
    if (result == ReadResult::Damaged) {
        // Nothing to merge with: the next save writes the whole state.
        const bool changed = !m_damaged;
        m_damaged = true;
        return changed;
    }
    // The cache and the changed keys are kept as they are.
    if (result == ReadResult::Missing) {
        // Removed (or emptied) on disk: the next save writes the whole state
        // again rather than leave only this process's latest changes.
        return false;
    }
    // This process's unsaved changes win over the disk. Example: disk a=1, b=2, local change b=3
    // gives a=1, b=3.
    for (const QString &key : qAsConst(m_changed)) {
        const auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            fresh.insert(key, *it);
    }
    m_cache = fresh;
    m_damaged = false;
    return true;
}

bool CConfigFile::refresh()
{
    bool changed;
    {
        WriterLock lock(filePath());
        // Listeners are run only after the writer lock is released.
        changed = refreshFromDisk();
    }
    if (changed)
        notifyListeners();
    return changed;
}

bool CConfigFile::damaged() const
{
    QMutexLocker lock(&m_mutex);
    return m_damaged;
}

int CConfigFile::addChangeListener(std::function<void()> fn)
{
    QMutexLocker lock(&m_mutex);
    // Handles only grow, so a removed handle is not given out again.
    const int handle = m_nextListener++;
    m_listeners.append({handle, std::move(fn)});
    return handle;
}

void CConfigFile::removeChangeListener(int handle)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners.at(i).first == handle) {
            m_listeners.remove(i);
            return;
        }
    }
}

void CConfigFile::notifyListeners()
{
    // Listeners are called on a copy, outside the mutex, so they may add or remove listeners or
    // read settings.
    QVector<QPair<int, std::function<void()>>> listeners;
    {
        QMutexLocker lock(&m_mutex);
        listeners = m_listeners;
    }
    for (const auto &listener : qAsConst(listeners))
        listener.second();
}

// Numbers, booleans and nulls are dropped; an empty object adds nothing. Example: {"a":{"b":"x"}}
// becomes "a/b" = "x".
void CConfigFile::flatten(Cache &cache, const QJsonObject &object, QString prefix)
{
    if (object.isEmpty())
        return;
    if (!prefix.isEmpty())
        prefix += QLatin1Char('/');
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString path = prefix + it.key();
        const QJsonValue value = it.value();
        if (value.isObject())
            flatten(cache, value.toObject(), path);
        else if (value.isString() || value.isArray())
            cache.insert(path, value);
    }
}

QString CConfigFile::normaliseKey(const char *key)
{
    if (!key)
        return QString();
    const char *begin = key;
    // Example: " /net/port/ " becomes "net/port"; inner slashes stay. Getters look keys up exactly
    // as given, without this trimming.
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
    // A key that holds a string gives false and an empty array.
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
    // A missing key gives def and false; a present text that is no number gives 0 and true, so
    // "12a" reads as 0.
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
    // Negative text does not parse here and reads as 0.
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
    } else if (alwaysDirty || *it != value) {
        *it = value;
    } else {
        return;
    }
    m_dirty = true;
    // The sequence lets save tell whether changes arrived while it wrote.
    ++m_changeSeq;
    m_changed.insert(path);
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
    // value().toObject() is a copy, so the filled child is put back; a non-object value under head
    // is replaced.
    QJsonObject child = object.value(head).toObject();
    setPath(child, path.mid(slash + 1), value);
    object.insert(head, child);
}

bool CConfigFile::savePending() const
{
    QMutexLocker lock(&m_mutex);
    return m_dirty;
}

CConfigFile::SaveProblem CConfigFile::saveProblem() const
{
    QMutexLocker lock(&m_mutex);
    return m_saveProblem;
}

bool CConfigFile::writeFile(const QString &path, const QByteArray &bytes, SaveProblem &problem)
{
    // Written beside the file and renamed over it, so a crash or a power
    // cut during the save leaves the old file whole. Unbuffered, so every
    // write reports its own failure; commit() alone would rename a file cut
    // short by a full disk over the good one.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok) {
        file.setPermissions(ownerFile);
        // With no buffering a short write shows at once, before commit could rename the file over
        // the good one.
        ok = file.write(bytes) == bytes.size() && file.flush();
        if (ok)
            ok = file.commit();
        else
            file.cancelWriting();
    }
    if (ok) {
        problem = SaveProblem::None;
        return true;
    }
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    // Disk full is assumed when free space is under the data size plus 4096 bytes.
    problem = disk.isValid() && disk.bytesAvailable() < bytes.size() + 4096 ? SaveProblem::DiskFull
                                                                            : SaveProblem::Failed;
    // Said once per spell of failures, not at every retry.
    if (problem != saveProblem())
        qWarning("%s not saved (%s); the changes stay pending",
                 qPrintable(QDir::toNativeSeparators(path)),
                 problem == SaveProblem::DiskFull ? "disk full" : qPrintable(file.errorString()));
    return false;
}

bool CConfigFile::save()
{
    quint64 seq;
    SaveProblem before;
    {
        QMutexLocker lock(&m_mutex);
        // false means nothing was pending; true means a save was tried, whether or not it
        // succeeded.
        if (!m_dirty)
            return false;
        seq = m_changeSeq;
        before = m_saveProblem;
    }

    const QString dir = directory();
    const QString path = filePath();
    const bool dirExisted = QDir(dir).exists();
    bool notify = false;
    SaveProblem problem = SaveProblem::Failed;
    if (QDir().mkpath(dir)) {
        // Owner-only access is set only on a directory this save created.
        if (!dirExisted)
            QFile::setPermissions(dir, ownerDir);
        WriterLock writerLock(path);
        // Done under the writer lock, so a save by another process just before is folded in, not
        // overwritten.
        notify = refreshFromDisk();

        QJsonObject settings;
        QSet<QString> written;
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it)
                setPath(settings, it.key(), it.value());
            // The changed keys are taken now and given back if the write fails.
            written.swap(m_changed);
        }
        QJsonObject top;
        if (m_rootKey.isEmpty())
            top = settings;
        else
            top.insert(m_rootKey, settings);

        const bool committed
            = writeFile(path, QJsonDocument(top).toJson(QJsonDocument::Indented), problem);
        QMutexLocker lock(&m_mutex);
        if (committed) {
            // The new stamp keeps this write from looking like an outside change at the next
            // refresh.
            m_stamp = stampOf(path);
            // Changes made while this save ran wait for the next one.
            if (m_changeSeq == seq)
                m_dirty = false;
            if (m_damaged) {
                m_damaged = false;
                notify = true;
            }
        } else {
            // Still this process's changes: the next save carries them.
            m_changed.unite(written);
        }
    } else {
        qWarning("%s cannot be made; the settings stay pending",
                 qPrintable(QDir::toNativeSeparators(dir)));
    }
    {
        QMutexLocker lock(&m_mutex);
        m_saveProblem = problem;
    }
    // Listeners also hear when the save problem changes, such as a full disk freed.
    if (problem != before)
        notify = true;
    if (notify)
        notifyListeners();
    return true;
}
