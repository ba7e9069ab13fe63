#pragma once

#include "exportfile.h"
#include "satellite.h"

#include <QString>

#include <vector>

class QIODevice;

// One line of the report's frame list.
struct SatelliteReportFrame
{
    QString rxTime;
    QString source; // the log's path
};

// The plain-text report of a satellite's load in the form of Corvex's: a banner naming the
// satellite, one line per frame (reception time | log), then the shown frame's fields two
// to a line, each as caption, value text and unit. CR LF line ends, Latin-1.
bool writeSatelliteReport(QIODevice &out, const Satellite &satellite,
                          const std::vector<SatelliteReportFrame> &frames,
                          const std::vector<QString> &shown, const ExportProgress &progress = {});
