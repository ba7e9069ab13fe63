#pragma once

#include "frametable.h"
#include "kisslogreader.h"

#include "batchqueue.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <optional>
#include <thread>
#include <vector>

// A log read on a thread of its own into batches of frames for an import, so that reading
// the log and writing the database go on at once, on both cores. Each batch carries its
// frames' occurrences among identical blocks (see OccurrenceCounter); at most two batches
// wait, so memory stays bounded whatever the log's length.
class LogBatches
{
public:
    struct Batch
    {
        FrameTable frames;
        std::vector<std::uint32_t> occurrences; // of frames 1..count
    };

    LogBatches(const QString &path, std::size_t batchFrames);
    ~LogBatches();
    LogBatches(const LogBatches &) = delete;
    LogBatches &operator=(const LogBatches &) = delete;

    // The next batch; nothing once the log is read (or stopped).
    std::optional<Batch> next() { return m_batches.next(); }
    // Ends the reading at its next chunk; the log then counts as cancelled.
    void stop() { m_batches.stop(); }
    // How reading went, and the hash of every byte read: once next() gave nothing.
    const FileReadResult &result() const { return m_result; }
    const QByteArray &contentHash() const { return m_hash; }

private:
    void read(const QString &path, std::size_t batchFrames);

    BatchQueue<Batch, 2> m_batches;
    FileReadResult m_result; // written before the queue finishes, read after

    QByteArray m_hash;
    std::thread m_reader;
};

// The text a content hash is stored as: "blake2b-256:" and its hex digits.
QByteArray contentHashOf(const QString &path);
// The same of bytes hashed as they were read, with ContentHashAlgorithm.
inline constexpr auto ContentHashAlgorithm = QCryptographicHash::Blake2b_256;
QByteArray contentHashText(const QCryptographicHash &hash);
