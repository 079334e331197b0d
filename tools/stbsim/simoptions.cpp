/*
 * Turns the simulator's command line into SimOptions fields. parse() registers every option on a
 * QCommandLineParser and applies the --demo presets first, so that each option given explicitly
 * overrides them. Numbers go through a range-checking lambda and account lists through accountSet.
 * The room count and addresses are settled last, because the address list limits how many rooms
 * can be played. Any failure returns false with a message; help returns false with an empty one.
 */
#include "simoptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>

namespace {

QStringList splitList(const QString &text)
{
    // Commas and any run of whitespace both separate items, and empty pieces are dropped, so
    // "1001, 1002" and " 1001,,1002 " give the same two items.
    return text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

// Adds each base-10 account in text to out, where duplicates merge. At the first non-number it
// stops with an error naming the option, and accounts already inserted stay in out.
bool accountSet(const QString &text, QSet<quint32> &out, QString &error, const QString &what)
{
    for (const QString &part : splitList(text)) {
        bool ok = false;
        const quint32 account = part.toUInt(&ok, 10);
        if (!ok) {
            error = QStringLiteral("%1: not an account number: %2").arg(what, part);
            return false;
        }
        out.insert(account);
    }
    return true;
}

} // namespace

bool SimOptions::parse(const QStringList &arguments, QString &error)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Plays the rooms' set-top boxes on the STB host of the network sandbox: each room\n"
        "reports from its own address, obeys the front desk's commands and prints every\n"
        "command datagram it receives as one JSON line on standard output.\n"
        "Control lines on standard input: open|lock|service|cancel|fee|silent|wake|crash\n"
        "ACCOUNT|all [ARG], state, quit."));
    p.addHelpOption();
    const QCommandLineOption rooms({"n", "rooms"}, "Number of rooms (default: one per address).",
                                   "N");
    const QCommandLineOption addrs(
        "addresses", "The rooms' addresses, in order (default: $KORVELLA_STB_ADDRS).", "LIST");
    const QCommandLineOption first("first-account", "Account of the first room (1001).", "N",
                                   "1001");
    const QCommandLineOption period("report-ms", "Period of the status reports (2000).", "MS",
                                    "2000");
    const QCommandLineOption jitterOpt("jitter", "Share by which a period varies (0.25).", "X",
                                       "0.25");
    const QCommandLineOption service("service-rate", "Service calls per minute, whole venue (0).",
                                     "R", "0");
    const QCommandLineOption cancel("cancel-share", "Share of calls withdrawn later (0.5).", "X",
                                    "0.5");
    const QCommandLineOption logs("log-rate", "Log records per second, whole venue (0).", "R", "0");
    const QCommandLineOption errors("error-share", "Share of log records that are errors (0.15).",
                                    "X", "0.15");
    const QCommandLineOption crash("crash-every", "Mean seconds between crash records (0: none).",
                                   "S", "0");
    const QCommandLineOption fee(
        "fee-step", "Mean seconds between fee states 0 -> 2 -> 1 (0: they stay).", "S", "0");
    const QCommandLineOption reboot("reboot-ms", "Silence of a rebooting STB (8000).", "MS",
                                    "8000");
    const QCommandLineOption shutdown(
        "shutdown-ms", "Silence of a shut-down STB before it is on again (60000).", "MS", "60000");
    const QCommandLineOption locks("locked", "Rooms that start locked.", "LIST");
    const QCommandLineOption silent("offline", "Rooms that report once, then fall silent.", "LIST");
    const QCommandLineOption unpaidOpt("unpaid", "Rooms whose fee state starts at 0.", "LIST");
    const QCommandLineOption due("renewal-due", "Rooms whose fee state starts at 2.", "LIST");
    const QCommandLineOption duration("duration", "Stop after S seconds (0: run until stopped).",
                                      "S", "0");
    const QCommandLineOption seedOpt("seed", "Seed of the random choices (0: random).", "N", "0");
    const QCommandLineOption roomData(
        "write-room-data",
        "Write the demo venue's roomData.conf (areas, room types, bindings) to PATH.", "PATH");
    const QCommandLineOption onlyWrite("write-only", "Stop after --write-room-data.");
    const QCommandLineOption demoOpt(
        "demo",
        "The demo venue: 24 rooms, some locked, one offline, one with renewal due, "
        "guests calling, log records with errors and crashes, fees moving.");
    for (const auto &o :
         {rooms,  addrs,    first,   period,   jitterOpt, service, cancel, logs,
          errors, crash,    fee,     reboot,   shutdown,  locks,   silent, unpaidOpt,
          due,    duration, seedOpt, roomData, onlyWrite, demoOpt})
        p.addOption(o);

    if (!p.parse(arguments)) {
        error = p.errorText();
        return false;
    }
    if (p.isSet("help")) {
        QTextStream(stdout) << p.helpText();
        // Returns false with error still empty, which the caller reads as help shown rather than
        // as a failure.
        return false;
    }
    if (!p.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + p.positionalArguments().first();
        return false;
    }

    demo = p.isSet(demoOpt);
    int count = -1;
    // The presets are written before any option is read, so an option given explicitly still
    // replaces them.
    if (demo) {
        // 24 rooms: 1004, 1009, 1015 and 1021 locked, 1012 offline, 1018
        // due for renewal, a handful not yet paid.
        count = 24;
        serviceRate = 3;
        logRate = 4;
        crashEvery = 90;
        feeStep = 60;
        locked = {1004, 1009, 1015, 1021};
        offline = {1012};
        renewalDue = {1018};
        unpaid = {1002, 1007, 1013, 1022};
    }

    // Without demo every number option is parsed, and the default strings given to
    // QCommandLineOption make an unset option read as its default. With demo and the option unset,
    // the preset or current field value is left alone. The bounds are inclusive, so --jitter 0.9
    // passes and --jitter 1 fails.
    auto number = [&](const QCommandLineOption &o, double &out, double min, double max) {
        if (!p.isSet(o) && demo)
            return true;
        bool ok = false;
        const double v = p.value(o).toDouble(&ok);
        if (!ok || v < min || v > max) {
            error = QStringLiteral("--%1: expected a number from %2 to %3")
                        .arg(o.names().last())
                        .arg(min)
                        .arg(max);
            return false;
        }
        out = v;
        return true;
    };
    // Integer fields go through doubles so that one lambda serves every option. Each is truncated
    // back only after all checks have passed, so --report-ms 2500.7 becomes 2500.
    double firstAccountD = firstAccount, reportD = reportMs, feeD = feeStep, rebootD = rebootMs,
           shutdownD = shutdownMs, durationD = durationSec, seedD = seed;
    // Evaluation stops at the first failing option, so only its error is reported; fields checked
    // before it have already been overwritten.
    if (!number(first, firstAccountD, 0, 4294967000.0) || !number(period, reportD, 100, 600000)
        || !number(jitterOpt, jitter, 0, 0.9) || !number(service, serviceRate, 0, 6000)
        || !number(cancel, cancelShare, 0, 1) || !number(logs, logRate, 0, 10000)
        || !number(errors, errorShare, 0, 1) || !number(crash, crashEvery, 0, 1e6)
        || !number(fee, feeD, 0, 1e6) || !number(reboot, rebootD, 0, 3600000)
        || !number(shutdown, shutdownD, 0, 86400000) || !number(duration, durationD, 0, 1e7)
        || !number(seedOpt, seedD, 0, 4294967295.0))
        return false;
    firstAccount = quint32(firstAccountD);
    reportMs = int(reportD);
    feeStep = int(feeD);
    rebootMs = int(rebootD);
    shutdownMs = int(shutdownD);
    durationSec = int(durationD);
    seed = quint32(seedD);

    // An explicit list replaces the preset set instead of adding to it; an empty list therefore
    // leaves the set empty.
    if (p.isSet(locks)) {
        locked.clear();
        if (!accountSet(p.value(locks), locked, error, QStringLiteral("--locked")))
            return false;
    }
    if (p.isSet(silent)) {
        offline.clear();
        if (!accountSet(p.value(silent), offline, error, QStringLiteral("--offline")))
            return false;
    }
    if (p.isSet(unpaidOpt)) {
        unpaid.clear();
        if (!accountSet(p.value(unpaidOpt), unpaid, error, QStringLiteral("--unpaid")))
            return false;
    }
    if (p.isSet(due)) {
        renewalDue.clear();
        if (!accountSet(p.value(due), renewalDue, error, QStringLiteral("--renewal-due")))
            return false;
    }

    if (p.isSet(rooms)) {
        bool ok = false;
        count = p.value(rooms).toInt(&ok);
        // The count is limited to 1..250 here, but it can still shrink further below, to the
        // number of addresses.
        if (!ok || count < 1 || count > 250) {
            error = QStringLiteral("--rooms: expected 1 to 250");
            return false;
        }
    }

    writeRoomData = p.value(roomData);
    writeOnly = p.isSet(onlyWrite);
    if (writeOnly && writeRoomData.isEmpty()) {
        error = QStringLiteral("--write-only needs --write-room-data");
        return false;
    }

    // An --addresses value wins over the environment variable even when that value is empty.
    const QString list
        = p.isSet(addrs) ? p.value(addrs) : QString::fromLocal8Bit(qgetenv("KORVELLA_STB_ADDRS"));
    QList<QHostAddress> all;
    for (const QString &text : splitList(list)) {
        QHostAddress a;
        // Hostnames and IPv6 text fail the whole parse.
        if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv4Protocol) {
            error = QStringLiteral("not an IPv4 address: ") + text;
            return false;
        }
        all.append(a);
    }
    // Without --rooms or --demo the count follows the address list; with --write-only and no
    // addresses it falls back to the demo's 24 rooms.
    if (count < 0)
        count = all.isEmpty() && writeOnly ? 24 : all.size();
    // The list is filled with count default-constructed addresses so that its size carries the
    // room count that main passes to writeRoomData.
    if (writeOnly) {
        // Only the venue file: no addresses needed.
        addresses.clear();
        for (int i = 0; i < count; ++i)
            addresses.append(QHostAddress());
        return true;
    }
    if (all.isEmpty()) {
        error = QStringLiteral("no STB addresses: run on the STB host of scripts/sandbox "
                               "(KORVELLA_STB_ADDRS) or give --addresses");
        return false;
    }
    // Asking for more rooms than there are addresses is not an error: it warns on stderr and plays
    // one room per address, so 24 asked with 10 addresses plays 10.
    if (count > all.size()) {
        QTextStream(stderr) << "korvella-stbsim: " << count << " rooms asked for, but only "
                            << all.size() << " addresses; playing " << all.size()
                            << " rooms (scripts/sandbox -n " << count << " gives more)\n";
        count = all.size();
    }
    // Room i takes address i; addresses beyond count are ignored.
    addresses = all.mid(0, count);
    return true;
}
