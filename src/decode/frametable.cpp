/*
 * Stores beacon frames as raw bytes in fixed chunks, one row per byte position, and decodes
 * records or whole columns from them on request. An append gets room from newChunk, spreads the
 * bytes over the rows, stores an index into the list of reception times and lets noteSource record
 * the log path. Readers turn a frame number, counted from 1, into chunk and slot and work in runs
 * that end at a chunk's edge. beginSource has to come before the frames it names.
 */
#include "frametable.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

void FrameTable::FreeSlab::operator()(void *slab) const
{
    std::free(slab);
}

namespace {

// Returns null when memory runs out, since this also runs on the helper thread; newChunk does the
// throwing. bytes is alignment as well as size, because a huge page must start on its own
// boundary. A refused madvise just leaves ordinary pages.
void *newSlab(std::size_t bytes, bool touch)
{
    void *slab = std::aligned_alloc(bytes, bytes);
    if (!slab)
        return nullptr;
    ::madvise(slab, bytes, MADV_HUGEPAGE);
    if (touch) {
        // A write per page faults it in (the whole slab at once when it is a huge page).
        auto *bytesOf = static_cast<volatile std::uint8_t *>(slab);
        for (std::size_t i = 0; i < bytes; i += 4096)
            bytesOf[i] = 0;
    }
    return slab;
}

} // namespace

// Moving the future alone would lose the slab pointer held in the old one, so that slab is freed
// first. releaseSpare relies on this when it assigns an empty supply.
FrameTable::SlabSupply &FrameTable::SlabSupply::operator=(SlabSupply &&other) noexcept
{
    if (this != &other) {
        drop();
        m_next = std::move(other.m_next);
    }
    return *this;
}

// get() waits for a helper still at work and leaves the future invalid, so a second drop does
// nothing. A failed allocation yields null, which std::free accepts.
void FrameTable::SlabSupply::drop()
{
    if (m_next.valid())
        std::free(m_next.get());
}

void *FrameTable::SlabSupply::take(bool prepareNext)
{
    void *slab = m_next.valid() ? m_next.get() : newSlab(SlabBytes, false);
    if (slab && prepareNext)
        m_next = std::async(std::launch::async, [] { return newSlab(SlabBytes, true); });
    return slab;
}

FrameTable::Chunk *FrameTable::newChunk()
{
    // A chunk takes 132 * 1028 + 1028 * 4 = 139,808 bytes, so 15 of them fill 2,097,120 of the
    // slab's 2,097,152. A change to ChunkFrames or Chunk has to keep this fit.
    static_assert(ChunksPerSlab == 15 && ChunksPerSlab * sizeof(Chunk) + 64 > SlabBytes);
    if (m_chunks.empty()) {
        // Most loads are a pass or two, and a test or a fuzz run reads a few frames: the
        // first chunk is memory of its own, not a 2 MiB slab to clear.
        constexpr std::size_t Line = 64;
        void *memory = std::aligned_alloc(Line, (sizeof(Chunk) + Line - 1) / Line * Line);
        if (!memory)
            throw std::bad_alloc();
        m_slabs.emplace_back(memory);
        return ::new (memory) Chunk;
    }
    // The first chunk lies outside the slabs, hence the - 1: chunks 2 to 16 take places 0 to 14 of
    // one slab and chunk 17 opens the next. m_slabs counts that first block too, so preparing
    // ahead begins with the second slab.
    const std::size_t inSlab = (m_chunks.size() - 1) % ChunksPerSlab;
    if (inSlab == 0) {
        // Beyond the first slab the load is a large one: the next is prepared meanwhile.
        void *slab = m_supply.take(m_slabs.size() > 1);
        if (!slab)
            throw std::bad_alloc();
        m_slabs.emplace_back(slab);
    }
    // Not zeroed: every slot is written before it is read, and zeroing 140 MB for a
    // million frames costs a tenth of the load.
    return ::new (static_cast<std::byte *>(m_slabs.back().get()) + inSlab * sizeof(Chunk)) Chunk;
}

// m_rewrites and a prepared slab survive this. So does m_pendingSource, and marking it pending
// makes the next append list it again; otherwise currentSource would take an index from an empty
// list.
void FrameTable::clear()
{
    m_chunks.clear();
    m_slabs.clear();
    m_count = 0;
    m_rxTimes.clear();
    m_sources.clear();
    m_sourceRunStarts.clear();
    m_sourceRuns.clear();
    m_sourcePending = true;
}

// Chunks, reception times and source paths stay, so the indices held by the remaining frames keep
// their meaning and later appends refill the freed slots. With n at or above count() nothing
// changes, not even rewrites().
void FrameTable::truncate(std::size_t n)
{
    if (n >= m_count)
        return;
    m_count = n;
    ++m_rewrites;
    // Runs that start past the end go; the next frame names its source again.
    const auto after = std::upper_bound(m_sourceRunStarts.begin(), m_sourceRunStarts.end(), n);
    // With runs starting at 1, 501 and 901, n = 500 keeps one run, n = 501 keeps two and n = 0
    // none.
    const auto kept = after - m_sourceRunStarts.begin();
    m_sourceRunStarts.resize(static_cast<std::size_t>(kept));
    m_sourceRuns.resize(static_cast<std::size_t>(kept));
    m_sourcePending = true;
}

// Only notes the path: currentSource lists it when the first frame is appended, so a log without
// frames leaves no entry.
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

// A run starts only when the source changes, and firstNew lies past every start still held. That
// keeps m_sourceRunStarts ascending, as the binary searches in truncate and sourcePath need.
void FrameTable::noteSource(std::size_t firstNew)
{
    const std::uint32_t source = currentSource();
    if (m_sourceRuns.empty() || m_sourceRuns.back() != source) {
        m_sourceRunStarts.push_back(firstNew);
        m_sourceRuns.push_back(source);
    }
}

void FrameTable::append(BeaconFrame frame, const QString &rxTime)
{
    if (m_count == m_chunks.size() * ChunkFrames)
        m_chunks.push_back(newChunk());
    // Until it is incremented, m_count is the new frame's index from 0; afterwards it is its
    // number. With 1028 frames stored, the next goes to chunk 1, slot 0, as frame 1029.
    Chunk &chunk = *m_chunks[m_count / ChunkFrames];
    const std::size_t slot = m_count % ChunkFrames;
    for (std::size_t p = 0; p < BeaconFrameSize; ++p)
        chunk.bytes[p][slot] = frame[p];
    chunk.rxTime[slot] = internRxTime(rxTime);
    ++m_count;
    noteSource(m_count);
}

void FrameTable::append(std::span<const RawFrame> frames, const QString &rxTime)
{
    // An empty batch must not add a reception time, nor start a source run that has no frame in
    // it.
    if (frames.empty())
        return;
    const std::uint32_t rx = internRxTime(rxTime);
    const std::size_t firstNew = m_count + 1;
    for (std::size_t done = 0; done < frames.size();) {
        if (m_count == m_chunks.size() * ChunkFrames)
            m_chunks.push_back(newChunk());
        Chunk &chunk = *m_chunks[m_count / ChunkFrames];
        const std::size_t slot = m_count % ChunkFrames;
        // Up to the end of the chunk or of the batch, whichever is nearer: 100 frames added to
        // 1000 go in as 28 and then 72.
        const std::size_t n = std::min(ChunkFrames - slot, frames.size() - done);
        const RawFrame *from = frames.data() + done;
        for (std::size_t p = 0; p < BeaconFrameSize; ++p) {
            std::uint8_t *row = chunk.bytes[p].data() + slot;
            for (std::size_t i = 0; i < n; ++i)
                row[i] = from[i][p];
        }
        std::fill_n(chunk.rxTime.begin() + static_cast<std::ptrdiff_t>(slot), n, rx);
        m_count += n;
        done += n;
    }
    noteSource(firstNew);
}

FrameTable::RawFrame FrameTable::frame(std::size_t n) const
{
    Q_ASSERT(n >= 1 && n <= m_count);
    const Chunk &chunk = chunkOf(n);
    const std::size_t slot = slotOf(n);
    RawFrame f;
    for (std::size_t p = 0; p < BeaconFrameSize; ++p)
        f[p] = chunk.bytes[p][slot];
    return f;
}

void FrameTable::frames(std::size_t first, std::size_t last, RawFrame *out) const
{
    Q_ASSERT(first >= 1 && last <= m_count);
    for (std::size_t n = first; n <= last;) {
        const Chunk &chunk = chunkOf(n);
        const std::size_t slot = slotOf(n);
        const std::size_t inChunk = std::min(ChunkFrames - slot, last - n + 1);
        RawFrame *to = out + (n - first);
        for (std::size_t p = 0; p < BeaconFrameSize; ++p) {
            const std::uint8_t *row = chunk.bytes[p].data() + slot;
            for (std::size_t i = 0; i < inChunk; ++i)
                to[i][p] = row[i];
        }
        n += inChunk;
    }
}

const QString &FrameTable::rxTime(std::size_t n) const
{
    Q_ASSERT(n >= 1 && n <= m_count);
    return m_rxTimes[chunkOf(n).rxTime[slotOf(n)]];
}

const QString &FrameTable::sourcePath(std::size_t n) const
{
    Q_ASSERT(n >= 1 && n <= m_count);
    // The run of n is the last that starts at or before it, one before the place found: with
    // starts 1 and 501, frame 500 is in the first run and 501 in the second. The first run starts
    // at 1, so stepping back stays in range.
    const auto after = std::upper_bound(m_sourceRunStarts.begin(), m_sourceRunStarts.end(), n);
    return m_sources[m_sourceRuns[static_cast<std::size_t>(after - m_sourceRunStarts.begin()) - 1]];
}

BeaconRecord FrameTable::record(std::size_t n) const
{
    const auto f = frame(n);
    auto r = decodeBeacon(f, rxTime(n));
    r.tlmNote = QFileInfo(sourcePath(n)).fileName();
    return r;
}

template<class Visit>
void FrameTable::forEachRun(const DecodeRule &rule, std::size_t first, std::size_t last,
                            Visit visit) const
{
    const auto lo = static_cast<std::size_t>(rule.position - 1);
    // A one-byte field may sit at position 132, which has no row after it. The clamp keeps the
    // second pointer inside the chunk, and the Byte reader ignores what it points to.
    const auto hi = std::min(lo + 1, BeaconFrameSize - 1);
    for (std::size_t n = first; n <= last;) {
        const Chunk &chunk = chunkOf(n);
        const std::size_t slot = slotOf(n);
        const std::size_t inChunk = std::min(ChunkFrames - slot, last - n + 1);
        visit(chunk.bytes[lo].data() + slot, chunk.bytes[hi].data() + slot, inChunk, n - first);
        n += inChunk;
    }
}

// The reader is chosen once per column, not once per frame; each makes the same integer as
// the field readers do and the scaling is the decoder's, so a column holds exactly the
// values the records hold.
template<class Raw>
void FrameTable::fillColumn(const DecodeRule &rule, std::size_t first, std::size_t last,
                            double *out, Raw raw) const
{
    forEachRun(rule, first, last,
               [&](const std::uint8_t *firstByte, const std::uint8_t *secondByte,
                   std::size_t inChunk, std::size_t offset) {
                   double *to = out + offset;
                   if (rule.divisor == 1) {
                       // x / 1 is x exactly: the same values without a division each.
                       for (std::size_t i = 0; i < inChunk; ++i)
                           to[i] = raw(firstByte[i], secondByte[i]) * rule.scale + rule.offset;
                   } else {
                       for (std::size_t i = 0; i < inChunk; ++i)
                           to[i] = scaledValue(rule, raw(firstByte[i], secondByte[i]));
                   }
               });
}

void FrameTable::column(const DecodeRule &rule, std::vector<double> &out) const
{
    out.resize(m_count);
    if (m_count > 0)
        column(rule, 1, m_count, out.data());
}

void FrameTable::column(const DecodeRule &rule, std::size_t first, std::size_t last,
                        double *out) const
{
    using B = std::uint8_t;
    switch (rule.reader) {
    case FieldReader::Byte:
        return fillColumn(rule, first, last, out, [](B b0, B) { return double(b0); });
    // The int16_t cast brings the sign back: bytes FE FF make 65534, which becomes -2.
    case FieldReader::S16LE:
        return fillColumn(rule, first, last, out,
                          [](B b0, B b1) { return double(std::int16_t(b0 | b1 << 8)); });
    case FieldReader::U16LE:
        return fillColumn(rule, first, last, out, [](B b0, B b1) { return double(b0 | b1 << 8); });
    case FieldReader::S16BE:
        return fillColumn(rule, first, last, out,
                          [](B b0, B b1) { return double(std::int16_t(b0 << 8 | b1)); });
    case FieldReader::U16BE:
        return fillColumn(rule, first, last, out, [](B b0, B b1) { return double(b0 << 8 | b1); });
    }
}

// Scale, divisor and offset are not applied, and signed fields keep their bit pattern: -1 gives
// key 65535, so negative readings sort after positive ones.
void FrameTable::rawKeys(const DecodeRule &rule, std::size_t first, std::size_t last,
                         std::uint16_t *out) const
{
    const bool twoBytes = rule.reader != FieldReader::Byte;
    const bool bigEndian = rule.reader == FieldReader::S16BE || rule.reader == FieldReader::U16BE;
    forEachRun(rule, first, last,
               [&](const std::uint8_t *firstByte, const std::uint8_t *secondByte,
                   std::size_t inChunk, std::size_t offset) {
                   std::uint16_t *to = out + offset;
                   if (bigEndian) {
                       for (std::size_t i = 0; i < inChunk; ++i)
                           to[i] = static_cast<std::uint16_t>(firstByte[i] << 8 | secondByte[i]);
                   } else if (twoBytes) {
                       for (std::size_t i = 0; i < inChunk; ++i)
                           to[i] = static_cast<std::uint16_t>(firstByte[i] | secondByte[i] << 8);
                   } else {
                       for (std::size_t i = 0; i < inChunk; ++i)
                           to[i] = firstByte[i];
                   }
               });
}

void FrameTable::u32Column(int position, std::vector<std::uint32_t> &out) const
{
    out.resize(m_count);
    // position may be at most 129, because the three rows after it are read too.
    const auto p = static_cast<std::size_t>(position - 1);
    std::size_t n = 0;
    for (const auto &chunk : m_chunks) {
        // After a truncate there may be chunks past the last frame; m_count - n is 0 for them, so
        // nothing is written.
        const std::size_t inChunk = std::min(ChunkFrames, m_count - n);
        for (std::size_t i = 0; i < inChunk; ++i)
            out[n + i] = std::uint32_t(chunk->bytes[p][i])
                | std::uint32_t(chunk->bytes[p + 1][i]) << 8
                | std::uint32_t(chunk->bytes[p + 2][i]) << 16
                | std::uint32_t(chunk->bytes[p + 3][i]) << 24;
        n += inChunk;
    }
}
