// The renderer choice at start: which GL_RENDERER strings name a software
// rasterizer, how --renderer is read, and the decision between the command
// line, QT_QUICK_BACKEND and what an OpenGL context reports; and the helper
// that tries OpenGL, which may hang on a broken driver for a bounded time
// only.
#include "renderer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

// Registers the enum so it can be a data column and be fetched in choice().
Q_DECLARE_METATYPE(SceneGraph)

class TstRenderer : public QObject
{
    Q_OBJECT
private slots:
    void softwareRasterizer_data();
    void softwareRasterizer();
    void option_data();
    void option();
    void choice_data();
    void choice();
    void probeReport_data();
    void probeReport();
    void cacheKey();
    void remembered_data();
    void remembered();
    void helper_data();
    void helper();
};

// The rows show the check is case-insensitive (LLVMPIPE matches) and keys on rasterizer names
// rather than on "LLVM" alone. Both a hardware chip whose string mentions LLVM and the virtual
// adapter string ending in "LLVM;" count as hardware.
void TstRenderer::softwareRasterizer_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
    QTest::newRow("llvmpipe, upper case") << "LLVMPIPE (LLVM 11.0.1, 128 bits)" << true;
    QTest::newRow("softpipe") << "softpipe" << true;
    QTest::newRow("swrast") << "Mesa DRI swrast" << true;
    QTest::newRow("classic Mesa") << "Software Rasterizer" << true;
    QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
    QTest::newRow("Windows without a driver") << "Microsoft Basic Render Driver" << true;
    QTest::newRow("Windows OpenGL 1.1") << "GDI Generic" << true;
    QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
    // LLVM compiles shaders for real chips too: only llvmpipe counts.
    QTest::newRow("AMD through LLVM")
        << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)" << false;
    QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1050/PCIe/SSE2" << false;
    QTest::newRow("virtual machine with host GPU") << "virgl (Intel(R) UHD Graphics 630)" << false;
    QTest::newRow("VMware") << "SVGA3D; build: RELEASE; LLVM;" << false;
    // An empty renderer string is not a software rasterizer, so an empty report alone does not
    // force software rendering.
    QTest::newRow("empty") << "" << false;
}

void TstRenderer::softwareRasterizer()
{
    QFETCH(QString, renderer);
    QFETCH(bool, software);
    QCOMPARE(isSoftwareRasterizer(renderer), software);
}

// Both "--renderer gl" and "--renderer=gl" are accepted, and the last occurrence wins. An unknown
// value, an empty value, a missing value or the wrong case gives an empty result together with a
// message.
void TstRenderer::option_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("error");
    QTest::newRow("absent") << QStringList {"korvella"} << "" << false;
    QTest::newRow("gl") << QStringList {"korvella", "--renderer", "gl"} << "gl" << false;
    QTest::newRow("software, with =")
        << QStringList {"korvella", "--renderer=software"} << "software" << false;
    QTest::newRow("the last one counts")
        << QStringList {"korvella", "--renderer", "gl", "-x", "--renderer=software"} << "software"
        << false;
    QTest::newRow("unknown") << QStringList {"korvella", "--renderer", "vulkan"} << "" << true;
    QTest::newRow("empty after =") << QStringList {"korvella", "--renderer="} << "" << true;
    QTest::newRow("no value") << QStringList {"korvella", "--renderer"} << "" << true;
    QTest::newRow("case matters") << QStringList {"korvella", "--renderer", "GL"} << "" << true;
    // The first element is taken as the program name and skipped even when it looks like the
    // option, so the result is empty and no error is reported.
    QTest::newRow("program name is not an option") << QStringList {"--renderer=gl"} << "" << false;
}

void TstRenderer::option()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, value);
    QFETCH(bool, error);
    // The message starts empty. A non-empty message afterwards means an error; an empty result
    // with no message means the option was absent.
    QString message;
    QCOMPARE(rendererOption(arguments, &message), value);
    QCOMPARE(!message.isEmpty(), error);
}

void TstRenderer::choice_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment");
    // Whether the probe's OpenGL context is created; glRenderer is what the probe reports when it
    // is. "probed" says whether the probe must run exactly once or not at all, and reasonPart is a
    // substring the reason must contain.
    QTest::addColumn<bool>("created"); // what the probe finds
    QTest::addColumn<QString>("glRenderer");
    QTest::addColumn<SceneGraph>("expected");
    QTest::addColumn<bool>("probed");
    QTest::addColumn<QString>("reasonPart");

    const QString chip = QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
    const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    // By itself.
    QTest::newRow("graphics chip") << ""
                                   << "" << true << chip << SceneGraph::OpenGL << true << "Intel";
    QTest::newRow("no graphics chip")
        << ""
        << "" << true << llvmpipe << SceneGraph::Software << true << "llvmpipe";
    QTest::newRow("no OpenGL at all")
        << ""
        << "" << false << "" << SceneGraph::Software << true << "no OpenGL context";
    // The command line, before the environment.
    QTest::newRow("--renderer software: no probe")
        << "software"
        << "" << true << chip << SceneGraph::Software << false << "--renderer";
    // Naming gl keeps OpenGL even on a software rasterizer, but the probe still runs, because a
    // failed context must fall back to Software.
    QTest::newRow("--renderer gl on a software rasterizer is obeyed")
        << "gl"
        << "" << true << llvmpipe << SceneGraph::OpenGL << true << "--renderer gl";
    QTest::newRow("--renderer gl without OpenGL: software, no abort")
        << "gl"
        << "" << false << "" << SceneGraph::Software << true << "no OpenGL context";
    // The command line outranks QT_QUICK_BACKEND in both directions, as this row and the next
    // show.
    QTest::newRow("--renderer gl over QT_QUICK_BACKEND=software")
        << "gl"
        << "software" << true << chip << SceneGraph::OpenGL << true << "--renderer gl";
    QTest::newRow("--renderer software over QT_QUICK_BACKEND=opengl")
        << "software"
        << "opengl" << true << chip << SceneGraph::Software << false << "--renderer";
    // The environment.
    QTest::newRow("QT_QUICK_BACKEND=software: no probe")
        << ""
        << "software" << true << chip << SceneGraph::Software << false
        << "QT_QUICK_BACKEND=software";
    QTest::newRow("QT_QUICK_BACKEND=softwarecontext")
        << ""
        << "softwarecontext" << true << chip << SceneGraph::Software << false << "QT_QUICK_BACKEND";
    // Any other backend name still probes. Like --renderer gl, it accepts a software rasterizer as
    // OpenGL and falls back to Software only when no context is created.
    QTest::newRow("another backend named, OpenGL on a software rasterizer is obeyed")
        << ""
        << "default" << true << llvmpipe << SceneGraph::OpenGL << true
        << "QT_QUICK_BACKEND=default";
    QTest::newRow("another backend named, no OpenGL: software")
        << ""
        << "default" << false << "" << SceneGraph::Software << true << "no OpenGL context";
}

void TstRenderer::choice()
{
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(bool, created);
    QFETCH(QString, glRenderer);
    QFETCH(SceneGraph, expected);
    QFETCH(bool, probed);
    QFETCH(QString, reasonPart);

    // Counts the probe's invocations, so the test proves chooseRenderer calls the lambda lazily:
    // once when it must look, never when a setting decides.
    int probes = 0;
    const RendererChoice choice = chooseRenderer(option, environment, [&] {
        ++probes;
        GlProbe probe;
        probe.created = created;
        // A failed probe carries an empty renderer string.
        probe.renderer = created ? glRenderer : QString();
        return probe;
    });
    QCOMPARE(choice.sceneGraph, expected);
    QCOMPARE(probes, probed ? 1 : 0);
    QVERIFY2(choice.reason.contains(reasonPart), qPrintable(choice.reason));
    // The printed line begins "renderer: software (" or "renderer: OpenGL (" according to the
    // scene graph; only this prefix is checked here.
    const QString line = rendererChoiceLine(choice);
    QVERIFY2(line.startsWith(expected == SceneGraph::Software ? "renderer: software ("
                                                              : "renderer: OpenGL ("),
             qPrintable(line));
}

// What the helper process prints, and what is made of it (a helper that
// died half-way or printed something else means no OpenGL).
void TstRenderer::probeReport_data()
{
    // The report is built with glProbeReport and parsed back, so the two must round-trip. Any text
    // that is not a complete report means no context.
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("renderer");
    QTest::newRow("context") << glProbeReport({true, "llvmpipe (LLVM 15.0.6, 256 bits)"}) << true
                             << "llvmpipe (LLVM 15.0.6, 256 bits)";
    QTest::newRow("no context") << glProbeReport({false, QString()}) << false << "";
    QTest::newRow("nothing") << QByteArray() << false << "";
    // The first line without its newline and renderer line is treated as incomplete.
    QTest::newRow("cut short") << QByteArray("opengl yes") << false << "";
    QTest::newRow("something else") << QByteArray("Segmentation fault\n") << false << "";
    // Tab and carriage return each become a space, and the renderer is cut to 200 characters. For
    // example, "A\tB\r" plus 500 x's gives "A B " (4 characters) plus 196 x's.
    QTest::newRow("control characters and length")
        << QByteArray("opengl yes\nA\tB\r" + QByteArray(500, 'x') + "\n") << true
        << "A B " + QString(196, QLatin1Char('x'));
}

void TstRenderer::probeReport()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, created);
    QFETCH(QString, renderer);
    const GlProbe probe = parseGlProbeReport(report);
    QCOMPARE(probe.created, created);
    QCOMPARE(probe.renderer, renderer);
}

// What decides the driver is in the key; the display's number is not (a
// virtual display gets another one at each start).
void TstRenderer::cacheKey()
{
    // Variables are looked up through a lambda over this map, so the test controls them without
    // changing the process environment. A missing name yields an empty string.
    QMap<QByteArray, QString> env {{"DISPLAY", ":0"}};
    auto key = [&env](const QString &platform) {
        return glProbeCacheKey(platform, [&env](const char *name) { return env.value(name); });
    };
    const QString onZero = key("xcb");
    // Changing the display number from :0 to :99.0 keeps the key. A different platform or a
    // display host ("pc2") changes it.
    env["DISPLAY"] = ":99.0";
    QCOMPARE(key("xcb"), onZero);
    QVERIFY(key("offscreen") != onZero);
    env["DISPLAY"] = "pc2:0";
    QVERIFY(key("xcb") != onZero);
    env["DISPLAY"] = ":0";
    // Each driver-selecting variable, set to "1", must change the key. It is removed again so that
    // the next name is tested against the base key.
    for (const char *name : {"LIBGL_ALWAYS_SOFTWARE", "QT_XCB_GL_INTEGRATION", "GALLIUM_DRIVER"}) {
        env[name] = "1";
        QVERIFY2(key("xcb") != onZero, name);
        env.remove(name);
    }
    // After the removals the key equals the first one, so it depends only on the current values.
    QCOMPARE(key("xcb"), onZero);
    QVERIFY(!onZero.contains(QLatin1Char('\n')));
    env["WAYLAND_DISPLAY"] = QStringLiteral("a\nb");
    // A newline inside a variable must not split the key, since the cache text keeps the key on a
    // line of its own.
    QVERIFY(!key("xcb").contains(QLatin1Char('\n'))); // one line whatever the variables hold
}

// The remembered answer comes back only under its own key and whole.
void TstRenderer::remembered_data()
{
    // parseGlProbeCache is expected to return true only when the text was written for exactly this
    // key and holds a whole report.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("renderer");
    const QString key = QStringLiteral("platform=xcb display-host=");
    const GlProbe llvmpipe {true, "llvmpipe (LLVM 15.0.6, 256 bits)"};
    QTest::newRow("context") << glProbeCacheText(key, llvmpipe) << true << true
                             << llvmpipe.renderer;
    QTest::newRow("no context") << glProbeCacheText(key, {false, QString()}) << true << false << "";
    // A key with one extra character does not match, so the whole key is compared, not a prefix of
    // it.
    QTest::newRow("another key") << glProbeCacheText(key + "x", llvmpipe) << false << false << "";
    QTest::newRow("empty") << QByteArray() << false << false << "";
    QTest::newRow("cut in the report")
        << glProbeCacheText(key, llvmpipe).left(glProbeCacheText(key, llvmpipe).indexOf("yes"))
        << false << false << "";
    // Adding 4 to the index keeps "yes" and its newline but drops the renderer line, and such text
    // is rejected.
    QTest::newRow("cut after yes")
        << glProbeCacheText(key, llvmpipe).left(glProbeCacheText(key, llvmpipe).indexOf("yes") + 4)
        << false << false << "";
    // The key and report are valid, but the first line is not the one glProbeCacheText writes, so
    // the text is rejected.
    QTest::newRow("another format")
        << QByteArray("korvella-glprobe 2\n" + key.toUtf8() + "\nopengl no\n") << false << false
        << "";
}

void TstRenderer::remembered()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    QFETCH(bool, created);
    QFETCH(QString, renderer);
    // Starts from non-default values, so a hit must overwrite both fields, including created going
    // from true to false.
    GlProbe probe {true, QStringLiteral("untouched")};
    QCOMPARE(parseGlProbeCache(text, QStringLiteral("platform=xcb display-host="), &probe), found);
    if (found) {
        QCOMPARE(probe.created, created);
        QCOMPARE(probe.renderer, renderer);
    }
}

// Stand-ins for korvella-glprobe: one that reports, one that fails, one
// whose driver hangs (it never reports and is stopped).
void TstRenderer::helper_data()
{
    // Each script is the body of a shell script that is run as the helper.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("renderer");
    QTest::newRow("reports a context")
        << QByteArray("printf 'opengl yes\\nAMD Radeon\\n'") << true << "AMD Radeon";
    QTest::newRow("reports none") << QByteArray("printf 'opengl no\\n'") << false << "";
    // A full report followed by a crash counts as no context, so a helper that dies by a signal is
    // rejected even if its output parses.
    QTest::newRow("crashes") << QByteArray("printf 'opengl yes\\nX\\n'; kill -SEGV $$") << false
                             << "";
    // exec makes the shell become sleep, so the process probeInHelper must stop is the sleeping
    // one itself.
    QTest::newRow("hangs") << QByteArray("exec sleep 60") << false << "";
}

void TstRenderer::helper()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, created);
    QFETCH(QString, renderer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The script takes the helper's file name in a fresh temporary directory, and owner-only read,
    // write and execute rights let it run.
    QFile file(dir.filePath(QStringLiteral("korvella-glprobe")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("#!/bin/sh\n" + script + "\n") > 0);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QElapsedTimer taken;
    taken.start();
    const GlProbe probe = probeInHelper(file.fileName());
    QCOMPARE(probe.created, created);
    QCOMPARE(probe.renderer, renderer);
    // the first frame waits for the helper this long at most (and a moment
    // to stop it)
    QVERIFY2(taken.elapsed() < glProbeTimeoutMs + 1500,
             qPrintable(QString::number(taken.elapsed())));
    QVERIFY(glProbeTimeoutMs <= 5000);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstRenderer)
#include "tst_renderer.moc"
