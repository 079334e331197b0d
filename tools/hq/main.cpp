// korvella-hq: a chain's headquarters.
//   korvella-hq serve --db postgresql://… --broker mqtt[s]://… [broker options]
//   korvella-hq venue add|list|remove [NAME] --passwd FILE --acl FILE
//   korvella-hq message [--venue NAME] --broker mqtt[s]://… [broker options] TEXT
// Broker options: --user NAME (default hq), --password-file FILE,
// --ca-file FILE, --client-id ID (default korvella-hq).

#include "chainoutbox.h"
#include "clock.h"
#include "hqserver.h"
#include "mqttclient.h"
#include "venueaccounts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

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
    addBrokerOptions(p);
    p.process(args);
    BrokerOptions broker;
    QString error;
    if (!brokerOptions(p, &broker, &error))
        return fail(error);
    DatabaseOptions db;
    db.url = QUrl(p.value("db"), QUrl::StrictMode);
    HqServer server(Clock::current());
    if (!server.start(db, broker))
        return fail(server.errorString());
    std::fprintf(stderr, "korvella-hq: serving\n");
    return app.exec();
}

int venue(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription("Adds, lists or removes a venue's broker account.");
    p.addHelpOption();
    p.addOption({"passwd", "mosquitto's password file.", "file"});
    p.addOption({"acl", "mosquitto's ACL file.", "file"});
    p.addPositionalArgument("action", "add, list or remove");
    p.addPositionalArgument("name", "the venue, [a-z0-9-]{1,32}");
    p.process(args);
    const QStringList pos = p.positionalArguments();
    if (!p.isSet("acl") || (!p.isSet("passwd") && pos.value(0) != QLatin1String("list")))
        return fail(QStringLiteral("venue: --passwd and --acl are needed"));
    VenueAccounts accounts(p.value("passwd"), p.value("acl"));
    const QString action = pos.value(0);
    if (action == QLatin1String("list") && pos.size() == 1) {
        const QStringList venues = accounts.list();
        if (!accounts.errorString().isEmpty())
            return fail(accounts.errorString());
        for (const QString &v : venues)
            std::printf("%s\n", qPrintable(v));
        return 0;
    }
    if (pos.size() != 2)
        return fail(QStringLiteral("venue: add NAME, list or remove NAME"));
    if (action == QLatin1String("add")) {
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
    return fail(QStringLiteral("venue: add NAME, list or remove NAME"));
}

int message(QCoreApplication &app, const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription("Sends a message to every room of a venue or of the chain.");
    p.addHelpOption();
    p.addOption({"venue", "Only this venue.", "name"});
    addBrokerOptions(p);
    p.addPositionalArgument("text", "at most 200 characters");
    p.process(args);
    if (p.positionalArguments().size() != 1)
        return fail(QStringLiteral("message: one TEXT"));
    const QString text = p.positionalArguments().first().trimmed();
    if (text.isEmpty() || text.toUcs4().size() > ChainOutbox::MaxMessageChars)
        return fail(
            QStringLiteral("message: 1 to %1 characters").arg(ChainOutbox::MaxMessageChars));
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
        const QByteArray payload
            = QJsonDocument(QJsonObject {{"text", text}}).toJson(QJsonDocument::Compact);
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
        return message(app, args);
    std::fprintf(stderr,
                 "usage: korvella-hq serve --db postgresql://… --broker mqtt[s]://… [options]\n"
                 "       korvella-hq venue add|list|remove [NAME] --passwd FILE --acl FILE\n"
                 "       korvella-hq message [--venue NAME] --broker mqtt[s]://… TEXT\n"
                 "broker options: --user NAME, --password-file FILE, --ca-file FILE,\n"
                 "                --client-id ID\n");
    return 2;
}
