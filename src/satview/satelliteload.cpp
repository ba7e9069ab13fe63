/*
 * Reads logs one after another into a single list of frames, each tagged with its log, and
 * collects a message for each log that failed.
 */
#include "satelliteload.h"

SatelliteLoad readSatelliteLoad(const Satellite &satellite, const QStringList &paths)
{
    SatelliteLoad load;
    SatelliteLogReader reader(satellite);
    for (const QString &path : paths) {
        // Taken before the path is added, so the first log's frames carry 0.
        const int log = static_cast<int>(load.logs.size());
        load.logs << path;
        SatelliteLogResult result = reader.read(path, [&load, log](const SatelliteFrame &f) {
            load.frames.push_back({f.raw, f.rxTime, log});
            return true;
        });
        const FileReadResult &f = result.file;
        // Frames taken before a read error stay in the load.
        if (!f.opened || f.readFailed)
            load.failures << path
                    + (f.opened ? QStringLiteral(": read error: ")
                                : QStringLiteral(": cannot open: "))
                    + f.errorText;
        load.results.push_back(std::move(result));
    }
    return load;
}
