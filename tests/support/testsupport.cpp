/*
 * Shared test helpers: a temporary working directory, the network sandbox's settings read from
 * environment variables, and running code inside a network namespace so sockets are created on the
 * STB host. It also waits with the event loop running, searches QML item trees and builds stbInfo
 * reports. The small-disk helpers work together: runOnSmallDisk starts this test binary again in a
 * private mount namespace with a size variable set, and onSmallDisk in that child mounts a tmpfs
 * of that size and points TMPDIR at it.
 */
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QStorageInfo>
#include <QThread>
#include <QtTest>

#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

// The destructor restores the directory that was current at construction.
TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(m_previous);
}

// Creates any missing parent directories first; a failed open writes nothing and reports nothing.
void TempWorkDir::writeFile(const QString &relativePath, const QByteArray &bytes) const
{
    const QString full = m_dir.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempWorkDir::readFile(const QString &relativePath) const
{
    QFile f(m_dir.path() + QLatin1Char('/') + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

static QString env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// Only the STB namespace variable is checked; the other values are taken as set together with it.
bool Sandbox::available()
{
    return !env("KORVELLA_NETNS_STB").isEmpty();
}
QString Sandbox::deskNamespace()
{
    return env("KORVELLA_NETNS_DESK");
}
QString Sandbox::stbNamespace()
{
    return env("KORVELLA_NETNS_STB");
}
QHostAddress Sandbox::deskAddress()
{
    return QHostAddress(env("KORVELLA_DESK_ADDR"));
}
QHostAddress Sandbox::broadcast()
{
    return QHostAddress(env("KORVELLA_BROADCAST"));
}

QList<QHostAddress> Sandbox::stbAddresses()
{
    QList<QHostAddress> result;
    // Addresses are separated by spaces; repeated spaces give no empty entries.
    const QStringList parts = env("KORVELLA_STB_ADDRS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &p : parts)
        result.append(QHostAddress(p));
    return result;
}

// Opens the calling thread's own namespace first so it can return to it; setns switches only the
// calling thread. If any open or the switch fails, fn is not run and false is returned. Failing to
// switch back is fatal, because the thread would otherwise go on running in the STB namespace.
bool inNamespace(const QString &name, const std::function<void()> &fn)
{
    const int self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = "/run/netns/" + name.toLocal8Bit();
    const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (self < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
        if (self >= 0)
            ::close(self);
        if (target >= 0)
            ::close(target);
        return false;
    }
    fn();
    const bool back = ::setns(self, CLONE_NEWNET) == 0;
    ::close(self);
    ::close(target);
    if (!back)
        qFatal("could not return to the front-desk network namespace");
    return true;
}

// The socket is bound while the thread is in the STB namespace and stays there after the thread
// switches back, so it sends and receives on the STB host.
std::unique_ptr<QUdpSocket> stbSocket(const QHostAddress &bindTo, quint16 port,
                                      bool joinCommandGroup)
{
    auto s = std::make_unique<QUdpSocket>();
    const bool ok = inNamespace(Sandbox::stbNamespace(), [&] {
        s->bind(bindTo, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        if (joinCommandGroup)
            s->joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.19")));
    });
    if (!ok || s->state() != QAbstractSocket::BoundState)
        qFatal("cannot open a socket on the STB host");
    return s;
}

// Collects until expected datagrams came or the timeout passed, then waits quietMs more for
// anything still on its way, so the result can hold more than expected.
QList<QNetworkDatagram> drain(QUdpSocket &socket, int expected, int timeoutMs, int quietMs)
{
    QList<QNetworkDatagram> got;
    waitFor(
        [&] {
            while (socket.hasPendingDatagrams())
                got << socket.receiveDatagram();
            return got.size() >= expected;
        },
        timeoutMs);
    // anything else that was under way
    QTest::qWait(quietMs);
    while (socket.hasPendingDatagrams())
        got << socket.receiveDatagram();
    return got;
}

// Depth first: each child is compared before its subtree is searched, and the first match in that
// order wins.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The predicate is tested before the deadline, so a true result wins even with a zero timeout;
    // between tests, events run for up to 20 ms and the thread sleeps 2 ms.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QByteArray stbInfoReport(quint32 account, int closed)
{
    return QJsonDocument(QJsonObject {{"query", "stbInfo"},
                                      {"account", qint64(account)},
                                      {"roomName", QString::number(account)},
                                      {"isServer", 0},
                                      {"isCloseRoom", closed},
                                      {"musicVolume", 50},
                                      {"cprtQrCode", "qr"},
                                      {"cprtPayStatus", 1},
                                      {"cprtSigned", 1}})
        .toJson(QJsonDocument::Compact);
}

namespace {
const char smallDiskVariable[] = "KORVELLA_TEST_SMALL_DISK";
}

// The first call decides and caches the answer for the process. Without the size variable it is
// false; with it, a private tmpfs of that size is mounted over a new temporary directory, and any
// failure there is fatal.
bool onSmallDisk()
{
    static int mounted = -1;
    if (mounted >= 0)
        return mounted == 1;
    // Marked not mounted before the attempt, so later calls return false without trying again.
    mounted = 0;
    const QByteArray size = qgetenv(smallDiskVariable);
    if (size.isEmpty())
        return false;
    QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/korvella-small-disk-XXXXXX";
    if (!::mkdtemp(dir.data()))
        qFatal("small disk: mkdtemp failed");
    const QByteArray options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
        qFatal("small disk: mount failed");
    // Later calls to the temporary path, including temporary directories made afterwards, land on
    // the small disk.
    qputenv("TMPDIR", dir);
    mounted = 1;
    return true;
}

// Appends 4096-byte blocks until free space is at most leaveBytes, trimming the last one: with
// 5000 bytes free and leaveBytes 1000, one 4000-byte chunk is written. Unbuffered writes keep the
// free-space reading current between rounds. A failed write counts as success only when the disk
// was meant to be filled completely.
bool fillDisk(const QString &dir, const QString &name, qint64 leaveBytes)
{
    QFile filler(dir + QLatin1Char('/') + name);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    for (;;) {
        const QStorageInfo disk(dir);
        if (disk.bytesAvailable() <= leaveBytes)
            return true;
        const qint64 room = disk.bytesAvailable() - leaveBytes;
        const QByteArray chunk = room >= block.size() ? block : block.left(int(room));
        if (filler.write(chunk) != chunk.size())
            return leaveBytes == 0;
    }
}

// Needs root for the mount. The child runs just testFunction, in its own mount namespace with
// private propagation, so its tmpfs stays invisible to this process. Unavailable when not root or
// when unshare does not start; a child still running at the timeout is killed and reported as
// Failed, with a note added to its output.
SmallDiskRun runOnSmallDisk(const QString &testFunction, const QString &size, QString *output,
                            int timeoutMs)
{
    if (::geteuid() != 0)
        return SmallDiskRun::Unavailable;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(smallDiskVariable), size);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QCoreApplication::applicationFilePath(), testFunction});
    if (!child.waitForStarted(10000))
        return SmallDiskRun::Unavailable;
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(10000);
    }
    if (output) {
        *output = QString::fromLocal8Bit(child.readAll());
        if (!finished)
            *output += QStringLiteral("\n(the child had not finished after %1 ms and was killed)")
                           .arg(timeoutMs);
    }
    if (finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        return SmallDiskRun::Passed;
    return SmallDiskRun::Failed;
}

} // namespace testsupport
