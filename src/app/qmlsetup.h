#pragma once

class CMainApp;
class QQmlEngine;

// Hands the backend to the interface as the program does at start-up: the
// QR image provider, the four context properties (creating the singletons
// in their order) and the eight list-model types. Shared by main(), the
// interface tests and the screenshot tool.
void setupQmlEngine(QQmlEngine &engine, CMainApp &app);
