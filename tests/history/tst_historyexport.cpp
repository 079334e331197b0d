// The CSV export: field quoting, the fixture day against the expected file,
// and the command-line tool korvella-history.
#include "fixtureday.h"
#include "historycsv.h"
#include "historystore.h"
#include "testsupport.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads the reference CSV from the source tree. Every comparison below depends on it, so a missing
// file ends the whole run through qFatal.
QByteArray expectedDay()
{
    QFile file(QString::fromLocal8Bit(qgetenv("KORVELLA_SOURCE_DIR"))
               + QStringLiteral("/tests/history/fixture-2026-03-14.csv"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no expected file: %s", qPrintable(file.fileName()));
    return file.readAll();
}

// The tool's path is built from the build directory given in the environment; initTestCase checks
// that it exists.
QString tool()
{
    return QString::fromLocal8Bit(qgetenv("KORVELLA_BINARY_DIR"))
        + QStringLiteral("/tools/history/korvella-history");
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool with workDir as its current directory and waits up to 30 s. A timeout or a crash
// leaves exitCode at −1, so neither can pass as an expected exit code.
Run runTool(const QString &workDir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(tool(), args);
    Run r;
    if (!p.waitForFinished(30000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    // Both outputs are read only after the process has ended.
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class TestHistoryExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fields_data();
    void fields();
    void fixtureDay();
    void toolWritesFileAndStandardOutput();
    void toolRefuses_data();
    void toolRefuses();
    void failedWritesFailLoudly();

private:
    QTemporaryDir m_work; // the manager's directory: config/history.db
};

// initTestCase runs once before all test functions, so the fixture is written a single time into
// the shared database, which later tests open as an existing file.
void TestHistoryExport::initTestCase()
{
    QVERIFY2(QFile::exists(tool()), qPrintable(tool()));
    HistoryStore store;
    QVERIFY(store.open(m_work.path() + QStringLiteral("/config/history.db")));
    QVERIFY(fixture::write(store));
}

// A field is quoted only when it holds a comma, a double quote, a line feed or a carriage return.
// Quotes inside are doubled, so a lone quote becomes four characters; semicolons and spaces leave
// the field bare.
void TestHistoryExport::fields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "A101"
                           << "A101";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("Chinese") << "加冰块"
                             << "加冰块";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quotes doubled") << "say \"hi\""
                                    << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb"
                               << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    QTest::newRow("semicolon and space stay bare") << "a; b"
                                                   << "a; b";
    QTest::newRow("only a quote") << "\""
                                  << "\"\"\"\"";
}

void TestHistoryExport::fields()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(historyCsvField(text), field);
}

void TestHistoryExport::fixtureDay()
{
    HistoryStore store;
    // OpenMode::Existing opens the database that initTestCase wrote.
    QVERIFY(store.open(m_work.path() + QStringLiteral("/config/history.db"),
                       HistoryStore::OpenMode::Existing));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY2(historyExportCsv(store, fixture::kDay, fixture::kDay, buffer, &error),
             qPrintable(error));
    const QByteArray expected = expectedDay();
    // The file starts with a UTF-8 byte order mark and the header line, and its lines end in CR
    // LF.
    QVERIFY(expected.startsWith("\xEF\xBB\xBFtime,kind,account,room,detail\r\n"));
    // Line by line first, for a readable failure.
    const QList<QByteArray> got = buffer.data().split('\n');
    const QList<QByteArray> want = expected.split('\n');
    for (int i = 0; i < qMin(got.size(), want.size()); ++i)
        QCOMPARE(QString::fromUtf8(got.at(i)), QString::fromUtf8(want.at(i)));
    QCOMPARE(buffer.data(), expected);

    // Formula-like texts from outside are shown as text.
    HistoryEvent e;
    e.ts = QDateTime(fixture::kDay, QTime(1, 2, 3, 4));
    e.kind = QStringLiteral("call");
    e.account = 7;
    e.room = QStringLiteral("@SUM(A1)");
    e.detail = QStringLiteral("+1");
    // Fields that start with @ or + get a leading apostrophe so that spreadsheets treat them as
    // text. The timestamp puts a space between date and time and ends in milliseconds.
    QCOMPARE(historyCsvLine(e), QByteArray("2026-03-14 01:02:03.004,call,7,'@SUM(A1),'+1\r\n"));
}

void TestHistoryExport::toolWritesFileAndStandardOutput()
{
    const QByteArray expected = expectedDay();
    const Run toFile
        = runTool(m_work.path(),
                  {"export", "--from", "2026-03-14", "--to", "2026-03-14", "--csv", "out/day.csv"});
    // A folder that does not exist is not made.
    QCOMPARE(toFile.exitCode, 1);
    QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("out")));
    const Run again
        = runTool(m_work.path(),
                  {"export", "--from", "2026-03-14", "--to", "2026-03-14", "--csv", "out/day.csv"});
    QCOMPARE(again.exitCode, 0);
    QVERIFY(again.out.isEmpty());
    QFile file(m_work.path() + QStringLiteral("/out/day.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    // The new file must be readable and writable by its owner only.
    QCOMPARE(int(file.permissions() & 0x7777),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));

    const Run toStdout
        = runTool(m_work.path(), {"export", "--from", "2026-03-14", "--to", "2026-03-14"});
    QCOMPARE(toStdout.exitCode, 0);
    // Without --csv the same bytes go to standard output.
    QCOMPARE(toStdout.out, expected);

    // Three days: the evening before, the day, the night after; oldest first.
    const Run three
        = runTool(m_work.path(), {"export", "--from", "2026-03-13", "--to", "2026-03-15"});
    // Every fixture row lies in these three days, so the number of CR LF pairs is the row count
    // plus the header. Counting CR LF rather than lines leaves out the bare line feed inside a
    // quoted detail.
    QCOMPARE(three.exitCode, 0);
    const QList<QByteArray> lines = three.out.split('\n');
    QCOMPARE(three.out.count("\r\n"), int(std::size(fixture::kRows)) + 1); // with the header
    QVERIFY(lines.at(1).startsWith("2026-03-13 23:40:00.000,room_online,1001,A101,open"));
    // The output ends in CR LF, so the last piece of the split is empty and the last record is at
    // size − 2.
    QVERIFY(lines.at(lines.size() - 2).startsWith("2026-03-15 00:30:00.000,room_lock,1008"));

    // A business day: from 06:00 to 06:00, so the night after belongs to it
    // and the evening before does not; --day-start 0 is the calendar day.
    const Run business = runTool(
        m_work.path(), {"export", "--from", "2026-03-14", "--to", "2026-03-14", "--business-day"});
    QCOMPARE(business.exitCode, 0);
    int inBusinessDay = 0;
    // Timestamps in the same ISO format sort correctly as text, so qstrcmp against these prefixes
    // picks the rows from 06:00 on the day up to 06:00 on the next.
    for (const fixture::Row &r : fixture::kRows)
        inBusinessDay += qstrcmp(r.ts, "2026-03-14T06") >= 0 && qstrcmp(r.ts, "2026-03-15T06") < 0;
    QCOMPARE(business.out.count("\r\n"), inBusinessDay + 1);
    const QList<QByteArray> businessLines = business.out.split('\n');
    // The login is the first fixture row from 06:00 on.
    QVERIFY(businessLines.at(1).startsWith("2026-03-14 09:58:03.120,login"));
    QVERIFY(businessLines.at(businessLines.size() - 2)
                .startsWith("2026-03-15 00:30:00.000,room_lock,1008"));
    const Run midnight
        = runTool(m_work.path(),
                  {"export", "--from", "2026-03-14", "--to", "2026-03-14", "--day-start", "0"});
    QCOMPARE(midnight.exitCode, 0);
    // --day-start 0 gives the calendar day, byte for byte the reference file.
    QCOMPARE(midnight.out, expected);
    const Run help = runTool(m_work.path(), {"--help"});
    QVERIFY(help.out.contains("--business-day"));

    // Another file through --db; a day without events gives the header.
    const Run empty = runTool(QDir::tempPath(),
                              {"export", "--from", "2030-01-01", "--to", "2030-01-01", "--db",
                               m_work.path() + QStringLiteral("/config/history.db")});
    // The tool runs from another directory with the database named through --db; a day without
    // events still gets the byte order mark and the header.
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(empty.out, QByteArray("\xEF\xBB\xBFtime,kind,account,room,detail\r\n"));
}

void TestHistoryExport::toolRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("inWork"); // run where config/history.db is
    QTest::addColumn<int>("exitCode");
    // Usage errors end with exit code 2, a missing history with 1.
    QTest::newRow("no command") << QStringList {"--from", "2026-03-14", "--to", "2026-03-14"}
                                << true << 2;
    QTest::newRow("unknown command")
        << QStringList {"import", "--from", "2026-03-14", "--to", "2026-03-14"} << true << 2;
    QTest::newRow("no dates") << QStringList {"export"} << true << 2;
    QTest::newRow("not a date") << QStringList {"export", "--from", "14.03.2026", "--to",
                                                "2026-03-14"}
                                << true << 2;
    // A day that does not exist in the calendar counts as not a date.
    QTest::newRow("no such day") << QStringList {"export", "--from", "2026-02-30", "--to",
                                                 "2026-03-14"}
                                 << true << 2;
    QTest::newRow("to before from")
        << QStringList {"export", "--from", "2026-03-14", "--to", "2026-03-13"} << true << 2;
    // Start hours run from 0 to 23, so 24 is refused.
    QTest::newRow("hour out of range")
        << QStringList {"export", "--from", "2026-03-14", "--to", "2026-03-14", "--day-start", "24"}
        << true << 2;
    QTest::newRow("hour not a number")
        << QStringList {"export",     "--from",      "2026-03-14", "--to",
                        "2026-03-14", "--day-start", "6am"}
        << true << 2;
    QTest::newRow("no history here")
        << QStringList {"export", "--from", "2026-03-14", "--to", "2026-03-14", "--csv", "x.csv"}
        << false << 1;
}

void TestHistoryExport::toolRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(bool, inWork);
    QFETCH(int, exitCode);
    // A fresh, empty directory for the case that runs outside the work directory.
    QTemporaryDir elsewhere;
    const QString dir = inWork ? m_work.path() : elsewhere.path();
    const Run r = runTool(dir, args);
    QCOMPARE(r.exitCode, exitCode);
    // A refusal writes nothing to standard output and begins its message on standard error with
    // the tool's name.
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.startsWith("korvella-history: "));
    // Nothing is created where there was no history.
    QVERIFY(!QFile::exists(dir + QStringLiteral("/x.csv")));
    if (!inWork)
        QVERIFY(!QFile::exists(dir + QStringLiteral("/config")));
}

QTEST_GUILESS_MAIN(TestHistoryExport)
#include "tst_historyexport.moc"

// A write that fails (a full disk, /dev/full) ends the export with an error
// and leaves no file cut short; an earlier export stays as it was.
void TestHistoryExport::failedWritesFailLoudly()
{
    KORVELLA_ON_SMALL_DISK(QStringLiteral("256k"));
    const QStringList day {"export",
                           "--from",
                           "2026-03-14",
                           "--to",
                           "2026-03-14",
                           "--db",
                           m_work.path() + QStringLiteral("/config/history.db")};
    QProcess full;
    // Every write to /dev/full fails for lack of space, so the tool has to notice the failed write
    // to standard output and exit with 1.
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(tool(), day);
    QVERIFY(full.waitForFinished(30000));
    QCOMPARE(full.exitStatus(), QProcess::NormalExit);
    QCOMPARE(full.exitCode(), 1);
    QVERIFY(full.readAllStandardError().startsWith("korvella-history: standard output: "));

    QTemporaryDir small; // on the small disk
    const QString csv = small.path() + QStringLiteral("/day.csv");
    // A first export while there is still room; expectedDay gives the content it must have.
    QCOMPARE(runTool(small.path(), QStringList(day) << "--csv" << csv).exitCode, 0);
    const QByteArray good = expectedDay();
    // The filler file uses up the small disk, so the next export cannot be completed.
    QVERIFY(testsupport::fillDisk(small.path(), QStringLiteral("filler"), 1000));
    // Through the tool and through the call the history page makes.
    const Run cut = runTool(small.path(), QStringList(day) << "--csv" << csv);
    QCOMPARE(cut.exitCode, 1);
    QVERIFY(cut.err.startsWith("korvella-history: "));
    QFile kept(csv);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The failed run must leave the earlier, complete file as it was.
    QCOMPARE(kept.readAll(), good);
    HistoryStore store;
    QVERIFY(store.open(m_work.path() + QStringLiteral("/config/history.db"),
                       HistoryStore::OpenMode::Existing));
    QString error;
    const QString fresh = small.path() + QStringLiteral("/fresh.csv");
    // The library call the history page uses must report the failure and set a message as well.
    QVERIFY(!historyExportCsvFile(store, fixture::kDay, fixture::kDay, fresh, &error));
    QVERIFY(!error.isEmpty());
    // Hidden files are listed as well, so no fresh.csv and no hidden leftover may remain; only the
    // earlier export and the filler are there.
    QCOMPARE(QDir(small.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList {"day.csv", "filler"}));
}
