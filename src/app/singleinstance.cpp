/*
 * Keeps one running copy of the program per user and lets a second copy say so before it leaves.
 * On Windows the guard attaches to a one-byte shared-memory segment whose name ends in the
 * USERNAME variable, or creates it when none exists. Elsewhere it binds an abstract Unix socket
 * whose name ends in the user id; when the name is in use, it reads the listener's credentials to
 * learn whose it is. The guard holds its segment or socket for its own lifetime, so it must
 * outlive the window.
 */
#include "singleinstance.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <cstdio>

#ifdef Q_OS_WIN
#include <QSharedMemory>

struct SingleInstanceGuard::Private
{
    explicit Private(const QString &key)
        : name(key + QLatin1Char('-') + qEnvironmentVariable("USERNAME")), memory(name)
    { }
    // name is declared before memory, so it is built first; memory's initializer reads it.
    QString name;
    QSharedMemory memory;
};

SingleInstanceGuard::SingleInstanceGuard(const QString &key) : d(new Private(key)) { }
SingleInstanceGuard::~SingleInstanceGuard() = default;

QString SingleInstanceGuard::name() const
{
    return d->name;
}

bool SingleInstanceGuard::anotherCopyRuns()
{
    // A segment that already exists under this name means a copy of this user holds it.
    if (d->memory.attach(QSharedMemory::ReadWrite))
        return true;
    // Otherwise this guard creates the segment and keeps it while the guard lives; the result of
    // create is not checked, and this copy runs either way.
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
    // The listening socket once the name is taken; -1 until then, and after a bind that fails.
    int fd = -1;
};

namespace {

// The abstract address of name: a leading zero byte, no file, gone with the
// process.
socklen_t abstractAddress(const QByteArray &name, sockaddr_un &addr)
{
    addr = sockaddr_un {};
    addr.sun_family = AF_UNIX;
    // The name is cut short to fit after the leading zero byte of sun_path.
    const int len = qMin(name.size(), int(sizeof addr.sun_path) - 1);
    std::memcpy(addr.sun_path + 1, name.constData(), size_t(len));
    // The length counts only the zero byte and the name, with no trailing zeros, since abstract
    // names are matched over exactly this many bytes; a 9-byte name gives offsetof(sun_path) + 10.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + len);
}

// The user id of the process listening on the address, or -1 when that
// cannot be told.
long holderUid(const sockaddr_un &addr, socklen_t size)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    long uid = -1;
    // The socket is non-blocking, so a listener with a full backlog answers EAGAIN at once; the
    // peer credentials are still read in that case.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), size) == 0 || errno == EAGAIN
        || errno == EINPROGRESS) {
        ucred cred {};
        socklen_t length = sizeof cred;
        // SO_PEERCRED on a Unix socket gives the credentials of the process that listens.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred)
            uid = long(cred.uid);
    }
    ::close(fd);
    return uid;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString &key) : d(new Private)
{
    // For example, key "k" for user id 1000 gives "k-uid1000".
    d->name = key.toUtf8() + "-uid" + QByteArray::number(qulonglong(::getuid()));
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (d->fd >= 0)
        ::close(d->fd);
}

QString SingleInstanceGuard::name() const
{
    return QString::fromUtf8(d->name);
}

bool SingleInstanceGuard::anotherCopyRuns()
{
    // This guard already holds the name.
    if (d->fd >= 0)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false; // cannot tell: let this copy run
    sockaddr_un addr;
    const socklen_t size = abstractAddress(d->name, addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), size) != 0) {
        // errno is read before close, which may change it.
        const bool inUse = errno == EADDRINUSE;
        ::close(fd);
        if (!inUse)
            return false;
        // Held by this user's copy, or taken by someone else to keep this
        // user out: only the first counts.
        const long uid = holderUid(addr, size);
        // A holder that cannot be identified counts as this user's copy. A holder of another user
        // gives false, and this copy then runs without holding the name.
        return uid < 0 || uid == long(::getuid());
    }
    // Listening, so that a second copy can tell whose the name is.
    ::listen(fd, 1);
    d->fd = fd;
    return false;
}
#endif

void tellAnotherCopyRuns(int argc, char *argv[])
{
    std::fprintf(stderr,
                 "korvella: another copy is already running for this user; this one leaves\n");
    // The line is flushed before the application object exists, so it is out even if nothing else
    // follows.
    std::fflush(stderr);
    QGuiApplication app(argc, argv);
    const QString platform = QGuiApplication::platformName();
    // Nobody sees a window on these.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral(R"(
import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    width: 420
    height: 170
    visible: true
    flags: Qt.Dialog
    title: "消息管理器 · Korvella"

    Column {
        x: 24
        y: 22
        width: parent.width - 48
        spacing: 6

        Text {
            width: parent.width
            text: "消息管理器已在运行，请使用已打开的窗口。"
            font.pixelSize: 16
            wrapMode: Text.Wrap
        }

        Text {
            width: parent.width
            text: "Korvella is already running: use the window that is open."
            font.pixelSize: 14
            color: "#555555"
            wrapMode: Text.Wrap
        }
    }

    Rectangle {
        objectName: "okButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 96
        height: 36
        radius: 3
        color: "#1f5fdb"

        Text {
            anchors.centerIn: parent
            text: "确定 / OK"
            color: "#ffffff"
            font.pixelSize: 15
        }

        MouseArea {
            anchors.fill: parent
            onClicked: Qt.quit()
        }
    }
}
)"));
    // No root object means the QML did not load; the line on standard error stays the only word.
    if (engine.rootObjects().isEmpty())
        return;
    // The box closes by itself after 60 s if OK is never clicked.
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
}
