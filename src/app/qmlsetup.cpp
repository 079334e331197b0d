/*
 * Wires a QML engine to the backend: the QR image provider, context properties for the application
 * directory and each backend object, and the list-model types under their module names. It must
 * run before the engine loads main.qml for those names to be set when the interface is built.
 */
#include "qmlsetup.h"

#include "cdebugmonitor.h"
#include "cguestservice.h"
#include "chainsetup.h"
#include "chistory.h"
#include "clistmodelarea.h"
#include "clistmodelhouse.h"
#include "clistmodelmessage.h"
#include "clistmodelroom.h"
#include "clistmodelserialport.h"
#include "clistmodelserver.h"
#include "cmainapp.h"
#include "cmessagelogmodel.h"
#include "cmessager.h"
#include "cphoneservice.h"
#include "cqrimageprovider.h"
#include "cserialport.h"
#include "cstbclientipmodel.h"

#include <QQmlContext>
#include <QQmlEngine>

void setupQmlEngine(QQmlEngine &engine, CMainApp &app)
{
    // The engine takes ownership of the provider.
    engine.addImageProvider(QStringLiteral("QrImage"), new CQrImageProvider);

    QQmlContext *context = engine.rootContext();
    context->setContextProperty(QStringLiteral("applicationDirPath"),
                                QCoreApplication::applicationDirPath());
    // Each getter builds its object on first call, so this order fixes creation: messenger, serial
    // port, debug monitor, history, floor phones (with the guests' service), then the chain
    // status.
    context->setContextProperty(QStringLiteral("messager"), app.messager());
    context->setContextProperty(QStringLiteral("serialPort"), app.serialPort());
    context->setContextProperty(QStringLiteral("debugMonitor"), app.debugMonitor());
    context->setContextProperty(QStringLiteral("history"), app.history());
    context->setContextProperty(QStringLiteral("phones"), app.phones());
    context->setContextProperty(QStringLiteral("guests"), app.guests());
    // The chain status is exposed under the name "chain"; the other properties keep their getter's
    // name.
    context->setContextProperty(QStringLiteral("chain"), app.chainStatus());

    // Registering twice (a second engine in one process) is harmless.
    qmlRegisterType<CListModelMessage>("vod.dravetti.CModel", 1, 0, "ListModelMessage");
    // Two module names, both at version 1.0: six types go under the first and two under the
    // second.
    qmlRegisterType<CListModelRoom>("vod.dravetti.CModel", 1, 0, "ListModelRoom");
    qmlRegisterType<CListModelArea>("vod.dravetti.CModel", 1, 0, "ListModelArea");
    qmlRegisterType<CListModelHouse>("vod.dravetti.CModel", 1, 0, "ListModelHouse");
    qmlRegisterType<CListModelSerialPort>("vod.dravetti.CModel", 1, 0, "ListModelSerialPort");
    qmlRegisterType<CListModelServer>("vod.dravetti.CModel", 1, 0, "ListModelServer");
    qmlRegisterType<CMessageLogModel>("an.qt.CModel", 1, 0, "MessageLogModel");
    qmlRegisterType<CStbClientIpModel>("an.qt.CModel", 1, 0, "StbClientIpModel");
}
