/*
 * Runs the headless listing, statistics and export of a satellite that a definition file
 * describes. Each command loads the satellite first, then sends the logs through readLogs, which
 * hands frames one at a time to a callback. writeFrames turns them into text with a
 * SatelliteWriter and passes it to a sink, either a stdio stream or the device writeExport
 * supplies, while writeReport gathers what it needs in memory before it writes. No frames are kept
 * between outputs, so an export to several targets reads the logs again for each one.
 */
#include "commandio.h"
#include "exportfile.h"
#include "outputpaths.h"
#include "satellitecommand.h"
#include "satellitelog.h"
#include "satelliteoutputs.h"
#include "satellitereport.h"
#include "satelliteview.h"

#include <algorithm>

namespace {

// Output is handed over in pieces of about this size; a log that is not a regular file (a
// pipe) has each frame handed over as it comes, so a pipeline sees it at once.
constexpr qsizetype PieceBytes = 1 << 16;

// Reads every log, each frame to see; says on err what could not be read and which log held
// no frame of the satellite. False when a log was not read to its end (see stopping it
// included).
bool readLogs(const Satellite &satellite, const QStringList &logs, std::FILE *err,
              const SatelliteLogReader::SeeFrame &see,
              std::vector<SatelliteLogResult> *results = nullptr)
{
    // One reader goes through all the logs, as writeReport matches frame.number against a count
    // taken over all of them.
    SatelliteLogReader reader(satellite);
    bool allRead = true;
    for (const QString &log : logs) {
        SatelliteLogResult r = reader.read(log, see);
        const FileReadResult &f = r.file;
        // An unreadable log does not end the loop: the logs after it are still read, so one run
        // names every log that failed.
        if (!f.opened || f.readFailed) {
            allRead = false;
            printLine(err,
                      shown(log) + (f.opened ? ": read error: " : ": cannot open: ")
                          + f.errorText.toLocal8Bit());
        } else if (f.cancelled) {
            // No message here: the callback asked for the stop, and its owner knows why.
            allRead = false;
        } else if (f.beacons == 0) {
            printLine(err,
                      "warning: no frames of " + satellite.title().toUtf8() + " in " + shown(log));
        }
        // Failed logs are kept too, so the statistics can show them beside the good ones.
        if (results)
            results->push_back(std::move(r));
        // The callback wants no more frames, so the remaining logs are not opened.
        if (f.cancelled)
            break;
    }
    return allRead;
}

// One pipe among regular files is enough; an empty list gives false.
bool anyStream(const QStringList &logs)
{
    return !std::all_of(logs.begin(), logs.end(), isRegularFile);
}

// The header and every frame of the logs in the format, handed to put a piece at a time (a
// frame at a time from a pipe). False when put failed (written stays false) or a log was not
// read.
bool writeFrames(const Satellite &satellite, const QStringList &logs, std::FILE *err,
                 SatelliteWriter::Format format, const std::function<bool(const QByteArray &)> &put,
                 bool &written, std::uint64_t &frames, const QLocale &locale = QLocale::c())
{
    const bool eachFrame = anyStream(logs);
    written = true;
    SatelliteWriter writer(satellite, format, locale);
    // The header waits in text and leaves with the first piece, not in a write of its own.
    QByteArray text = writer.header();
    const bool allRead = readLogs(satellite, logs, err, [&](const SatelliteFrame &frame) {
        writer.append(frame, text);
        ++frames;
        // For regular files text grows to at least 65536 bytes before it is handed over. The check
        // comes after a whole frame, so a piece can be longer but does not cut a frame in two.
        if (eachFrame || text.size() >= PieceBytes) {
            written = put(text);
            text.truncate(0); // keeps its room for the next piece
        }
        // A failed put comes back to readLogs as a cancelled read, so no further frames are
        // decoded for a sink that is gone.
        return written;
    });
    // The last short piece, or the header alone when the logs held no frame.
    if (written && !text.isEmpty())
        written = put(text);
    // Both kinds of failure give false; written tells the caller which one it was.
    return allRead && written;
}

// The report of the logs with frame --frame's values (the first's by default), as
// Corvex's --tlm writes it.
bool writeReport(const CommandLine &cl, const Satellite &satellite, const QLocale &locale,
                 std::FILE *err)
{
    // Checked before anything is opened, since the output would take the place of its own input.
    if (cl.tlmOut != QLatin1String("-") && isOneOfFiles(cl.tlmOut, cl.logs)) {
        printLine(err,
                  "Writing " + shown(cl.tlmOut)
                      + " failed: refusing to overwrite a log that is being read");
        return false;
    }
    // Frames count from 1, so a --frame value of 0 or less becomes 1.
    const auto wanted = static_cast<std::uint64_t>(std::max<qint64>(cl.frame, 1));
    std::vector<SatelliteReportFrame> frames;
    std::vector<QString> texts;
    // Every frame leaves its time and source for the report, but only the wanted one has its
    // fields turned into text.
    const bool allRead = readLogs(satellite, cl.logs, err, [&](const SatelliteFrame &frame) {
        frames.push_back({frame.rxTime, frame.source});
        if (frame.number == wanted) {
            const std::vector<KsValue> values = satellite.values(*frame.root);
            // Values come in the order of satellite.fields(), so index i joins a value to its
            // field.
            for (std::size_t i = 0; i < values.size(); ++i)
                texts.push_back(fileValue(satellite.fields()[i], values[i], locale));
        }
        return true;
    });
    if (!allRead) {
        printLine(err, "nothing written to " + shown(cl.tlmOut));
        return false;
    }
    // wanted is at least 1, so this catches empty logs as well: 0 frames are fewer than 1, and 3
    // are fewer than --frame 5. Past this point the wanted frame exists and texts belongs to it.
    if (frames.size() < wanted) {
        printLine(err,
                  frames.empty() ? "no frames of " + satellite.title().toUtf8()
                          + " in the logs; nothing written to " + shown(cl.tlmOut)
                                 : QStringLiteral("--frame %1: the logs hold %2 frame(s); "
                                                  "nothing written")
                                       .arg(wanted)
                                       .arg(frames.size())
                                       .toUtf8());
        return false;
    }
    const ExportResult r = writeExport(
        cl.tlmOut,
        [&](QIODevice &device) { return writeSatelliteReport(device, satellite, frames, texts); },
        OutputPlace::Named);
    if (!r.ok())
        printLine(err, exportStatusText(r).toLocal8Bit());
    return r.ok();
}

} // namespace

// A null result has already been explained on err, so callers just return status 1.
std::unique_ptr<Satellite> loadSatellite(const CommandLine &cl, std::FILE *err)
{
    Satellite::Load load = Satellite::fromFile(cl.definition);
    if (!load.satellite)
        printLine(err, shown(cl.definition) + ": " + load.error.toUtf8());
    return std::move(load.satellite);
}

// written separates a failed output from a failed log. readLogs has already reported the log, so
// only the output needs a message here; either one gives status 1.
int runSatelliteList(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    const auto satellite = loadSatellite(cl, err);
    if (!satellite)
        return 1;
    bool written = true;
    std::uint64_t frames = 0;
    const bool ok = writeFrames(
        *satellite, cl.logs, err, SatelliteWriter::Format::Listing,
        [out](const QByteArray &text) { return writeOut(out, text); }, written, frames);
    if (!written)
        printLine(err, "cannot write the listing");
    return ok ? 0 : 1;
}

int runSatelliteStats(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    const auto satellite = loadSatellite(cl, err);
    if (!satellite)
        return 1;
    std::vector<SatelliteLogResult> results;
    // No callback is needed, as the report is built from the results of the logs. It is written
    // even when a log failed, and the status stays 1.
    int status = readLogs(*satellite, cl.logs, err, {}, &results) ? 0 : 1;
    if (!writeOut(out, satelliteLoadReport(results))) {
        printLine(err, "cannot write the report");
        status = 1;
    }
    return status;
}

// Returns 2 for a request that cannot be served and 1 when an output failed. One failed output
// does not keep the others from being tried.
int runSatelliteExport(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    const auto satellite = loadSatellite(cl, err);
    if (!satellite)
        return 1;
    const bool stream = anyStream(cl.logs);
    // A pipe can be read once: it feeds one output.
    const int outputs = !cl.jsonlOut.isEmpty() + !cl.dataCsvOut.isEmpty() + !cl.csvOut.isEmpty()
        + !cl.tlmOut.isEmpty();
    // Each bool counts as 0 or 1, so --csv with --jsonl makes 2, which is too many for a pipe.
    if (stream && outputs > 1) {
        printLine(err, "a log from a pipe feeds one of --csv, --tlm, --jsonl and --data-csv");
        return 2;
    }
    const QLocale locale = cl.cLocale ? QLocale::c() : QLocale::system();
    int status = 0;
    auto write = [&](const QString &target, SatelliteWriter::Format format) {
        if (target.isEmpty())
            return;
        bool written = true;
        std::uint64_t frames = 0;
        // Standard output gets the frames as they are read, so what was written before a log
        // failed stays written.
        if (target == QLatin1String("-")) {
            const bool ok = writeFrames(
                *satellite, cl.logs, err, format,
                [out](const QByteArray &text) { return writeOut(out, text); }, written, frames,
                locale);
            if (!written)
                printLine(err, "cannot write the frames to standard output");
            if (!ok)
                status = 1;
            return;
        }
        if (isOneOfFiles(target, cl.logs)) {
            printLine(err,
                      "Writing " + shown(target)
                          + " failed: refusing to overwrite a log that is being read");
            status = 1;
            return;
        }
        // Half a load, or none, must not replace a good file.
        bool loaded = true;
        const ExportResult r = writeExport(
            target,
            [&](QIODevice &device) {
                loaded = writeFrames(
                    *satellite, cl.logs, err, format,
                    [&device](const QByteArray &text) { return writeFully(device, text); }, written,
                    frames, locale);
                // writeFrames returns false for a failed write too, which is no fault of the logs.
                // With written false, loaded goes back to true; with written true and a log
                // unreadable, it stays false.
                loaded = loaded || !written;
                // Without this check a file holding a header and no frames would count as a good
                // export.
                if (loaded && frames == 0) {
                    printLine(err,
                              "no frames of " + satellite->title().toUtf8()
                                  + " in the logs; nothing written to " + shown(target));
                    return false;
                }
                return loaded && written;
            },
            OutputPlace::Named);
        if (!loaded)
            printLine(err, "nothing written to " + shown(target));
        else if (!r.ok() && frames > 0)
            printLine(err, exportStatusText(r).toLocal8Bit());
        if (!r.ok())
            status = 1;
    };
    if (!cl.tlmOut.isEmpty() && !writeReport(cl, *satellite, locale, err))
        status = 1;
    // Each call reads the logs from their start, and an empty target returns at once.
    write(cl.csvOut, SatelliteWriter::Format::SemicolonCsv);
    write(cl.jsonlOut, SatelliteWriter::Format::JsonLines);
    write(cl.dataCsvOut, SatelliteWriter::Format::DataCsv);
    return status;
}
