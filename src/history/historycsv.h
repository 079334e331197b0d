#pragma once

#include "historyevent.h"

#include <QByteArray>
#include <QDate>
#include <QString>

class HistoryStore;
class QIODevice;

// The history as a CSV file for spreadsheet programs: UTF-8 with a byte
// order mark (so Chinese texts open correctly), CRLF line ends, the columns
// time (local), kind, account, room, detail, one event a line, oldest first.
// Fields holding a comma, a double quote or a line break are quoted (double
// quotes doubled). A room name or detail that begins with "=", "+", "-",
// "@", a tab or a carriage return gets a leading "'" so that a spreadsheet
// shows it as text instead of running it as a formula.

// The first line, after the byte order mark.
QByteArray historyCsvHeader();
// One event as a line of the file, with its line end.
QByteArray historyCsvLine(const HistoryEvent &e);
// One field as the file writes it (quoted when needed).
QString historyCsvField(const QString &text);

// Writes the byte order mark, the header and the events of the days from
// first to last (both included; each from startHour o'clock to the same
// hour the next day: 6 for business days). False (and *error) when the
// store cannot be read or the device not written.
bool historyExportCsv(const HistoryStore &store, const QDate &first, const QDate &last,
                      QIODevice &out, QString *error = nullptr, int startHour = 0);

// Writes the same into the file at path (mode 0600), which appears complete
// or not at all: a failed write (a full disk) leaves no file, or the old one
// as it was. False (and *error) on any failure.
bool historyExportCsvFile(const HistoryStore &store, const QDate &first, const QDate &last,
                          const QString &path, QString *error = nullptr, int startHour = 0);
