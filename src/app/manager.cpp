#include "manager.h"

#include "cmainapp.h"
#include "qmlsetup.h"
#include "quitsignals.h"
#include "renderer.h"
#include "singleinstance.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <mutex>

int runManager(int argc, char *argv[],
               const std::function<void(QQmlApplicationEngine &)> &beforeLoad)
{
    // Only one copy per machine; a second one leaves quietly.
    SingleInstanceGuard guard(QStringLiteral("Quellmoor_Korvella"));
    if (guard.anotherCopyRuns())
        return 0;

    // Never destroyed: every setting is saved the moment it changes, and
    // closeDown() ends what must end in order.
    auto *app = new CMainApp(argc, argv);
    quitOnTerminationSignals(*app);
    applyRendererChoice(app->arguments());

    auto *engine = new QQmlApplicationEngine;
    setupQmlEngine(*engine, *app);

    const QUrl url(QStringLiteral("qrc:/qml/main.qml"));
    QObject::connect(
        engine, &QQmlApplicationEngine::objectCreated, app,
        [url](QObject *object, const QUrl &objectUrl) {
            if (!object && url == objectUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    // The first frame drawn, said once on standard error: the renderer
    // chosen works (starters and tests wait for this line).
    QObject::connect(
        engine, &QQmlApplicationEngine::objectCreated, app, [](QObject *object, const QUrl &) {
            auto *window = qobject_cast<QQuickWindow *>(object);
            if (!window)
                return;
            QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [] {
                    static std::once_flag said;
                    std::call_once(said,
                                   [] { std::fprintf(stderr, "korvella: first frame drawn\n"); });
                },
                Qt::DirectConnection);
        });
    if (beforeLoad)
        beforeLoad(*engine);
    engine->load(url);

    const int rc = app->exec();
    delete engine;
    app->closeDown();
    return rc;
}
