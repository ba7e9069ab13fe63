#pragma once

#include "cli.h"

#include <cstdio>

// --archive with --definition: the logs' frames of the satellite imported, each read with the
// definition (station from --station, else defaultStation, else the host name); or the
// satellite's frames of the archive (in the --from / --to range of their first reception)
// written as --jsonl / --data-csv write a log's. The exit status.
int runSatelliteArchiveImport(const CommandLine &cl, const QString &defaultStation, std::FILE *err);
int runSatelliteArchiveExport(const CommandLine &cl, std::FILE *err);
