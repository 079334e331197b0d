#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path as a file only its owner can read, replacing it whole
// or not at all: its folder is made owner-only when it is new, every write is
// checked before the new file takes the old one's place (so a full disk never
// leaves a short file behind a success). False with a message in error
// otherwise.
bool writeOwnerOnlyFile(const QString &path, const QByteArray &bytes, QString *error);
