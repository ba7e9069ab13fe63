/*
 * Moves one satellite's frames between logs and an archive, in both directions by the definition
 * loaded first. Import gives importLogs a step to run for a log and one that names the view
 * holding the fields. Export opens the archive for reading and passes its rows through the
 * definition and a SatelliteWriter to the outputs asked for, each with a read of its own. Rows are
 * numbered as they are written, not as they were stored.
 */
#include "satellitearchive.h"
#include "archiveimport.h"
#include "beacondecoder.h"
#include "commandio.h"
#include "satellitecommand.h"
#include "satelliteoutputs.h"
#include "satelliterows.h"

#include <QDateTime>

namespace {

// Output is handed over in pieces of about this size.
constexpr qsizetype PieceBytes = 1 << 16;

// A missing moment stays missing instead of becoming a number, so that side of the range is left
// open.
std::optional<std::int64_t> seconds(const std::optional<QDateTime> &moment)
{
    if (!moment)
        return std::nullopt;
    return secondsSince2000(*moment);
}

} // namespace

int runSatelliteArchiveImport(const CommandLine &cl, const QString &defaultStation, std::FILE *err)
{
    const auto satellite = loadSatellite(cl, err);
    if (!satellite)
        return 1;
    // Picks this definition's record out of all those the archive lists once the import is over.
    const QByteArray hash = definitionRecord(*satellite).contentHash;
    bool imported = false;
    return importLogs(
        cl, defaultStation, err,
        [&](Archive &archive, const QString &log, const QString &station) {
            ImportResult r = archive.importSatelliteLog(*satellite, log, station);
            // Stays true once set: a later log that fails or holds no frames does not take back
            // what an earlier one stored.
            imported = imported || (r.ok && r.beacons > 0);
            return r;
        },
        "frames of " + satellite->title().toUtf8(),
        [&](Archive &archive) {
            // Where SQL finds the fields by name.
            QString error;
            for (const StoredDefinition &d : archive.definitions(error))
                if (imported && d.contentHash == hash)
                    printLine(err,
                              satellite->title().toUtf8() + ": its fields by name in the view "
                                  + d.viewName.toUtf8() + " of " + shown(archive.name()));
        });
}

int runSatelliteArchiveExport(const CommandLine &cl, std::FILE *err)
{
    const auto satellite = loadSatellite(cl, err);
    if (!satellite)
        return 1;
    QString error;
    const auto location = parseArchiveLocation(cl.archive, error);
    Archive archive;
    // The order matters: location is dereferenced only when it was parsed, and whichever step
    // fails leaves its reason in error.
    if (!location || !archive.open(*location, Archive::Access::Read, error)) {
        printLine(err, error.toLocal8Bit());
        return 1;
    }
    const QByteArray id = satellite->definition().id.toUtf8();
    const ReceptionRange range {seconds(cl.from), seconds(cl.to)};
    int status = 0;
    // Runs once for each output asked for. The counts start from zero on each call, while status
    // is shared and only ever goes to 1, so a failed output does not keep the other from being
    // written.
    auto write = [&](const QString &target, SatelliteWriter::Format format) {
        std::uint64_t frames = 0;
        std::uint64_t unread = 0;
        SatelliteArchiveRead read;
        const bool written = writeNamedOutput(
            target,
            [&](QIODevice &device) {
                SatelliteWriter writer(*satellite, format);
                // The header shares the buffer with the first rows, so it goes out even when no
                // row follows.
                QByteArray text = writer.header();
                bool put = true;
                SatelliteFields fields;
                Satellite::Scratch scratch;
                read = archive.readSatellite(id, range, [&](const StoredSatelliteRow &row) {
                    const auto bytes
                        = std::span(reinterpret_cast<const std::uint8_t *>(row.raw.data()),
                                    static_cast<std::size_t>(row.raw.size()));
                    // Stored with another definition of the satellite that this one does
                    // not read whole.
                    if (!satellite->readFields(bytes, fields, scratch)) {
                        ++unread;
                        // True goes on to the next row. A skipped row takes no number: of three
                        // rows with the second unread, the others become frames 1 and 2.
                        return true;
                    }
                    SatelliteFrame frame;
                    frame.number = ++frames;
                    frame.source = QString::fromUtf8(row.source);
                    frame.rxTime = QString::fromUtf8(row.rxTime);
                    frame.raw = row.raw.toByteArray();
                    // Points at the one fields object that each row overwrites, so the frame has
                    // to be appended before the next row is read.
                    frame.fields = &fields;
                    writer.append(frame, text);
                    if (text.size() >= PieceBytes) {
                        put = writeFully(device, text);
                        text.truncate(0);
                    }
                    // False after a failed write, so that reading does not go on for an output
                    // that takes no more.
                    return put;
                });
                // The rest, smaller than a piece, is still in the buffer here; after a failed
                // write it is dropped.
                if (put && !text.isEmpty())
                    put = writeFully(device, text);
                if (!read.ok)
                    printLine(err, read.error.toLocal8Bit());
                return read.ok && put;
            },
            {}, err);
        if (!written) {
            status = 1;
            return;
        }
        if (read.damaged > 0)
            printLine(err,
                      shown(read.name) + ": " + QByteArray::number(qulonglong(read.damaged))
                          + " damaged rows passed by");
        if (unread > 0)
            printLine(err,
                      QByteArray::number(qulonglong(unread)) + " stored frames of " + id
                          + " passed by: " + satellite->title().toUtf8()
                          + "'s definition does not read them whole");
        // When rows were found but none could be read, this line follows the one about unread
        // frames.
        if (frames == 0)
            printLine(err,
                      "no frames of " + satellite->title().toUtf8() + " in " + shown(read.name)
                          + (range.from || range.to ? " received in that time" : ""));
    };
    if (!cl.jsonlOut.isEmpty())
        write(cl.jsonlOut, SatelliteWriter::Format::JsonLines);
    if (!cl.dataCsvOut.isEmpty())
        write(cl.dataCsvOut, SatelliteWriter::Format::DataCsv);
    QString closeError;
    archive.close(closeError);
    return status;
}
