#pragma once

#include "frametable.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// The on-board time of frame n: unsigned 32-bit seconds since 2000-01-01 UTC, little-endian
// at positions 17 to 20, read straight from the raw bytes.
inline std::uint32_t obcSecondsOf(const FrameTable &frames, std::size_t n)
{
    return static_cast<std::uint32_t>(frames.byte(n, 16) | frames.byte(n, 17) << 8
                                      | frames.byte(n, 18) << 16)
        | static_cast<std::uint32_t>(frames.byte(n, 19)) << 24;
}

// On-board seconds as yyyy-MM-dd HH:mm:ss (UTC), as the listing and the load report show
// them. The appending form writes 19 characters at p and moves p past them.
void appendObcMoment(std::uint32_t seconds, char *&p);
QString obcMomentText(std::uint32_t seconds);
// The call signs of frame n as the window shows them ("QX7RV  -> CQ    "), UTF-8, at p.
void appendCallSigns(const FrameTable &frames, std::size_t n, char *&p);

// Every field of the catalogue, in its order, for frames first..last, decoded field by field
// as the chart does: field k of frame first + i at out[k * (last - first + 1) + i]. Fields 12
// and 13 have no rule; their value is always 0.
void catalogueColumns(const FrameTable &frames, std::size_t first, std::size_t last, double *out);

// The one-line-per-frame listing for scripts: frame number, reception time, call signs,
// on-board time (yyyy-MM-dd HH:mm:ss, UTC) and the frame's on-board time bytes in hex,
// separated by tabs, UTF-8, LF line ends.
class FrameListing
{
public:
    explicit FrameListing(const FrameTable &frames) : m_frames(frames) { }

    // Must be called before lines of newly appended frames are made, on the thread that
    // appends: the reception-time texts are kept ready here.
    void update();
    // Appends the lines of frames first..last; safe on several threads at once.
    void appendLines(std::size_t first, std::size_t last, QByteArray &out) const;

private:
    const FrameTable &m_frames;
    std::vector<QByteArray> m_rxTimes; // UTF-8, by reception-time index
};
