// korvella_board: the manager as staff run it (the same start-up, the
// renderer choice included) with one pair of hands for the board benchmark
// (board-load.sh): a second after the window is up it logs in with the
// factory password, so the room status board shows; eight seconds later it
// prints "board tiles=N renewing=M calling=K" (room tiles on the board,
// tiles whose renewal reminder is running, tiles of rooms with unread
// calls), and again every five seconds, and otherwise leaves the board
// alone.
// From the first frame on it prints "frames N" once a second: the frames
// the window has drawn so far (QQuickWindow::frameSwapped), so the
// benchmark reads the frame rate of the board it measures.
#include "manager.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <cstdio>

namespace {

void countTiles(const QQuickItem *item, int &tiles, int &renewing, int &calling)
{
    const QVariant renew = item->property("renewRunning");
    if (renew.isValid()) {
        ++tiles;
        if (renew.toBool())
            ++renewing;
        if (item->property("calling").toBool())
            ++calling;
    }
    const auto children = item->childItems();
    for (const QQuickItem *child : children)
        countTiles(child, tiles, renewing, calling);
}

void logIn(QObject *root)
{
    QObject *homePage = root->findChild<QObject *>(QStringLiteral("homePage"));
    if (!homePage) {
        std::fprintf(stderr, "korvella_board: no log-in page\n");
        QCoreApplication::exit(1);
        return;
    }
    homePage->setProperty("password", QStringLiteral("90586217"));
    QMetaObject::invokeMethod(homePage, "logIn");
}

void report(QObject *root)
{
    int tiles = 0;
    int renewing = 0;
    int calling = 0;
    if (auto *window = qobject_cast<QQuickWindow *>(root))
        countTiles(window->contentItem(), tiles, renewing, calling);
    std::printf("board tiles=%d renewing=%d calling=%d\n", tiles, renewing, calling);
    std::fflush(stdout);
}

// The count goes out on a timer of its own, never from the frame's
// signal: the print draws nothing.
void countFrames(QQuickWindow *window)
{
    // frameSwapped comes from the render thread where there is one
    auto *frames = new std::atomic<quint64>(0);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::DirectConnection);
    auto *timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [frames] {
        std::printf("frames %llu\n", static_cast<unsigned long long>(frames->load()));
        std::fflush(stdout);
    });
    QObject::connect(window, &QObject::destroyed, [frames] { delete frames; });
    timer->start(1000);
}

} // namespace

int main(int argc, char *argv[])
{
    return runManager(argc, argv, [](QQmlApplicationEngine &engine) {
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreated, &engine, [&engine](QObject *root) {
                if (!root)
                    return;
                QTimer::singleShot(1000, &engine, [root] { logIn(root); });
                QTimer::singleShot(9000, &engine, [root, &engine] {
                    report(root);
                    auto *again = new QTimer(&engine);
                    QObject::connect(again, &QTimer::timeout, &engine, [root] { report(root); });
                    again->start(5000);
                });
                if (auto *window = qobject_cast<QQuickWindow *>(root))
                    countFrames(window);
            });
    });
}
