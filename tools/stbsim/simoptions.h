#pragma once

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What the simulator plays, from its command line.
struct SimOptions
{
    QList<QHostAddress> addresses; // one per room, in room order
    quint32 firstAccount = 1001;
    int reportMs = 2000; // period of the status reports
    double jitter = 0.25; // each period varies by up to this share
    double serviceRate = 0; // guests' calls per minute, whole venue
    double cancelShare = 0.5; // share of calls the guests withdraw
    double logRate = 0; // log records per second, whole venue
    double errorShare = 0.15; // share of log records that are errors
    double crashEvery = 0; // seconds between crash records on average; 0: none
    int feeStep = 0; // seconds (on average) between fee states 0 -> 2 -> 1; 0: none
    int rebootMs = 8000; // silence of a rebooting STB
    int shutdownMs = 60000; // silence of a shut-down STB (then it is switched on again)
    int durationSec = 0; // 0: run until stopped
    quint32 seed = 0; // 0: random
    QSet<quint32> locked; // rooms that start locked
    QSet<quint32> offline; // rooms that report once, then fall silent
    QSet<quint32> unpaid; // rooms whose fee state starts at 0
    QSet<quint32> renewalDue; // rooms whose fee state starts at 2
    QHostAddress reportGroup {QStringLiteral("224.0.0.8")};
    QHostAddress logGroup {QStringLiteral("224.0.0.7")};
    QString writeRoomData; // write the venue file here
    bool writeOnly = false; // ... and stop
    bool demo = false;

    // Parses the arguments; on failure returns false with a message in
    // error (help and version also return false, with an empty error and
    // the text printed).
    bool parse(const QStringList &arguments, QString &error);
};
