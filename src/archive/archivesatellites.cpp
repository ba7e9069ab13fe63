#include "archive.h"

#include "archiveschema.h"
#include "logbatches.h"
#include "receivedframes.h"
#include "satellite.h"
#include "satelliterows.h"
#include "storedname.h"
#include "systemfile.h"

#include <QDateTime>

#include <sys/stat.h>

// Other satellites' frames in the archive: imported from logs with their definitions, and
// read back.

namespace {

// Rows handed to the database at a time. A satellite's row carries its values as JSON,
// a few times the bytes of a Corvex beacon's.
constexpr std::size_t BatchRows = 4096;

} // namespace

ImportResult Archive::importSatelliteLog(const Satellite &satellite, const QString &path,
                                         const QString &station,
                                         const KissLogReader::KeepReading &keepReading)
{
    ImportResult r;
    if (!m_store) {
        r.error = QStringLiteral("the archive is not open");
        return r;
    }
    DefinitionRecord definition = definitionRecord(satellite);
    const QByteArray stationName = storedName(station).toUtf8();
    // The same bytes read with the same definition by this station before are not read
    // again: only a log of the same size can be, and only then is this one hashed.
    struct stat st = {};
    if (m_version >= ArchiveSchema::Version && path != QLatin1String(StandardInputName)
        && ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        QString ignored;
        const auto earlier = m_store->importsOfSize(
            stationName, static_cast<std::uint64_t>(st.st_size), definition.contentHash, ignored);
        const QByteArray hash = earlier.empty() ? QByteArray() : contentHashOf(path);
        for (const PriorImport &p : earlier) {
            if (!hash.isEmpty() && p.contentHash == hash) {
                r.ok = r.alreadyImported = true;
                r.beacons = p.beacons;
                return r;
            }
        }
    }

    ImportRecord record;
    record.station = stationName;
    record.source = storedName(path).toUtf8();
    record.importedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    bool begun = m_store->beginImport(r.error);
    const auto abandon = [&] {
        if (begun)
            m_store->abortImport();
        return r;
    };
    if (!begun || !prepareSchema(r.error) || !m_store->startImport(record, r.error))
        return abandon();
    // The log is read and decoded on the other core while batches go into the database here.
    // The definition is kept with the first frame read with it, so a log without any
    // leaves no trace of it.
    SatelliteLogBatches log(satellite, definition.columns, path, BatchRows);
    bool failed = false;
    bool stopped = false;
    while (auto batch = log.next()) {
        if (failed || stopped)
            continue;
        // Asked before each batch: a stop after the log was read whole still keeps nothing.
        if (keepReading && !keepReading()) {
            stopped = true;
            log.stop();
            continue;
        }
        failed = (!definition.id && !m_store->storeDefinition(definition, r.error))
            || !m_store->addSatelliteBatch(*batch, *definition.id, record.station, record.source,
                                           record.newFrames, record.newReceptions, r.error);
        if (failed)
            log.stop();
    }
    if (failed)
        return abandon();
    const FileReadResult &read = log.result().file;
    r.beacons = read.beacons;
    if (!read.opened)
        r.error = QStringLiteral("cannot open: ") + read.errorText;
    else if (read.readFailed)
        r.error = QStringLiteral("read error: ") + read.errorText;
    else if (read.cancelled || stopped)
        r.error = QStringLiteral("stopped");
    if (!r.error.isEmpty())
        return abandon();
    record.bytes = read.bytesRead;
    record.contentHash = log.contentHash();
    record.beacons = read.beacons;
    record.definitionId = definition.id;
    if (!m_store->finishImport(record, r.error))
        return abandon();
    r.ok = true;
    r.newFrames = record.newFrames;
    r.newReceptions = record.newReceptions;
    return r;
}

bool Archive::storeReceivedSatellite(ReceivedImport &import, const DefinitionRecord &definition,
                                     const SatelliteBatch &batch, QString &error)
{
    if (!m_store) {
        error = QStringLiteral("the archive is not open");
        return false;
    }
    // Copies: the import takes them over only once the transaction is committed, and a
    // definition added in one that was rolled back is not in the archive.
    ImportRecord record = import.record;
    DefinitionRecord stored = definition;
    stored.id.reset();
    bool ok = m_store->beginImport(error) && prepareSchema(error)
        && m_store->storeDefinition(stored, error);
    record.definitionId = stored.id;
    ok = ok && m_store->startImport(record, error)
        && m_store->addSatelliteBatch(batch, *stored.id, record.station, record.source,
                                      record.newFrames, record.newReceptions, error);
    record.beacons
        = std::max<std::uint64_t>(record.beacons, batch.firstPosition + batch.rows.size() - 1);
    return endReceived(ok, import, record, error);
}

SatelliteArchiveRead
Archive::readSatellite(const QByteArray &satellite, const ReceptionRange &range,
                       const std::function<bool(const StoredSatelliteRow &)> &row)
{
    SatelliteArchiveRead result;
    result.name = name();
    if (!m_store) {
        result.error = QStringLiteral("the archive is not open");
        return result;
    }
    // An archive from before other satellites holds none of their frames.
    if (m_version < 4) {
        result.ok = true;
        return result;
    }
    for (const StoredDefinition &d : m_store->definitions(result.error))
        if (d.satellite.toUtf8() == satellite)
            ++result.definitions;
    if (!result.error.isEmpty())
        return result;
    const bool read = m_store->readSatelliteFrames(
        satellite, range,
        [&](const StoredSatelliteRow &r) {
            if (r.damaged) {
                ++result.damaged;
                return true;
            }
            ++result.frames;
            return row(r);
        },
        result.error);
    if (!read) {
        result.error
            = QStringLiteral("cannot read the archive %1: %2").arg(result.name, result.error);
        return result;
    }
    result.ok = true;
    return result;
}

std::vector<StoredDefinition> Archive::definitions(QString &error)
{
    if (!m_store) {
        error = QStringLiteral("the archive is not open");
        return {};
    }
    return m_version < 4 ? std::vector<StoredDefinition> {} : m_store->definitions(error);
}
