// korvella-hq: a chain's headquarters.
//   korvella-hq serve --db postgresql://… --broker mqtt[s]://… [broker options]
//                     [--listen ADDR:PORT --users FILE [--cert-file F --key-file F]]
//   korvella-hq user set|list|remove [NAME] --users FILE   (the password from stdin)
//   korvella-hq venue add|list|remove [NAME] --passwd FILE --acl FILE
//                     [--db URL [--title TITLE] [--tz ZONE]]
//   korvella-hq venue rename NAME TITLE --db URL;  venue tz NAME ZONE --db URL
//   korvella-hq report --db URL --from DATE --to DATE [--venue NAME] --out FILE.csv
//   korvella-hq message [--venue NAME] --broker mqtt[s]://… [broker options] TEXT
// Broker options: --user NAME (default hq), --password-file FILE,
// --ca-file FILE, --client-id ID (default korvella-hq).

#include "chainoutbox.h"
#include "clock.h"
#include "hqaccess.h"
#include "hqalertsender.h"
#include "hqnightstore.h"
#include "hqreader.h"
#include "hqserver.h"
#include "hqweb.h"
#include "mqttclient.h"
#include "venueaccounts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>
#include <limits>

#include <termios.h>
#include <unistd.h>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "korvella-hq: %s\n", qPrintable(text));
    return 1;
}

void addBrokerOptions(QCommandLineParser &p)
{
    p.addOption({"broker", "The broker, mqtts://host[:port] or mqtt://host[:port].", "url"});
    p.addOption({"user", "The broker user (default hq).", "name", "hq"});
    p.addOption({"password-file", "A file holding the broker password.", "file"});
    p.addOption({"ca-file", "The authority of the broker's certificate.", "file"});
    p.addOption({"client-id", "The MQTT client id (one per serve process).", "id", "korvella-hq"});
}

bool brokerOptions(const QCommandLineParser &p, BrokerOptions *o, QString *error)
{
    o->url = QUrl(p.value("broker"), QUrl::StrictMode);
    o->user = p.value("user");
    o->caFile = p.value("ca-file");
    o->clientId = p.value("client-id");
    if (p.isSet("password-file")) {
        QFile f(p.value("password-file"));
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(f.fileName());
            return false;
        }
        o->password = QString::fromUtf8(f.read(4096)).trimmed();
    }
    *error = o->check();
    return error->isEmpty();
}

int serve(QCoreApplication &app, const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription("Stores the venues' events and states in PostgreSQL.");
    p.addHelpOption();
    p.addOption({"db", "postgresql://user:password@host[:port]/db", "url"});
    p.addOption({"listen", "Serve the web overview on ADDR:PORT.", "addr:port"});
    p.addOption({"users", "The overview's users (korvella-hq user set).", "file"});
    p.addOption({"cert-file", "The overview's certificate (HTTPS).", "file"});
    p.addOption({"key-file", "The key of that certificate.", "file"});
    p.addOption({"keep-months", "Months of events kept (default 13); older months are dropped.",
                 "n", "13"});
    p.addOption({"alert-webhook", "POST alerts to this URL (repeatable).", "url"});
    p.addOption({"alert-format", "json (default) or text (group-chat robots).", "format", "json"});
    p.addOption({"alert-ca-file", "An authority for the webhooks' certificates.", "file"});
    p.addOption({"alert-language", "zh (default) or en: the alerts' text.", "lang", "zh"});
    addBrokerOptions(p);
    p.process(args);
    bool monthsOk = false;
    const int keepMonths = p.value("keep-months").toInt(&monthsOk);
    if (!monthsOk || keepMonths < 1 || keepMonths > 120)
        return fail(QStringLiteral("--keep-months wants 1 to 120"));
    BrokerOptions broker;
    QString error;
    if (!brokerOptions(p, &broker, &error))
        return fail(error);
    DatabaseOptions db;
    db.url = QUrl(p.value("db"), QUrl::StrictMode);
    HqAlertSender::Options alertOptions;
    for (const QString &u : p.values("alert-webhook")) {
        const QUrl url(u, QUrl::StrictMode);
        if (!hqalerts::isValidWebhook(url))
            return fail(QStringLiteral("--alert-webhook wants an http(s) URL"));
        if (url.scheme() == QLatin1String("http"))
            std::fprintf(stderr,
                         "korvella-hq: the webhook %s is plain HTTP: its alerts cross the "
                         "network in the clear\n",
                         qPrintable(hqalerts::safeUrl(url)));
        alertOptions.webhooks.append(url);
    }
    if (p.value("alert-format") != QLatin1String("json")
        && p.value("alert-format") != QLatin1String("text"))
        return fail(QStringLiteral("--alert-format is json or text"));
    alertOptions.format = p.value("alert-format") == QLatin1String("text") ? hqalerts::Format::Text
                                                                           : hqalerts::Format::Json;
    if (p.value("alert-language") != QLatin1String("zh")
        && p.value("alert-language") != QLatin1String("en"))
        return fail(QStringLiteral("--alert-language is zh or en"));
    if (p.isSet("alert-ca-file")) {
        alertOptions.caCertificates
            = QSslCertificate::fromPath(p.value("alert-ca-file"), QSsl::Pem);
        if (alertOptions.caCertificates.isEmpty())
            return fail(QStringLiteral("no certificate in %1").arg(p.value("alert-ca-file")));
    }
    HqServer server(Clock::current());
    server.setKeepMonths(keepMonths);
    HqAlertSender alerts(Clock::current(), alertOptions);
    server.setAlerts(&alerts,
                     p.value("alert-language") == QLatin1String("en")
                         ? hqalerts::Language::English
                         : hqalerts::Language::Chinese);
    HqWeb web(Clock::current());
    // Ends before the web server, whose thread its answers go to.
    std::unique_ptr<HqReader> reader;
    if (p.isSet("listen")) {
        const QString listen = p.value("listen");
        const int colon = listen.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        HqWeb::Options o;
        o.port = colon > 0 ? listen.mid(colon + 1).toUShort(&ok) : 0;
        o.address = listen.left(colon).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        if (!ok || o.port == 0)
            return fail(QStringLiteral("--listen wants ADDR:PORT, as 127.0.0.1:8780"));
        o.usersFile = p.value("users");
        o.certFile = p.value("cert-file");
        o.keyFile = p.value("key-file");
        if (o.certFile.isEmpty() != o.keyFile.isEmpty())
            return fail(QStringLiteral("HTTPS wants both --cert-file and --key-file"));
        reader = std::make_unique<HqReader>(Clock::current(), db);
        web.setReader([r = reader.get()](const QByteArray &path, const QByteArray &query,
                                         HqWeb::Reply reply) {
            return r->request(path, query, std::move(reply));
        });
        if (!web.start(o, &error))
            return fail(error);
        server.setWeb(&web);
        std::fprintf(stderr, "korvella-hq: the overview on %s://%s:%d/\n",
                     web.https() ? "https" : "http", qPrintable(o.address), int(web.port()));
        if (!web.https())
            std::fprintf(stderr,
                         "korvella-hq: without --cert-file the overview's log-in crosses "
                         "the network in the clear; keep it on a trusted network\n");
    }
    if (!server.start(db, broker))
        return fail(server.errorString());
    std::fprintf(stderr, "korvella-hq: serving\n");
    return app.exec();
}

// The database for the commands that keep the venues' titles and write
// reports: opened and its schema made or migrated as serve does.
class CommandDatabase
{
public:
    ~CommandDatabase()
    {
        if (m_db.isValid()) {
            m_db.close();
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("korvella-hq-command"));
        }
    }
    bool open(const QString &url, QString *error)
    {
        DatabaseOptions o;
        o.url = QUrl(url, QUrl::StrictMode);
        *error = o.check();
        if (!error->isEmpty())
            return false;
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"),
                                         QStringLiteral("korvella-hq-command"));
        m_db.setHostName(o.url.host());
        m_db.setPort(o.url.port(5432));
        m_db.setUserName(o.url.userName());
        m_db.setPassword(o.url.password());
        m_db.setDatabaseName(o.url.path().mid(1));
        m_db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!m_db.open()) {
            *error = m_db.lastError().text();
            return false;
        }
        return HqServer::setUpSchema(m_db, error);
    }
    QSqlDatabase db() const { return m_db; }

private:
    QSqlDatabase m_db;
};

// A venue's title: 1 to 64 characters, no control characters.
bool validTitle(const QString &title)
{
    if (title.trimmed().isEmpty() || title.size() > 64 || title != title.trimmed())
        return false;
    for (const QChar c : title)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return true;
}

bool validZone(const QString &zone)
{
    return !zone.isEmpty() && zone.size() <= 64 && QTimeZone(zone.toUtf8()).isValid();
}

int venue(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription("Adds, lists, renames or removes a venue, or sets its time zone.");
    p.addHelpOption();
    p.addOption({"passwd", "mosquitto's password file.", "file"});
    p.addOption({"acl", "mosquitto's ACL file.", "file"});
    p.addOption({"db", "Headquarters' database (for titles and time zones).", "url"});
    p.addOption({"title", "The venue's name as people know it (add).", "title"});
    p.addOption(
        {"tz", "The venue's time zone, as Asia/Shanghai (add; default the server's).", "zone"});
    p.addPositionalArgument("action", "add, list, rename, tz or remove");
    p.addPositionalArgument("name", "the venue, [a-z0-9-]{1,32}");
    p.process(args);
    const QStringList pos = p.positionalArguments();
    const QString action = pos.value(0);
    if (!pos.value(1).isEmpty() && !ChainOutbox::isValidVenue(pos.value(1)))
        return fail(QStringLiteral("venue: a name is 1 to 32 of a-z, 0-9 and -"));
    CommandDatabase database;
    QString error;
    const auto openDb = [&] {
        if (!p.isSet("db")) {
            error = QStringLiteral("venue %1: --db is needed").arg(action);
            return false;
        }
        return database.open(p.value("db"), &error);
    };
    if (action == QLatin1String("rename") || action == QLatin1String("tz")) {
        if (pos.size() != 3)
            return fail(QStringLiteral("venue: rename NAME TITLE, tz NAME ZONE"));
        const bool rename = action == QLatin1String("rename");
        if (rename && !validTitle(pos[2]))
            return fail(QStringLiteral("venue: a title is 1 to 64 characters"));
        if (!rename && !validZone(pos[2]))
            return fail(QStringLiteral("venue: no time zone %1").arg(pos[2]));
        if (!openDb()
            || !hqnightstore::setVenue(database.db(), pos[1], rename ? &pos[2] : nullptr,
                                       rename ? nullptr : &pos[2], true, &error))
            return fail(error);
        return 0;
    }
    if (action == QLatin1String("list") && pos.size() == 1 && p.isSet("db")) {
        QVector<hqnightstore::VenueInfo> venues;
        if (!openDb() || !hqnightstore::readVenues(database.db(), &venues, &error))
            return fail(error);
        for (const auto &v : venues)
            std::printf("%s\t%s\t%s\n", qPrintable(v.venue), qPrintable(v.title),
                        qPrintable(v.tz.isEmpty() ? QStringLiteral("-") : v.tz));
        return 0;
    }
    if (!p.isSet("acl") || (!p.isSet("passwd") && action != QLatin1String("list")))
        return fail(QStringLiteral("venue: --passwd and --acl are needed"));
    VenueAccounts accounts(p.value("passwd"), p.value("acl"));
    if (action == QLatin1String("list") && pos.size() == 1) {
        const QStringList venues = accounts.list();
        if (!accounts.errorString().isEmpty())
            return fail(accounts.errorString());
        for (const QString &v : venues)
            std::printf("%s\n", qPrintable(v));
        return 0;
    }
    if (pos.size() != 2)
        return fail(QStringLiteral("venue: add NAME, list, rename NAME TITLE, tz NAME ZONE "
                                   "or remove NAME"));
    if (action == QLatin1String("add")) {
        const bool titled = p.isSet("title") || p.isSet("tz");
        if (titled && !p.isSet("db"))
            return fail(QStringLiteral("venue add: --title and --tz need --db"));
        const QString title = p.value("title");
        const QString tz = p.value("tz");
        if (p.isSet("title") && !validTitle(title))
            return fail(QStringLiteral("venue: a title is 1 to 64 characters"));
        if (p.isSet("tz") && !validZone(tz))
            return fail(QStringLiteral("venue: no time zone %1").arg(tz));
        // The database first: a venue whose title cannot be kept gets no
        // account either.
        if (p.isSet("db")
            && (!openDb()
                || !hqnightstore::setVenue(database.db(), pos[1],
                                           p.isSet("title") ? &title : nullptr,
                                           p.isSet("tz") ? &tz : nullptr, false, &error)))
            return fail(error);
        QString password;
        if (!accounts.add(pos[1], &password))
            return fail(accounts.errorString());
        std::printf("chainVenue=%s\nchainUser=%s\nchainPassword=%s\n", qPrintable(pos[1]),
                    qPrintable(pos[1]), qPrintable(password));
        std::fprintf(stderr, "korvella-hq: reload the broker (SIGHUP) to take it in\n");
        return 0;
    }
    if (action == QLatin1String("remove")) {
        if (!accounts.remove(pos[1]))
            return fail(accounts.errorString());
        std::fprintf(stderr, "korvella-hq: reload the broker (SIGHUP) to take it in\n");
        return 0;
    }
    return fail(QStringLiteral("venue: add NAME, list, rename NAME TITLE, tz NAME ZONE "
                               "or remove NAME"));
}

int report(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription("Writes one line per venue and night, from --from to --to "
                                "(both included), as CSV (UTF-8 with a byte order mark).");
    p.addHelpOption();
    p.addOption({"db", "Headquarters' database.", "url"});
    p.addOption(
        {"from", "The first night, YYYY-MM-DD (a night is named by the date it starts).", "date"});
    p.addOption({"to", "The last night, YYYY-MM-DD.", "date"});
    p.addOption({"venue", "Only this venue.", "name"});
    p.addOption({"out", "The CSV file to write.", "file"});
    p.process(args);
    const QDate from = QDate::fromString(p.value("from"), Qt::ISODate);
    const QDate to = QDate::fromString(p.value("to"), Qt::ISODate);
    if (!p.isSet("db") || !p.isSet("out"))
        return fail(QStringLiteral("report: --db and --out are needed"));
    if (!from.isValid() || !to.isValid() || from > to)
        return fail(QStringLiteral("report: --from and --to are dates (YYYY-MM-DD), from <= to"));
    const QString venueName = p.value("venue");
    if (p.isSet("venue") && !ChainOutbox::isValidVenue(venueName))
        return fail(QStringLiteral("report: no such venue name"));
    CommandDatabase database;
    QString error;
    QVector<hqnights::NightRow> rows;
    // Nights whose waits changed since a serve process last worked out
    // their medians (none may be running) first.
    if (!database.open(p.value("db"), &error)
        || !hqnightstore::refreshDue(database.db(), std::numeric_limits<int>::max(), &error)
        || !hqnightstore::readRows(database.db(), from, to, venueName, &rows, &error))
        return fail(error);
    const QByteArray csv = hqnights::reportCsv(rows);
    QSaveFile out(p.value("out"));
    if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size() || !out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(p.value("out"), out.errorString()));
    std::fprintf(stderr, "korvella-hq: %d nights written to %s\n", int(rows.size()),
                 qPrintable(p.value("out")));
    return 0;
}

// A password from standard input: typed twice without echo at a terminal,
// otherwise its first line.
bool readPassword(QString *password)
{
    const auto line = [](QString *out) {
        char buf[1024];
        if (!std::fgets(buf, sizeof buf, stdin))
            return false;
        *out = QString::fromUtf8(buf);
        while (out->endsWith(QLatin1Char('\n')) || out->endsWith(QLatin1Char('\r')))
            out->chop(1);
        return true;
    };
    if (!isatty(STDIN_FILENO))
        return line(password);
    termios old {};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    QString again;
    std::fprintf(stderr, "Password: ");
    bool ok = line(password);
    std::fprintf(stderr, "\nAgain: ");
    ok = ok && line(&again);
    std::fprintf(stderr, "\n");
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    if (ok && again != *password) {
        std::fprintf(stderr, "korvella-hq: the two passwords differ\n");
        return false;
    }
    return ok;
}

int user(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription("Sets, lists or removes a user of the web overview. "
                                "set reads the password from standard input.");
    p.addHelpOption();
    p.addOption({"users", "The users file (owner-only; give it to serve).", "file"});
    p.addPositionalArgument("action", "set, list or remove");
    p.addPositionalArgument("name", "1 to 32 of letters, digits, '.', '_', '-'");
    p.process(args);
    const QStringList pos = p.positionalArguments();
    if (!p.isSet("users"))
        return fail(QStringLiteral("user: --users FILE is needed"));
    hqaccess::UsersFile file(p.value("users"));
    const QString action = pos.value(0);
    if (action == QLatin1String("list") && pos.size() == 1) {
        QMap<QString, QString> users;
        if (!file.read(&users))
            return fail(file.errorString());
        for (const QString &name : users.keys())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    if (pos.size() != 2)
        return fail(QStringLiteral("user: set NAME, list or remove NAME"));
    if (action == QLatin1String("set")) {
        if (!hqaccess::isValidUserName(pos[1]))
            return fail(QStringLiteral("user: a name is 1 to 32 letters, digits, '.', '_', '-'"));
        QString password;
        if (!readPassword(&password) || password.isEmpty())
            return fail(QStringLiteral("user: no password on standard input"));
        if (!file.set(pos[1], password))
            return fail(file.errorString());
        return 0;
    }
    if (action == QLatin1String("remove")) {
        if (!file.remove(pos[1]))
            return fail(file.errorString());
        return 0;
    }
    return fail(QStringLiteral("user: set NAME, list or remove NAME"));
}

// "message": a text to every room of a venue or of the chain; "fire-alarm":
// raises the fire alarm there (the venues end it at their desks).
int message(QCoreApplication &app, const QStringList &args, bool fireAlarm)
{
    QCommandLineParser p;
    p.setApplicationDescription(
        fireAlarm ? "Raises the fire alarm at a venue or at every venue of the chain."
                  : "Sends a message to every room of a venue or of the chain.");
    p.addHelpOption();
    p.addOption({"venue", "Only this venue.", "name"});
    addBrokerOptions(p);
    if (!fireAlarm)
        p.addPositionalArgument("text", "at most 200 characters");
    p.process(args);
    QJsonObject body {{"fireAlarm", "raise"}};
    if (fireAlarm) {
        if (!p.positionalArguments().isEmpty())
            return fail(QStringLiteral("fire-alarm: no arguments but the options"));
    } else {
        if (p.positionalArguments().size() != 1)
            return fail(QStringLiteral("message: one TEXT"));
        const QString text = p.positionalArguments().first().trimmed();
        if (text.isEmpty() || text.toUcs4().size() > ChainOutbox::MaxMessageChars)
            return fail(
                QStringLiteral("message: 1 to %1 characters").arg(ChainOutbox::MaxMessageChars));
        body = QJsonObject {{"text", text}};
    }
    QString topic = ChainOutbox::allMessagesTopic();
    if (p.isSet("venue")) {
        if (!ChainOutbox::isValidVenue(p.value("venue")))
            return fail(QStringLiteral("message: no such venue name"));
        topic = QStringLiteral("korvella/%1/messages").arg(p.value("venue"));
    }
    BrokerOptions broker;
    QString error;
    if (!brokerOptions(p, &broker, &error))
        return fail(error);
    broker.persistent = false;
    broker.clientId
        = QStringLiteral("korvella-hq-message-%1").arg(QCoreApplication::applicationPid());
    MqttClient mqtt;
    int mid = -1;
    int rc = 1;
    QObject::connect(&mqtt, &MqttClient::connected, &app, [&] {
        const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        mid = mqtt.publish(topic, payload);
        if (mid < 0)
            app.exit(1);
    });
    QObject::connect(&mqtt, &MqttClient::published, &app, [&](int m) {
        if (m == mid) {
            rc = 0;
            app.exit(0);
        }
    });
    QObject::connect(&mqtt, &MqttClient::refused, &app, [&](const QString &reason) {
        std::fprintf(stderr, "korvella-hq: the broker refused: %s\n", qPrintable(reason));
        app.exit(1);
    });
    if (!mqtt.start(broker, {}))
        return fail(mqtt.errorString());
    QTimer::singleShot(15000, &app, [&] {
        std::fprintf(stderr, "korvella-hq: the broker did not take the message in 15 s\n");
        app.exit(1);
    });
    app.exec();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvella-hq"));
    QStringList args = app.arguments();
    const QString command = args.value(1);
    args.removeAt(1);
    if (command == QLatin1String("serve"))
        return serve(app, args);
    if (command == QLatin1String("venue"))
        return venue(args);
    if (command == QLatin1String("message"))
        return message(app, args, false);
    if (command == QLatin1String("fire-alarm"))
        return message(app, args, true);
    if (command == QLatin1String("user"))
        return user(args);
    if (command == QLatin1String("report"))
        return report(args);
    std::fprintf(stderr,
                 "usage: korvella-hq serve --db postgresql://… --broker mqtt[s]://… [options]\n"
                 "             [--listen ADDR:PORT --users FILE [--cert-file F --key-file F]]\n"
                 "       korvella-hq user set|list|remove [NAME] --users FILE\n"
                 "       korvella-hq venue add|list|remove [NAME] --passwd FILE --acl FILE\n"
                 "                         [--db URL [--title TITLE] [--tz ZONE]]\n"
                 "       korvella-hq venue rename NAME TITLE --db URL\n"
                 "       korvella-hq venue tz NAME ZONE --db URL\n"
                 "       korvella-hq report --db URL --from DATE --to DATE [--venue NAME]\n"
                 "                          --out FILE.csv\n"
                 "       korvella-hq message [--venue NAME] --broker mqtt[s]://… TEXT\n"
                 "       korvella-hq fire-alarm [--venue NAME] --broker mqtt[s]://…\n"
                 "broker options: --user NAME, --password-file FILE, --ca-file FILE,\n"
                 "                --client-id ID\n");
    return 2;
}
