#pragma once

#include "archivestore.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// What each frame of an import batch is stored with: its on-board time as seconds and as
// ISO 8601 text, and its reception time as the log wrote it and as UTC.
class ImportRows
{
public:
    explicit ImportRows(const ImportBatch &batch);

    std::size_t size() const { return m_batch.size(); }
    FrameTable::RawFrame raw(std::size_t i) const { return m_batch.frames->frame(frame(i)); }
    std::uint32_t seconds(std::size_t i) const { return m_seconds[i]; }
    QByteArray obcTime(std::size_t i) const; // "2024-01-01T16:28:39Z"
    std::uint64_t position(std::size_t i) const { return m_batch.firstPosition + i; }
    std::uint32_t occurrence(std::size_t i) const { return m_batch.occurrences[i]; }
    // UTF-8; empty when the log gave none.
    const QByteArray &rxTime(std::size_t i) const { return rx(i).text; }
    // Since 2000-01-01 UTC; nothing for a text that is not a time.
    std::optional<std::int64_t> rxSeconds(std::size_t i) const { return rx(i).seconds; }
    const QByteArray &rxMoment(std::size_t i) const { return rx(i).iso; } // ISO 8601, or empty

private:
    struct Rx
    {
        QByteArray text;
        std::optional<std::int64_t> seconds;
        QByteArray iso;
    };
    std::size_t frame(std::size_t i) const { return m_batch.first + i; }
    const Rx &rx(std::size_t i) const { return m_rx[m_rxOf[i]]; }

    ImportBatch m_batch;
    std::vector<std::uint32_t> m_seconds;
    std::vector<Rx> m_rx; // the batch's distinct reception times
    std::vector<std::uint32_t> m_rxOf;
};

// Counts identical blocks: the same bytes received at the same time are one reception per
// block, told apart by their place among each other. Blocks arrive in log order; a new
// reception time starts afresh, and so, past a bound, does a log without times.
class OccurrenceCounter
{
public:
    std::uint32_t next(const FrameTable::RawFrame &raw, const QString &rxTime);

private:
    struct Hash
    {
        std::size_t operator()(const FrameTable::RawFrame &raw) const;
    };
    std::unordered_map<FrameTable::RawFrame, std::uint32_t, Hash> m_seen;
    QString m_rxTime;
};

// The ISO 8601 text of an on-board or reception moment, seconds since 2000-01-01 UTC.
QByteArray isoMoment(std::int64_t seconds);
