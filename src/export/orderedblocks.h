#pragma once

#include "exportfile.h"

#include <QByteArray>

#include <cstddef>
#include <functional>

// Formats the frames first..last in blocks of blockFrames, two blocks at a time on two threads, and
// hands each block's text to write in frame order, so the output is byte for byte what one thread
// would make. format(a, b, out) appends the text of frames a..b to out; it must only read
// shared state. Stops at the first write that fails, or when progress (told the frames written
// after each pair of blocks) cancels, and returns false.
bool formatInOrder(std::size_t first, std::size_t last, std::size_t blockFrames,
                   const std::function<void(std::size_t, std::size_t, QByteArray &)> &format,
                   const std::function<bool(const QByteArray &)> &write,
                   const ExportProgress &progress = {});
