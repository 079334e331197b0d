#pragma once

#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <functional>
#include <memory>

class QQuickItem;

namespace testsupport {

// Makes a fresh temporary directory the working directory for the lifetime
// of the object (the configuration directory is "<cwd>/config/").
class TempWorkDir
{
public:
    TempWorkDir();
    ~TempWorkDir();
    QString path() const { return m_dir.path(); }
    QString configDir() const { return m_dir.path() + QStringLiteral("/config/"); }
    // Writes a file below the working directory, creating folders.
    void writeFile(const QString &relativePath, const QByteArray &bytes) const;
    QByteArray readFile(const QString &relativePath) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// The network sandbox made by scripts/sandbox, as described by its
// environment variables. available() is false outside the sandbox.
struct Sandbox
{
    static bool available();
    static QString deskNamespace();
    static QString stbNamespace();
    static QHostAddress deskAddress();
    static QHostAddress broadcast();
    static QList<QHostAddress> stbAddresses();
};

// Runs fn with the calling thread switched into the named network
// namespace; sockets created (bound) inside stay in that namespace.
// Returns false when the namespace cannot be entered.
bool inNamespace(const QString &name, const std::function<void()> &fn);

// The first item below root (depth first) whose objectName is name.
QQuickItem *findItem(QQuickItem *root, const QString &name);

// A UDP socket on the STB host of the sandbox, bound to bindTo:port (shared
// address), joined to the command group 224.0.0.19 when asked. Ends the test
// program when the STB host cannot be entered.
std::unique_ptr<QUdpSocket> stbSocket(const QHostAddress &bindTo, quint16 port = 0,
                                      bool joinCommandGroup = false);

// Every datagram that arrives until at least `expected` came (or timeoutMs
// passed), and then for quietMs more.
QList<QNetworkDatagram> drain(QUdpSocket &socket, int expected, int timeoutMs = 3000,
                              int quietMs = 100);

// A well-formed status report of a real room named by its account (open
// when closed is 0, fee paid, signed up): what an STB sends every few
// seconds.
QByteArray stbInfoReport(quint32 account, int closed = 0);

// Waits (spinning the event loop) until pred() holds or timeoutMs passes.
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);

// A disk that fills up: a test function that needs one runs again in a
// child process of its own with a private mount namespace (unshare -m), where
// a tmpfs of the given size ("256k") becomes the temporary directory, so
// TempWorkDir and everything below it lives on it.
// True in that child (the tmpfs is mounted at the first call).
bool onSmallDisk();
// Fills the filesystem of dir with the file `name` until fewer than
// leaveBytes are free (0: full).
bool fillDisk(const QString &dir, const QString &name, qint64 leaveBytes = 0);
enum class SmallDiskRun { Passed, Failed, Unavailable };
// Runs the test function (with its data tag) again in such a child; the
// child's output goes to *output. A child that has not finished after
// timeoutMs is killed, and the run has failed.
SmallDiskRun runOnSmallDisk(const QString &testFunction, const QString &size, QString *output,
                            int timeoutMs = 30000);

} // namespace testsupport

// First line of a test function that runs on a small disk: outside the
// child, it runs the function in the child and checks the result.
#define KORVELLA_ON_SMALL_DISK(size)                                                               \
    do {                                                                                           \
        if (!testsupport::onSmallDisk()) {                                                         \
            QString function_ = QLatin1String(QTest::currentTestFunction());                       \
            if (QTest::currentDataTag())                                                           \
                function_ += QLatin1Char(':') + QLatin1String(QTest::currentDataTag());            \
            QString output_;                                                                       \
            const auto run_ = testsupport::runOnSmallDisk(function_, size, &output_);              \
            if (run_ == testsupport::SmallDiskRun::Unavailable)                                    \
                QSKIP("needs root for a private mount namespace (unshare -m)");                    \
            QVERIFY2(run_ == testsupport::SmallDiskRun::Passed, qPrintable(output_));              \
            return;                                                                                \
        }                                                                                          \
    } while (false)

// main() for tests that need the application object: a CMainApp made in a
// fresh temporary working directory (so its configuration starts empty),
// then the test object.
#define KORVELLA_APP_TEST_MAIN(TestObject)                                                         \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        testsupport::TempWorkDir workDir;                                                          \
        CMainApp app(argc, argv);                                                                  \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// Skips the current test function when it is not run inside the sandbox.
#define KORVELLA_REQUIRE_SANDBOX()                                                                 \
    do {                                                                                           \
        if (!testsupport::Sandbox::available())                                                    \
            QSKIP("needs the network sandbox (scripts/sandbox)");                                  \
    } while (false)
