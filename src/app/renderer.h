#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Which scene graph draws the window. A front-desk PC without a graphics
// chip draws far cheaper with Qt Quick's software scene graph than with
// OpenGL emulated on the processor, and a PC where OpenGL cannot be set up
// at all must still show the window instead of aborting.

enum class SceneGraph {
    OpenGL, // Qt's default scene graph (or the one QT_QUICK_BACKEND names)
    Software, // Qt Quick's software scene graph
};

// What an attempt to create an OpenGL context found.
struct GlProbe
{
    bool created = false; // a context was created and made current
    QString renderer; // its GL_RENDERER string
};

struct RendererChoice
{
    SceneGraph sceneGraph = SceneGraph::Software;
    QString reason; // why, in a few words, for the line printed at start
};

// True when a GL_RENDERER string names a rasterizer that draws on the
// processor (Mesa's llvmpipe, softpipe and swrast, and the like).
bool isSoftwareRasterizer(const QString &glRenderer);

// The value of the --renderer option ("--renderer X" or "--renderer=X"; the
// last one counts): "gl", "software", or empty when the option is absent.
// Any other value, or none, gives an empty result and a message in error.
QString rendererOption(const QStringList &arguments, QString *error = nullptr);

// The decision. option: "gl", "software" or empty; environment: the value of
// QT_QUICK_BACKEND, empty when unset. The command line comes before the
// environment. probe is called at most once, and only when the answer
// depends on it. Whatever is asked for, a machine where no OpenGL context
// can be created gets the software scene graph.
RendererChoice chooseRenderer(const QString &option, const QString &environment,
                              const std::function<GlProbe()> &probe);

// The line printed at start, e.g. "renderer: software (no OpenGL context)".
QString rendererChoiceLine(const RendererChoice &choice);

// The attempt to create an OpenGL context runs in a helper process,
// korvella-glprobe beside the program, so that the OpenGL driver it loads
// (for a software rasterizer some tens of megabytes) does not stay in the
// manager when the software scene graph is chosen, and a driver that
// crashes or hangs takes only the helper down. The helper prints two lines:
// "opengl yes" or "opengl no", then the GL_RENDERER string.
QByteArray glProbeReport(const GlProbe &probe);

// How long the helper may take in all, from its start to its report: a
// driver that hangs counts as no OpenGL, and the window comes up on the
// software scene graph after this wait at most.
constexpr int glProbeTimeoutMs = 5000;
// Runs the helper program and reads its report; a helper that does not
// start, fails, or has not reported within glProbeTimeoutMs (it is
// stopped) gives no context.
GlProbe probeInHelper(const QString &helper);
// Reads the helper's report; anything else counts as no context.
GlProbe parseGlProbeReport(const QByteArray &report);

// The helper's answer is remembered per machine, in the cache directory,
// under a key naming what decides which OpenGL driver loads: the platform,
// the display's host and the variables that pick a driver. A remembered
// answer that leads to the software scene graph stands in for the helper
// at start (it takes some 90 ms, about a third of the start); the helper
// then runs again in the background a while after the start and keeps its
// answer for the next one. An answer that leads to OpenGL is never taken
// unchecked: a driver removed since would leave no window at all. So a
// stale answer costs at most one start on the software scene graph.
// environment: a variable's value, empty when unset.
QString glProbeCacheKey(const QString &platform,
                        const std::function<QString(const char *)> &environment);
QByteArray glProbeCacheText(const QString &key, const GlProbe &probe);
// The answer remembered under this key; false when text holds none (another
// key, damaged, or nothing).
bool parseGlProbeCache(const QByteArray &text, const QString &key, GlProbe *probe);

// Tries OpenGL on the running application's platform, in this process.
// Needs the application object. The helper's work.
GlProbe probeOpenGlHere();

// At start, after the application object exists and before the first
// window: reads the option and the environment, tries OpenGL when needed
// (in the helper, or in this process when the helper is not there; the
// helper's remembered answer where it may stand in), sets the scene graph
// and prints the choice once on standard error.
void applyRendererChoice(const QStringList &arguments);
