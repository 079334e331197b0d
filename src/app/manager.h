#pragma once

#include <functional>

class QQmlApplicationEngine;

// The manager as staff run it: the single-instance guard, the application
// object, the engine with the backend and the main window, and the event
// loop. beforeLoad (the demo's screenshot agent) sees the engine just
// before the window is loaded. Returns the exit code.
int runManager(int argc, char *argv[],
               const std::function<void(QQmlApplicationEngine &)> &beforeLoad = {});
