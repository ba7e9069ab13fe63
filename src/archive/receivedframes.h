#pragma once

#include "archivestore.h"
#include "frametable.h"
#include "importrows.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// Frames received live and waiting to be stored: copies of the live table's frames, each
// with its place in the recording and its place among identical blocks, counted as an
// import of the recording counts them. A batch stored twice, or the recording imported
// after it, adds nothing the second time.
struct ReceivedBatch
{
    FrameTable frames;
    std::vector<std::uint32_t> occurrences;
    std::uint64_t firstPosition = 1; // of frames' frame 1 in the recording
};

// Cuts the frames of one recording into batches as they join the live table. The counts
// carry over from batch to batch, so they are those of the recording read as a whole.
class ReceivedBatcher
{
public:
    // Frames first..last of the table, the next ones of the recording.
    ReceivedBatch take(const FrameTable &table, std::size_t first, std::size_t last);
    std::uint64_t taken() const { return m_position; }

private:
    OccurrenceCounter m_counter;
    std::uint64_t m_position = 0;
};

// The one import that frames received into a recording are stored as, batch after batch.
struct ReceivedImport
{
    ReceivedImport(const QString &station, const QString &recording);
    ImportRecord record; // what the committed batches added
};
