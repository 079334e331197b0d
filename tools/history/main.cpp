// korvella-history export --from YYYY-MM-DD --to YYYY-MM-DD [--business-day]
//                         [--day-start HOUR] [--csv FILE] [--db FILE]
//
// Writes the shift history of the days from --from to --to (both included;
// calendar days, or with --business-day days from 06:00 or --day-start to
// the same hour the next day) as CSV (UTF-8 with a byte order mark; columns time, kind, account,
// room, detail) to FILE, or to standard output without --csv. The history is read from
// config/history.db under the current directory (the manager's own), or from --db. It can run while
// the manager is running.
#include "historycsv.h"
#include "historystore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

int fail(const QString &text, int code = 1)
{
    std::fprintf(stderr, "korvella-history: %s\n", qPrintable(text));
    return code;
}

QDate parseDay(const QString &text)
{
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvella-history"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Exports the front desk's shift history as CSV."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("export"), QStringLiteral("The command."));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("First day."),
                                  QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Last day (included)."),
                                QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Write to FILE instead of standard output."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("The history file (default config/history.db)."),
                                QStringLiteral("FILE"), QStringLiteral("config/history.db"));
    const QCommandLineOption businessDay(
        QStringLiteral("business-day"),
        QStringLiteral("Take business days: each day from 06:00 (or --day-start) local time to "
                       "the same hour the next day, so a night shift is one day."));
    const QCommandLineOption dayStart(
        QStringLiteral("day-start"),
        QStringLiteral("The hour (0-23) a business day begins at (default 6; implies "
                       "--business-day)."),
        QStringLiteral("HOUR"));
    parser.addOptions({from, to, businessDay, dayStart, csv, db});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args != QStringList {QStringLiteral("export")})
        return fail(QStringLiteral("usage: korvella-history export --from YYYY-MM-DD "
                                   "--to YYYY-MM-DD [--business-day] [--day-start HOUR] "
                                   "[--csv FILE] [--db FILE]"),
                    2);
    const QDate first = parseDay(parser.value(from));
    const QDate last = parseDay(parser.value(to));
    if (!first.isValid() || !last.isValid())
        return fail(QStringLiteral("--from and --to take a date as YYYY-MM-DD"), 2);
    if (last < first)
        return fail(QStringLiteral("--to is before --from"), 2);
    int startHour = 0;
    if (parser.isSet(dayStart)) {
        bool ok = false;
        startHour = parser.value(dayStart).toInt(&ok, 10);
        if (!ok || startHour < 0 || startHour > 23)
            return fail(QStringLiteral("--day-start takes an hour from 0 to 23"), 2);
    } else if (parser.isSet(businessDay)) {
        startHour = 6;
    }

    HistoryStore store;
    if (!store.open(parser.value(db), HistoryStore::OpenMode::Existing))
        return fail(QStringLiteral("%1: %2").arg(parser.value(db), store.errorString()));

    QString error;
    if (parser.isSet(csv)) {
        // The file appears complete or not at all.
        if (!historyExportCsvFile(store, first, last, parser.value(csv), &error, startHour))
            return fail(error);
        return 0;
    }
    // Unbuffered on the descriptor itself, so a failed write (a full disk,
    // /dev/full) is seen at once and ends the export with an error.
    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("cannot write to standard output"));
    if (!historyExportCsv(store, first, last, out, &error, startHour))
        return fail(
            QStringLiteral("standard output: %1").arg(error.isEmpty() ? out.errorString() : error));
    return 0;
}
