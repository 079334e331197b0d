/*
 * Simulates the fire-alarm panel's serial line with a pseudo-terminal pair: the program under test
 * opens the slave by its path, and the test writes and reads the master. The constructor sets the
 * slave to raw mode so bytes pass unchanged, and makes the master non-blocking so reads return
 * when nothing is waiting. waitUntilTaken watches the slave's input queue to tell when the program
 * has consumed a burst; receive and received collect what the program wrote back.
 */
#include "panelline.h"

#include "testsupport.h"

#include <QDeadlineTimer>
#include <QThread>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

PanelLine::PanelLine()
{
    char name[128] = {};
    // On failure both descriptors stay -1 and the path stays empty, so ok() reports false.
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return;
    termios raw {};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
}

PanelLine::~PanelLine()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PanelLine::send(const QByteArray &bytes) const
{
    return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

// Two phases: first it sleeps, without running events, until the written bytes show up at the
// slave, then it runs the event loop until the queue is empty again. It returns false if nothing
// ever arrived or the queue size cannot be read.
bool PanelLine::waitUntilTaken(int timeoutMs) const
{
    const auto waiting = [this] {
        int n = 0;
        return ::ioctl(m_slave, FIONREAD, &n) == 0 ? n : -1;
    };
    // The terminal hands what was written to the reading end a moment
    // later; the program cannot read it before the event loop runs.
    QDeadlineTimer deadline(timeoutMs);
    while (waiting() == 0 && !deadline.hasExpired())
        QThread::msleep(1);
    if (waiting() <= 0)
        return false;
    // Gives the second phase whatever time is left, but at least 1 ms.
    return waitFor([&] { return waiting() == 0; }, int(qMax<qint64>(1, deadline.remainingTime())));
}

QByteArray PanelLine::receive(int count, int timeoutMs) const
{
    QByteArray got;
    waitFor(
        [&] {
            got += received();
            return got.size() >= count;
        },
        timeoutMs);
    return got;
}

QByteArray PanelLine::received() const
{
    QByteArray got;
    char buffer[64];
    ssize_t n;
    // The loop ends on end of data or on the non-blocking read's error when nothing is waiting.
    while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
        got.append(buffer, int(n));
    return got;
}

} // namespace testsupport
