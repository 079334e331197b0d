#pragma once

#include <QByteArray>
#include <QDir>

#include <cstdlib>
#include <string>
#include <unistd.h>

// Moves the process into a fresh private directory under the system's
// temporary directory (the configuration store works in "./config/").
// Returns the directory, which is left behind for the operating system's
// clean-up of temporary files only when the process is killed.
inline QString enterTempWorkDir(const char *tag)
{
    std::string pattern = QDir::tempPath().toStdString() + "/korvella-" + tag + "-XXXXXX";
    char *dir = mkdtemp(pattern.data());
    if (!dir || chdir(dir) != 0)
        std::abort();
    const QString path = QString::fromLocal8Bit(dir);
    static QString cleanup;
    cleanup = path;
    std::atexit([] { QDir(cleanup).removeRecursively(); });
    return path;
}
