#include "singleinstance.h"

#ifdef Q_OS_WIN
#include <QSharedMemory>

struct SingleInstanceGuard::Private
{
    explicit Private(const QString &key) : memory(key) { }
    QSharedMemory memory;
};

SingleInstanceGuard::SingleInstanceGuard(const QString &key) : d(new Private(key)) { }
SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::anotherCopyRuns()
{
    if (d->memory.attach(QSharedMemory::ReadWrite))
        return true;
    d->memory.create(1, QSharedMemory::ReadWrite);
    return false;
}

#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

struct SingleInstanceGuard::Private
{
    QByteArray name;
    int fd = -1;
};

SingleInstanceGuard::SingleInstanceGuard(const QString &key) : d(new Private)
{
    d->name = key.toUtf8();
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (d->fd >= 0)
        ::close(d->fd);
}

bool SingleInstanceGuard::anotherCopyRuns()
{
    if (d->fd >= 0)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false; // cannot tell: let this copy run
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Abstract name: a leading zero byte, no file, gone with the process.
    const int len = qMin(d->name.size(), int(sizeof addr.sun_path) - 1);
    std::memcpy(addr.sun_path + 1, d->name.constData(), size_t(len));
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + len);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), size) != 0) {
        ::close(fd);
        return errno == EADDRINUSE;
    }
    d->fd = fd;
    return false;
}
#endif
