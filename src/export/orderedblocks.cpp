#include "orderedblocks.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <thread>

namespace {

constexpr std::size_t Workers = 2;
// Blocks formatted ahead of the one being written: enough that a slow write never leaves a
// thread idle, few enough that their buffers stay a few megabytes.
constexpr std::size_t Ring = 4;

} // namespace

bool formatInOrder(std::size_t first, std::size_t last, std::size_t blockFrames,
                   const std::function<void(std::size_t, std::size_t, QByteArray &)> &format,
                   const std::function<bool(const QByteArray &)> &write,
                   const ExportProgress &progress)
{
    if (last < first)
        return true;
    const std::size_t total = last - first + 1;
    const std::size_t blocks = (total + blockFrames - 1) / blockFrames;
    auto blockFirst = [&](std::size_t b) {
        return first + b * blockFrames;
    };
    auto blockLast = [&](std::size_t b) {
        return std::min(last, blockFirst(b) + blockFrames - 1);
    };
    auto told = [&](std::size_t b) {
        return !progress || progress(blockLast(b) - first + 1, total);
    };

    if (blocks == 1) {
        QByteArray text;
        format(first, last, text);
        return write(text) && told(0);
    }

    // Each slot's buffer is emptied, not freed, between its blocks: fresh megabytes for
    // every block cost page faults.
    struct Slot
    {
        QByteArray text;
        bool ready = false;
    };
    std::array<Slot, Ring> ring;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t handedOut = 0; // blocks given to a formatting thread
    std::size_t written = 0; // blocks written
    bool stop = false;

    auto work = [&] {
        for (;;) {
            std::size_t b = 0;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] {
                    return stop || handedOut == blocks || handedOut < written + Ring;
                });
                if (stop || handedOut == blocks)
                    return;
                b = handedOut++;
            }
            Slot &slot = ring[b % Ring];
            slot.text.resize(0);
            format(blockFirst(b), blockLast(b), slot.text);
            {
                const std::lock_guard guard(lock);
                slot.ready = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < Workers; ++i)
        threads.emplace_back(work);

    bool ok = true;
    for (std::size_t b = 0; b < blocks && ok; ++b) {
        Slot &slot = ring[b % Ring];
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return slot.ready; });
        }
        ok = write(slot.text) && told(b);
        {
            const std::lock_guard guard(lock);
            slot.ready = false;
            ++written;
            stop = !ok;
        }
        changed.notify_all();
    }
    for (auto &t : threads)
        t.join();
    return ok;
}
