/*
 * Builds a FileStamp. On Unix it comes from stat, with the change time to the nanosecond and the
 * inode. Elsewhere it comes from QFileInfo, to the millisecond, with inode left at 0.
 */
#include "filestamp.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

FileStamp FileStamp::of(const QString &path)
{
    FileStamp s;
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.exists = true;
        s.size = st.st_size;
        // Seconds scaled to nanoseconds plus the fraction: 5 s and 7 ns give 5000000007.
        s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.inode = st.st_ino;
    }
#else
    const QFileInfo info(path);
    s.exists = info.exists();
    s.size = info.size();
    s.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return s;
}
