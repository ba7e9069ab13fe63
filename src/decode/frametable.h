#pragma once

#include "beacondecoder.h"

#include <QString>

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

// The decoded frames of one load, numbered from 1. A frame is kept as its 132 raw bytes
// plus indices into shared lists of reception times and source files, and is decoded on
// demand: a million frames take about 140 MB instead of the 1.8 GB of decoded records.
// Storage grows in fixed chunks, so a growing table never copies what it already holds.
// Inside a chunk the bytes are stored position by position, so charting one field over a
// million frames reads 2 MB instead of walking all 140.
class FrameTable
{
public:
    using RawFrame = std::array<std::uint8_t, BeaconFrameSize>;

    std::size_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Forgets every frame; reception times and sources go with them.
    void clear();
    // Forgets the frames after the first n, so others can take their places. Whoever kept
    // something of those frames learns it from rewrites().
    void truncate(std::size_t n);
    // How often frames were taken back by truncate: what was learnt of a table while it
    // counted the same holds no more once this changes.
    std::uint64_t rewrites() const { return m_rewrites; }

    // Gives back the memory prepared for frames still to come: a load that ends has no use
    // for it.
    void releaseSpare() { m_supply = SlabSupply(); }
    // Starts the frames of another log file; the frames appended after it name that file.
    void beginSource(const QString &path);
    void append(BeaconFrame frame, const QString &rxTime);
    // Frames that share a reception time, in order. Far cheaper per frame than one at a
    // time: each of the 132 rows takes a run of bytes instead of one byte per frame.
    void append(std::span<const RawFrame> frames, const QString &rxTime);

    // n runs from 1 to count().
    BeaconRecord record(std::size_t n) const;
    RawFrame frame(std::size_t n) const;
    // Frames first..last into out[0 .. last - first]: row by row, far cheaper than a frame()
    // each, which reads one byte from each of 132 rows.
    void frames(std::size_t first, std::size_t last, RawFrame *out) const;
    // One byte of frame n, index 0 to 131: cheaper than the whole frame when few are needed.
    std::uint8_t byte(std::size_t n, std::size_t index) const
    {
        return chunkOf(n).bytes[index][slotOf(n)];
    }
    const QString &rxTime(std::size_t n) const;
    const QString &sourcePath(std::size_t n) const;
    // One field of every frame, frame 1 first, into out (resized to count()).
    void column(const DecodeRule &rule, std::vector<double> &out) const;
    // The same for frames first..last only, into out[0 .. last - first].
    void column(const DecodeRule &rule, std::size_t first, std::size_t last, double *out) const;
    // The reading a field's value is made from, for frames first..last: its byte, or its two
    // bytes as an unsigned number in the field's byte order, so that near values have near
    // keys. A field has at most 65,536 of them, so texts made from a key can be made once.
    void rawKeys(const DecodeRule &rule, std::size_t first, std::size_t last,
                 std::uint16_t *out) const;
    // The unsigned little-endian 32-bit number at a 1-based position of every frame.
    void u32Column(int position, std::vector<std::uint32_t> &out) const;
    // Frames share reception times: how many distinct ones there are, and which is a frame's.
    std::size_t rxTimeCount() const { return m_rxTimes.size(); }
    std::size_t rxTimeIndex(std::size_t n) const { return chunkOf(n).rxTime[slotOf(n)]; }
    const QString &rxTimeText(std::size_t index) const { return m_rxTimes[index]; }

private:
    // Small rows, and not a power of two apart: rows 4096 bytes apart share cache sets, and
    // appending a frame writes one byte to each of its 132 rows. 15 chunks fill a 2 MiB
    // slab to within 32 bytes.
    static constexpr std::size_t ChunkFrames = 1028;
    struct Chunk
    {
        std::array<std::array<std::uint8_t, ChunkFrames>, BeaconFrameSize>
            bytes; // [position][frame]
        std::array<std::uint32_t, ChunkFrames> rxTime;
    };

    const Chunk &chunkOf(std::size_t n) const { return *m_chunks[(n - 1) / ChunkFrames]; }
    static std::size_t slotOf(std::size_t n) { return (n - 1) % ChunkFrames; }
    // Calls visit(firstByte, secondByte, count, offset) for each run of frames first..last
    // inside one chunk: the rows of the field's two bytes from the run's first frame, offset
    // its distance from first.
    template<class Visit>
    void forEachRun(const DecodeRule &rule, std::size_t first, std::size_t last, Visit visit) const;
    template<class Raw>
    void fillColumn(const DecodeRule &rule, std::size_t first, std::size_t last, double *out,
                    Raw raw) const;
    std::uint32_t internRxTime(const QString &rxTime);
    std::uint32_t currentSource();
    void noteSource(std::size_t firstNew);

    // Chunks after the first live in 2 MiB slabs the kernel may back with huge pages: a
    // million frames fault in 70 pages instead of 35,000, a tenth of the load's time.
    static constexpr std::size_t SlabBytes = std::size_t {2} << 20;
    static constexpr std::size_t ChunksPerSlab = SlabBytes / sizeof(Chunk);
    struct FreeSlab
    {
        void operator()(void *slab) const;
    };
    Chunk *newChunk();
    // The kernel clears every page a table touches first, a third of a large load's time.
    // Once a table outgrows its first full slab, the next one is allocated and touched on the
    // other core while this one fills the current; a small table never asks for one.
    class SlabSupply
    {
    public:
        SlabSupply() = default;
        SlabSupply(SlabSupply &&other) noexcept = default;
        SlabSupply &operator=(SlabSupply &&other) noexcept;
        ~SlabSupply() { drop(); }
        void *take(bool prepareNext);

    private:
        void drop();
        std::future<void *> m_next;
    };
    SlabSupply m_supply;

    std::vector<std::unique_ptr<void, FreeSlab>> m_slabs;
    std::vector<Chunk *> m_chunks;
    std::size_t m_count = 0;
    std::vector<QString> m_rxTimes;
    std::vector<QString> m_sources;
    // Logs hold thousands of frames each: the source is kept per run of frames, not per
    // frame (4 MB of a million-frame load).
    std::vector<std::size_t> m_sourceRunStarts; // the first frame of each run
    std::vector<std::uint32_t> m_sourceRuns; // its index in m_sources
    QString m_pendingSource;
    bool m_sourcePending = true;
    std::uint64_t m_rewrites = 0;
};
