#include "manager.h"

#include "cmainapp.h"
#include "qmlsetup.h"
#include "quitsignals.h"
#include "renderer.h"
#include "singleinstance.h"

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// With KORVELLA_STARTUP_TIMES set, each stage of the start-up is said on
// standard error when it ends, with the wall clock in milliseconds
// ("korvella: start-up renderer 1797465600123"): the start-up benchmark
// (bench/board) tells from them what the time goes to.
void startupStage(const char *stage)
{
    static const bool wanted = std::getenv("KORVELLA_STARTUP_TIMES") != nullptr;
    if (!wanted)
        return;
    std::fprintf(stderr, "korvella: start-up %s %lld\n", stage,
                 static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stderr);
}

} // namespace

int runManager(int argc, char *argv[],
               const std::function<void(QQmlApplicationEngine &)> &beforeLoad)
{
    startupStage("libraries");
    // Only one copy per user; a second one says so and leaves.
    SingleInstanceGuard guard(QStringLiteral("Quellmoor_Korvella"));
    if (guard.anotherCopyRuns()) {
        tellAnotherCopyRuns(argc, argv);
        return 3;
    }

    // Never destroyed: every setting is saved the moment it changes, and
    // closeDown() ends what must end in order.
    auto *app = new CMainApp(argc, argv);
    quitOnTerminationSignals(*app);
    startupStage("application");
    applyRendererChoice(app->arguments());
    startupStage("renderer");

    auto *engine = new QQmlApplicationEngine;
    setupQmlEngine(*engine, *app);
    startupStage("backend");

    const QUrl url(QStringLiteral("qrc:/qml/main.qml"));
    QObject::connect(
        engine, &QQmlApplicationEngine::objectCreated, app,
        [url](QObject *object, const QUrl &objectUrl) {
            if (!object && url == objectUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    // The first frame drawn, said once on standard error: the renderer
    // chosen works (starters and tests wait for this line). Then the
    // navigation frame and its pages are made, on the window's thread (the
    // frame may have been drawn on a thread of the scene graph).
    QObject::connect(
        engine, &QQmlApplicationEngine::objectCreated, app, [](QObject *object, const QUrl &) {
            auto *window = qobject_cast<QQuickWindow *>(object);
            if (!window)
                return;
            QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [window] {
                    static std::once_flag said;
                    std::call_once(said, [window] {
                        startupStage("first-frame");
                        std::fprintf(stderr, "korvella: first frame drawn\n");
                        QMetaObject::invokeMethod(
                            window,
                            [window] {
                                if (auto *form
                                    = window->findChild<QObject *>(QStringLiteral("mainForm"))) {
                                    QMetaObject::invokeMethod(form, "makeNavigation");
                                    startupStage("navigation");
                                }
                            },
                            Qt::QueuedConnection);
                    });
                },
                Qt::DirectConnection);
        });
    if (beforeLoad)
        beforeLoad(*engine);
    engine->load(url);
    startupStage("interface");

    const int rc = app->exec();
    delete engine;
    app->closeDown();
    return rc;
}
