// The developer scripts: their count options take plain numbers only and
// fail with a message otherwise (never running an argument as code), the
// sandbox's extra venues reach headquarters only, and the private X display of
// scripts/xvfb-run-safe admits only clients that hold its cookie and leaves
// the displays of other sandboxes alone.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

QString script(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("KORVELLA_SOURCE_DIR")) + QStringLiteral("/scripts/")
        + name;
}

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

Result run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(3000);
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    return result;
}

} // namespace

class TstDevScripts : public QObject
{
    Q_OBJECT
private slots:
    void countNotANumber_data();
    void countNotANumber();
    void countTaken();
    void venuesTaken();
    void privateDisplay();
    void certificateAuthoritySaysWhatFailed();
};

void TstDevScripts::countNotANumber_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments"); // MARK: a file that must not appear
    QTest::addColumn<QString>("message");

    const QString sandboxSays = QStringLiteral("sandbox: -n takes a number");
    QTest::newRow("sandbox -n x") << "sandbox" << QStringList {"-n", "x", "true"} << sandboxSays;
    QTest::newRow("sandbox -n empty") << "sandbox" << QStringList {"-n", "", "true"} << sandboxSays;
    QTest::newRow("sandbox -n arithmetic with a command")
        << "sandbox" << QStringList {"-n", "a[$(touch MARK)]", "true"} << sandboxSays;
    QTest::newRow("sandbox -n with a command after it")
        << "sandbox" << QStringList {"-n", "2; touch MARK", "true"} << sandboxSays;
    QTest::newRow("sandbox -n octal")
        << "sandbox" << QStringList {"-n", "010", "true"} << sandboxSays;
    QTest::newRow("sandbox -n out of range")
        << "sandbox" << QStringList {"-n", "251", "true"} << sandboxSays;
    QTest::newRow("sandbox -n without a value")
        << "sandbox" << QStringList {"-n"} << "sandbox: -n needs a number";
    const QString venuesSays = QStringLiteral("sandbox: --venues takes a number from 0 to 4");
    QTest::newRow("sandbox --venues arithmetic with a command")
        << "sandbox" << QStringList {"--venues", "a[$(touch MARK)]", "true"} << venuesSays;
    QTest::newRow("sandbox --venues out of range")
        << "sandbox" << QStringList {"--venues", "5", "true"} << venuesSays;
    QTest::newRow("sandbox --venues without a value")
        << "sandbox" << QStringList {"-n", "2", "--venues"} << "sandbox: --venues needs a number";
    QTest::newRow("soak -m x") << "soak" << QStringList {"-m", "x"} << "soak: -m takes a number";
    QTest::newRow("soak -r arithmetic with a command")
        << "soak" << QStringList {"-r", "a[$(touch MARK)]"} << "soak: -r takes a number";
    QTest::newRow("soak -c exponent")
        << "soak" << QStringList {"-c", "1e3"} << "soak: -c takes a number";
    QTest::newRow("soak -l negative")
        << "soak" << QStringList {"-l", "-5"} << "soak: -l takes a number";
    QTest::newRow("soak -m without a value")
        << "soak" << QStringList {"-m"} << "soak: -m needs a number";
    QTest::newRow("fuzz -t x") << "fuzz" << QStringList {"-t", "x"} << "fuzz: -t takes a number";
    QTest::newRow("fuzz target as a path")
        << "fuzz" << QStringList {"../../bin/touch"} << "fuzz: not a fuzz target name";
}

void TstDevScripts::countNotANumber()
{
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("ran"));
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("MARK"), mark);
    const Result result = run(::script(script), arguments);
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(!QFile::exists(mark));
}

// A plain number is taken: three STB addresses.
void TstDevScripts::countTaken()
{
    const Result result
        = run(script(QStringLiteral("sandbox")), {"-n", "3", "printenv", "KORVELLA_STB_ADDRS"});
    QCOMPARE(result.code, 0);
    QCOMPARE(result.out.trimmed(), QStringLiteral("10.213.7.2 10.213.7.3 10.213.7.4"));
}

// Two more venues: their own subnets, each desk with a route to the
// headquarters address and to nothing else outside its venue, all of it
// gone afterwards.
void TstDevScripts::venuesTaken()
{
    const QString probe = QStringLiteral(R"(
        echo "$KORVELLA_VENUE1_NETNS_DESK $KORVELLA_VENUE1_NETNS_STB"
        echo "$KORVELLA_VENUE2_NETNS_DESK $KORVELLA_VENUE2_NETNS_STB"
        echo "$KORVELLA_VENUES $KORVELLA_HQ_ADDR"
        echo "$KORVELLA_VENUE2_DESK_ADDR $KORVELLA_VENUE2_BROADCAST $KORVELLA_VENUE2_STB_ADDRS"
        echo "$KORVELLA_STB_ADDRS"
        for to in 10.213.6.1 10.213.9.2 10.213.7.1 10.213.7.2 10.213.11.1 10.213.11.2 8.8.8.8; do
            if ip netns exec "$KORVELLA_VENUE1_NETNS_DESK" ip route get "$to" >/dev/null 2>&1
            then printf '%s ' "$to"; fi
        done
        echo
        ip netns exec "$KORVELLA_VENUE1_NETNS_STB" ip route get 10.213.6.1 >/dev/null 2>&1             && echo "the STBs reach headquarters"
        true)");
    const Result result
        = run(script(QStringLiteral("sandbox")), {"-n", "2", "--venues", "2", "sh", "-c", probe});
    QVERIFY2(result.code == 0, qPrintable(result.err));
    const QStringList lines = result.out.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 6, qPrintable(result.out));
    QCOMPARE(lines.at(2), QStringLiteral("2 10.213.6.1"));
    QCOMPARE(lines.at(3), QStringLiteral("10.213.11.1 10.213.11.255 10.213.11.2 10.213.11.3"));
    QCOMPARE(lines.at(4), QStringLiteral("10.213.7.2 10.213.7.3"));
    // Venue 1's desk: its own rooms' link and headquarters, nothing more.
    QCOMPARE(lines.at(5), QStringLiteral("10.213.6.1 10.213.9.2 "));
    QVERIFY2(!result.out.contains("the STBs reach"), qPrintable(result.out));
    const QStringList names
        = (lines.at(0) + QLatin1Char(' ') + lines.at(1)).split(QLatin1Char(' '));
    QCOMPARE(names.size(), 4);
    const QRegularExpression named(QStringLiteral("^kv[0-9]+r[0-9]+v[12][ds]$"));
    for (const QString &name : names) {
        QVERIFY2(named.match(name).hasMatch(), qPrintable(name));
        QVERIFY2(!QFile::exists(QStringLiteral("/run/netns/") + name), qPrintable(name));
    }
}

void TstDevScripts::privateDisplay()
{
    const QString xvfb = script(QStringLiteral("xvfb-run-safe"));
    // With the cookie the script hands over: admitted.
    Result result = run(xvfb, {"xdpyinfo"});
    QVERIFY2(result.code == 0, qPrintable(result.err));
    QVERIFY(result.out.contains("name of display:"));

    // Without it: refused.
    result = run(xvfb, {"env", "XAUTHORITY=/dev/null", "xdpyinfo"});
    QVERIFY(result.code != 0);
    QVERIFY2(result.err.contains("unable to open display"), qPrintable(result.err));

    // The authority file is the caller's alone and gone afterwards.
    result = run(xvfb, {"sh", "-c", "stat -c '%a %u %n' \"$XAUTHORITY\""});
    QCOMPARE(result.code, 0);
    const QStringList fields = result.out.trimmed().split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0), QStringLiteral("600"));
    QCOMPARE(fields.at(1), QString::number(getuid()));
    QVERIFY(!QFile::exists(fields.at(2)));

    // A display in another network namespace (another test's sandbox, which
    // shares /tmp) takes the same number and comes and goes without touching
    // this one: no lock or socket file in /tmp that the other server could
    // take over or remove on its way out.
    QProcess mine;
    mine.start(xvfb,
               {"sh", "-c",
                "echo \"$DISPLAY\"; ls /tmp/.X11-unix/X${DISPLAY#:} /tmp/.X${DISPLAY#:}-lock "
                "2>/dev/null; read -r go; xdpyinfo | head -n 1"});
    QVERIFY(mine.waitForStarted());
    QVERIFY(mine.waitForReadyRead(20000));
    const QString display = QString::fromUtf8(mine.readLine()).trimmed();
    QVERIFY2(display.startsWith(QLatin1Char(':')), qPrintable(display));
    result = run(QStringLiteral("unshare"), {"-n", xvfb, "sh", "-c", "echo \"$DISPLAY\""});
    QVERIFY2(result.code == 0, qPrintable(result.err));
    QCOMPARE(result.out.trimmed(), display);
    mine.write("go\n");
    QVERIFY(mine.waitForFinished(20000));
    QCOMPARE(mine.exitCode(), 0);
    const QString said = QString::fromUtf8(mine.readAll());
    QVERIFY2(said.trimmed() == QStringLiteral("name of display:    %1").arg(display),
             qPrintable(said));
}

// The test authority's script: made when openssl works, and when it does
// not, what openssl said (a missing command is said as such, and only then).
void TstDevScripts::certificateAuthoritySaysWhatFailed()
{
    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("made"));
    Result result = run(script(QStringLiteral("chain-ca")), {made});
    QVERIFY2(result.code == 0, qPrintable(result.err));
    QVERIFY(QFile::exists(made + QStringLiteral("/server.crt")));

    // An openssl that refuses, as one would on a full disk.
    const QString failing = dir.filePath(QStringLiteral("failing"));
    QVERIFY(QDir().mkpath(failing));
    QFile fake(failing + QStringLiteral("/openssl"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    QVERIFY(fake.write("#!/bin/sh\necho \"req: cannot write ca.key: No space left on device\" "
                       ">&2\nexit 1\n")
            > 0);
    fake.close();
    QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    result = run(QStringLiteral("env"),
                 {QStringLiteral("PATH=") + failing + ':' + path,
                  script(QStringLiteral("chain-ca")), dir.filePath(QStringLiteral("refused"))});
    QCOMPARE(result.code, 1);
    QVERIFY2(result.err.contains(QLatin1String("openssl req failed"))
                 && result.err.contains(QLatin1String("No space left on device"))
                 && !result.err.contains(QLatin1String("missing")),
             qPrintable(result.err));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("refused/server.crt"))));

    // No openssl at all: the tools the script needs, and nothing more.
    const QString bare = dir.filePath(QStringLiteral("bare"));
    QVERIFY(QDir().mkpath(bare));
    for (const char *tool : {"mkdir", "mktemp", "rm", "cat", "chmod"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(tool));
        QVERIFY2(!found.isEmpty(), tool);
        QVERIFY(QFile::link(found, bare + QLatin1Char('/') + QLatin1String(tool)));
    }
    result = run(QStringLiteral("env"),
                 {QStringLiteral("PATH=") + bare,
                  QStandardPaths::findExecutable(QStringLiteral("bash")),
                  script(QStringLiteral("chain-ca")), dir.filePath(QStringLiteral("none"))});
    QCOMPARE(result.code, 1);
    QCOMPARE(result.err.trimmed(), QStringLiteral("chain-ca: the openssl command is missing"));
}

QTEST_GUILESS_MAIN(TstDevScripts)
#include "tst_devscripts.moc"
