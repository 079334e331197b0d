#pragma once

#include <QString>
#include <memory>

// Machine-wide guard that lets only one copy of the program run. On Windows
// it is a 1-byte shared-memory segment; elsewhere an abstract local socket
// name, which the kernel releases when the holder dies (a shared-memory
// segment would outlive a crashed process there and lock the program out).
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const QString &key);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when another copy holds the guard; otherwise takes it.
    bool anotherCopyRuns();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
