// The program at start on a machine without OpenGL (the offscreen platform,
// no X display) and on a private X display whose OpenGL is Mesa's llvmpipe:
// it chooses a scene graph, says which once on standard error, and shows
// its window instead of aborting. On the X display the demo's build of the
// program (the same start-up plus the screenshot agent) grabs its window
// after logging in. Run on the display that scripts/xvfb-run-safe starts
// (see CMakeLists.txt).
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString binaryDir()
{
    return QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR"));
}

QString programPath()
{
    return binaryDir() + QStringLiteral("/korvella");
}

QString demoProgramPath()
{
    return binaryDir() + QStringLiteral("/tools/screens/korvella-demo");
}

// The program's environment: the test's, without a scene graph named, with
// a cache directory of its own (where the OpenGL probe's answer is kept).
QProcessEnvironment programEnvironment(const QString &backend, const QTemporaryDir &work)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("cache")));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.remove(QStringLiteral("QMLSCENE_DEVICE"));
    if (!backend.isEmpty())
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), backend);
    env.insert(QStringLiteral("KORVELLA_NO_SPEECH"), QStringLiteral("1"));
    return env;
}

// The program copied alone into dir (its resources are built in), without
// the OpenGL probe helper beside it: it then tries OpenGL in its own process.
QString copiedAlone(const QString &program, const QTemporaryDir &dir)
{
    const QString copy = dir.filePath(QStringLiteral("alone/") + QFileInfo(program).fileName());
    QDir().mkpath(QFileInfo(copy).path());
    return QFile::copy(program, copy) ? copy : QString();
}

// Starts the program, waits for its first frame, checks that it goes on
// running and ends it; its standard error in errors.
bool runToFirstFrame(const QString &path, const QStringList &arguments,
                     const QProcessEnvironment &env, const QString &workDir, QByteArray *errors)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(workDir);
    program.start(path, arguments);
    if (!program.waitForStarted(5000))
        return false;
    program.setReadChannel(QProcess::StandardError);
    QDeadlineTimer deadline(60000);
    while (!errors->contains("korvella: first frame drawn") && !deadline.hasExpired()
           && program.state() == QProcess::Running) {
        program.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        *errors += program.readAllStandardError();
    }
    *errors += program.readAllStandardError();
    const bool drawn = errors->contains("korvella: first frame drawn");
    const bool running = program.state() == QProcess::Running;
    program.terminate();
    const bool ended = program.waitForFinished(5000);
    *errors += program.readAllStandardError();
    if (!drawn || !running || !ended)
        qWarning("%s", errors->constData());
    return drawn && running && ended;
}

QStringList rendererLines(const QByteArray &standardError)
{
    QStringList lines;
    for (const QByteArray &line : standardError.split('\n')) {
        if (line.contains("renderer: "))
            lines.append(QString::fromUtf8(line));
    }
    return lines;
}

} // namespace

class TstStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void withoutOpenGl_data();
    void withoutOpenGl();
    void onXDisplay_data();
    void onXDisplay();
    void remembersTheProbe();
};

void TstStartup::initTestCase()
{
    for (const QString &program : {programPath(), demoProgramPath()})
        QVERIFY2(QFile::exists(program), qPrintable(program + " is not built"));
}

void TstStartup::withoutOpenGl_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("helper"); // korvella-glprobe beside the program
    QTest::newRow("by itself") << QStringList() << ""
                               << "renderer: software (no OpenGL context" << true;
    QTest::newRow("by itself, no helper") << QStringList() << ""
                                          << "renderer: software (no OpenGL context" << false;
    QTest::newRow("--renderer gl")
        << QStringList {"--renderer", "gl"} << ""
        << "renderer: software (--renderer gl, but no OpenGL context" << true;
    QTest::newRow("QT_QUICK_BACKEND=software")
        << QStringList() << "software"
        << "renderer: software (QT_QUICK_BACKEND=software)" << true;
    QTest::newRow("QT_QUICK_BACKEND names the default")
        << QStringList() << "default"
        << "renderer: software (QT_QUICK_BACKEND=default, but no OpenGL context" << true;
}

// Used to abort at once with "Failed to create OpenGL context".
void TstStartup::withoutOpenGl()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, backend);
    QFETCH(QString, expected);
    QFETCH(bool, helper);

    QTemporaryDir work;
    const QString path = helper ? programPath() : copiedAlone(programPath(), work);
    QVERIFY(!path.isEmpty());
    QProcessEnvironment env = programEnvironment(backend, work);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No X display to borrow OpenGL from.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    QByteArray errors;
    QVERIFY(runToFirstFrame(path, arguments, env, work.path(), &errors));

    const QStringList lines = rendererLines(errors);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(expected), qPrintable(lines.first()));
}

void TstStartup::onXDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("helper"); // korvella-glprobe beside the program
    QTest::newRow("--renderer software") << QStringList {"--renderer", "software"} << ""
                                         << "renderer: software (--renderer software)" << true;
    QTest::newRow("QT_QUICK_BACKEND=software")
        << QStringList() << "software"
        << "renderer: software (QT_QUICK_BACKEND=software)" << true;
    // A private Xvfb display draws OpenGL with llvmpipe on the processor.
    QTest::newRow("by itself") << QStringList() << ""
                               << "renderer: software (OpenGL renderer \"llvmpipe" << true;
    QTest::newRow("by itself, no helper")
        << QStringList() << ""
        << "renderer: software (OpenGL renderer \"llvmpipe" << false;
    QTest::newRow("--renderer gl")
        << QStringList {"--renderer", "gl"} << ""
        << "renderer: OpenGL (--renderer gl, renderer \"llvmpipe" << true;
}

// The window as staff see it after logging in, grabbed from the display.
void TstStartup::onXDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, backend);
    QFETCH(QString, expected);
    QFETCH(bool, helper);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs the X display of scripts/xvfb-run-safe");

    QTemporaryDir work;
    const QString path = helper ? demoProgramPath() : copiedAlone(demoProgramPath(), work);
    QVERIFY(!path.isEmpty());
    const QString shot = work.filePath(QStringLiteral("window.png"));
    QProcessEnvironment env = programEnvironment(backend, work);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KORVELLA_SCREENSHOT"), shot);
    env.insert(QStringLiteral("KORVELLA_SCREENSHOT_DELAY"), QStringLiteral("5000"));
    env.insert(QStringLiteral("KORVELLA_SCREENSHOT_PASSWORD"), QStringLiteral("90586217"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work.path());
    program.start(path, arguments);
    QVERIFY(program.waitForStarted(5000));
    QVERIFY(program.waitForFinished(60000));
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             errors.constData());

    const QStringList lines = rendererLines(errors);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(expected), qPrintable(lines.first()));

    const QImage image(shot);
    QCOMPARE(image.size(), QSize(1280, 720));
    // Not blank: the board's many colours and its dark left bar, which is
    // there only after the log-in.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
    QCOMPARE(QColor(image.pixel(60, 500)).name(), QStringLiteral("#2f2b2d"));
}

// The second start takes the helper's answer from the first; an answer
// that would choose OpenGL is checked again, never taken as it stands.
void TstStartup::remembersTheProbe()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs the X display of scripts/xvfb-run-safe");
    QTemporaryDir work;
    QProcessEnvironment env = programEnvironment(QString(), work);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString llvmpipe = QStringLiteral("renderer: software (OpenGL renderer \"llvmpipe");
    const QString remembered = QStringLiteral("; remembered from an earlier start)");

    QByteArray errors;
    QVERIFY(runToFirstFrame(programPath(), {}, env, work.path(), &errors));
    QStringList lines = rendererLines(errors);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(llvmpipe), qPrintable(lines.first()));
    QVERIFY2(!lines.first().contains(remembered), qPrintable(lines.first()));
    const QString cacheFile = work.filePath(QStringLiteral("cache/korvella/glprobe"));
    QVERIFY(QFile::exists(cacheFile));

    errors.clear();
    QVERIFY(runToFirstFrame(programPath(), {}, env, work.path(), &errors));
    lines = rendererLines(errors);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(llvmpipe) && lines.first().contains(remembered),
             qPrintable(lines.first()));

    // a graphics chip remembered: the helper looks again
    QFile file(cacheFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    const int report = text.indexOf("opengl yes\n");
    QVERIFY(report > 0);
    text = text.left(report) + "opengl yes\nRadeon Pro 9000\n";
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
    file.close();
    errors.clear();
    QVERIFY(runToFirstFrame(programPath(), {}, env, work.path(), &errors));
    lines = rendererLines(errors);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(llvmpipe) && !lines.first().contains(remembered),
             qPrintable(lines.first()));
}

QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
