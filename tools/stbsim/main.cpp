// korvella-stbsim: plays the rooms' set-top boxes for the demo venue and
// the end-to-end tests. Run it on the STB host of the network sandbox:
//   ip netns exec "$KORVELLA_NETNS_STB" korvella-stbsim --demo
#include "demovenue.h"
#include "simoptions.h"
#include "stbsimulator.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvella-stbsim"));
    QTextStream err(stderr);

    SimOptions options;
    QString error;
    if (!options.parse(QCoreApplication::arguments(), error)) {
        if (error.isEmpty())
            return 0; // --help
        err << "korvella-stbsim: " << error << "\n";
        return 2;
    }
    if (!options.writeRoomData.isEmpty()) {
        if (!demovenue::writeRoomData(options.writeRoomData, options.addresses.size(),
                                      options.firstAccount, &error)) {
            err << "korvella-stbsim: cannot write " << options.writeRoomData << ": " << error
                << "\n";
            return 1;
        }
        if (options.writeOnly)
            return 0;
    }

    StbSimulator simulator(options);
    QObject::connect(&simulator, &StbSimulator::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!simulator.start(error)) {
        err << "korvella-stbsim: " << error << "\n";
        return 1;
    }
    simulator.watchStandardInput();
    return app.exec();
}
