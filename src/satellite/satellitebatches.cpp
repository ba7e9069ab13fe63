/*
 * Works out blocks in batches on several threads and hands the batches back in the order they were
 * submitted. The owner fills a batch with add(), passes it on with submit(), waits for it with
 * oldest() and frees it with takeBack(); helpOne() lets it work one out itself. The batches stand
 * in a ring, and their states, guarded by m_lock, say whose turn it is. Between two changes of
 * state one side alone touches a batch's contents, so that needs no lock.
 */
#include "satellitebatches.h"

#include "kisslogreader.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// Two threads (the caller's helping) keep up with a window or a count. A frame's line in a
// writer's format costs several times its reading, so a writer's frames are worked out on
// more where the process has the cores: up to four, as more measured slower, the threads
// waiting on one another for the dozen batches out.
constexpr int Workers = 2;
int workersWithLines()
{
    // One core is left to the calling thread: 4 cores give 3 workers, 2 still give 2, and 16 give
    // 4.
    return std::clamp(QThread::idealThreadCount() - 1, Workers, 4);
}

} // namespace

void SatelliteBlock::workOut(std::span<const std::uint8_t> escaped, const Satellite &satellite,
                             Satellite::Scratch &scratch, std::vector<std::uint8_t> &unescaped,
                             bool withFields, const SatelliteLineMaker *line)
{
    unescape(escaped, unescaped);
    const std::span<const std::uint8_t> bytes(unescaped);
    // An empty block gets type 0, which has a data block's command nibble, so the test for a frame
    // below asks for emptiness again.
    type = bytes.empty() ? 0 : bytes[0];
    const std::span<const std::uint8_t> body
        = bytes.empty() ? std::span<const std::uint8_t>() : bytes.subspan(1);
    const auto *chars = reinterpret_cast<const char *>(body.data());
    // A time written the way logs write it is a time, whatever a definition could make of it.
    timeShaped = body.size() >= 19 && body[10] == ' ' && body[13] == ':'
        && receptionSeconds(QString::fromLatin1(chars, 19));
    frame = false;
    receptionTime = false;
    if (!timeShaped) {
        // Only data blocks (the command nibble 0, any port) carry frames.
        if (!bytes.empty() && (bytes[0] & 0x0F) == 0 && !overlong)
            frame = withFields ? satellite.readFields(body, fields, scratch)
                               : satellite.isFrame(body, scratch);
        // The line is made from the values readFields has just stored, so it must follow a
        // successful reading with fields.
        if (frame && withFields && line)
            fields.makeLine(*line, body);
        // Tried last: of timeShaped, frame and receptionTime at most one is true.
        if (!frame)
            receptionTime = isReceptionTimeBlock(bytes, overlong, holds201BeyondStored);
    }
    if ((frame && withFields) || timeShaped || receptionTime) {
        // In the room of the frame before, unless a consumer kept that one.
        text.resize(static_cast<qsizetype>(body.size()));
        // An empty span may hold a null pointer, which memcpy must not be given even for no bytes.
        if (!body.empty())
            std::memcpy(text.data(), chars, body.size());
    } else {
        text.resize(0);
    }
}

bool SatelliteBlock::wouldBeReceptionTime() const
{
    // Puts the block together again from the type and the text that workOut split, to ask of a
    // frame the question workOut skipped. It needs a block whose text was kept.
    std::vector<std::uint8_t> bytes {type};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return isReceptionTimeBlock(bytes, overlong, holds201BeyondStored);
}

SatelliteBatches::SatelliteBatches(const Satellite &satellite,
                                   const std::atomic<const SatelliteLineMaker *> &wantLine)
    : m_satellite(satellite), m_wantLine(wantLine),
      m_workersWithLines(static_cast<std::size_t>(workersWithLines()))
{
    for (int i = 0; i < Workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

SatelliteBatches::~SatelliteBatches()
{
    {
        const std::lock_guard guard(m_lock);
        // Set under the lock, so a worker between testing its condition and falling asleep cannot
        // miss it. Batches still waiting are then left undone.
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void SatelliteBatches::add(const KissBlock &block, std::uint64_t chunk)
{
    Batch &b = m_ring[filling()];
    // count and not the vector's size says how many blocks are in use, so the blocks of earlier
    // rounds keep their memory.
    if (b.count == b.blocks.size())
        b.blocks.emplace_back();
    SatelliteBlock &s = b.blocks[b.count++];
    // An offset and not a pointer, as escaped may move while it grows. Blocks of 10 and 7 bytes
    // start at 0 and 10.
    s.from = b.escaped.size();
    s.size = block.escaped.size();
    s.overlong = block.overlong;
    s.holds201BeyondStored = block.holds201BeyondStored;
    s.chunk = chunk;
    b.escaped.insert(b.escaped.end(), block.escaped.begin(), block.escaped.end());
}

void SatelliteBatches::submit()
{
    {
        const std::lock_guard guard(m_lock);
        Batch &b = m_ring[filling()];
        b.state = Batch::State::Submitted;
        b.sequence = m_submitted++;
    }
    ++m_out;
    m_work.notify_one();
    // At most one thread more with each batch: from 2 to 4 takes two submissions. Relaxed is
    // enough, since the pointer is tested here and not followed.
    if (m_threads.size() < m_workersWithLines && m_wantLine.load(std::memory_order_relaxed))
        m_threads.emplace_back([this] { work(); });
}

bool SatelliteBatches::oldestDone()
{
    const std::lock_guard guard(m_lock);
    return m_out > 0 && m_ring[m_head].state == Batch::State::Done;
}

std::span<SatelliteBlock> SatelliteBatches::oldest()
{
    Batch &b = m_ring[m_head];
    std::unique_lock guard(m_lock);
    // Waits for the head of the ring even if later batches are done, which keeps the order. With
    // nothing submitted it would wait without end.
    m_done.wait(guard, [&b] { return b.state == Batch::State::Done; });
    return std::span(b.blocks.data(), b.count);
}

void SatelliteBatches::takeBack()
{
    Batch &b = m_ring[m_head];
    {
        const std::lock_guard guard(m_lock);
        b.state = Batch::State::Free;
    }
    // Workers pass over a free batch, so it can be emptied outside the lock.
    b.count = 0;
    b.escaped.clear();
    m_head = (m_head + 1) % Batches;
    --m_out;
}

// The caller must hold m_lock: finding the batch and marking it Working have to be one step, or
// two threads could take the same one. The sequence decides, because in a ring that has wrapped an
// early slot may hold a later batch.
SatelliteBatches::Batch *SatelliteBatches::takeSubmitted()
{
    Batch *first = nullptr;
    for (Batch &b : m_ring)
        if (b.state == Batch::State::Submitted && (!first || b.sequence < first->sequence))
            first = &b;
    if (first)
        first->state = Batch::State::Working;
    return first;
}

void SatelliteBatches::workOut(Batch &batch, Satellite::Scratch &scratch,
                               std::vector<std::uint8_t> &unescaped)
{
    // Loaded once, so a batch is written in one format throughout; acquire, because the maker is
    // followed here.
    const SatelliteLineMaker *line = m_wantLine.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < batch.count; ++i) {
        SatelliteBlock &block = batch.blocks[i];
        block.workOut(std::span(batch.escaped).subspan(block.from, block.size), m_satellite,
                      scratch, unescaped, true, line);
    }
    {
        // The change of state under the lock also makes the finished blocks visible to the owner
        // waiting in oldest().
        const std::lock_guard guard(m_lock);
        batch.state = Batch::State::Done;
    }
    m_done.notify_one();
}

bool SatelliteBatches::helpOne()
{
    Batch *batch = nullptr;
    {
        const std::lock_guard guard(m_lock);
        batch = takeSubmitted();
    }
    // False means that no batch is waiting to be taken; others may still be in work.
    if (!batch)
        return false;
    if (!m_callerScratch)
        m_callerScratch = std::make_unique<Satellite::Scratch>();
    workOut(*batch, *m_callerScratch, m_callerUnescaped);
    return true;
}

void SatelliteBatches::work()
{
    Satellite::Scratch scratch;
    std::vector<std::uint8_t> unescaped;
    for (;;) {
        Batch *batch = nullptr;
        {
            std::unique_lock guard(m_lock);
            // The condition itself takes the batch, still under the lock. Once m_stop is set it
            // takes none, so a null batch means the end.
            m_work.wait(guard, [&] { return m_stop || (batch = takeSubmitted()) != nullptr; });
            if (!batch)
                return;
        }
        workOut(*batch, scratch, unescaped);
    }
}
