// The Debian package for a venue PC (made by scripts/package-deb, the
// fixture before this test): what it holds and what it needs, its menu
// entry and icon, lintian's verdict, and the installed manager started from
// its launcher by an ordinary user, unpacked with dpkg -x into a temporary
// root: the settings go to the user's data directory, not to the directory
// it was started from.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "testsupport.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The directory comes from the KORVELLA_BINARY_DIR environment variable and the version from the
// KORVELLA_VERSION macro given at build time. If the variable is unset, the path becomes
// "/package/korvella_…_amd64.deb" at the file-system root, and initTestCase fails with "was not
// built".
QString packagePath()
{
    return QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR"))
        + QStringLiteral("/package/korvella_" KORVELLA_VERSION "_amd64.deb");
}

// code stays -1 unless the process exited normally, so a crash, or a kill after a timeout, never
// compares equal to 0.
struct Result
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Output is read only after the process has ended, so all of stdout and stderr is held in memory
// until then.
Result run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    Result result;
    // On a timeout the child is killed and given 3 s to go. It then ends with CrashExit, so the
    // result keeps code -1.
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

// Icon edge lengths in pixels, shared by contents() and menuEntryAndIcon(). Each one must be a
// hicolor NxN directory holding korvella.png.
const int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

class TstPackage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void contents();
    void control();
    void menuEntryAndIcon();
    void lintian();
    void installedManager_data();
    void installedManager();

private:
    // The package unpacked (dpkg -x) under m_root/root, readable by all.
    QTemporaryDir m_root;
    // dpkg -x unpacks into this subdirectory. initTestCase opens m_root's own directory to
    // everyone so that user nobody can reach the launchers below it.
    QString root() const { return m_root.filePath(QStringLiteral("root")); }
    // Paths from the archive listing with the leading "." dropped; for example,
    // "./usr/bin/korvella" is stored as "/usr/bin/korvella".
    QStringList m_files;
};

void TstPackage::initTestCase()
{
    QVERIFY2(QFile::exists(packagePath()), qPrintable(packagePath() + " was not built"));
    // dpkg-deb --contents prints one tar-style line per entry: mode, owner, size, date, time,
    // path.
    const Result list = run(QStringLiteral("dpkg-deb"), {"--contents", packagePath()});
    QCOMPARE(list.code, 0);
    // simplified() folds runs of spaces so split(' ') gives the fields. The sixth field is the
    // path. The empty last line has fewer than six fields and is skipped. A symlink's " -> target"
    // falls into later fields and is dropped.
    for (const QByteArray &line : list.out.split('\n')) {
        // "-rwxr-xr-x root/root 1101 2026-01-01 12:00 ./usr/bin/korvella"
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6)
            m_files.append(QString::fromUtf8(fields.at(5)).mid(1)); // without "."
    }
    // An empty list means the listing had no line of six fields, and every later membership check
    // would be meaningless.
    QVERIFY(!m_files.isEmpty());

    // Sets mode 0755 on the temporary directory, which QTemporaryDir creates owner-only.
    // installedManager runs the launchers as nobody, and nobody must be able to traverse into
    // root().
    QVERIFY(QFile::setPermissions(m_root.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup));
    // Unpacked once for the whole run. contents(), menuEntryAndIcon() and installedManager() all
    // read from root().
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {"-x", packagePath(), root()}).code, 0);
}

void TstPackage::contents()
{
    // Only presence is checked, so extra files pass unless they match the development-tree pattern
    // below.
    QStringList expected {"/usr/bin/korvella",
                          "/usr/bin/korvella-passwd",
                          "/usr/bin/korvella-phones",
                          "/usr/lib/korvella/korvella",
                          "/usr/lib/korvella/korvella-glprobe",
                          "/usr/lib/korvella/korvella-passwd",
                          "/usr/lib/korvella/korvella-phones",
                          "/usr/share/applications/korvella.desktop",
                          "/usr/share/doc/korvella/copyright",
                          "/usr/share/doc/korvella/changelog.gz",
                          "/usr/share/man/man1/korvella.1.gz",
                          "/usr/share/man/man1/korvella-passwd.1.gz",
                          "/usr/bin/korvella-history",
                          "/usr/lib/korvella/korvella-history",
                          "/usr/share/man/man1/korvella-history.1.gz",
                          "/usr/share/man/man1/korvella-phones.1.gz",
                          "/usr/bin/korvella-guests",
                          "/usr/lib/korvella/korvella-guests",
                          "/usr/share/man/man1/korvella-guests.1.gz"};
    // One entry per size; for example, 48 gives
    // "/usr/share/icons/hicolor/48x48/apps/korvella.png".
    for (int size : iconSizes)
        expected << QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/korvella.png").arg(size);
    for (const QString &file : expected)
        QVERIFY2(m_files.contains(file), qPrintable(file + " is missing"));

    // The launchers are scripts, the programs ELF files; all executable.
    const QStringList programs {"/usr/bin/korvella",
                                "/usr/bin/korvella-passwd",
                                "/usr/bin/korvella-history",
                                "/usr/bin/korvella-phones",
                                "/usr/lib/korvella/korvella",
                                "/usr/lib/korvella/korvella-glprobe",
                                "/usr/lib/korvella/korvella-passwd",
                                "/usr/lib/korvella/korvella-history",
                                "/usr/lib/korvella/korvella-phones",
                                "/usr/bin/korvella-guests",
                                "/usr/lib/korvella/korvella-guests"};
    // Each program is checked on disk in the unpacked tree, not in the listing, so modes and
    // contents are the ones dpkg -x wrote.
    for (const QString &file : programs) {
        QVERIFY2(QFileInfo(root() + file).isExecutable(), qPrintable(file));
        QFile f(root() + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(4);
        // A launcher under /usr/bin must start with "#!/b", a shebang to an interpreter under /bin
        // or /bin-like. The rest must start with the ELF magic. The literal is split so that the
        // hex escape \x7f does not also swallow the hex digit 'E'.
        QCOMPARE(head,
                 file.startsWith("/usr/bin/") ? QByteArray("#!/b")
                                              : QByteArray("\x7f"
                                                           "ELF"));
    }

    // Nothing of the development tree: no simulator, tests or benchmarks.
    for (const QString &file : qAsConst(m_files)) {
        // Any path containing stbsim, tst_, bench or fuzz, or ending in ".a" (a static library),
        // fails. These are plain substrings, so a name merely containing "bench" fails too.
        QVERIFY2(!file.contains(QRegularExpression("stbsim|tst_|bench|fuzz|\\.a$")),
                 qPrintable(file));
    }
}

void TstPackage::control()
{
    // dpkg-deb --field prints one "Name: value" line for each requested field present in the
    // control file.
    const Result fields = run(
        QStringLiteral("dpkg-deb"),
        {"--field", packagePath(), "Package", "Version", "Architecture", "Depends", "Recommends"});
    QCOMPARE(fields.code, 0);
    const QString text = QString::fromUtf8(fields.out);
    // The trailing "\n" pins the end of the value, so a package named "korvella-foo" or a longer
    // version would not match.
    QVERIFY(text.contains("Package: korvella\n"));
    QVERIFY(text.contains("Version: " KORVELLA_VERSION "\n"));
    QVERIFY(text.contains("Architecture: amd64\n"));

    // MultilineOption lets ^ and $ match at each line. With no Depends line, captured(1) is empty
    // and every check below fails with the missing package's name.
    const QRegularExpression dependsLine("^Depends: (.*)$", QRegularExpression::MultilineOption);
    // Each entry is a substring test. "libqt5core5a (>= 5.15" accepts any lower bound beginning
    // 5.15, such as "(>= 5.15.2)".
    const QString depends = dependsLine.match(text).captured(1);
    // The Qt 5.15 run time, the modules loaded at run time, a CJK font.
    for (const char *package :
         {"libqt5core5a (>= 5.15", "libqt5gui5", "libqt5network5", "libqt5qml5", "libqt5quick5",
          "libqt5serialport5", "libqt5texttospeech5", "qml-module-qtquick2",
          "qml-module-qtquick-window2", "qml-module-qtquick-controls2",
          "qml-module-qtquick-templates2", "qml-module-qtquick-layouts", "qtspeech5-speechd-plugin",
          "libqt5sql5-sqlite", "fonts-wqy-microhei"})
        QVERIFY2(depends.contains(QLatin1String(package)), package);
    // speech-dispatcher must not be a hard dependency. It is looked for as a list item followed by
    // a comma, or as the last item. qtspeech5-speechd-plugin does not contain that string, so it
    // does not trip the check.
    QVERIFY(!depends.contains("speech-dispatcher,") && !depends.endsWith("speech-dispatcher"));
    QVERIFY(text.contains(QRegularExpression("^Recommends: .*speech-dispatcher",
                                             QRegularExpression::MultilineOption)));
}

void TstPackage::menuEntryAndIcon()
{
    const QString entry = root() + "/usr/share/applications/korvella.desktop";
    // desktop-file-validate exits non-zero on errors. Its stdout is required empty as well, so
    // warnings and hints also fail the test.
    const Result validate = run(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validate.code == 0, validate.out.constData());
    QVERIFY2(validate.out.isEmpty(), validate.out.constData()); // no hints either

    QFile f(entry);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The newline on each side makes every key a whole line, so "Exec=korvella %U" or a path to
    // the binary would not match.
    QVERIFY(text.contains("\nExec=korvella\n")); // the launcher in /usr/bin
    QVERIFY(text.contains("\nIcon=korvella\n"));
    QVERIFY(text.contains("\nTerminal=false\n"));

    for (int size : iconSizes) {
        // A missing or unreadable PNG gives a null QImage of size 0x0, which fails the size
        // comparison right below.
        const QImage icon(
            root() + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/korvella.png").arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        // Then the centre pixel, such as (8, 8) for the 16-pixel icon, must have alpha 255.
        QVERIFY(icon.hasAlphaChannel());
        // Drawn, not blank: the centre is opaque.
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }
}

void TstPackage::lintian()
{
    // Allows lintian 240 s. With --fail-on error, its exit code is non-zero only for error tags.
    const Result result
        = run(QStringLiteral("lintian"), {"--fail-on", "error", packagePath()}, 240000);
    QVERIFY2(result.code == 0, (result.out + result.err).constData());
    // The output is also scanned for error tag lines, "E: " at the start or after a newline, in
    // case the exit code misses one.
    QVERIFY2(!result.out.contains("\nE: ") && !result.out.startsWith("E: "),
             result.out.constData());
}

void TstPackage::installedManager_data()
{
    // The rows cover the data directory the manager must choose from XDG_DATA_HOME and HOME, both
    // under the scratch directory.
    QTest::addColumn<QString>("dataHome"); // XDG_DATA_HOME below the user's
                                           // scratch directory; "-": unset
    QTest::addColumn<QString>("expected"); // the manager's directory there
    // scratch/data is made, owned by nobody and given as XDG_DATA_HOME; the manager's directory is
    // expected at scratch/data/korvella.
    QTest::newRow("XDG_DATA_HOME given") << "data"
                                         << "data/korvella";
    // With the variable removed, the fallback below HOME is expected:
    // scratch/home/.local/share/korvella.
    QTest::newRow("XDG_DATA_HOME unset") << "-"
                                         << "home/.local/share/korvella";
    // The XDG Base Directory rules treat a relative XDG_DATA_HOME as invalid, so the HOME fallback
    // is expected, as in the unset row.
    QTest::newRow("XDG_DATA_HOME relative, so not used") << "rel"
                                                         << "home/.local/share/korvella";
}

// Started the way the menu starts it (the launcher), by an ordinary user,
// in a directory of its own that is not the data directory.
void TstPackage::installedManager()
{
    KORVELLA_REQUIRE_SANDBOX();
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);

    // getpwnam returns static storage. No other getpw* call follows, so user stays valid for the
    // whole test. The steps below need the rights to chown and to change user ids.
    const passwd *user = getpwnam("nobody");
    QVERIFY2(user, "no user nobody");
    QTemporaryDir scratch;
    // QTemporaryDir creates the scratch directory owner-only. Mode 0755 lets nobody pass through
    // to home and elsewhere. The scratch directory itself stays unwritable to nobody.
    QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0755) == 0);
    const QString home = scratch.filePath("home");
    const QString elsewhere = scratch.filePath("elsewhere");
    // elsewhere is the working directory of every child, and it must end up empty. Being owned by
    // nobody, it is one the manager could have written to.
    for (const QString &dir : {home, elsewhere}) {
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(::chown(QFile::encodeName(dir).constData(), user->pw_uid, user->pw_gid) == 0);
    }

    // The display variables are removed and the offscreen platform is set, so the manager cannot
    // reach a display. QT_QUICK_BACKEND is dropped so the caller's environment cannot choose the
    // renderer that the test later reads from stderr.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QUICK_BACKEND");
    env.remove("DISPLAY");
    env.remove("XAUTHORITY");
    // Removed for every row so the "-" row really runs without it. The "data" and "rel" rows set
    // it again below.
    env.remove("XDG_DATA_HOME");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KORVELLA_NO_SPEECH", "1");
    env.insert("HOME", home);
    env.insert("USER", "nobody");
    if (dataHome == QLatin1String("data")) {
        const QString data = scratch.filePath("data");
        QVERIFY(QDir().mkpath(data));
        QVERIFY(::chown(QFile::encodeName(data).constData(), user->pw_uid, user->pw_gid) == 0);
        env.insert("XDG_DATA_HOME", data);
    } else if (dataHome == QLatin1String("rel")) {
        env.insert("XDG_DATA_HOME", "relative/data");
    }
    // For example, the "XDG_DATA_HOME given" row gives scratch/data/korvella, and settings at
    // scratch/data/korvella/config/korvella.conf.
    const QString dir = scratch.filePath(expected);
    const QString settings = dir + "/config/korvella.conf";
    // setpriv sets the real and effective uid and gid to nobody's and drops root's supplementary
    // groups. "--" ends setpriv's options before the program path.
    const QStringList asUser {"--reuid=" + QString::number(user->pw_uid),
                              "--regid=" + QString::number(user->pw_gid), "--clear-groups", "--"};

    // A password first, with korvella-passwd through its launcher.
    QProcess passwd;
    passwd.setProcessEnvironment(env);
    passwd.setWorkingDirectory(elsewhere);
    // Started through the /usr/bin launcher, the way the menu would start it, with elsewhere as
    // the working directory.
    passwd.start("setpriv", asUser + QStringList {root() + "/usr/bin/korvella-passwd"});
    QVERIFY(passwd.waitForStarted(5000));
    // The password goes in on stdin. closeWriteChannel gives the tool end of input after the one
    // line.
    passwd.write("tiger-4711\n");
    passwd.closeWriteChannel();
    QVERIFY(passwd.waitForFinished(30000));
    // korvella-passwd is expected to have created the data directory, which the stat below checks.
    QVERIFY2(passwd.exitCode() == 0, passwd.readAllStandardError().constData());

    // The data directory is the user's alone.
    struct stat st
    {
    };
    // stat must succeed and report a directory. st keeps its result for the owner and mode checks
    // below.
    QVERIFY2(::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode),
             qPrintable(dir));
    QCOMPARE(st.st_uid, user->pw_uid);
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so the mode must be exactly rwx
    // for the owner and nothing else.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));

    // Then the manager, which stays up and writes its settings beside it.
    QProcess manager;
    manager.setProcessEnvironment(env);
    manager.setWorkingDirectory(elsewhere);
    manager.start("setpriv", asUser + QStringList {root() + "/usr/bin/korvella"});
    QVERIFY(manager.waitForStarted(5000));
    // True only once the settings file exists and holds the quoted key "serialPort". A file still
    // being written without that key counts as not written.
    const auto written = [&] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"serialPort\"");
    };
    // Stops waiting early if the manager exits, so a crash is reported with its stderr instead of
    // after the full 30 s.
    const bool ok = testsupport::waitFor(
        [&] { return written() || manager.state() == QProcess::NotRunning; }, 30000);
    QByteArray errors = manager.readAllStandardError();
    QVERIFY2(ok && written(), errors.constData());
    // Still running after writing its settings, as a manager that stays up must be.
    QVERIFY2(manager.state() == QProcess::Running, errors.constData());
    // terminate() sends SIGTERM; the manager must then exit within 5 s.
    manager.terminate();
    QVERIFY(manager.waitForFinished(5000));
    // Appended, because the first readAllStandardError already consumed what was written before
    // the settings appeared.
    errors += manager.readAllStandardError();
    QVERIFY2(errors.contains("renderer: software"), errors.constData());

    // Closed down in order on SIGTERM: the history file was closed cleanly.
    QVERIFY(QFile::exists(dir + "/config/history.db"));
    // In WAL mode, SQLite deletes the -wal file when the last connection closes cleanly. A
    // leftover file shows the database was not closed.
    QVERIFY(!QFile::exists(dir + "/config/history.db-wal"));

    // The history export through its launcher, from where it is started,
    // reading the history of the data directory.
    QProcess history;
    history.setProcessEnvironment(env);
    history.setWorkingDirectory(elsewhere);
    // The same day is given for --from and --to, so the range is the one day of the run.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    // "day.csv" is relative, so it resolves against the working directory, elsewhere, not against
    // the data directory.
    history.start("setpriv",
                  asUser
                      + QStringList {root() + "/usr/bin/korvella-history", "export", "--from",
                                     today, "--to", today, "--csv", "day.csv"});
    QVERIFY(history.waitForFinished(30000));
    QVERIFY2(history.exitCode() == 0, history.readAllStandardError().constData());
    QFile csv(elsewhere + "/day.csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The export must begin with the UTF-8 byte order mark EF BB BF, then the header line ending
    // in CRLF.
    QVERIFY(csv.readAll().startsWith("\xEF\xBB\xBFtime,kind,account,room,detail\r\n"));
    csv.close();
    // Removed here so the final empty-directory check sees only what the manager and
    // korvella-passwd may have left.
    QVERIFY(csv.remove()); // the export's own; the manager leaves nothing here (below)

    QFile file(settings);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The password is stored as a string starting "pbkdf2-sha256$". The plain text "tiger-4711"
    // must appear nowhere in the file.
    QVERIFY2(text.contains("\"loginPassword\": \"pbkdf2-sha256$"), text.constData());
    QVERIFY(!text.contains("tiger-4711"));
    // Nothing in the directory it was started from.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
