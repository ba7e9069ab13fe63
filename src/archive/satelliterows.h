#pragma once

#include "archivestore.h"
#include "batchqueue.h"
#include "satellitelog.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class Satellite;

// Makes a satellite's frames into the rows an import stores: the bytes and their digest,
// the values as a JSON object by column name, the reception time as UTC, and the frame's
// place among identical blocks of its reception time (counted as Corvex's beacons are:
// afresh at each new reception time and, in a log without times, every 65,536 distinct
// blocks). Frames come in log order; the counts carry over from call to call.
class SatelliteRows
{
public:
    SatelliteRows(const Satellite &satellite, const std::vector<SatelliteColumn> &columns);
    SatelliteRow make(const SatelliteFrame &frame);

private:
    const Satellite &m_satellite;
    std::vector<std::string> m_keys; // "\"column\":" for each field
    std::vector<KsValue> m_values; // of a frame that came without its fields
    SatelliteFields m_fields;
    std::string m_json;
    std::string m_text; // a value's text, kept for its room
    std::unordered_map<QByteArray, std::uint32_t> m_seen;
    QString m_rxTime;
    SatelliteRow m_rx; // the reception time's texts, made once per time
};

// A satellite's log read on a thread of its own into batches of rows for an import, as
// LogBatches reads Corvex's: reading and decoding on one core, the database on the other,
// at most two batches waiting.
class SatelliteLogBatches
{
public:
    SatelliteLogBatches(const Satellite &satellite, const std::vector<SatelliteColumn> &columns,
                        const QString &path, std::size_t batchRows);
    ~SatelliteLogBatches();
    SatelliteLogBatches(const SatelliteLogBatches &) = delete;
    SatelliteLogBatches &operator=(const SatelliteLogBatches &) = delete;

    std::optional<SatelliteBatch> next() { return m_batches.next(); }
    void stop() { m_batches.stop(); }
    // Once next() gave nothing: how reading went, and the hash of every byte read.
    const SatelliteLogResult &result() const { return m_result; }
    const QByteArray &contentHash() const { return m_hash; }

private:
    void read(const Satellite &satellite, const std::vector<SatelliteColumn> &columns,
              const QString &path, std::size_t batchRows);

    BatchQueue<SatelliteBatch, 2> m_batches;
    SatelliteLogResult m_result;
    QByteArray m_hash;
    std::thread m_reader;
};

// The definition record of a satellite as the archive keeps it, before it is stored.
DefinitionRecord definitionRecord(const Satellite &satellite);
