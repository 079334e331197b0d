/*
 * Starts the interface in one process: it leaves at once when another copy holds the guard, then
 * makes the application object and hands the messenger, serial port and debug monitor to a QML
 * engine along with the list-model types. It then loads main.qml and runs the event loop. After
 * the loop, the engine is deleted and the application object is left alive.
 */
#include "cdebugmonitor.h"
#include "clistmodelarea.h"
#include "clistmodelhouse.h"
#include "clistmodelmessage.h"
#include "clistmodelroom.h"
#include "clistmodelserialport.h"
#include "clistmodelserver.h"
#include "cmainapp.h"
#include "cmessagelogmodel.h"
#include "cmessager.h"
#include "cqrimageprovider.h"
#include "cserialport.h"
#include "cstbclientipmodel.h"
#include "screenshot.h"
#include "singleinstance.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

int main(int argc, char *argv[])
{
    // Only one copy per machine; a second one leaves quietly.
    SingleInstanceGuard guard(QStringLiteral("Quellmoor_Korvella"));
    if (guard.anotherCopyRuns())
        return 0;

    // Never destroyed: every setting is saved the moment it changes.
    auto *app = new CMainApp(argc, argv);

    auto *engine = new QQmlApplicationEngine;
    // The engine takes ownership of the image provider.
    engine->addImageProvider(QStringLiteral("QrImage"), new CQrImageProvider);

    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("applicationDirPath"),
                                QCoreApplication::applicationDirPath());
    // Each getter builds its object on first call, so these three lines also fix the order in
    // which the messenger, serial port and debug monitor are made.
    context->setContextProperty(QStringLiteral("messager"), app->messager());
    context->setContextProperty(QStringLiteral("serialPort"), app->serialPort());
    context->setContextProperty(QStringLiteral("debugMonitor"), app->debugMonitor());

    qmlRegisterType<CListModelMessage>("vod.dravetti.CModel", 1, 0, "ListModelMessage");
    qmlRegisterType<CListModelRoom>("vod.dravetti.CModel", 1, 0, "ListModelRoom");
    qmlRegisterType<CListModelArea>("vod.dravetti.CModel", 1, 0, "ListModelArea");
    qmlRegisterType<CListModelHouse>("vod.dravetti.CModel", 1, 0, "ListModelHouse");
    qmlRegisterType<CListModelSerialPort>("vod.dravetti.CModel", 1, 0, "ListModelSerialPort");
    qmlRegisterType<CListModelServer>("vod.dravetti.CModel", 1, 0, "ListModelServer");
    qmlRegisterType<CMessageLogModel>("an.qt.CModel", 1, 0, "MessageLogModel");
    qmlRegisterType<CStbClientIpModel>("an.qt.CModel", 1, 0, "StbClientIpModel");

    const QUrl url(QStringLiteral("qrc:/qml/main.qml"));
    QObject::connect(
        engine, &QQmlApplicationEngine::objectCreated, app,
        [url](QObject *object, const QUrl &objectUrl) {
            // The connection is queued, so the exit takes effect once the loop runs. A main.qml
            // that yields no root object ends the program with -1 instead of leaving it running
            // without a window.
            if (!object && url == objectUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    // Installed before load(), so the agent sees the engine before the window exists.
    ScreenshotAgent::installIfRequested(*engine);
    engine->load(url);

    const int rc = app->exec();
    // Deleting the engine also deletes the QML root objects before main returns.
    delete engine;
    return rc;
}
