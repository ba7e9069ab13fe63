#pragma once

#include "frametable.h"

#include <cstddef>

// Adds frames to a table kept in on-board time order, each where its time puts it: frames
// that arrive later (an old pass imported late, two stations' frames out of step) go among
// the others, not after them. arrived is in the order the archive stored its frames, each
// stored after every frame of table, so a frame goes after those of its own second already
// there, as the archive's own order (time, then id) has it.
//
// Only the frames from the first place that changes on are written again. What stood at
// position tracked (a frame on show) is at the returned tracked afterwards; the return value
// is that first changed place (count() + 1 before the merge when all went at the end).
std::size_t mergeInOnBoardOrder(FrameTable &table, const FrameTable &arrived, std::size_t &tracked);
