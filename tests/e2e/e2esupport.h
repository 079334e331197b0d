#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// The pieces of an end-to-end scenario: the real program on the front desk
// of the network sandbox, the simulated STBs on its STB host, and the
// configuration the program finds at start.
namespace e2e {

QString programPath(); // <build>/korvella
QString simulatorPath(); // <build>/tools/stbsim/korvella-stbsim

// Writes <dir>/config/korvella.conf with the settings given as key paths
// ("msg/info0/count" becomes member count of info0 of msg), all values
// text, under the root key "korvellaConfig".
bool writeSettings(const QString &dir, const QList<QPair<QString, QString>> &settings);
// Reads one key path back from <dir>/config/korvella.conf ("" when missing).
QString readSetting(const QString &dir, const QString &keyPath);

// A moment as the stored settings write it.
QString stamp(const QDateTime &when);
// True when [from, to] stays within one day (the schedules of the
// scenarios are times of day).
bool sameDay(const QDateTime &from, const QDateTime &to);

// Sets the local time zone of this test and of the programs it starts (they
// inherit the environment) to a fixed offset at which it is about midday
// now, so the scenarios' times of day never cross midnight, whenever they
// run.
void useMiddayTimeZone();

// korvella-stbsim on the STB host. Every JSON line it prints is kept with
// the moment the test read it.
class Simulator
{
public:
    struct Line
    {
        QJsonObject json;
        QDateTime at;
    };

    ~Simulator();
    // Starts it on the STB host of the sandbox, or in the network namespace
    // netns (another venue's STB host) when one is given.
    bool start(const QStringList &arguments, const QString &netns = QString());
    void stop();
    void control(const QString &line);

    const QVector<Line> &lines() { return m_lines; }
    // Waits (up to timeoutMs) for a line from index from on that matches;
    // its index, or -1.
    int waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs, int from = 0);
    // Reads lines for ms milliseconds.
    void idle(int ms);
    // The rooms' current state (the "state" lines), by account.
    QHash<quint32, QJsonObject> states();
    // Lines of received commands (repeat copies included) of one type, from
    // index from on; account 0: those sent to all rooms.
    QVector<Line> commands(int type, quint32 account, int from = 0);

private:
    void read();
    QProcess m_process;
    QByteArray m_buffer;
    QVector<Line> m_lines;
};

// The program itself, started in a working directory of the test.
class Program
{
public:
    ~Program();
    // Starts it on the front desk of the sandbox, or in the network
    // namespace netns (another venue's desk) when one is given.
    bool start(const QString &workDir, const QString &netns = QString());
    void stop();
    // Ends it at once (SIGKILL), as a crash or a power cut would.
    void kill();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Keeps what it writes on stderr (from the next start on) for
    // errors() instead of passing it on.
    void setKeepErrors(bool keep) { m_keepErrors = keep; }
    // What it wrote on stderr so far.
    QByteArray errors();

private:
    QProcess m_process;
    bool m_keepErrors = false;
    QByteArray m_errors;
};

// A received command line: sent to the one room (account set) or to all.
bool isCommand(const QJsonObject &line, int type, quint32 account = 0);

} // namespace e2e

// Skips the scenario when the sandbox, the program or the simulator is
// missing.
#define E2E_REQUIRE()                                                                              \
    do {                                                                                           \
        if (!testsupport::Sandbox::available())                                                    \
            QSKIP("needs the network sandbox (scripts/sandbox)");                                  \
        if (!QFile::exists(e2e::programPath()) || !QFile::exists(e2e::simulatorPath()))            \
            QFAIL("korvella and korvella-stbsim are not built");                                   \
    } while (false)
