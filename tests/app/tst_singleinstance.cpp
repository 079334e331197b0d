// Only one copy of the program runs per user; a second copy says so and
// leaves with a non-zero code; a crashed copy does not lock it out; and
// another user's copy (or a name another user took) keeps nobody out.
#include "singleinstance.h"
#include "testsupport.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process of user uid that holds the guard named key, as that user's
// copy would, or (squat) binds the very name of this user's guard.
class OtherUser
{
public:
    OtherUser(uid_t uid, const QString &key, bool squat)
    {
        const QByteArray mine = SingleInstanceGuard(key).name().toUtf8();
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(1);
            bool held = false;
            SingleInstanceGuard guard(key);
            if (squat) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un addr {};
                addr.sun_family = AF_UNIX;
                std::memcpy(addr.sun_path + 1, mine.constData(), size_t(mine.size()));
                const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + mine.size());
                held = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), size) == 0
                    && ::listen(fd, 1) == 0;
            } else {
                held = !guard.anotherCopyRuns();
            }
            (void)!::write(ready[1], held ? "y" : "n", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char answer = 0;
        m_ready = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~OtherUser()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace

class TstSingleInstance : public QObject
{
    Q_OBJECT

    static QString binary()
    {
        return QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR")) + QStringLiteral("/korvella");
    }

    void startCopy(QProcess &p, const testsupport::TempWorkDir &dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.setProgram(binary());
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start();
        QVERIFY(p.waitForStarted());
    }

private slots:
    void secondCopySaysSoAndCrashedCopyDoesNotBlock()
    {
        if (!QFile::exists(binary()))
            QFAIL("the program is not built");
        testsupport::TempWorkDir dir;
        QProcess first;
        startCopy(first, dir);
        QVERIFY(!first.waitForFinished(1500)); // still running

        QProcess second;
        startCopy(second, dir);
        QVERIFY(second.waitForFinished(3000)); // leaves at once
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 3);
        const QByteArray said = second.readAllStandardError();
        QVERIFY2(said.contains("another copy is already running"), said.constData());

        first.kill(); // SIGKILL: no clean-up of any kind
        QVERIFY(first.waitForFinished(3000));

        QProcess third;
        startCopy(third, dir);
        QVERIFY2(!third.waitForFinished(1500), "a new copy must start after a crash");
        third.terminate();
        if (!third.waitForFinished(3000)) {
            third.kill();
            third.waitForFinished();
        }
    }

    // In one process: the guard is taken once; a second guard of the same
    // key and user finds it held; after the holder ends, it is free.
    void sameUserHeldThenFree()
    {
        const QString key = QStringLiteral("korvella-test-%1").arg(::getpid());
        auto holder = std::make_unique<SingleInstanceGuard>(key);
        QVERIFY(!holder->anotherCopyRuns());
        QVERIFY(!holder->anotherCopyRuns()); // asking again keeps it
        QVERIFY(holder->name().contains(QStringLiteral("uid%1").arg(::getuid())));
        SingleInstanceGuard second(key);
        QVERIFY(second.anotherCopyRuns());
        holder.reset();
        SingleInstanceGuard third(key);
        QVERIFY(!third.anotherCopyRuns());
    }

    // Another user's copy, and another user's process holding this user's
    // name, keep nobody out.
    void otherUserKeepsNobodyOut_data()
    {
        QTest::addColumn<bool>("squat");
        QTest::newRow("another user's copy") << false;
        QTest::newRow("this user's name taken by another user") << true;
    }
    void otherUserKeepsNobodyOut()
    {
        QFETCH(bool, squat);
        if (::getuid() != 0)
            QSKIP("needs root to run a process as another user");
        const QString key = QStringLiteral("korvella-other-%1-%2").arg(::getpid()).arg(squat);
        OtherUser other(65534, key, squat);
        QVERIFY(other.ready());
        SingleInstanceGuard mine(key);
        QVERIFY(!mine.anotherCopyRuns());
    }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
