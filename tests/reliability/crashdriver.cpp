// korvella_crashdriver --seed S --from K --log FILE [--only]
//
// Drives the program's own save paths for the crash-safety test: the real
// application object and messenger, started in the current directory, carry
// out settings switches, language switches, timed messages, timed locks and
// venue changes one after another, each saved at once as the program does
// when the staff make the change. The test kills this process with SIGKILL
// at random moments and checks the files in config/.
//
// Step k is chosen from (S, k) alone and the clock stands still, so a step
// replayed on a copy of the files it started from (--only: step K alone,
// then exit) writes exactly what it wrote the first time.
//
// Written to FILE, one line each, straight to the file (nothing is buffered
// in the process, so what the test reads was really done; a file, unlike a
// pipe, never holds the process up):
//   state <korvella.conf> <roomData.conf>   the files as they are at start
//   begin <k>                               step k starts
//   done <k> <korvella.conf> <roomData.conf> step k is saved; the files now
// File contents are base64, "-" for a missing file, "=" for a file unchanged
// since the line before.
#include "cmainapp.h"
#include "cmessager.h"
#include "manualclock.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray fileField(const QString &name)
{
    QFile file(QDir::currentPath() + QStringLiteral("/config/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return "-";
    return file.readAll().toBase64();
}

int logFd = -1;

void emitLine(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    qint64 at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(logFd, text.constData() + at, size_t(text.size() - at));
        if (n <= 0)
            _exit(3);
        at += n;
    }
}

// Both files; "=" for a file unchanged since the last line that showed it.
QByteArray files()
{
    static QByteArray last[2];
    static bool shown = false;
    QByteArray out;
    const char *const names[2] = {"korvella.conf", "roomData.conf"};
    for (int i = 0; i < 2; ++i) {
        const QByteArray field = fileField(QLatin1String(names[i]));
        out += (i ? " " : "") + (shown && field == last[i] ? QByteArray("=") : field);
        last[i] = field;
    }
    shown = true;
    return out;
}

quint32 mix(quint32 seed, quint32 k)
{
    quint32 x = seed * 0x9E3779B1u ^ (k + 0x7F4A7C15u) * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x;
}

const quint32 accounts[] = {1001, 1002, 1003, 1004, 1005, 1006};

void step(CMessager &m, quint32 seed, quint32 k)
{
    const quint32 r = mix(seed, k);
    const quint32 pick = r >> 8;
    const QString tag = QString::number(k);
    const quint32 account = accounts[pick % 6];
    switch (r % 12) {
    case 0: m.setAutoSyncRoomState(m.autoSyncRoomState() ? 0 : 1); break;
    case 1: m.setCopyrightPayment(m.copyrightPayment() ? 0 : 1); break;
    case 2: m.switchLanguage(k % 2 ? QStringLiteral("EN") : QStringLiteral("ZH")); break;
    case 3:
        if (m.timedMessages().saved().size() >= 12) {
            m.removeMsg(int(pick % 12));
        } else {
            m.selectAllStb(false);
            m.selectStb(int(pick % 6), true);
            m.sendTimerMsg(QStringLiteral("欢迎光临 %1").arg(tag), int(pick % 5) + 1,
                           int(k % 100000) + 1, QStringLiteral("08:00:00"),
                           QStringLiteral("23:30:00"), 1, pick % 2);
        }
        break;
    case 4: {
        const int n = m.timedMessages().saved().size();
        if (n > 0)
            m.modifyMsg(int(pick % quint32(n)), QStringLiteral("今日特价 %1").arg(tag));
        break;
    }
    case 5: {
        const int n = m.timedMessages().saved().size();
        if (n > 0)
            m.removeMsg(int(pick % quint32(n)));
        break;
    }
    case 6:
    case 7:
        // Open for a set time (a timed lock is stored) ...
        m.setRoomState(QString::number(account), 0, int(pick % 240) + 1);
        break;
    case 8:
        // ... or lock at once (a pending timed lock is dropped and saved).
        m.setRoomState(QString::number(account), 1, 0);
        break;
    case 9: {
        const int kind = int(pick % 2); // 0 room types, 1 areas
        const QStringList names = kind ? m.venue().areaNames() : m.venue().houseNames();
        if (names.size() < 6)
            m.addVenueEntry((kind ? QStringLiteral("区域") : QStringLiteral("房型")) + tag,
                            int(pick % 50), kind);
        else
            m.deleteVenueEntry(names.at(int(pick % quint32(names.size()))), kind);
        break;
    }
    case 10: {
        const int kind = int(pick % 2);
        const QStringList names = kind ? m.venue().areaNames() : m.venue().houseNames();
        if (!names.isEmpty())
            m.modifyVenueEntry(names.at(int(pick % quint32(names.size()))),
                               (kind ? QStringLiteral("A") : QStringLiteral("H")) + tag,
                               int(pick % 50), kind);
        break;
    }
    default: {
        const QStringList areas = m.venue().areaNames();
        const QStringList houses = m.venue().houseNames();
        m.bindRoom(account, QStringLiteral("R") + tag, int(pick % 100),
                   areas.isEmpty() ? QString() : areas.at(int(pick % quint32(areas.size()))),
                   houses.isEmpty() ? QString() : houses.at(int(pick % quint32(houses.size()))));
        break;
    }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // The clock stands still: lock times, new venue ids and message checks
    // depend on the step alone.
    ManualClock clock(5000, QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
    Clock::setCurrent(&clock);

    CMainApp app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption seedOption(QStringLiteral("seed"), QString(), QStringLiteral("S"));
    QCommandLineOption fromOption(QStringLiteral("from"), QString(), QStringLiteral("K"));
    QCommandLineOption logOption(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    QCommandLineOption onlyOption(QStringLiteral("only"));
    parser.addOptions({seedOption, fromOption, logOption, onlyOption});
    parser.process(app);
    logFd = ::open(QFile::encodeName(parser.value(logOption)).constData(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (logFd < 0)
        return 2;
    const quint32 seed = parser.value(seedOption).toUInt();
    quint32 k = parser.value(fromOption).toUInt();

    CMessager &m = *app.messager();
    // The rooms report in, as their STBs would; their stored timed locks
    // come back with the first report.
    for (int i = 0; i < 6; ++i) {
        const QJsonObject report {{QStringLiteral("query"), QStringLiteral("stbInfo")},
                                  {QStringLiteral("account"), double(accounts[i])},
                                  {QStringLiteral("roomName"), QStringLiteral("V%1").arg(801 + i)},
                                  {QStringLiteral("isServer"), 0},
                                  {QStringLiteral("isCloseRoom"), 0},
                                  {QStringLiteral("musicVolume"), 40}};
        m.rooms().update(report, accounts[i], QStringLiteral("10.213.7.%1").arg(2 + i),
                         clock.tick(), nullptr);
    }

    emitLine("state " + files());
    for (;; ++k) {
        emitLine("begin " + QByteArray::number(k));
        step(m, seed, k);
        emitLine("done " + QByteArray::number(k) + ' ' + files());
        if (parser.isSet(onlyOption))
            break;
    }
    return 0;
}
