// korvella-phones: the floor staff's phones paired with the manager, kept in
// config/phones.json of the current directory (the directory the manager is
// started in). A running manager sees a new code or a revocation within 2 s.

#include "clock.h"
#include "pairingstore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Prints the command summary to the given stream: stdout for -h/--help, stderr whenever the
// arguments are wrong.
void usage(FILE *to)
{
    std::fputs("usage: korvella-phones pair --name NAME\n"
               "       korvella-phones list\n"
               "       korvella-phones revoke NAME\n"
               "pair    makes a one-time pairing code for the phone NAME (valid 10 minutes)\n"
               "        and prints it on the last line; the phone opens\n"
               "        http://ADDRESS:PORT/pair?code=CODE (the desk's Phones dialog shows it)\n"
               "list    shows each paired phone's name, when it was paired and last seen\n"
               "revoke  unpairs the phone NAME; its page stops within 2 s\n",
               to);
}

// Converts a UTC time to local time as yyyy-MM-dd hh:mm; an invalid QDateTime prints as "-".
QString local(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"))
                         : QStringLiteral("-");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Drops the program name, so args.first() is the command. Exit codes: 2 for bad usage, 1 for a
    // failed operation, 0 for success.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        usage(stderr);
        return 2;
    }
    const QString command = args.first();
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        usage(stdout);
        return 0;
    }
    // The store is opened before the command is checked, so even an unknown command constructs it
    // from the default path.
    PairingStore store(Clock::current(), PairingStore::defaultPath());
    if (command == QLatin1String("pair")) {
        // pair needs exactly three arguments in this order: pair --name NAME; for example, "pair
        // NAME --name" is refused with the usage text.
        if (args.size() != 3 || args.at(1) != QLatin1String("--name")) {
            usage(stderr);
            return 2;
        }
        QString error;
        const QString code = store.createCode(args.at(2), &error);
        // An empty code means failure, and the store puts the reason in error.
        if (code.isEmpty()) {
            std::fprintf(stderr, "korvella-phones: %s\n", qPrintable(error));
            return 1;
        }
        // Prints the cleaned name rather than the typed one, and the validity in minutes as
        // CodeValiditySeconds / 60; the code itself stays on the last line.
        std::printf("pairing code for %s, valid %d minutes, for one phone:\n%s\n",
                    qPrintable(PairingStore::cleanName(args.at(2))),
                    PairingStore::CodeValiditySeconds / 60, qPrintable(code));
        return 0;
    }
    if (command == QLatin1String("list")) {
        if (args.size() != 1) {
            usage(stderr);
            return 2;
        }
        const QVector<PairedPhone> phones = store.phones();
        // An empty list still exits with 0; the note goes to stderr, so stdout stays empty.
        if (phones.isEmpty())
            std::fputs("no phones paired\n", stderr);
        for (const PairedPhone &p : phones)
            std::printf("%s\tpaired %s\tlast seen %s\n", qPrintable(p.name),
                        qPrintable(local(p.pairedAt)), qPrintable(local(p.lastSeen)));
        return 0;
    }
    if (command == QLatin1String("revoke")) {
        if (args.size() != 2) {
            usage(stderr);
            return 2;
        }
        QString error;
        if (!store.revoke(args.at(1), &error)) {
            std::fprintf(stderr, "korvella-phones: %s\n", qPrintable(error));
            return 1;
        }
        // Echoes the name as it was typed, not in its cleaned form.
        std::fprintf(stderr, "korvella-phones: %s revoked\n", qPrintable(args.at(1)));
        return 0;
    }
    // Any other command is a usage error.
    usage(stderr);
    return 2;
}
