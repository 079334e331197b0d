#pragma once

#include <QString>
#include <memory>

// Guard that lets only one copy of the program run per user: another user
// of the same machine runs a copy of their own. On Windows it is a 1-byte
// shared-memory segment named with the user's name; elsewhere an abstract
// local socket named with the user's id, which the kernel releases when
// the holder dies (a shared-memory segment would outlive a crashed process
// there and lock the program out). A name taken by a process of another
// user does not count as a copy of this user's.
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const QString &key);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // The name the guard takes: the key and the user.
    QString name() const;

    // True when another copy of this user holds the guard; otherwise takes
    // it.
    bool anotherCopyRuns();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A second copy's word before it leaves: a line on standard error and,
// where there is a screen to show it on, a message box that closes with OK
// (or by itself after a while). Needs no application object; makes its own.
void tellAnotherCopyRuns(int argc, char *argv[]);
