#pragma once

#include <optional>

// Moving through a load from the keyboard: Left/Up and Right/Down go one frame, Page Up and
// Page Down ten, Home and End to the ends. The frame scroll bar itself takes no keys.
inline constexpr int PageFrames = 10;

// The frame a key goes to from the one shown (within minimum..maximum), or nothing for a
// key that does not move (Qt key codes).
std::optional<int> frameForKey(int key, int shown, int minimum, int maximum);
