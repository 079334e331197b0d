#include "renderer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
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
// How long the helper may take: a driver that hangs counts as none.
const int helperTimeoutMs = 15000;
// The most of the helper's output that is read.
const qint64 helperOutputLimit = 4096;

GlProbe probeInHelper(const QString &helper)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Its messages are the driver's; only its report counts.
    process.setStandardErrorFile(QProcess::nullDevice());
    // The same platform as this process, however it was chosen.
    process.start(helper, {QStringLiteral("-platform"), QGuiApplication::platformName()});
    if (!process.waitForStarted(helperTimeoutMs))
        return GlProbe();
    if (!process.waitForFinished(helperTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return GlProbe();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return GlProbe();
    return parseGlProbeReport(process.read(helperOutputLimit));
}

GlProbe probeOpenGl()
{
    const QString helper
        = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(helperName);
    if (QFileInfo(helper).isExecutable())
        return probeInHelper(helper);
    return probeOpenGlHere();
}

} // namespace

GlProbe probeOpenGlHere()
{
    GlProbe result;
    QOpenGLContext context;
    if (!context.create())
        return result;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return result;
    const auto *name = context.functions()->glGetString(GL_RENDERER);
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
    if (option == QLatin1String("software"))
        return {SceneGraph::Software, optionName + QStringLiteral(" software")};
    if (option == QLatin1String("gl")) {
        askedBy = optionName + QStringLiteral(" gl");
    } else if (!environment.isEmpty()) {
        askedBy = environmentName + QLatin1Char('=') + environment;
        if (namesSoftwareSceneGraph(environment))
            return {SceneGraph::Software, askedBy};
    }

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
    if (!error.isEmpty())
        std::fprintf(stderr, "korvella: %s; choosing by itself\n", qUtf8Printable(error));

    const QString environment = qEnvironmentVariable("QT_QUICK_BACKEND");
    const RendererChoice choice = chooseRenderer(option, environment, probeOpenGl);
    if (choice.sceneGraph == SceneGraph::Software) {
        // Takes precedence over the environment.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    } else if (option == QLatin1String("gl")) {
        // The command line wins over a software scene graph named in the
        // environment: Qt's default is OpenGL.
        qunsetenv("QT_QUICK_BACKEND");
        qunsetenv("QMLSCENE_DEVICE");
    }
    std::fprintf(stderr, "korvella: %s\n", qUtf8Printable(rendererChoiceLine(choice)));
    std::fflush(stderr);
}
