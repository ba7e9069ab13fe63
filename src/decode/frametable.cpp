#include "frametable.h"

#include <QFileInfo>

#include <algorithm>

void FrameTable::clear()
{
    m_chunks.clear();
    m_count = 0;
    m_rxTimes.clear();
    m_sources.clear();
    m_sourcePending = true;
}

void FrameTable::beginSource(const QString &path)
{
    m_pendingSource = path;
    m_sourcePending = true;
}

// Runs of frames share one reception time, so comparing with the latest one is enough.
std::uint32_t FrameTable::internRxTime(const QString &rxTime)
{
    if (m_rxTimes.empty() || m_rxTimes.back() != rxTime)
        m_rxTimes.push_back(rxTime);
    return static_cast<std::uint32_t>(m_rxTimes.size() - 1);
}

std::uint32_t FrameTable::currentSource()
{
    if (m_sourcePending) {
        if (m_sources.empty() || m_sources.back() != m_pendingSource)
            m_sources.push_back(m_pendingSource);
        m_sourcePending = false;
    }
    return static_cast<std::uint32_t>(m_sources.size() - 1);
}

void FrameTable::append(BeaconFrame frame, const QString &rxTime)
{
    if (m_count == m_chunks.size() * ChunkFrames)
        m_chunks.push_back(std::make_unique<Chunk>());
    auto &slot = (*m_chunks[m_count / ChunkFrames])[m_count % ChunkFrames];
    std::copy(frame.begin(), frame.end(), slot.bytes.begin());
    slot.rxTime = internRxTime(rxTime);
    slot.source = currentSource();
    ++m_count;
}

const FrameTable::StoredFrame &FrameTable::stored(std::size_t n) const
{
    Q_ASSERT(n >= 1 && n <= m_count);
    const auto i = n - 1;
    return (*m_chunks[i / ChunkFrames])[i % ChunkFrames];
}

BeaconFrame FrameTable::frame(std::size_t n) const
{
    return BeaconFrame(stored(n).bytes);
}

const QString &FrameTable::rxTime(std::size_t n) const
{
    return m_rxTimes[stored(n).rxTime];
}

const QString &FrameTable::sourcePath(std::size_t n) const
{
    return m_sources[stored(n).source];
}

BeaconRecord FrameTable::record(std::size_t n) const
{
    auto r = decodeBeacon(frame(n), rxTime(n));
    r.tlmNote = QFileInfo(sourcePath(n)).fileName();
    return r;
}
