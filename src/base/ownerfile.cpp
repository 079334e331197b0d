/*
 * Writes through QSaveFile, so the old contents stay in place until commit succeeds, and creates
 * the folder first.
 */
#include "ownerfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool writeOwnerOnlyFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString dir = QFileInfo(path).absolutePath();
    // Checked before mkpath so only a folder made here becomes owner-only; an existing folder
    // keeps its permissions.
    const bool existed = QDir(dir).exists();
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    if (!existed)
        QFile::setPermissions(
            dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // Permissions are set before any byte is written; a failed or short write cancels, leaving
        // the old file.
        ok = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && file.write(bytes) == bytes.size();
        if (ok)
            ok = file.commit();
        else
            file.cancelWriting();
    }
    if (!ok && error)
        *error = QStringLiteral("cannot write %1").arg(path);
    return ok;
}
