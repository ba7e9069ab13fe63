#pragma once

#include "satellitelog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The frames of a satellite the window has loaded: each kept as the bytes it came in, and
// read again when it is shown (a few microseconds), so a load costs its bytes alone.
struct SatelliteLoad
{
    struct Frame
    {
        QByteArray raw; // the KISS block after its type byte
        QString rxTime;
        int log = 0; // index into logs
    };
    std::vector<Frame> frames;
    QStringList logs; // as given, in the order read
    std::vector<SatelliteLogResult> results; // one per log
    // The logs that could not be read, each with why.
    QStringList failures;
    bool fromArchive = false; // the one log is an archive's name
};

// Reads the logs in order with the satellite's definition.
SatelliteLoad readSatelliteLoad(const Satellite &satellite, const QStringList &paths);
