/*
 * Arms a one-shot screen capture driven only by environment variables. installIfRequested reads
 * them, creates an agent owned by the engine, and schedules an optional log-in at half the delay
 * and the grab at the full delay. The grab saves the first QQuickWindow among the engine's roots
 * as PNG, prints the path, and ends the event loop unless told to stay.
 */
#include "screenshot.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

ScreenshotAgent::ScreenshotAgent(QQmlApplicationEngine &engine, const QString &path)
    : QObject(&engine), m_engine(engine), m_path(path)
{ }

void ScreenshotAgent::installIfRequested(QQmlApplicationEngine &engine)
{
    const QString path = QString::fromLocal8Bit(qgetenv("KORVELLA_SCREENSHOT"));
    if (path.isEmpty())
        return;
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("KORVELLA_SCREENSHOT_DELAY", &ok);
    // A missing, non-numeric or negative delay falls back to 4000 ms, while 0 is accepted as
    // given.
    if (!ok || delay < 0)
        delay = 4000;
    // The engine is the QObject parent, so the agent lives as long as the engine and is not
    // deleted here.
    auto *agent = new ScreenshotAgent(engine, path);
    if (qEnvironmentVariableIsSet("KORVELLA_SCREENSHOT_PASSWORD"))
        QTimer::singleShot(delay / 2, agent, &ScreenshotAgent::logIn);
    QTimer::singleShot(delay, agent, &ScreenshotAgent::grab);
}

void ScreenshotAgent::logIn()
{
    const auto roots = m_engine.rootObjects();
    for (QObject *root : roots) {
        QObject *homePage = root->findChild<QObject *>(QStringLiteral("homePage"));
        if (!homePage)
            continue;
        homePage->setProperty("password",
                              QString::fromLocal8Bit(qgetenv("KORVELLA_SCREENSHOT_PASSWORD")));
        QMetaObject::invokeMethod(homePage, "logIn");
        return;
    }
}

void ScreenshotAgent::grab()
{
    int rc = 1;
    const auto roots = m_engine.rootObjects();
    for (QObject *root : roots) {
        if (auto *window = qobject_cast<QQuickWindow *>(root)) {
            const QImage image = window->grabWindow();
            if (!image.isNull() && image.save(m_path, "PNG")) {
                std::fprintf(stdout, "screenshot: %s\n", qPrintable(m_path));
                rc = 0;
            }
            break;
        }
    }
    if (rc != 0)
        std::fprintf(stderr, "screenshot: could not grab the window\n");
    std::fflush(stdout);
    // A failed grab ends the program with code 1 even when staying was asked for; only a saved
    // picture can keep it running.
    if (rc != 0 || !qEnvironmentVariableIsSet("KORVELLA_SCREENSHOT_STAY"))
        QCoreApplication::exit(rc);
}
