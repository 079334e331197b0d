#pragma once

#include <QObject>
#include <QString>

class QQmlApplicationEngine;

// When KORVELLA_SCREENSHOT names a PNG file, grabs the main window into it
// KORVELLA_SCREENSHOT_DELAY milliseconds (default 4000) after start-up and
// ends the program. Used by the demo run without a display.
class ScreenshotAgent : public QObject
{
    Q_OBJECT
public:
    static void installIfRequested(QQmlApplicationEngine &engine);

private:
    ScreenshotAgent(QQmlApplicationEngine &engine, const QString &path);
    void grab();

    QQmlApplicationEngine &m_engine;
    QString m_path;
};
