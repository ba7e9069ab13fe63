#pragma once

#include "archivestore.h"
#include "satelliteload.h"

#include <QString>

// The satellite's frames an archive holds (those of every definition with its meta/id, each
// once), in order of first reception, those of a reception time range when given, as a load
// of the window: each frame read again with the satellite's definition; what it does not
// read whole is passed by and counted as other blocks. The archive is the load's one log,
// so the reports go beside it as beside a log. Nothing, with error, when the archive cannot
// be read.
std::optional<SatelliteLoad> loadSatelliteArchive(const Satellite &satellite,
                                                  const QString &location,
                                                  const ReceptionRange &range, QString &error);
