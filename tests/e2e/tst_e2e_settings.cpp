// The running program and other writers of its settings file take turns:
// korvella-passwd sets the log-in password and an administrator edits the
// file by hand while the program runs. Each time a timed lock falls due the
// program saves; after every such save the file holds everything either side
// set, and a key changed on both sides keeps the program's value.
#include "e2esupport.h"
#include "logindigest.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QtTest>

using namespace e2e;

namespace {

// Runs korvella-passwd in dir with the password on standard input.
bool runPasswordTool(const QString &dir, const QString &password)
{
    QProcess tool;
    tool.setProgram(QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR"))
                    + QStringLiteral("/tools/passwd/korvella-passwd"));
    tool.setWorkingDirectory(dir);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start();
    if (!tool.waitForStarted())
        return false;
    tool.write(password.toUtf8() + '\n');
    tool.closeWriteChannel();
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0;
}

// Edits the file the way an editor does: read, change, write back in place.
bool editByHand(const QString &dir, const QList<QPair<QString, QString>> &settings)
{
    QFile file(dir + QStringLiteral("/config/korvella.conf"));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject inner = top.value("korvellaConfig").toObject();
    for (const auto &[key, value] : settings) {
        const QStringList path = key.split(QLatin1Char('/'));
        if (path.size() == 1) {
            inner.insert(key, value);
        } else {
            QJsonObject child = inner.value(path.at(0)).toObject();
            child.insert(path.at(1), value);
            inner.insert(path.at(0), child);
        }
    }
    top.insert("korvellaConfig", inner);
    file.resize(0);
    file.seek(0);
    return file.write(QJsonDocument(top).toJson()) > 0;
}

// The timed locks of a stored list, in a fixed order (the program writes
// them in the order the rooms reported).
QStringList lockSet(const QString &text)
{
    QStringList pieces = text.split(QLatin1Char('^'), Qt::SkipEmptyParts);
    pieces.sort();
    return pieces;
}

} // namespace

class TstE2eSettings : public QObject
{
    Q_OBJECT
private slots:
    void writersTakeTurns();
};

void TstE2eSettings::writersTakeTurns()
{
    E2E_REQUIRE();
    useMiddayTimeZone(); // before any time of day is read
    testsupport::TempWorkDir dir;
    const QDateTime start = QDateTime::currentDateTime();
    // One timed lock per turn, 10 s apart: the program's 5 s tick saves once
    // between two turns.
    const QList<QDateTime> due {start.addSecs(9), start.addSecs(19), start.addSecs(29)};
    QVERIFY2(sameDay(start, due.last().addSecs(30)), "the scenario crosses midnight");
    const QString locks[] = {
        "1001," + stamp(due[0]) + "^1002," + stamp(due[1]) + "^1003," + stamp(due[2]),
        "1002," + stamp(due[1]) + "^1003," + stamp(due[2]),
        "1003," + stamp(due[2]),
        "",
    };
    QVERIFY(writeSettings(dir.path(), {{"atuoCloseRoom", locks[0]}}));

    Simulator sim;
    QVERIFY(sim.start({"--rooms", "3", "--report-ms", "1500", "--jitter", "0.1"}));
    Program program;
    QVERIFY(program.start(dir.path()));
    // The program's own writes at start (the serial line's defaults).
    QVERIFY(
        testsupport::waitFor([&] { return readSetting(dir.path(), "baudRate") == "9600"; }, 10000));

    struct Turn
    {
        QString password; // set with korvella-passwd when not empty
        QList<QPair<QString, QString>> handEdit; // written into the file
    };
    const Turn turns[] = {
        {"desk-one", {}},
        {{}, {{"baudRate", "4800"}, {"custom/note", "kept"}}},
        // Both change "atuoCloseRoom": the program's list wins.
        {"desk-two", {{"atuoCloseRoom", "9999,2000-01-01 00:00:00"}, {"startFireAlarm", "aa"}}},
    };
    QString password = logindigest::defaultPassword();
    QHash<QString, QString> expected {{"baudRate", "9600"},
                                      {"stopFireAlarm", "cc"},
                                      {"startFireAlarm", "ff"},
                                      {"serialPort", "None"}};
    for (int turn = 0; turn < 3; ++turn) {
        const Turn &t = turns[turn];
        const quint32 account = 1001 + quint32(turn);
        QVERIFY2(QDateTime::currentDateTime().addSecs(2) < due[turn],
                 "the previous turn took too long for the scenario");
        if (!t.password.isEmpty()) {
            QVERIFY(runPasswordTool(dir.path(), t.password));
            password = t.password;
        }
        if (!t.handEdit.isEmpty())
            QVERIFY(editByHand(dir.path(), t.handEdit));
        for (const auto &[key, value] : t.handEdit)
            expected.insert(key, value);

        // The lock falls due and the program saves its list.
        const int locked = sim.waitFor(
            [account](const QJsonObject &l) { return isCommand(l, 4, account); }, 20000);
        QVERIFY2(locked >= 0, qPrintable(QStringLiteral("turn %1: no lock").arg(turn)));
        QVERIFY2(testsupport::waitFor(
                     [&] {
                         return lockSet(readSetting(dir.path(), "atuoCloseRoom"))
                             == lockSet(locks[turn + 1]);
                     },
                     5000),
                 qPrintable(QStringLiteral("turn %1: the program did not save its list (%2)")
                                .arg(turn)
                                .arg(readSetting(dir.path(), "atuoCloseRoom"))));
        expected.insert("atuoCloseRoom", readSetting(dir.path(), "atuoCloseRoom"));
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QVERIFY2(readSetting(dir.path(), it.key()) == it.value(),
                     qPrintable(QStringLiteral("turn %1: %2 is \"%3\", expected \"%4\"")
                                    .arg(turn)
                                    .arg(it.key(), readSetting(dir.path(), it.key()), it.value())));
        const QString stored = readSetting(dir.path(), "loginPassword");
        if (password == logindigest::defaultPassword()) {
            QVERIFY(stored.isEmpty());
        } else {
            QVERIFY2(logindigest::isDigest(stored) && logindigest::matches(stored, password),
                     qPrintable(
                         QStringLiteral("turn %1: the password tool's digest is lost").arg(turn)));
        }
    }
    QVERIFY(program.running());
    program.stop();
}

QTEST_GUILESS_MAIN(TstE2eSettings)
#include "tst_e2e_settings.moc"
