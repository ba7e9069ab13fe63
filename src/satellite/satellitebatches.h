#pragma once

#include "kissscanner.h"
#include "satellite.h"
#include "satellitefields.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// One KISS block of a log as the reader's threads work it out: what its bytes say it is, and
// a frame's bytes and fields. What it counts as (a frame, a time, a block passed by) the
// reader decides in the blocks' order, as a stop or an earlier block may change it.
struct SatelliteBlock
{
    bool overlong = false;
    bool holds201BeyondStored = false;
    std::uint64_t chunk = 0; // the read of the log it came in
    bool timeShaped = false; // a reception time written the way logs write it
    bool frame = false; // a data block the definition reads whole
    bool receptionTime = false; // not a frame, and a block logs have always taken for a time
    std::uint8_t type = 0; // the KISS type byte
    QByteArray text; // the bytes after it, of a frame or a time
    SatelliteFields fields; // of a frame, when asked for
    std::size_t from = 0; // its escaped bytes in the batch
    std::size_t size = 0;

    // Works out what the block's bytes say; a frame's fields read when fields, its part of
    // its line made too when line is given. unescaped is working memory.
    void workOut(std::span<const std::uint8_t> escaped, const Satellite &satellite,
                 Satellite::Scratch &scratch, std::vector<std::uint8_t> &unescaped, bool fields,
                 const SatelliteLineMaker *line);
    // Whether a frame would be a reception time, failing the definition (after a stop).
    bool wouldBeReceptionTime() const;
};

// Blocks of a log worked out on two threads, up to four for a writer's lines, while the caller
// scans the next ones, handed back in the order they came: the caller fills a batch, submits it,
// and takes the oldest back when it is done, working out one no thread took yet while it waits. A
// dozen batches are out at a time: enough to keep the threads busy while the caller works. Each is
// small (for a hundred fields, a quarter of a megabyte), so that the frames under way stay in the
// processors' caches: each frame's values and line are written on one core and read on
// another, and from memory that costs more than making them.
class SatelliteBatches
{
public:
    static constexpr std::size_t Batches = 12;
    static constexpr std::size_t BlocksPerBatch = 64;

    // The threads make the frames' parts of their lines ahead once wantLine names the maker
    // a writer asked for.
    SatelliteBatches(const Satellite &satellite,
                     const std::atomic<const SatelliteLineMaker *> &wantLine);
    ~SatelliteBatches();
    SatelliteBatches(const SatelliteBatches &) = delete;
    SatelliteBatches &operator=(const SatelliteBatches &) = delete;

    // A block into the batch being filled (its bytes are copied).
    void add(const KissBlock &block, std::uint64_t chunk);
    bool fillingFull() const { return m_ring[filling()].count == BlocksPerBatch; }
    bool fillingEmpty() const { return m_ring[filling()].count == 0; }
    // The batch being filled to the threads. Room for another must be made first when
    // mustTakeBack() says so.
    void submit();
    bool mustTakeBack() const { return m_out == Batches - 1; }
    std::size_t out() const { return m_out; }
    // Whether the oldest batch out is done, without waiting.
    bool oldestDone();
    // Works out a batch no thread has taken yet, on the caller's thread; false when there is
    // none. A caller that would wait for the oldest has its share of the work instead.
    bool helpOne();
    // The oldest batch out, waited for; give it back with takeBack() once its blocks are seen.
    std::span<SatelliteBlock> oldest();
    void takeBack();

private:
    struct Batch
    {
        std::vector<std::uint8_t> escaped;
        std::vector<SatelliteBlock> blocks;
        std::size_t count = 0;
        enum class State { Free, Submitted, Working, Done };
        State state = State::Free;
        std::uint64_t sequence = 0;
    };
    std::size_t filling() const { return (m_head + m_out) % Batches; }
    void work();
    // The batch submitted first that no thread took, made Working; null when none is.
    Batch *takeSubmitted();
    void workOut(Batch &batch, Satellite::Scratch &scratch, std::vector<std::uint8_t> &unescaped);

    const Satellite &m_satellite;
    const std::atomic<const SatelliteLineMaker *> &m_wantLine;
    std::array<Batch, Batches> m_ring;
    std::size_t m_head = 0; // the oldest batch out
    std::size_t m_out = 0;
    std::uint64_t m_submitted = 0;
    std::mutex m_lock;
    // Apart, so that a batch submitted wakes one thread and one done wakes only the caller:
    // woken all at every batch, the threads spent more time waking than working.
    std::condition_variable m_work; // a batch submitted, or the stop
    std::condition_variable m_done; // a batch done
    bool m_stop = false;
    std::vector<std::thread> m_threads;
    // Threads are added up to this once a writer asks for lines (the caller's thread only).
    std::size_t m_workersWithLines;
    std::unique_ptr<Satellite::Scratch> m_callerScratch;
    std::vector<std::uint8_t> m_callerUnescaped;
};
