#pragma once

#include "beacondecoder.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The decoded frames of one load, numbered from 1. A frame is kept as its 132 raw bytes
// plus indices into shared lists of reception times and source files, and is decoded on
// demand: a million frames take about 140 MB instead of the 1.8 GB of decoded records.
// Storage grows in fixed chunks, so a growing table never copies what it already holds.
class FrameTable
{
public:
    std::size_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Forgets every frame; reception times and sources go with them.
    void clear();

    // Starts the frames of another log file; the frames appended after it name that file.
    void beginSource(const QString &path);
    void append(BeaconFrame frame, const QString &rxTime);

    // n runs from 1 to count().
    BeaconRecord record(std::size_t n) const;
    BeaconFrame frame(std::size_t n) const;
    const QString &rxTime(std::size_t n) const;
    const QString &sourcePath(std::size_t n) const;
    double value(std::size_t n, const DecodeRule &rule) const
    {
        return decodeValue(rule, frame(n));
    }

private:
    struct StoredFrame
    {
        std::array<std::uint8_t, BeaconFrameSize> bytes;
        std::uint32_t rxTime;
        std::uint32_t source;
    };
    static constexpr std::size_t ChunkFrames = 4096;
    using Chunk = std::array<StoredFrame, ChunkFrames>;

    const StoredFrame &stored(std::size_t n) const;
    std::uint32_t internRxTime(const QString &rxTime);
    std::uint32_t currentSource();

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::size_t m_count = 0;
    std::vector<QString> m_rxTimes;
    std::vector<QString> m_sources;
    QString m_pendingSource;
    bool m_sourcePending = true;
};
