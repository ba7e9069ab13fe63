/*
 * Turns a satellite's decoded frames into the rows an import stores, and reads a whole log into
 * batches of them on a second thread. SatelliteRows::make builds one row per frame and carries its
 * counts from call to call. SatelliteLogBatches fills batches through it and pushes them onto a
 * bounded queue, which the importer empties with next(). The result and the hash are written
 * before the queue finishes, so they may be read once next() gives nothing.
 */
#include "satelliterows.h"

#include "importrows.h"
#include "logbatches.h"
#include "pipelineformats.h"
#include "satellite.h"

#include <QCryptographicHash>

// Keys are made once and matched to values by index, so columns must be in the order of the
// satellite's fields. The satellite is held by reference and must outlive this object.
SatelliteRows::SatelliteRows(const Satellite &satellite,
                             const std::vector<SatelliteColumn> &columns)
    : m_satellite(satellite)
{
    // Column names are letters, digits and '_': nothing in them needs escaping.
    for (const SatelliteColumn &c : columns)
        m_keys.push_back('"' + c.column.toStdString() + "\":");
}

SatelliteRow SatelliteRows::make(const SatelliteFrame &frame)
{
    constexpr std::size_t Bound = 1 << 16;
    SatelliteRow row;
    row.raw = frame.raw;
    row.digest = QCryptographicHash::hash(frame.raw, ContentHashAlgorithm);
    // Only the previous time is compared, so the times A, B, A start the counts afresh three
    // times. When the bound alone brings us here, the time's texts stay as they are.
    if (frame.rxTime != m_rxTime || m_seen.size() >= Bound) {
        if (frame.rxTime != m_rxTime) {
            m_rx = {};
            if (!frame.rxTime.isEmpty()) {
                m_rx.rxTime = frame.rxTime.toUtf8();
                m_rx.rxSeconds = receptionSeconds(frame.rxTime);
                if (m_rx.rxSeconds)
                    m_rx.rxMoment = isoMoment(*m_rx.rxSeconds);
            }
        }
        m_seen.clear();
        m_rxTime = frame.rxTime;
    }
    row.rxTime = m_rx.rxTime;
    row.rxSeconds = m_rx.rxSeconds;
    row.rxMoment = m_rx.rxMoment;
    // The first of identical blocks gets 0, the second 1.
    row.occurrence = m_seen[frame.raw]++;

    // A field the frame has no value of is left out: the view reads it as NULL. The texts
    // are the files' own, so the values are what the JSON Lines of the log say.
    m_json = '{';
    const SatelliteFields &fields = frameFields(m_satellite, frame, m_fields, m_values);
    for (std::size_t i = 0; i < fields.values.size() && i < m_keys.size(); ++i) {
        const KsScalar &value = fields.values[i];
        if (value.kind == KsScalar::Kind::None)
            continue;
        const std::string *label = value.kind == KsScalar::Kind::Integer
            ? m_satellite.labelText(i, value.integer())
            : nullptr;
        m_text.clear();
        const SatelliteText::Kind kind = appendScalarText(value, fields.buffer, label, m_text);
        // Fields without a value are skipped, so the index can't tell whether a comma is due; a
        // length above 1 means something already follows the '{'.
        if (m_json.size() > 1)
            m_json += ',';
        m_json += m_keys[i];
        // JSON has no number for NaN or infinity.
        if (kind == SatelliteText::Kind::NotFinite) {
            m_json += "null";
        } else if (kind == SatelliteText::Kind::Quoted) {
            QByteArray quoted;
            appendJsonString(QByteArray(m_text.data(), static_cast<qsizetype>(m_text.size())),
                             quoted);
            m_json.append(quoted.constData(), static_cast<std::size_t>(quoted.size()));
        } else {
            m_json += m_text;
        }
    }
    m_json += '}';
    row.values = QByteArray(m_json.data(), static_cast<qsizetype>(m_json.size()));
    return row;
}

// The thread uses satellite and columns by reference, so both must outlive it; path and batchRows
// are copied. m_reader is declared last, so the queue and the results exist before the thread
// touches them.
SatelliteLogBatches::SatelliteLogBatches(const Satellite &satellite,
                                         const std::vector<SatelliteColumn> &columns,
                                         const QString &path, std::size_t batchRows)
    : m_reader([this, &satellite, &columns, path, batchRows] {
          read(satellite, columns, path, batchRows);
      })
{
}

SatelliteLogBatches::~SatelliteLogBatches()
{
    // Stopping first releases a reader that waits on a full queue; join alone could wait for it
    // without end.
    stop();
    m_reader.join();
}

void SatelliteLogBatches::read(const Satellite &satellite,
                               const std::vector<SatelliteColumn> &columns, const QString &path,
                               std::size_t batchRows)
{
    SatelliteLogReader reader(satellite);
    SatelliteRows rows(satellite, columns);
    QCryptographicHash hash(ContentHashAlgorithm);
    SatelliteBatch batch;
    std::uint64_t taken = 0;
    // Hands the rows made so far on, waiting while the importer is two batches behind.
    const auto handOn = [&] {
        SatelliteBatch full = std::move(batch);
        batch = SatelliteBatch {};
        // Positions count from 1: with 1,000 rows taken, the next batch starts at 1001.
        batch.firstPosition = taken + 1;
        return m_batches.push(std::move(full));
    };
    SatelliteLogResult result = reader.read(
        path,
        [&](const SatelliteFrame &frame) {
            batch.rows.push_back(rows.make(frame));
            ++taken;
            return batch.rows.size() < batchRows || handOn();
        },
        [&](std::span<const std::uint8_t> bytes) {
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(bytes.data()),
                                        static_cast<qsizetype>(bytes.size())));
        });
    // A stop is the importer's: what the reader made after it is not wanted.
    if (m_batches.stopped())
        result.file.cancelled = true;
    else if (!batch.rows.empty())
        handOn();
    m_result = std::move(result);
    m_hash = contentHashText(hash);
    m_batches.finish();
}

// The hash covers the same source bytes that the record keeps.
DefinitionRecord definitionRecord(const Satellite &satellite)
{
    DefinitionRecord record;
    const KsDefinition &d = satellite.definition();
    record.satellite = d.id.toUtf8();
    record.title = satellite.title().toUtf8();
    record.noradId = d.noradId;
    record.source = satellite.source();
    QCryptographicHash hash(ContentHashAlgorithm);
    hash.addData(satellite.source());
    record.contentHash = contentHashText(hash);
    record.columns = satelliteColumns(satellite);
    return record;
}
