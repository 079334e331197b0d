// korvella_quitdriver
//
// The manager as staff run it (window, history, quit signals), with a
// stream of events recorded into its history: every millisecond two
// "message_sent" events whose detail counts up from 1. After recording
// event k it writes the line "k" to standard output. With
// KORVELLA_QUIT_AFTER=N it quits by itself (as the window's quit button
// does) once N events are recorded.
#include "chistory.h"
#include "cmainapp.h"
#include "historyevent.h"
#include "manager.h"

#include <QQmlApplicationEngine>
#include <QTimer>

#include <unistd.h>

int main(int argc, char *argv[])
{
    const qint64 quitAfter = qEnvironmentVariableIsSet("KORVELLA_QUIT_AFTER")
        ? qgetenv("KORVELLA_QUIT_AFTER").toLongLong()
        : -1;
    return runManager(argc, argv, [quitAfter](QQmlApplicationEngine &engine) {
        auto *timer = new QTimer(&engine);
        QObject::connect(timer, &QTimer::timeout, timer, [quitAfter] {
            static qint64 k = 0;
            for (int i = 0; i < 2; ++i) {
                ++k;
                CMainApp::instance()->history()->record(HistoryKind::MessageSent, std::nullopt,
                                                        QString(), QString::number(k));
                const QByteArray line = QByteArray::number(k) + '\n';
                if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
                    _exit(3);
                if (k == quitAfter) {
                    QCoreApplication::quit();
                    return;
                }
            }
        });
        timer->start(1);
    });
}
