// The Debian package for a chain's headquarters (made by scripts/package-deb
// beside the venue's, the fixture before this test): what it holds and what
// it needs, its maintainer scripts (a system user of its own, no service
// started), its systemd unit (systemd-analyze verify, when the tool is
// there, and the hardening it asks for) and lintian's verdict. Nothing is
// installed and no service is started: the package is unpacked with
// dpkg-deb -x into a temporary root.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString packageDir()
{
    return QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR")) + QStringLiteral("/package/");
}

QString packagePath()
{
    return packageDir() + QStringLiteral("korvella-hq_" KORVELLA_VERSION "_amd64.deb");
}

struct Result
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(3000);
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    return result;
}

// The paths in a package, without the leading ".".
QStringList contentsOf(const QString &deb)
{
    QStringList files;
    const Result list = run(QStringLiteral("dpkg-deb"), {"--contents", deb});
    for (const QByteArray &line : list.out.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6)
            files.append(QString::fromUtf8(fields.at(5)).mid(1));
    }
    return files;
}

const char unitPath[] = "/lib/systemd/system/korvella-hq.service";

} // namespace

class TstHqPackage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void contents();
    void control();
    void maintainerScripts();
    void unit();
    void unitVerifies();
    void lintian();

private:
    QTemporaryDir m_root;
    QString root() const { return m_root.filePath(QStringLiteral("root")); }
    QString controlDir() const { return m_root.filePath(QStringLiteral("control")); }
    QStringList m_files;
};

void TstHqPackage::initTestCase()
{
    QVERIFY2(QFile::exists(packagePath()), qPrintable(packagePath() + " was not built"));
    m_files = contentsOf(packagePath());
    QVERIFY(!m_files.isEmpty());
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {"-x", packagePath(), root()}).code, 0);
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {"-e", packagePath(), controlDir()}).code, 0);
}

void TstHqPackage::contents()
{
    for (const char *file :
         {"/usr/bin/korvella-hq", unitPath, "/etc/default/korvella-hq",
          "/usr/share/man/man1/korvella-hq.1.gz", "/usr/share/doc/korvella-hq/copyright",
          "/usr/share/doc/korvella-hq/changelog.gz"})
        QVERIFY2(m_files.contains(QLatin1String(file)), file);
    QFile program(root() + "/usr/bin/korvella-hq");
    QVERIFY(program.open(QIODevice::ReadOnly));
    QCOMPARE(program.read(4),
             QByteArray("\x7f"
                        "ELF"));
    QVERIFY(QFileInfo(program).isExecutable());
    // The options hold no password as shipped, and say where it goes.
    QFile options(root() + "/etc/default/korvella-hq");
    QVERIFY(options.open(QIODevice::ReadOnly));
    const QByteArray text = options.readAll();
    for (const char *key : {"\nKORVELLA_HQ_DB=postgresql://", "\nKORVELLA_HQ_BROKER=mqtts://",
                            "\nKORVELLA_HQ_OPTIONS=", "\nPGPASSWORD=\n"})
        QVERIFY2(text.contains(key), key);

    // Nothing of the venue's manager or of the development tree, and the
    // venue's package holds nothing of headquarters.
    for (const QString &file : qAsConst(m_files))
        QVERIFY2(!file.contains(QRegularExpression("/lib/korvella/|applications|icons|stbsim|tst_|"
                                                   "bench|chainload|\\.a$")),
                 qPrintable(file));
    const QStringList venue
        = contentsOf(packageDir() + QStringLiteral("korvella_" KORVELLA_VERSION "_amd64.deb"));
    QVERIFY(!venue.isEmpty());
    for (const QString &file : venue)
        QVERIFY2(!file.contains(QLatin1String("korvella-hq")) && !file.startsWith("/etc/")
                     && !file.startsWith("/lib/systemd"),
                 qPrintable(file));
}

void TstHqPackage::control()
{
    const Result fields = run(QStringLiteral("dpkg-deb"),
                              {"--field", packagePath(), "Package", "Version", "Architecture",
                               "Depends", "Recommends", "Description"});
    QCOMPARE(fields.code, 0);
    const QString text = QString::fromUtf8(fields.out);
    QVERIFY(text.contains("Package: korvella-hq\n"));
    QVERIFY(text.contains("Version: " KORVELLA_VERSION "\n"));
    QVERIFY(text.contains("Architecture: amd64\n"));
    QVERIFY(text.contains("Description: headquarters of a chain of karaoke venues\n"));
    const QString depends
        = QRegularExpression("^Depends: (.*)$", QRegularExpression::MultilineOption)
              .match(text)
              .captured(1);
    // From dpkg-shlibdeps: Qt Core and Sql, libmosquitto, the C++ runtime;
    // loaded at run time: the PostgreSQL driver; the postinst's adduser.
    for (const char *package : {"libqt5core5a (>= 5.15", "libqt5sql5", "libmosquitto1",
                                "libstdc++6", "libc6", "libqt5sql5-psql", "adduser"})
        QVERIFY2(depends.contains(QLatin1String(package)), package);
    // Nothing of the desk's window.
    for (const char *package : {"libqt5gui5", "libqt5quick5", "qml-module", "fonts-"})
        QVERIFY2(!depends.contains(QLatin1String(package)), package);
    QVERIFY(text.contains(
        QRegularExpression("^Recommends: .*mosquitto", QRegularExpression::MultilineOption)));

    QFile conffiles(controlDir() + "/conffiles");
    QVERIFY(conffiles.open(QIODevice::ReadOnly));
    QCOMPARE(conffiles.readAll(), QByteArray("/etc/default/korvella-hq\n"));
}

void TstHqPackage::maintainerScripts()
{
    for (const char *script : {"postinst", "postrm"}) {
        const QString path = controlDir() + QLatin1Char('/') + QLatin1String(script);
        QVERIFY2(QFileInfo(path).isExecutable(), script);
        QCOMPARE(run(QStringLiteral("sh"), {"-n", path}).code, 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The unit is never enabled or started by the package: it needs
        // the database and the broker set first.
        for (const char *act : {"systemctl start", "systemctl enable", "systemctl restart",
                                "deb-systemd-invoke", "invoke-rc.d"})
            QVERIFY2(!text.contains(act), act);
    }
    QFile postinst(controlDir() + "/postinst");
    QVERIFY(postinst.open(QIODevice::ReadOnly));
    const QByteArray text = postinst.readAll();
    QVERIFY(text.contains("adduser --system --group"));
    QVERIFY(text.contains("korvella-hq"));
    QVERIFY(text.contains("chmod 0640 /etc/default/korvella-hq"));
}

void TstHqPackage::unit()
{
    QFile f(root() + unitPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const auto value = [&](const QString &key) {
        return QRegularExpression(QStringLiteral("^%1=(.*)$").arg(key),
                                  QRegularExpression::MultilineOption)
            .match(text)
            .captured(1);
    };
    QCOMPARE(value("User"), QStringLiteral("korvella-hq"));
    QCOMPARE(value("EnvironmentFile"), QStringLiteral("/etc/default/korvella-hq"));
    QVERIFY(value("ExecStart").startsWith(QStringLiteral("/usr/bin/korvella-hq serve ")));
    QCOMPARE(value("Restart"), QStringLiteral("on-failure"));
    QCOMPARE(value("NoNewPrivileges"), QStringLiteral("yes"));
    QCOMPARE(value("ProtectSystem"), QStringLiteral("strict"));
    QCOMPARE(value("ProtectHome"), QStringLiteral("yes"));
    QCOMPARE(value("PrivateTmp"), QStringLiteral("yes"));
    // It writes nowhere on the file system, so nothing is opened for it.
    QVERIFY(value("ReadWritePaths").isEmpty());
    QCOMPARE(value("WantedBy"), QStringLiteral("multi-user.target"));
}

// systemd's own check of the unit (its keys, the program it starts), on
// the unpacked tree with the system's own units beside it, which it
// depends on. Offline: nothing is loaded into or started by systemd.
void TstHqPackage::unitVerifies()
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()
        || !QFileInfo::exists(QStringLiteral("/lib/systemd/system/sysinit.target")))
        QSKIP("systemd-analyze or the system's units are not installed");
    QCOMPARE(
        run(QStringLiteral("cp"), {"-an", "/lib/systemd/system/.", root() + "/lib/systemd/system/"})
            .code,
        0);
    const Result result
        = run(analyze, {"verify", "--man=no", "--root=" + root(), root() + unitPath});
    QVERIFY2(result.code == 0, (result.out + result.err).constData());
    QVERIFY2(result.out.isEmpty() && result.err.isEmpty(), (result.out + result.err).constData());
}

void TstHqPackage::lintian()
{
    const Result result
        = run(QStringLiteral("lintian"), {"--fail-on", "error", packagePath()}, 240000);
    QVERIFY2(result.code == 0, (result.out + result.err).constData());
    QVERIFY2(!result.out.contains("\nE: ") && !result.out.startsWith("E: "),
             result.out.constData());
}

QTEST_GUILESS_MAIN(TstHqPackage)
#include "tst_hqpackage.moc"
