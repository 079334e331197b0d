/*
 * Picks the Qt Quick scene graph, OpenGL or software, before any window exists, from --renderer,
 * QT_QUICK_BACKEND and an OpenGL probe. The probe runs in the korvella-glprobe helper beside the
 * program when that file is executable, and otherwise in this process. The helper's answer is
 * cached in a file under a key built from the platform and the graphics-related environment. A
 * remembered software answer is used at once, and the helper runs again in the background ten
 * seconds later; every other case probes live.
 */
#include "renderer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

namespace {

const QString optionName = QStringLiteral("--renderer");
const QString environmentName = QStringLiteral("QT_QUICK_BACKEND");

// The names under which Qt Quick knows its software scene graph.
bool namesSoftwareSceneGraph(const QString &backend)
{
    return backend == QLatin1String("software") || backend == QLatin1String("softwarecontext");
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The helper's name, beside the program.
const char helperName[] = "korvella-glprobe";
// The most of the helper's output that is read.
const qint64 helperOutputLimit = 4096;

void startHelper(QProcess &process, const QString &helper)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Its messages are the driver's; only its report counts.
    process.setStandardErrorFile(QProcess::nullDevice());
    // The same platform as this process, however it was chosen.
    process.start(helper, {QStringLiteral("-platform"), QGuiApplication::platformName()});
}

QString helperPath()
{
    const QString helper
        = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(helperName);
    // An empty result means there is no helper, and the probe then runs in this process.
    return QFileInfo(helper).isExecutable() ? helper : QString();
}

// The helper again, after the start has settled, for the next start.
const int refreshDelayMs = 10000;
const char cacheFileName[] = "glprobe";
// The cache file holds two short lines and the report.
const qint64 cacheFileLimit = 4096;

QString cacheFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // With no writable cache location there is no cache: nothing is read or written.
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + QLatin1String(cacheFileName);
}

QString currentCacheKey()
{
    return glProbeCacheKey(QGuiApplication::platformName(),
                           [](const char *name) { return qEnvironmentVariable(name); });
}

bool readRemembered(const QString &key, GlProbe *probe)
{
    const QString path = cacheFilePath();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most cacheFileLimit bytes; any mismatch with the format or the key reads as no
    // cache.
    return parseGlProbeCache(file.read(cacheFileLimit), key, probe);
}

// A cache that cannot be written only costs the next start the helper.
void remember(const QString &key, const GlProbe &probe)
{
    const QString path = cacheFilePath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return;
    // QSaveFile writes to a temporary file and replaces the cache only on commit(), so a reader
    // never sees half a file. A short write cancels and keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray text = glProbeCacheText(key, probe);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

// Runs the helper without waiting for it and remembers its answer; a
// helper that hangs is stopped.
void refreshInBackground(const QString &helper, const QString &key)
{
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [process, key](int code, QProcess::ExitStatus status) {
                         // Only a normal exit with code 0 updates the cache; a crash, or a kill by
                         // the timer, leaves the old entry in place.
                         if (status == QProcess::NormalExit && code == 0)
                             remember(key, parseGlProbeReport(process->read(helperOutputLimit)));
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError error) {
                         // A helper that never starts emits no finished(), so it is deleted here.
                         // Other errors are followed by finished(), which deletes it there.
                         if (error == QProcess::FailedToStart)
                             process->deleteLater();
                     });
    // The timer uses the process as its context, so the timer is dropped if the process is deleted
    // first.
    QTimer::singleShot(glProbeTimeoutMs, process, [process] { process->kill(); });
    startHelper(*process, helper);
}

} // namespace

GlProbe probeInHelper(const QString &helper)
{
    // One deadline for the start and the report together.
    const QDeadlineTimer deadline(glProbeTimeoutMs);
    QProcess process;
    startHelper(process, helper);
    // The finish wait always gets at least 1 ms, even when the start has used up the whole
    // deadline.
    if (!process.waitForStarted(int(deadline.remainingTime()))
        || !process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        // A helper that does not start or finish in time is killed and reaped for up to a second,
        // and its result then reads as no OpenGL context.
        process.kill();
        process.waitForFinished(1000);
        return GlProbe();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return GlProbe();
    return parseGlProbeReport(process.read(helperOutputLimit));
}

QString glProbeCacheKey(const QString &platform,
                        const std::function<QString(const char *)> &environment)
{
    // The display's number changes between starts of a virtual display; its
    // host decides whether the drawing happens here.
    const QString display = environment("DISPLAY");
    // For example, platform "xcb" with DISPLAY "host:1" gives "platform=xcb display-host=host".
    // DISPLAY ":0" and ":1" both give an empty host, so they share a key.
    QStringList parts {QStringLiteral("platform=") + platform,
                       QStringLiteral("display-host=") + display.section(QLatin1Char(':'), 0, 0)};
    static const char *const names[] = {
        "WAYLAND_DISPLAY",           "QT_XCB_GL_INTEGRATION", "QT_OPENGL",
        "LIBGL_ALWAYS_SOFTWARE",     "GALLIUM_DRIVER",        "MESA_LOADER_DRIVER_OVERRIDE",
        "__GLX_VENDOR_LIBRARY_NAME",
    };
    // Each name is added even when unset, as "NAME=". simplified() later collapses whitespace,
    // newlines included, to single spaces, and the key is cut at 1000 characters.
    for (const char *name : names)
        parts << QLatin1String(name) + QLatin1Char('=') + environment(name);
    // one line
    return parts.join(QLatin1Char(' ')).simplified().left(1000);
}

QByteArray glProbeCacheText(const QString &key, const GlProbe &probe)
{
    // The text has three parts: the format line "korvella-glprobe 1", the key, then the report
    // exactly as the helper prints it.
    return QByteArrayLiteral("korvella-glprobe 1\n") + key.toUtf8() + '\n' + glProbeReport(probe);
}

bool parseGlProbeCache(const QByteArray &text, const QString &key, GlProbe *probe)
{
    const int first = text.indexOf('\n');
    const int second = first < 0 ? -1 : text.indexOf('\n', first + 1);
    // The text needs two newlines, the exact format line and the exact key; anything else is
    // refused, and the caller then probes afresh.
    if (second < 0 || text.left(first) != "korvella-glprobe 1"
        || text.mid(first + 1, second - first - 1) != key.toUtf8())
        return false;
    // "opengl no" or "opengl yes" and the renderer's name, each on a line
    const QByteArray report = text.mid(second + 1);
    // "opengl yes\n" is 11 bytes, so a size over 12 needs a name of at least one character plus
    // its newline. "opengl yes\nX\n" passes and "opengl yes\n\n" fails; requiring exactly two
    // newlines rules out extra lines.
    const bool yes = report.startsWith("opengl yes\n") && report.size() > 12
        && report.endsWith('\n') && report.count('\n') == 2;
    if (!yes && report != "opengl no\n")
        return false;
    *probe = parseGlProbeReport(report);
    return true;
}

GlProbe probeOpenGlHere()
{
    GlProbe result;
    QOpenGLContext context;
    // Without a context, created stays false and the renderer name stays empty.
    if (!context.create())
        return result;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return result;
    const auto *name = context.functions()->glGetString(GL_RENDERER);
    // A null GL_RENDERER still counts as a created context, just with an empty name.
    if (name)
        result.renderer = QString::fromLatin1(reinterpret_cast<const char *>(name)).simplified();
    result.created = true;
    context.doneCurrent();
    return result;
}

QByteArray glProbeReport(const GlProbe &probe)
{
    if (!probe.created)
        return QByteArrayLiteral("opengl no\n");
    return QByteArrayLiteral("opengl yes\n") + probe.renderer.toUtf8() + '\n';
}

GlProbe parseGlProbeReport(const QByteArray &report)
{
    GlProbe result;
    const QList<QByteArray> lines = report.split('\n');
    // Empty or malformed output, including a helper that printed nothing, reads as no context.
    if (lines.size() < 2 || lines.at(0) != "opengl yes")
        return result;
    result.created = true;
    // One line of printable text at most.
    result.renderer = QString::fromUtf8(lines.at(1)).left(200).simplified();
    return result;
}

bool isSoftwareRasterizer(const QString &glRenderer)
{
    static const char *const names[] = {
        "llvmpipe", // Mesa
        "softpipe", // Mesa
        "swrast", // Mesa's classic software driver
        "software rasterizer", // Mesa's name for swrast
        "software renderer",
        "swiftshader",
        "microsoft basic render", // Windows without a graphics driver
        "gdi generic", // Windows' OpenGL 1.1 fallback
    };
    // The match is a case-insensitive substring: "llvmpipe (LLVM 15.0.7, 256 bits)" lower-cases to
    // text containing "llvmpipe", so it counts as software.
    const QString lower = glRenderer.toLower();
    for (const char *name : names) {
        if (lower.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

QString rendererOption(const QStringList &arguments, QString *error)
{
    QString value;
    bool given = false;
    bool missing = false;
    // The first argument is the program.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == optionName) {
            given = true;
            // A bare --renderer as the last argument has no value and is reported as missing.
            missing = i + 1 >= arguments.size();
            value = missing ? QString() : arguments.at(++i);
        } else if (argument.startsWith(optionName + QLatin1Char('='))) {
            given = true;
            missing = false;
            value = argument.mid(optionName.size() + 1);
        }
    }
    if (!given)
        return QString();
    if (value == QLatin1String("gl") || value == QLatin1String("software"))
        return value;
    // Any other value, such as "--renderer=vulkan", gives an empty option and the message
    // '--renderer "vulkan": not a renderer (gl or software)'.
    if (error) {
        *error = missing
            ? QStringLiteral("--renderer needs a value: gl or software")
            : QStringLiteral("--renderer %1: not a renderer (gl or software)").arg(quoted(value));
    }
    return QString();
}

RendererChoice chooseRenderer(const QString &option, const QString &environment,
                              const std::function<GlProbe()> &probe)
{
    QString askedBy;
    // Precedence: --renderer software answers without a probe, and --renderer gl outranks the
    // environment. An environment value naming the software scene graph also answers without a
    // probe. Any other non-empty environment value counts as a request for OpenGL.
    if (option == QLatin1String("software"))
        return {SceneGraph::Software, optionName + QStringLiteral(" software")};
    if (option == QLatin1String("gl")) {
        askedBy = optionName + QStringLiteral(" gl");
    } else if (!environment.isEmpty()) {
        askedBy = environmentName + QLatin1Char('=') + environment;
        if (namesSoftwareSceneGraph(environment))
            return {SceneGraph::Software, askedBy};
    }

    // Every case that reaches this line calls the probe exactly once.
    const GlProbe gl = probe();
    if (!askedBy.isEmpty()) {
        // Obeyed even on a software rasterizer; but without a context the
        // window could not be shown at all.
        if (gl.created)
            return {SceneGraph::OpenGL,
                    askedBy + QStringLiteral(", renderer ") + quoted(gl.renderer)};
        return {SceneGraph::Software,
                askedBy + QStringLiteral(", but no OpenGL context can be created")};
    }
    if (!gl.created)
        return {SceneGraph::Software, QStringLiteral("no OpenGL context can be created")};
    // When nobody asked, a context on a processor-drawn rasterizer still gets the software scene
    // graph.
    if (isSoftwareRasterizer(gl.renderer)) {
        return {
            SceneGraph::Software,
            QStringLiteral("OpenGL renderer %1 draws on the processor").arg(quoted(gl.renderer))};
    }
    return {SceneGraph::OpenGL, QStringLiteral("OpenGL renderer ") + quoted(gl.renderer)};
}

QString rendererChoiceLine(const RendererChoice &choice)
{
    const QString name = choice.sceneGraph == SceneGraph::Software ? QStringLiteral("software")
                                                                   : QStringLiteral("OpenGL");
    return QStringLiteral("renderer: %1 (%2)").arg(name, choice.reason);
}

void applyRendererChoice(const QStringList &arguments)
{
    QString error;
    const QString option = rendererOption(arguments, &error);
    // A bad option is printed and then ignored, as if none had been given.
    if (!error.isEmpty())
        std::fprintf(stderr, "korvella: %s; choosing by itself\n", qUtf8Printable(error));

    const QString environment = qEnvironmentVariable("QT_QUICK_BACKEND");
    const QString helper = helperPath();
    RendererChoice choice;
    GlProbe remembered;
    // The cache is used only with a helper; without one, every start probes in this process.
    const QString key = helper.isEmpty() ? QString() : currentCacheKey();
    bool probed = false;
    if (!helper.isEmpty() && readRemembered(key, &remembered)) {
        choice = chooseRenderer(option, environment, [&] { return remembered; });
        probed = true;
    }
    // Only a remembered software answer is taken as it stands, and the helper checks it again
    // after refreshDelayMs. A remembered OpenGL answer, or no entry at all, goes to the live probe
    // below.
    if (probed && choice.sceneGraph == SceneGraph::Software) {
        choice.reason += QStringLiteral("; remembered from an earlier start");
        QTimer::singleShot(refreshDelayMs, QCoreApplication::instance(),
                           [helper, key] { refreshInBackground(helper, key); });
    } else {
        bool ranHelper = false;
        GlProbe found;
        choice = chooseRenderer(option, environment, [&] {
            // ranHelper is set only if chooseRenderer calls the probe, so a choice made without
            // probing writes nothing to the cache.
            ranHelper = !helper.isEmpty();
            found = ranHelper ? probeInHelper(helper) : probeOpenGlHere();
            return found;
        });
        // The helper's answer is stored even when it is no context, timeouts included.
        if (ranHelper)
            remember(key, found);
    }
    if (choice.sceneGraph == SceneGraph::Software) {
        // Takes precedence over the environment.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    } else if (option == QLatin1String("gl")) {
        // The command line wins over a software scene graph named in the
        // environment: Qt's default is OpenGL.
        qunsetenv("QT_QUICK_BACKEND");
        // QMLSCENE_DEVICE is cleared too, so neither variable can bring back the software scene
        // graph.
        qunsetenv("QMLSCENE_DEVICE");
    }
    std::fprintf(stderr, "korvella: %s\n", qUtf8Printable(rendererChoiceLine(choice)));
    std::fflush(stderr);
}
