// The manager of the demo venue: the program staff run, plus the
// screenshot agent (KORVELLA_SCREENSHOT) for runs without a display.
#include "manager.h"
#include "screenshot.h"

int main(int argc, char *argv[])
{
    return runManager(argc, argv, [](QQmlApplicationEngine &engine) {
        ScreenshotAgent::installIfRequested(engine);
    });
}
