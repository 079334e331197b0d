/*
 * Holds an exclusive flock on "<path>.lock" (created with mode 0600) for the object's lifetime,
 * polling every 5 ms; closing the descriptor in the destructor frees it.
 */
#include "writerlock.h"

#include <QFile>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

WriterLock::WriterLock(const QString &path)
{
#ifdef Q_OS_UNIX
    m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                  O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    constexpr int stepMs = 5;
    for (int waited = 0; ::flock(m_fd, LOCK_EX | LOCK_NB) != 0; waited += stepMs) {
        // Any other error, or about 3 s of sleeps, gives up with m_fd at -1, so the caller goes on
        // unlocked and the destructor closes nothing.
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= 3000) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        QThread::msleep(stepMs);
    }
#else
    Q_UNUSED(path)
#endif
}

WriterLock::~WriterLock()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
#endif
}
