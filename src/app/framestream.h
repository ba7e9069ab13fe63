#pragma once

#include "framelisting.h"
#include "pipelineformats.h"

#include <cstdio>

class FrameTable;

// Frames written to a stream as they join a load, for a pipeline that reads each one as it
// comes: the listing, JSON Lines or comma-separated rows, as the batch commands write them.
class FrameStream
{
public:
    enum class Format { Listing, JsonLines, DataCsv };

    FrameStream(Format format, const FrameTable &frames, std::FILE *out);
    // Writes the frames that joined since the last call, the first after the header where
    // the format has one; false when the write failed (errno says why: EPIPE when the reader went).
    bool writeNew();
    std::size_t written() const { return m_written; }

private:
    Format m_format;
    const FrameTable &m_frames;
    FrameListing m_listing;
    PipelineLines m_lines;
    std::FILE *m_out;
    std::size_t m_written = 0;
};
