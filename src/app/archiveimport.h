#pragma once

#include "archive.h"
#include "cli.h"

#include <QByteArray>

#include <cstdio>
#include <functional>

// What Corvex's and a satellite's imports share: each log opened before the archive is, the
// station chosen once, a line per log on err.
using ImportOne
    = std::function<ImportResult(Archive &archive, const QString &log, const QString &station)>;
// Run before the archive is closed, once something was imported.
using AfterImports = std::function<void(Archive &archive)>;
// Imports each log of the command line with importOne, saying for each "LOG: N what, ...";
// the exit status.
int importLogs(const CommandLine &cl, const QString &defaultStation, std::FILE *err,
               const ImportOne &importOne, const QByteArray &what, const AfterImports &after = {});
