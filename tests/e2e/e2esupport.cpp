/*
 * Helpers for end-to-end tests that run the built program and an STB simulator as child processes,
 * optionally in network namespaces. Executable paths come from an environment variable naming the
 * build directory. Settings live in a JSON config file under a work directory, with
 * slash-separated keys mapped to nested objects under one top-level key. Simulator uses a line
 * protocol: commands go to its stdin, and newline-delimited JSON comes back on stdout. read
 * buffers that output into m_lines, and waitFor, idle, states and commands all read first and then
 * scan m_lines from a given index.
 */
#include "e2esupport.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <QtTest>
#include <ctime>

namespace e2e {

static QString binaryDir()
{
    return QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR"));
}

QString programPath()
{
    return binaryDir() + QStringLiteral("/korvella");
}

QString simulatorPath()
{
    return binaryDir() + QStringLiteral("/tools/stbsim/korvella-stbsim");
}

// Recursive: each level takes the first key off its own copy of the list. Because a QJsonObject
// value is a copy, the child is edited and inserted back. Example: "a/b" = "v" gives
// {"a":{"b":"v"}}, and an existing value that is not an object becomes an empty object first.
static void setPath(QJsonObject &object, QStringList path, const QString &value)
{
    const QString head = path.takeFirst();
    if (path.isEmpty()) {
        object.insert(head, value);
        return;
    }
    QJsonObject child = object.value(head).toObject();
    setPath(child, path, value);
    object.insert(head, child);
}

// Replaces the whole file on each call, so earlier settings are lost. QSaveFile writes to a
// temporary file, and commit() returns false if that write or the rename fails.
bool writeSettings(const QString &dir, const QList<QPair<QString, QString>> &settings)
{
    QJsonObject inner;
    for (const auto &[key, value] : settings)
        setPath(inner, key.split(QLatin1Char('/')), value);
    QDir().mkpath(dir + QStringLiteral("/config"));
    QSaveFile file(dir + QStringLiteral("/config/korvella.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject {{"korvellaConfig", inner}}).toJson());
    return file.commit();
}

// A missing file, a missing key or a value that is not a string all give an empty string.
QString readSetting(const QString &dir, const QString &keyPath)
{
    QFile file(dir + QStringLiteral("/config/korvella.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QJsonValue v = QJsonDocument::fromJson(file.readAll()).object().value("korvellaConfig");
    for (const QString &part : keyPath.split(QLatin1Char('/')))
        v = v.toObject().value(part);
    return v.toString();
}

QString stamp(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool sameDay(const QDateTime &from, const QDateTime &to)
{
    return from.date() == to.date();
}

// Picks a fixed offset that makes the local hour about 12. For example, at 20:xx UTC east is -8
// and TZ is "MID+8", giving 12 local; at 03:xx UTC east is 9 and TZ is "MID-9". tzset makes the C
// library take up the new TZ.
void useMiddayTimeZone()
{
    const int east = 12 - QDateTime::currentDateTimeUtc().time().hour(); // -11 .. 12 hours
    // A POSIX zone without daylight saving; its offset counts west of UTC.
    qputenv("TZ", QByteArray("MID") + (east > 0 ? "-" : "+") + QByteArray::number(qAbs(east)));
    tzset();
}

// JSON numbers arrive as doubles, hence the conversion. An account of 0 means the line must have
// no account member at all.
bool isCommand(const QJsonObject &line, int type, quint32 account)
{
    if (line.value("event").toString() != QLatin1String("command")
        || line.value("type").toInt() != type)
        return false;
    if (account == 0)
        return !line.contains("account");
    return quint32(line.value("account").toDouble()) == account;
}

Simulator::~Simulator()
{
    stop();
}

// The simulator runs under "ip netns exec", in the default STB namespace when none is given. Start
// fails if the process is not up within 5 s or prints no "ready" event within 10 s.
bool Simulator::start(const QStringList &arguments, const QString &netns)
{
    m_process.setProgram(QStringLiteral("ip"));
    m_process.setArguments(
        QStringList {"netns", "exec",
                     netns.isEmpty() ? testsupport::Sandbox::stbNamespace() : netns,
                     simulatorPath()}
        + arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    return waitFor([](const QJsonObject &l) { return l.value("event") == QLatin1String("ready"); },
                   10000)
        >= 0;
}

// Asks the simulator to quit over stdin and kills it only if it is still running after 3 s.
void Simulator::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void Simulator::control(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
}

// A partial last line stays in m_buffer until its newline arrives. Lines that do not parse as a
// JSON object come out as empty objects and are dropped; each kept line is stamped with the local
// time of reading.
void Simulator::read()
{
    m_buffer.append(m_process.readAllStandardOutput());
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QJsonObject json = QJsonDocument::fromJson(m_buffer.left(end)).object();
        m_buffer.remove(0, end + 1);
        if (!json.isEmpty())
            m_lines.append(Line {json, QDateTime::currentDateTime()});
    }
}

// next persists across polls, so lines already checked are not matched again. The wait also ends
// when the process has exited. It returns the index of the first match at or after from, or -1.
int Simulator::waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs,
                       int from)
{
    int found = -1;
    int next = from;
    testsupport::waitFor(
        [&] {
            read();
            for (; next < m_lines.size(); ++next) {
                if (match(m_lines.at(next).json)) {
                    found = next;
                    return true;
                }
            }
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

// Keeps draining stdout for ms milliseconds; the extra second of timeout means the elapsed check,
// not the timeout, ends the wait.
void Simulator::idle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    testsupport::waitFor(
        [&] {
            read();
            return timer.elapsed() >= ms;
        },
        ms + 1000);
}

// Only lines printed after the request count. After the first state line, a 100 ms idle collects
// the rest, and a later line for the same account replaces an earlier one.
QHash<quint32, QJsonObject> Simulator::states()
{
    const int from = m_lines.size();
    control(QStringLiteral("state"));
    // One "state" line per room, all printed at once.
    waitFor([](const QJsonObject &l) { return l.value("event") == QLatin1String("state"); }, 3000,
            from);
    idle(100);
    QHash<quint32, QJsonObject> result;
    for (int i = from; i < m_lines.size(); ++i) {
        const QJsonObject &l = m_lines.at(i).json;
        if (l.value("event") == QLatin1String("state"))
            result.insert(quint32(l.value("account").toDouble()), l);
    }
    return result;
}

QVector<Simulator::Line> Simulator::commands(int type, quint32 account, int from)
{
    read();
    QVector<Line> result;
    for (int i = from; i < m_lines.size(); ++i) {
        if (isCommand(m_lines.at(i).json, type, account))
            result.append(m_lines.at(i));
    }
    return result;
}

Program::~Program()
{
    stop();
}

// The environment runs the program headless with software rendering. With m_keepErrors, only
// stdout is forwarded and stderr stays readable through errors(). Each start blocks for about a
// second, and a process that exits within that second counts as failed.
bool Program::start(const QString &workDir, const QString &netns)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("KORVELLA_NO_SPEECH", "1");
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(workDir);
    if (netns.isEmpty()) {
        m_process.setProgram(programPath());
        m_process.setArguments({});
    } else {
        // ip execs the program in the namespace: its process is the program.
        m_process.setProgram(QStringLiteral("ip"));
        m_process.setArguments({"netns", "exec", netns, programPath()});
    }
    m_process.setProcessChannelMode(m_keepErrors ? QProcess::ForwardedOutputChannel
                                                 : QProcess::ForwardedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    // A copy that finds another one running leaves at once.
    return !m_process.waitForFinished(1000);
}

// readAllStandardError drains the channel, so the text is kept in m_errors and each call returns
// everything read so far.
QByteArray Program::errors()
{
    m_errors += m_process.readAllStandardError();
    return m_errors;
}

// Sends a terminate request first and allows 5 s before killing; kill() below skips that step.
void Program::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void Program::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace e2e
