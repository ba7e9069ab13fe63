/*
 * Turns the rows an archive stores for one satellite into a load like the one log files give. Each
 * row is tested against the definition as it arrives: a frame joins the load, anything else is
 * only counted, and the totals go into a single result. A failure to open or read gives no load at
 * all, even when some frames had already come.
 */
#include "satellitearchiveload.h"

#include "archive.h"
#include "satellite.h"

std::optional<SatelliteLoad> loadSatelliteArchive(const Satellite &satellite,
                                                  const QString &location,
                                                  const ReceptionRange &range, QString &error)
{
    const auto where = parseArchiveLocation(location, error);
    Archive archive;
    if (!where || !archive.open(*where, Archive::Access::Read, error))
        return std::nullopt;
    SatelliteLoad load;
    load.logs << location;
    load.fromArchive = true;
    SatelliteLogResult result;
    result.file.path = location;
    result.file.opened = true;
    Satellite::Scratch scratch;
    const SatelliteArchiveRead done = archive.readSatellite(
        satellite.definition().id.toUtf8(), range, [&](const StoredSatelliteRow &row) {
            const QByteArray raw = row.raw.toByteArray();
            ++result.file.blocks;
            if (!satellite.isFrame(std::span(reinterpret_cast<const std::uint8_t *>(raw.data()),
                                             static_cast<std::size_t>(raw.size())),
                                   scratch)) {
                ++result.file.otherBlocks;
                return true;
            }
            ++result.file.beacons;
            const QString rxTime = QString::fromUtf8(row.rxTime);
            // A frame without a time still joins the load; it just leaves firstRx and lastRx
            // alone.
            if (!rxTime.isEmpty()) {
                if (result.firstRx.isEmpty())
                    result.firstRx = rxTime;
                result.lastRx = rxTime;
            }
            load.frames.push_back({raw, rxTime, 0});
            return true;
        });
    QString ignored;
    archive.close(ignored);
    if (!done.ok) {
        error = done.error;
        return std::nullopt;
    }
    // With 3 rows refused by isFrame and 2 reported damaged, otherBlocks ends at 5.
    result.file.otherBlocks += done.damaged;
    load.results.push_back(std::move(result));
    return load;
}
