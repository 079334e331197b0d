/*
 * Turns history events into CSV text and streams it to a device or an all-or-nothing file.
 * historyCsvLine builds each line from a local timestamp and fields passed through guarded and
 * then historyCsvField. historyExportCsv collects lines in a buffer written out in chunks of about
 * 64 KiB. historyExportCsvFile runs it through a QSaveFile.
 */
#include "historycsv.h"

#include "historystore.h"

#include <QIODevice>
#include <QSaveFile>

namespace {

// Texts from the rooms and the staff, guarded against formula injection.
QString guarded(const QString &text)
{
    // Runs before quoting, so "=1,2" becomes "'=1,2" and is then quoted as a whole.
    if (!text.isEmpty()) {
        const QChar c = text.at(0);
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-')
            || c == QLatin1Char('@') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            return QLatin1Char('\'') + text;
    }
    return text;
}

} // namespace

QString historyCsvField(const QString &text)
{
    bool quote = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QByteArray historyCsvHeader()
{
    return QByteArrayLiteral("time,kind,account,room,detail\r\n");
}

QByteArray historyCsvLine(const HistoryEvent &e)
{
    // Local time: "2026-03-14 21:05:09.120" reads as a date and time everywhere.
    QString ts = historyLocalTimestamp(e.ts);
    // Position 10 follows the ten-character date and becomes a space, as in the example above.
    ts[10] = QLatin1Char(' ');
    const QString line = ts + QLatin1Char(',') + historyCsvField(e.kind) + QLatin1Char(',')
        + (e.account ? QString::number(*e.account) : QString()) + QLatin1Char(',')
        + historyCsvField(guarded(e.room)) + QLatin1Char(',') + historyCsvField(guarded(e.detail))
        + QLatin1String("\r\n");
    return line.toUtf8();
}

bool historyExportCsv(const HistoryStore &store, const QDate &first, const QDate &last,
                      QIODevice &out, QString *error, int startHour)
{
    // The first chunk starts with the UTF-8 byte order mark.
    QByteArray chunk = QByteArrayLiteral("\xEF\xBB\xBF") + historyCsvHeader();
    bool written = true;
    // Holds lines until the chunk reaches 64 KiB unless forced; a short write sets written to
    // false, and the callback returns that flag.
    const auto put = [&](bool force) {
        if (chunk.size() < 64 * 1024 && !force)
            return true;
        written = out.write(chunk) == chunk.size();
        chunk.clear();
        return written;
    };
    const bool read = store.forEachInRange(
        first, last,
        [&](const HistoryEvent &e) {
            chunk += historyCsvLine(e);
            return put(false);
        },
        startHour);
    // The forced write sends the remaining lines even after a failed read.
    put(true);
    // A read failure is reported in preference to a write failure.
    if (error) {
        if (!read)
            *error = store.errorString();
        else if (!written)
            *error = out.errorString();
    }
    return read && written;
}

bool historyExportCsvFile(const HistoryStore &store, const QDate &first, const QDate &last,
                          const QString &path, QString *error, int startHour)
{
    QString why;
    // Unbuffered: every write reports its own failure, and nothing failed
    // is renamed over the target at commit.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok) {
        // Permissions are set before any event text is written.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ok = historyExportCsv(store, first, last, file, &why, startHour) && file.flush();
        if (ok)
            ok = file.commit();
        else
            file.cancelWriting();
    }
    if (!ok && error)
        *error = why.isEmpty() ? QStringLiteral("%1: %2").arg(path, file.errorString()) : why;
    return ok;
}
