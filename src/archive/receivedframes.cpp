/*
 * Copies runs of frames out of a live table with their places in the recording, and fills in the
 * record they are stored under.
 */
#include "receivedframes.h"

#include "storedname.h"

#include <QDateTime>

ReceivedBatch ReceivedBatcher::take(const FrameTable &table, std::size_t first, std::size_t last)
{
    ReceivedBatch batch;
    batch.firstPosition = m_position + 1;
    // Frames count from 1: first = 0 gives an empty batch.
    for (std::size_t n = first; n <= last && n > 0; ++n) {
        const FrameTable::RawFrame raw = table.frame(n);
        batch.frames.append(BeaconFrame(raw), table.rxTime(n));
        batch.occurrences.push_back(m_counter.next(raw, table.rxTime(n)));
    }
    // After batches of 3 and 2 frames the next begins at 6.
    m_position += batch.occurrences.size();
    return batch;
}

ReceivedImport::ReceivedImport(const QString &station, const QString &recording)
{
    record.station = storedName(station).toUtf8();
    record.source = storedName(recording).toUtf8();
    record.importedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
}
