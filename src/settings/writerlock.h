#pragma once

#include <QString>

// Held while one process reads, changes and writes a file of ours, so that
// the command-line tools and the manager do not interleave their saves: an
// advisory lock on "<file>.lock", which the system releases when its holder
// ends, killed or not. A lock that cannot be had within a few seconds (a
// hung writer) does not block the save. Without advisory locks (not Unix)
// it holds nothing.
class WriterLock
{
public:
    explicit WriterLock(const QString &path);
    ~WriterLock();
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

private:
    int m_fd = -1;
};
