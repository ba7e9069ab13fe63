#pragma once

#include "archivestore.h"
#include "batchqueue.h"

#include <QString>

#include <optional>
#include <thread>
#include <vector>

// An archive's frames read on a thread of its own, in batches of rows: the database steps
// through its pages (or the server's rows arrive) on one core while the caller builds its
// frame table and keeps its window alive on the other. At most a few batches wait.
class RowBatches
{
public:
    // The rows of one batch; their views point into the batch's own bytes.
    struct Batch
    {
        QByteArray bytes;
        std::vector<StoredRow> rows;
    };

    RowBatches(ArchiveStore &store, const TimeRange &range);
    ~RowBatches();
    RowBatches(const RowBatches &) = delete;
    RowBatches &operator=(const RowBatches &) = delete;

    // The next batch; nothing once every row is read, the reading failed or it was stopped.
    std::optional<Batch> next() { return m_batches.next(); }
    void stop() { m_batches.stop(); }
    // Once next() gave nothing: whether reading failed, and why.
    bool failed() const { return m_failed; }
    const QString &error() const { return m_error; }

private:
    void read(ArchiveStore &store, const TimeRange &range);

    BatchQueue<Batch, 3> m_batches;
    // Written before the queue finishes, read after.
    bool m_failed = false;
    QString m_error;
    std::thread m_reader;
};
