/*
 * Formats frames not yet written, remembers how far it got, and sends them in one write.
 */
#include "framestream.h"

#include "commandio.h"
#include "pipelineformats.h"

FrameStream::FrameStream(Format format, const FrameTable &frames, std::FILE *out)
    : m_format(format), m_frames(frames), m_listing(frames),
      m_lines(format == Format::DataCsv ? PipelineLines::Format::DataCsv
                                        : PipelineLines::Format::JsonLines),
      m_out(out)
{
}

bool FrameStream::writeNew()
{
    QByteArray text;
    const std::size_t count = m_frames.count();
    if (count > m_written) {
        // With the first frame, as the batch form has no header without frames either.
        if (m_format == Format::DataCsv && m_written == 0)
            text = dataCsvHeader();
        switch (m_format) {
        case Format::Listing:
            m_listing.update();
            // Ranges are inclusive and count from 1: with 3 written and 5 present, this appends 4
            // to 5.
            m_listing.appendLines(m_written + 1, count, text);
            break;
        case Format::JsonLines:
        case Format::DataCsv:
            m_lines.append(m_frames, m_written + 1, count, text);
            break;
        }
        // Advanced before the write, so a failed write is not repeated by the next call.
        m_written = count;
    }
    return text.isEmpty() || writeOut(m_out, text);
}
