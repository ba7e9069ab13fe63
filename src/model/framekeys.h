#pragma once

#include "frametable.h"

#include <cstddef>
#include <optional>

// Moving through a load from the keyboard: Left/Up and Right/Down go one frame, Page Up and
// Page Down ten, Home and End to the ends. The frame scroll bar itself takes no keys.
inline constexpr int PageFrames = 10;

// The frame a key goes to from the one shown (within minimum..maximum), or nothing for a
// key that does not move (Qt key codes).
std::optional<int> frameForKey(int key, int shown, int minimum, int maximum);

// Passes: a pass starts where the reception time jumps by more than ten minutes from the
// frame before, or the on-board time does where either frame has no reception time. The
// first frame of the pass after the shown one, and of the pass before the shown one's (the
// first frame when there is none); nothing when there is no next pass.
inline constexpr std::int64_t PassGapSeconds = 600;
std::optional<std::size_t> nextPassStart(const FrameTable &frames, std::size_t shown);
std::size_t previousPassStart(const FrameTable &frames, std::size_t shown);
