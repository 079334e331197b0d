// korvella-guests: the rooms' guest cards, kept in config/guests.json of the
// current directory (the directory the manager is started in). A running
// manager sees a new card or a revocation within 3 s.

#include "cconfigfile.h"
#include "clock.h"
#include "guestcardsheet.h"
#include "guestcardstore.h"
#include "settings.h"
#include "venuelayout.h"

#include <QDir>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

void usage(FILE *to)
{
    std::fputs(
        "usage: korvella-guests cards --out FILE.pdf [--base http://ADDRESS:PORT] [ACCOUNT...]\n"
        "       korvella-guests list\n"
        "       korvella-guests revoke ACCOUNT\n"
        "cards   makes a new card for each room (the STB's account number; without\n"
        "        accounts, every room bound in the venue layout), voiding its older\n"
        "        card, and writes them to an A4 PDF; the link is the guest listener's\n"
        "        address as the manager last started it (or --base)\n"
        "list    shows each room with a card: account, name, when the card was made\n"
        "revoke  ends the room's card; its page stops within 3 s\n",
        to);
}

QString local(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"))
                         : QStringLiteral("-");
}

bool parseAccount(const QString &text, quint32 *account)
{
    bool ok = false;
    *account = text.toUInt(&ok);
    return ok && *account != 0;
}

// Where the cards point: --base, else the listener the manager last
// started, else the settings' address and port.
QString baseUrl(const QString &given, const GuestCardStore &store)
{
    if (!given.isEmpty())
        return given;
    if (!store.baseUrl().isEmpty())
        return store.baseUrl();
    CConfigFile config(Settings::fileName, Settings::rootKey);
    const Settings settings(config);
    if (settings.guestPort() > 0 && !settings.guestAddress().isEmpty())
        return QStringLiteral("http://%1:%2")
            .arg(settings.guestAddress())
            .arg(settings.guestPort());
    return QString();
}

int cards(const QStringList &args, GuestCardStore &store)
{
    QString out, base;
    QVector<quint32> accounts;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if ((a == QLatin1String("--out") || a == QLatin1String("--base")) && i + 1 < args.size()) {
            (a == QLatin1String("--out") ? out : base) = args.at(++i);
            continue;
        }
        quint32 account = 0;
        if (!parseAccount(a, &account)) {
            std::fprintf(stderr, "korvella-guests: %s is not a room's account number\n",
                         qPrintable(a));
            return 2;
        }
        if (!accounts.contains(account))
            accounts.append(account);
    }
    if (out.isEmpty()) {
        usage(stderr);
        return 2;
    }
    if (!base.isEmpty() && !base.startsWith(QLatin1String("http://"))
        && !base.startsWith(QLatin1String("https://"))) {
        std::fputs("korvella-guests: --base is http://ADDRESS:PORT\n", stderr);
        return 2;
    }
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = baseUrl(base, store);
    if (url.isEmpty()) {
        std::fputs("korvella-guests: the guest listener's address is not known yet: start the "
                   "manager with guestPort set once, or give --base http://ADDRESS:PORT\n",
                   stderr);
        return 1;
    }
    if (accounts.isEmpty()) {
        const VenueLayout venue;
        for (const RoomEntry &e : venue.roomEntries())
            if (e.roomId != 0 && !accounts.contains(e.roomId))
                accounts.append(e.roomId);
        if (accounts.isEmpty()) {
            std::fputs("korvella-guests: no room is bound in the venue layout; name the "
                       "accounts\n",
                       stderr);
            return 1;
        }
    }
    QVector<GuestCardFace> faces;
    QString error;
    for (const quint32 account : qAsConst(accounts)) {
        const QString token = store.issue(account, &error);
        if (token.isEmpty()) {
            std::fprintf(stderr, "korvella-guests: %s\n", qPrintable(error));
            return 1;
        }
        const QString name = store.nameOf(account);
        faces.append({name.isEmpty() ? QString::number(account) : name,
                      url + QStringLiteral("/r/") + token});
    }
    if (!writeGuestCardSheet(out, faces, &error)) {
        std::fprintf(stderr, "korvella-guests: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "korvella-guests: %d card(s) written to %s\n", int(faces.size()),
                 qPrintable(QDir::toNativeSeparators(out)));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The PDF's text needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
    GuestCardStore store(Clock::current(), GuestCardStore::defaultPath());
    if (command == QLatin1String("cards"))
        return cards(args, store);
    if (command == QLatin1String("list")) {
        if (args.size() != 1) {
            usage(stderr);
            return 2;
        }
        const QVector<GuestCard> cards = store.cards();
        if (cards.isEmpty())
            std::fputs("no room has a card\n", stderr);
        for (const GuestCard &c : cards) {
            const QString name = store.nameOf(c.account);
            std::printf("%u\t%s\tmade %s\n", c.account,
                        qPrintable(name.isEmpty() ? QString::number(c.account) : name),
                        qPrintable(local(c.madeAt)));
        }
        return 0;
    }
    if (command == QLatin1String("revoke")) {
        quint32 account = 0;
        if (args.size() != 2 || !parseAccount(args.at(1), &account)) {
            usage(stderr);
            return 2;
        }
        QString error;
        if (!store.revoke(account, &error)) {
            std::fprintf(stderr, "korvella-guests: %s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "korvella-guests: the card of room %u revoked\n", account);
        return 0;
    }
    usage(stderr);
    return 2;
}
