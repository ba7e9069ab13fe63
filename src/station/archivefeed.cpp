/*
 * Two threads share the work: the feed's own collects frames into batches and queues them, and a
 * worker connects to the archive and writes. Batches pass through queues guarded by m_mutex, and
 * m_wake signals both new work to the worker and idleness to a waiting finish. The worker drains
 * the queues into batches it holds until a store succeeds, so a failed attempt loses nothing and
 * is repeated after a delay. A satellite has to be set before the start, and finishing takes the
 * last frames before it stops the worker.
 */
#include "archivefeed.h"

#include "archive.h"
#include "satellite.h"
#include "satelliterows.h"
#include "unstoredrecordings.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Between attempts to reach the archive: 1, 2, 4, then 5 s, as a TNC is tried again.
int retryDelay(int failures)
{
    // The inner min keeps the shift at 3 at most, however long an outage lasts: failures 0, 1 and
    // 2 give 1, 2 and 4, and from 3 on the 8 is cut to 5.
    return std::min(5, 1 << std::min(failures, 3));
}

// Batches merged into one: the worker stores all it holds in one transaction, and a long
// wait for the database keeps one growing table, not thousands of small ones.
void merge(ReceivedBatch &into, ReceivedBatch &&batch)
{
    // With nothing held yet the batch is moved whole, so a worker that keeps up copies no frames.
    if (into.frames.isEmpty()) {
        into = std::move(batch);
        return;
    }
    for (std::size_t n = 1; n <= batch.frames.count(); ++n) {
        const FrameTable::RawFrame raw = batch.frames.frame(n);
        into.frames.append(BeaconFrame(raw), batch.frames.rxTime(n));
    }
    into.occurrences.insert(into.occurrences.end(), batch.occurrences.begin(),
                            batch.occurrences.end());
}

} // namespace

ArchiveFeed::ArchiveFeed(const ArchiveLocation &location, const QString &station, QObject *parent)
    : QObject(parent), m_location(location), m_station(station)
{
    // The timer ticks only while the feed's thread runs its event loop; it is started in begin,
    // not here.
    m_take.setInterval(250);
    connect(&m_take, &QTimer::timeout, this, &ArchiveFeed::takeNew);
}

ArchiveFeed::~ArchiveFeed()
{
    {
        // The flags are set under the lock so that the worker cannot miss them between testing
        // them and going to sleep. m_busy is valid here because the worker clears it under the
        // same lock before it lets the archive go.
        std::lock_guard lock(m_mutex);
        m_stopping = m_giveUp = true;
        if (m_busy)
            m_busy->interrupt();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void ArchiveFeed::start(const QStringList &catchUp, const FrameTable &table,
                        const QString &recording)
{
    begin(catchUp, &table, recording);
}

void ArchiveFeed::begin(const QStringList &catchUp, const FrameTable *table,
                        const QString &recording)
{
    // Only the pointer is kept, so the table must outlive the taking of frames; it is null for a
    // satellite.
    m_table = table;
    // Named as a later run names it when it catches up with the recording: one import
    // source, whichever run stores the frames.
    m_import = std::make_unique<ReceivedImport>(
        m_station, recording.isEmpty() ? recording : QFileInfo(recording).absoluteFilePath());
    {
        std::lock_guard lock(m_mutex);
        m_catchUp = catchUp;
        // Not idle while earlier recordings wait: a finish called before the worker first runs
        // then waits for them instead of reporting all stored.
        m_idle = catchUp.isEmpty();
    }
    // Started last, as the worker uses m_import without the lock.
    m_worker = std::thread([this] { work(); });
    m_take.start();
}

bool ArchiveFeed::startRecording(const FrameTable &table, const QString &recording, QString &error)
{
    return markAndBegin(&table, recording, error);
}

bool ArchiveFeed::startRecording(const QString &recording, QString &error)
{
    return markAndBegin(nullptr, recording, error);
}

bool ArchiveFeed::markAndBegin(const FrameTable *table, const QString &recording, QString &error)
{
    // Listed before the new mark is made, so that mark cannot put this recording among the earlier
    // ones. The definition's hash is part of the lookup, which is why setSatellite comes first.
    const QStringList earlier = unstoredRecordings(QFileInfo(recording).absolutePath(), m_location,
                                                   m_station, m_definition.contentHash);
    if (!markUnstored(recording, m_location, m_station, error, m_definition.contentHash))
        return false;
    m_marked = recording;
    begin(earlier, table, recording);
    return true;
}

bool ArchiveFeed::setSatellite(const Satellite &satellite, QString &error)
{
    Satellite::Load own = Satellite::fromText(satellite.source());
    if (!own.satellite) {
        error = own.error;
        return false;
    }
    // The worker imports with this copy, while m_rows is built from the caller's satellite because
    // takeFrame runs on the caller's side.
    m_satellite = std::move(own.satellite);
    m_definition = definitionRecord(*m_satellite);
    m_rows = std::make_unique<SatelliteRows>(satellite, m_definition.columns);
    return true;
}

void ArchiveFeed::takeFrame(const SatelliteFrame &frame)
{
    if (!m_rows || m_finished)
        return;
    // Positions count from 1 over the whole run: with 40 frames taken before, a new batch starts
    // at 41.
    if (m_pending.rows.empty())
        m_pending.firstPosition = m_satelliteTaken + 1;
    m_pending.rows.push_back(m_rows->make(frame));
    ++m_satelliteTaken;
}

bool ArchiveFeed::finishRecording(std::chrono::milliseconds timeout)
{
    const bool allStored = finish(timeout);
    // On a timeout the mark stays, so that a later run imports the recording.
    if (allStored && !m_marked.isEmpty())
        clearUnstoredMark(m_marked);
    return allStored;
}

void ArchiveFeed::takeNew()
{
    if (!m_pending.rows.empty()) {
        {
            std::lock_guard lock(m_mutex);
            m_queued += m_pending.rows.size();
            m_satelliteQueue.push_back(std::move(m_pending));
            // Cleared in the same locked step as the push, so finish cannot see an idle feed with
            // a batch queued.
            m_idle = false;
        }
        m_pending = {};
        m_wake.notify_all();
    }
    if (!m_table || m_finished || m_table->count() <= m_batcher.taken())
        return;
    ReceivedBatch batch = m_batcher.take(*m_table, m_batcher.taken() + 1, m_table->count());
    {
        std::lock_guard lock(m_mutex);
        m_queued += batch.frames.count();
        m_queue.push_back(std::move(batch));
        m_idle = false;
    }
    m_wake.notify_all();
}

bool ArchiveFeed::finish(std::chrono::milliseconds timeout)
{
    // Has to come before m_finished is set, which makes takeNew pass the table by.
    takeNew();
    m_take.stop();
    m_finished = true;
    if (!m_worker.joinable())
        return true;
    std::unique_lock lock(m_mutex);
    // m_stopping lets the worker empty its queues first; m_giveUp, set after the wait, ends it
    // with frames still held.
    m_stopping = true;
    m_retryAt = {}; // one more attempt at once, whatever the wait
    m_wake.notify_all();
    const bool done = m_wake.wait_for(lock, timeout, [this] { return m_idle; });
    m_giveUp = true;
    // A statement waiting on a lock, or a slow server, is ended rather than waited for.
    if (m_busy)
        m_busy->interrupt();
    m_wake.notify_all();
    lock.unlock();
    m_worker.join();
    std::lock_guard again(m_mutex);
    return done || m_idle;
}

std::uint64_t ArchiveFeed::storedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_stored;
}

std::uint64_t ArchiveFeed::waitingFrames() const
{
    std::lock_guard lock(m_mutex);
    // Frames move from one count to the other under the lock, so the sum never misses a batch on
    // its way to the worker.
    return m_queued + m_inFlight;
}

QString ArchiveFeed::lastProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_lastProblem;
}

QString ArchiveFeed::closeProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_closeProblem;
}

void ArchiveFeed::work()
{
    std::unique_ptr<Archive> archive;
    ReceivedBatch held; // taken from the queue, not stored yet
    SatelliteBatch heldRows; // the same of a satellite's frames
    int failures = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_giveUp)
            break;
        // What is held counts too: after a failed store the queues may be empty while the batch
        // still needs its retry.
        const bool pending = !m_catchUp.isEmpty() || !m_queue.empty() || !held.frames.isEmpty()
            || !m_satelliteQueue.empty() || !heldRows.rows.empty();
        if (!pending) {
            m_idle = true;
            m_wake.notify_all();
            if (m_stopping)
                break;
            m_wake.wait(lock);
            continue;
        }
        // A new batch also wakes this wait, but the loop comes back here until the time is
        // reached; finish cuts it short by resetting m_retryAt.
        if (Clock::now() < m_retryAt) {
            m_wake.wait_until(lock, m_retryAt);
            continue;
        }
        // Empty when no earlier recording is left. Otherwise this round imports that one
        // recording, and the frames gathered below stay held for a later round.
        const QString log = m_catchUp.value(0);
        for (ReceivedBatch &batch : m_queue) {
            m_inFlight += batch.frames.count();
            m_queued -= batch.frames.count();
            merge(held, std::move(batch));
        }
        m_queue.clear();
        for (SatelliteBatch &batch : m_satelliteQueue) {
            m_inFlight += batch.rows.size();
            m_queued -= batch.rows.size();
            // Only the first batch sets the position, as the rows follow on: 10 rows from 1 and 5
            // from 11 become 15 from 1.
            if (heldRows.rows.empty())
                heldRows.firstPosition = batch.firstPosition;
            std::move(batch.rows.begin(), batch.rows.end(), std::back_inserter(heldRows.rows));
        }
        m_satelliteQueue.clear();
        if (!archive) {
            archive = std::make_unique<Archive>();
            archive->setLockWaits({LockWaitMs, {}});
        }
        // Published before the lock is released, so a stop can interrupt the slow calls below.
        m_busy = archive.get();
        lock.unlock();

        QString error;
        bool ok = true;
        if (!archive->isOpen()) {
            ok = archive->open(m_location, Archive::Access::Import, error);
            if (ok)
                QMetaObject::invokeMethod(this, [this] { emit connected(); });
            // A stop that came while connecting found nothing to interrupt.
            std::lock_guard again(m_mutex);
            if (ok && m_giveUp) {
                ok = false;
                error = QStringLiteral("stopped");
            }
        }
        std::uint64_t frames = 0;
        std::uint64_t added = 0;
        if (ok && !log.isEmpty()) {
            const ImportResult r = m_satellite
                ? archive->importSatelliteLog(*m_satellite, log, m_station)
                : archive->importLog(log, m_station);
            ok = r.ok;
            error = r.error;
            if (ok) {
                clearUnstoredMark(log);
                QMetaObject::invokeMethod(
                    this, [this, log, n = r.newReceptions] { emit caughtUp(log, n); });
            }
        } else if (ok && m_satellite) {
            // The import's count runs on over the batches, so the difference is this batch's
            // share: 120 before and 126 after 8 frames means 6 were new.
            const std::uint64_t before = m_import->record.newReceptions;
            ok = archive->storeReceivedSatellite(*m_import, m_definition, heldRows, error);
            frames = heldRows.rows.size();
            added = m_import->record.newReceptions - before;
        } else if (ok) {
            const std::uint64_t before = m_import->record.newReceptions;
            ok = archive->storeReceived(*m_import, std::span(&held, 1), error);
            frames = held.frames.count();
            added = m_import->record.newReceptions - before;
        }

        lock.lock();
        m_busy = nullptr;
        if (!ok) {
            m_lastProblem = error;
            // A new connection next time when this one broke (the server may have restarted);
            // one that only met a lock goes on, and is not announced again.
            if (!archive->isUsable())
                archive.reset();
            const int delay = retryDelay(failures++);
            m_retryAt = Clock::now() + std::chrono::seconds(delay);
            // Posted to the feed's thread, so the signal is not emitted from the worker or under
            // its lock.
            QMetaObject::invokeMethod(this, [this, n = m_inFlight + m_queued, error, delay] {
                emit waiting(n, error, delay);
            });
            continue;
        }
        failures = 0;
        m_lastProblem.clear();
        if (!log.isEmpty()) {
            // Removed only after success; a recording that failed stays first and is tried again.
            m_catchUp.removeFirst();
            continue;
        }
        m_stored += frames;
        m_inFlight = 0;
        held = ReceivedBatch();
        heldRows = SatelliteBatch();
        QMetaObject::invokeMethod(this, [this, frames, added] { emit stored(frames, added); });
    }
    // Closed without the lock, so the counts can still be read meanwhile; m_busy is null by now,
    // so no stop interrupts the closing.
    lock.unlock();
    // An SQLite archive is made one file again; that it could not be is said.
    QString error;
    if (archive && !archive->close(error)) {
        std::lock_guard again(m_mutex);
        m_closeProblem = error;
    }
}
