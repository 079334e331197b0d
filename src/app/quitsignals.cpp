/*
 * Routes SIGTERM and SIGINT through a socket pair into the Qt event loop, where they end up
 * calling quit().
 */
#include "quitsignals.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1}; // [0] written by the handler, [1] read by the event loop

void onSignal(int number)
{
    // errno is saved and restored because write() may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const char byte = char(number);
    // Non-blocking: when the pipe is full a quit is already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTerminationSignals(QCoreApplication &app)
{
    // A second call finds the pair already open and returns, so only one notifier and one handler
    // are ever in place.
    if (g_signalPipe[0] >= 0)
        return;
    // SOCK_CLOEXEC keeps the pair out of any process this program starts, such as the probe
    // helper.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        qWarning("korvella: no socket pair for the quit signals: %s", strerror(errno));
        return;
    }
    ::fcntl(g_signalPipe[0], F_SETFL, ::fcntl(g_signalPipe[0], F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        if (::read(g_signalPipe[1], &byte, 1) == 1)
            qInfo("korvella: signal %d, closing down", int(byte));
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

#else

void quitOnTerminationSignals(QCoreApplication &app)
{
    Q_UNUSED(app)
}

#endif
