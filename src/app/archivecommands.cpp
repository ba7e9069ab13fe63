/*
 * Runs the archive imports and exports of the command line and picks the station name that imports
 * and live runs store under. Imports go through one shared loop that takes the storing step as a
 * function, so different kinds of log get the same checks, messages and exit status. The archive
 * is opened inside that loop by the first readable log and closed after the last. An export goes
 * the other way: the archive's frames are loaded into one table, from which both output formats
 * are written.
 */
#include "cli.h"

#include "archive.h"
#include "archiveimport.h"
#include "commandio.h"
#include "decodersession.h"
#include "outputpaths.h"
#include "pipelineformats.h"
#include "systemfile.h"

#include <QSysInfo>

QString chosenStation(const QString &given, const QString &defaultStation, std::FILE *err)
{
    // An empty name counts as none, here and for the default, so a blank setting falls through to
    // the host name.
    if (!given.isEmpty())
        return given;
    // Every reception names its station: one not given is said, so it can be corrected.
    const QString station = defaultStation.isEmpty() ? QSysInfo::machineHostName() : defaultStation;
    printLine(err,
              "station " + shown(station)
                  + (defaultStation.isEmpty()
                         ? " (the host name; name it with --station or STATION in conf.ini)"
                         : " (STATION in conf.ini)"));
    return station;
}

LiveArchive liveArchive(const CommandLine &cl, const Settings &settings, std::FILE *err)
{
    LiveArchive archive;
    // Without an archive no station is chosen, so nothing about one is printed.
    if (cl.archive.isEmpty())
        return archive;
    QString error;
    archive.location = parseArchiveLocation(cl.archive, error);
    archive.station = chosenStation(cl.station, settings.station.value_or(QString()), err);
    return archive;
}

int runArchiveImport(const CommandLine &cl, const QString &defaultStation, std::FILE *err)
{
    return importLogs(
        cl, defaultStation, err,
        [](Archive &archive, const QString &log, const QString &station) {
            return archive.importLog(log, station);
        },
        "beacons");
}

int importLogs(const CommandLine &cl, const QString &defaultStation, std::FILE *err,
               const ImportOne &importOne, const QByteArray &what, const AfterImports &after)
{
    QString error;
    const auto location = parseArchiveLocation(cl.archive, error);
    if (!location) {
        printLine(err, error.toLocal8Bit());
        return 1;
    }
    // Checked before anything is opened, since importing writes to the archive file and would
    // alter the log.
    if (location->kind == ArchiveLocation::Kind::Sqlite && isOneOfFiles(location->file, cl.logs)) {
        printLine(err, shown(location->file) + ": refusing to make a log being read an archive");
        return 1;
    }
    Archive archive;
    // An import that waits for another, or for a program holding the archive, says so.
    archive.setLockWaits({0, [err](const QString &wait) {
                              printLine(err, wait.toUtf8());
                          }});
    QString station;
    int status = 0;
    for (const QString &log : openOrder(cl.logs)) {
        // Nothing is made until a log opens: a mistyped name leaves no empty archive.
        if (const ReadOnlyFile file(log); !file.isOpen()) {
            printLine(err,
                      shown(log) + ": not imported: " + systemError(file.error()).toLocal8Bit());
            status = 1;
            continue;
        }
        // With logs A (missing), B and C, A sets the status to 1, B opens the archive and settles
        // the station, and C reuses both; the run still returns 1.
        if (!archive.isOpen()) {
            if (!archive.open(*location, Archive::Access::Import, error)) {
                printLine(err, error.toLocal8Bit());
                return 1;
            }
            station = chosenStation(cl.station, defaultStation, err);
        }
        const ImportResult r = importOne(archive, log, station);
        // A failed log doesn't end the run: the next is tried, and the status stays 1 whatever
        // follows.
        if (!r.ok) {
            printLine(err, shown(log) + ": not imported: " + r.error.toLocal8Bit());
            status = 1;
            continue;
        }
        printLine(
            err,
            shown(log) + ": " + QByteArray::number(static_cast<qulonglong>(r.beacons)) + ' ' + what
                + QStringLiteral(", %1 new frames, %2 new receptions%3")
                      .arg(r.newFrames)
                      .arg(r.newReceptions)
                      .arg(r.alreadyImported ? QStringLiteral(" (imported before by this station)")
                                             : QString())
                      .toUtf8());
    }
    // An open archive shows that a log could be read, not that its import succeeded; the hook runs
    // either way.
    if (after && archive.isOpen())
        after(archive);
    QString note;
    // A failing close turns the status to 1 even if each log was reported as imported.
    if (!archive.close(error, &note)) {
        printLine(err, error.toLocal8Bit());
        status = 1;
    } else if (!note.isEmpty()) {
        printLine(err, note.toLocal8Bit());
    }
    return status;
}

int runArchiveExport(const CommandLine &cl, std::FILE *err)
{
    FrameTable frames;
    const ArchiveLoad load = loadArchive(cl.archive, cl.from, cl.to, frames);
    if (!load.ok) {
        printLine(err, load.error.toLocal8Bit());
        return 1;
    }
    // Damaged rows are reported but leave the status alone, and the frames that did load are still
    // written.
    if (load.damaged > 0)
        printLine(err, shown(load.name) + ": " + damagedRowsText(load.damaged).toUtf8());
    int status = 0;
    // One output failing sets the status without keeping the other from being written.
    auto write = [&](const QString &target, const std::function<bool(QIODevice &)> &writer) {
        if (!writeNamedOutput(target, writer, {}, err))
            status = 1;
    };
    write(cl.jsonlOut, [&](QIODevice &d) { return writeJsonLines(d, frames); });
    write(cl.dataCsvOut, [&](QIODevice &d) { return writeDataCsv(d, frames); });
    return status;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    return parseCommandLine(arguments, parseArchiveLocation);
}
