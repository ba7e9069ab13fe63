#pragma once

#include "frametable.h"
#include "frametimes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// The call signs of frame n as the window shows them ("QX7RV  -> CQ    "), UTF-8, at p.
void appendCallSigns(const FrameTable &frames, std::size_t n, char *&p);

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
