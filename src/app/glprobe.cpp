// korvella-glprobe: the manager's attempt to create an OpenGL context, in a
// process of its own (see renderer.h). Started by the manager with the
// platform it runs on ("-platform xcb", ...); prints "opengl yes" and the
// GL_RENDERER string, or "opengl no".
#include "renderer.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QByteArray report = glProbeReport(probeOpenGlHere());
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
