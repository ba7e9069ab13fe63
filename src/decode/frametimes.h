#pragma once

#include "frametable.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// The on-board time of frame n: unsigned 32-bit seconds since 2000-01-01 UTC, little-endian
// at positions 17 to 20, read straight from the raw bytes.
inline std::uint32_t obcSecondsOf(const FrameTable &frames, std::size_t n)
{
    return static_cast<std::uint32_t>(frames.byte(n, 16) | frames.byte(n, 17) << 8
                                      | frames.byte(n, 18) << 16)
        | static_cast<std::uint32_t>(frames.byte(n, 19)) << 24;
}

// On-board seconds as yyyy-MM-dd HH:mm:ss (UTC), as the listing, the load report and the
// archive show them. The appending form writes 19 characters at p and moves p past them.
void appendObcMoment(std::uint32_t seconds, char *&p);
QString obcMomentText(std::uint32_t seconds);
