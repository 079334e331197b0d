#pragma once

#include <QObject>
#include <QString>

class QQmlApplicationEngine;

// When KORVELLA_SCREENSHOT names a PNG file, grabs the main window into it
// KORVELLA_SCREENSHOT_DELAY milliseconds (default 4000) after start-up and
// ends the program. Used by the demo run without a display. With
// KORVELLA_SCREENSHOT_PASSWORD set, that password is typed into the log-in
// page and "登录" pressed halfway through, so the picture shows what staff see
// after logging in (the real password check decides, as for a person).
// With KORVELLA_SCREENSHOT_STAY set, the program goes on after a picture it
// could take (the demo ends it when its other pictures are done).
class ScreenshotAgent : public QObject
{
    Q_OBJECT
public:
    static void installIfRequested(QQmlApplicationEngine &engine);

private:
    ScreenshotAgent(QQmlApplicationEngine &engine, const QString &path);
    void grab();
    void logIn();

    QQmlApplicationEngine &m_engine;
    QString m_path;
};
