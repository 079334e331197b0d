#pragma once

#include <QString>
#include <QtGlobal>

// What tells a file's versions apart without reading it: size, change time
// to the nanosecond and file number. A file written again by a tool (a new
// file renamed over the old one) gets another stamp, so a reader that keeps
// the stamp of what it read knows when to read again.
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;

    static FileStamp of(const QString &path);

    bool operator==(const FileStamp &o) const
    {
        return exists == o.exists && size == o.size && modifiedNs == o.modifiedNs
            && inode == o.inode;
    }
    bool operator!=(const FileStamp &o) const { return !(*this == o); }
};
