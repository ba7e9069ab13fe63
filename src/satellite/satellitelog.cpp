/*
 * Reads KISS logs, or bytes fed piece by piece, and sorts their blocks into frames, reception
 * times and others. With somebody to show frames to, read() has the blocks worked out in batches
 * on threads; without, and in feed(), workHere() does it on the calling thread. Both ways end in
 * take(), which runs on the caller's thread in the blocks' order and decides what each counts as.
 * The scanner, the last reception time and the frame number carry over between calls.
 */
#include "satellitelog.h"

#include <optional>

// The result refers to the frame's own fields or to scratch, so in the second case it holds only
// until scratch is used again.
const SatelliteFields &frameFields(const Satellite &satellite, const SatelliteFrame &frame,
                                   SatelliteFields &scratch, std::vector<KsValue> &values)
{
    if (frame.fields)
        return *frame.fields;
    satellite.values(*frame.root, values);
    scratch.values.resize(values.size());
    scratch.buffer.clear();
    for (std::size_t i = 0; i < values.size(); ++i)
        scratch.values[i] = ksScalarOf(values[i], scratch.buffer);
    // The same scratch may serve frame after frame: without this, line() with the same maker would
    // return the last one's line.
    scratch.clearLine();
    return scratch;
}

SatelliteLogReader::SatelliteLogReader(const Satellite &satellite)
    : m_satellite(satellite), m_scratch(std::make_unique<Satellite::Scratch>())
{
}

SatelliteLogReader::~SatelliteLogReader() = default;

SatelliteLogResult SatelliteLogReader::read(const QString &path, const SeeFrame &see,
                                            const KissLogReader::SeeBytes &seeBytes)
{
    SatelliteLogResult result;
    result.file.path = path;
    m_stopped = false;
    const std::uint64_t skippedBefore = m_scanner.skippedBytes();
    // The bytes read and skipped after each read of the log: a stop takes the log back to
    // the read it came in, as if the blocks had been shown one by one.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
    // Nobody to show frames to: whether blocks are frames is quickly told here.
    std::optional<SatelliteBatches> batches;
    if (see)
        batches.emplace(m_satellite, m_wantLine);
    const auto takeOldest = [&] {
        // Waiting for the oldest, this thread works out the next ones meanwhile.
        while (!batches->oldestDone() && batches->helpOne()) { }
        for (SatelliteBlock &b : batches->oldest())
            take(b, result, see);
        // Only after the loop: the frames shown point to fields in this batch, which may be filled
        // again from here on.
        batches->takeBack();
    };
    const auto submit = [&] {
        if (batches->fillingEmpty())
            return;
        // With 11 batches out, the twelfth is the one being filled; were it submitted now, the
        // next to fill would be the oldest, still out.
        if (batches->mustTakeBack())
            takeOldest();
        batches->submit();
        while (batches->oldestDone())
            takeOldest();
    };
    // chunks.size() is the index of the read under way, as its entry is added once its bytes are
    // fed.
    const auto sink = [&](const KissBlock &b) {
        if (!batches) {
            workHere(b, chunks.size(), result, see);
            return;
        }
        batches->add(b, chunks.size());
        if (batches->fillingFull())
            submit();
    };
    const bool opened = readLogChunks(
        result.file, m_buffer, [this] { return !m_stopped; }, {},
        [&](std::span<const std::uint8_t> bytes) {
            if (seeBytes)
                seeBytes(bytes);
            m_scanner.feed(bytes, sink);
            chunks.emplace_back(result.file.bytesRead, m_scanner.skippedBytes());
            // A short read is all there is for now: its frames are shown before waiting.
            if (batches && bytes.size() < m_buffer.size()) {
                submit();
                while (batches->out() > 0)
                    takeOldest();
            }
        });
    if (!opened)
        return result;
    if (!result.file.cancelled) {
        result.file.openAtEnd = m_scanner.state() == KissScanner::State::InBlock;
        m_scanner.finish(sink);
    }
    if (batches) {
        submit();
        while (batches->out() > 0)
            takeOldest();
    }
    std::uint64_t skipped = m_scanner.skippedBytes();
    // Blocks that finish() hands over have chunks.size() as their chunk: after 3 reads that is 3,
    // past the last entry, 2. A stop there takes nothing back, as the whole log was read.
    if (m_stopped && m_stopChunk < chunks.size()) {
        // A block cut off by the stop is not a block of the file, nor what came after it.
        result.file.cancelled = true;
        result.file.openAtEnd = false;
        result.file.bytesRead = chunks[m_stopChunk].first;
        skipped = chunks[m_stopChunk].second;
        m_scanner.reset();
    } else if (result.file.cancelled) {
        m_scanner.reset();
    }
    result.file.skippedBytes = skipped - skippedBefore;
    return result;
}

void SatelliteLogReader::feed(std::span<const std::uint8_t> bytes, const QString &source,
                              const SeeFrame &see)
{
    // Counts add up in m_fed from call to call, and a block may begin in one call and end in
    // another, as the scanner is not reset between them.
    m_fed.file.path = source;
    m_fed.file.opened = true;
    m_fed.file.bytesRead += bytes.size();
    m_scanner.feed(bytes, [&](const KissBlock &b) { workHere(b, 0, m_fed, see); });
}

void SatelliteLogReader::workHere(const KissBlock &block, std::uint64_t chunk,
                                  SatelliteLogResult &result, const SeeFrame &see)
{
    m_block.overlong = block.overlong;
    m_block.holds201BeyondStored = block.holds201BeyondStored;
    m_block.chunk = chunk;
    m_block.workOut(block.escaped, m_satellite, *m_scratch, m_unescaped, bool(see),
                    m_wantLine.load(std::memory_order_acquire));
    take(m_block, result, see);
}

void SatelliteLogReader::take(SatelliteBlock &block, SatelliteLogResult &result,
                              const SeeFrame &see)
{
    if (m_stopped && block.chunk > m_stopChunk)
        return; // read ahead of the stop: never part of the file's read
    FileReadResult &file = result.file;
    ++file.blocks;
    if (block.overlong)
        ++file.overlongBlocks;
    const auto takeTime = [&] {
        ++file.rxTimeBlocks;
        m_rxTime = QString::fromLatin1(block.text.left(19));
    };
    // Asked before the frame test, so a block that is both counts as a time.
    if (block.timeShaped) {
        takeTime();
        return;
    }
    // After a stop, later blocks of the same read are still counted, but a frame among them is
    // passed on to the tests below.
    if (block.frame && !m_stopped) {
        ++file.beacons;
        // A time holds for each frame after it until the next time; a frame with none before it
        // leaves firstRx and lastRx as they are.
        if (!m_rxTime.isEmpty()) {
            if (result.firstRx.isEmpty())
                result.firstRx = m_rxTime;
            result.lastRx = m_rxTime;
        }
        ++m_number;
        if (!see)
            return;
        readKsWhenWalked(m_satellite.definition(), block.text, m_read);
        block.fields.tellWhenAsked(&m_wantLine);
        const SatelliteFrame frame {m_number,   file.path,         m_rxTime,
                                    block.text, m_read.root.get(), &block.fields};
        if (!see(frame)) {
            m_stopped = true;
            m_stopChunk = block.chunk;
        }
        return;
    }
    if (block.frame ? block.wouldBeReceptionTime() : block.receptionTime) {
        takeTime();
        return;
    }
    ++file.otherBlocks;
}
