#pragma once

#include "archivelocation.h"
#include "archivestore.h"
#include "receivedframes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class FrameTable;
class Satellite;
class SatelliteRows;
struct SatelliteFrame;

// Stores the frames of a live load in an archive as they arrive. The database is written on
// a thread of its own, so a slow or absent one never holds up reception: while it cannot be
// reached the frames wait, in order, and are stored once it is back, a connection attempt
// every few seconds. Recordings an earlier run left with frames unstored (see
// UnstoredRecordings) are imported first.
class ArchiveFeed : public QObject
{
    Q_OBJECT
public:
    ArchiveFeed(const ArchiveLocation &location, const QString &station, QObject *parent = nullptr);
    // Gives up on what still waits without waiting itself, beyond an attempt under way.
    ~ArchiveFeed() override;

    // Imports these earlier recordings, then stores the frames that join table as received
    // into recording, a batch every quarter of a second.
    void start(const QStringList &catchUp, const FrameTable &table, const QString &recording);
    // start, for a recording made on disk: the recordings of its folder that an earlier run
    // left unstored for this archive and station go first, and the recording is marked
    // before anything is stored, so a run killed at any point leaves it to the next. False
    // (with error) when the mark cannot be made.
    bool startRecording(const FrameTable &table, const QString &recording, QString &error);
    // finish, and the recording's mark taken away once nothing is left waiting.
    bool finishRecording(std::chrono::milliseconds timeout);
    // A satellite's frames instead of Corvex's beacons, before the start: each frame given by
    // takeFrame as it is read from the recording, earlier recordings (those left with this
    // definition) imported with it. The feed reads them with a copy of its own, on its
    // thread; false, with error, when the definition cannot be read again.
    bool setSatellite(const Satellite &satellite, QString &error);
    // startRecording for a satellite's frames, which come by takeFrame.
    bool startRecording(const QString &recording, QString &error);
    // The satellite's next frame of the recording; it goes with the next batch.
    void takeFrame(const SatelliteFrame &frame);
    // Takes what the table gained at once, without waiting for the next batch.
    void takeNew();
    // Stores what waits, for at most timeout; true when nothing is left waiting. The feed
    // takes no more frames after it.
    bool finish(std::chrono::milliseconds timeout);

    // How long storing a batch waits for a lock another program holds before the batch
    // waits for the next attempt: a stop must not wait on it.
    static constexpr int LockWaitMs = 3000;

    std::uint64_t storedFrames() const; // receptions taken and stored, this run
    std::uint64_t waitingFrames() const; // taken and not stored yet
    // From the table (or the satellite's frames), this run.
    std::uint64_t takenFrames() const { return m_satellite ? m_satelliteTaken : m_batcher.taken(); }
    // Why the last attempt failed, while frames wait; empty once stored.
    QString lastProblem() const;
    // After finish: what leaving the archive found wrong (an SQLite file not made one file
    // again), or nothing.
    QString closeProblem() const;
    QString name() const { return m_location.text(); }

signals:
    void connected();
    // A batch (or an earlier recording) went in: frames received and how many were new.
    void stored(std::uint64_t frames, std::uint64_t newReceptions);
    void caughtUp(const QString &recording, std::uint64_t newReceptions);
    // The archive could not be reached or refused a batch: frames wait, tried again in s.
    void waiting(std::uint64_t frames, const QString &why, int retryIn);

private:
    using Clock = std::chrono::steady_clock;
    void begin(const QStringList &catchUp, const FrameTable *table, const QString &recording);
    bool markAndBegin(const FrameTable *table, const QString &recording, QString &error);
    void work();
    bool storeWaiting(class Archive &archive, QString &error);

    const ArchiveLocation m_location;
    const QString m_station;
    const FrameTable *m_table = nullptr;
    ReceivedBatcher m_batcher;
    QTimer m_take;
    bool m_finished = false;
    QString m_marked; // the recording whose mark this feed made
    // A satellite's frames: the feed's own copy of its definition (the worker's), what the
    // archive keeps of it, and the rows of frames taken and not yet queued.
    std::unique_ptr<Satellite> m_satellite;
    DefinitionRecord m_definition;
    std::unique_ptr<SatelliteRows> m_rows;
    SatelliteBatch m_pending;
    std::uint64_t m_satelliteTaken = 0;

    // Shared with the worker.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<ReceivedBatch> m_queue;
    std::vector<SatelliteBatch> m_satelliteQueue;
    QStringList m_catchUp;
    std::unique_ptr<ReceivedImport> m_import;
    std::uint64_t m_queued = 0; // frames in m_queue
    std::uint64_t m_inFlight = 0; // frames the worker holds
    std::uint64_t m_stored = 0;
    bool m_stopping = false;
    bool m_giveUp = false;
    bool m_idle = true; // nothing waits and the worker holds nothing
    Clock::time_point m_retryAt {};
    class Archive *m_busy = nullptr; // the archive the worker is using, for an interrupt
    QString m_lastProblem;
    QString m_closeProblem;
    std::thread m_worker;
};
