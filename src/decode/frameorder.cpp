#include "frameorder.h"

#include "frametimes.h"

#include <algorithm>
#include <vector>

namespace {

// Frames first..last of from onto the end of to, each with its reception time and source.
void appendFrames(FrameTable &to, const FrameTable &from, std::size_t first, std::size_t last,
                  const QString *&source)
{
    for (std::size_t n = first; n <= last; ++n) {
        const QString &path = from.sourcePath(n);
        if (!source || *source != path) {
            to.beginSource(path);
            source = &path;
        }
        to.append(BeaconFrame(from.frame(n)), from.rxTime(n));
    }
}

} // namespace

std::size_t mergeInOnBoardOrder(FrameTable &table, const FrameTable &arrived, std::size_t &tracked)
{
    const std::size_t before = table.count();
    if (arrived.isEmpty())
        return before + 1;
    // Batches come in the archive's order each, but one after the other: sorted once more,
    // stably, so a second's frames keep the order the archive got them in.
    std::vector<std::size_t> order(arrived.count());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i + 1;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return obcSecondsOf(arrived, a) < obcSecondsOf(arrived, b);
    });
    // The first frame later than the earliest arrival: everything before it stays.
    const std::uint32_t earliest = obcSecondsOf(arrived, order.front());
    std::size_t lo = 1;
    std::size_t hi = before + 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (obcSecondsOf(table, mid) <= earliest)
            lo = mid + 1;
        else
            hi = mid;
    }
    const std::size_t first = lo;

    // What follows that place is taken aside (in a table: an old pass imported late may
    // put most of the load after it) and written back among the arrivals.
    FrameTable tail;
    const QString *source = nullptr;
    if (first <= before)
        appendFrames(tail, table, first, before, source);
    table.truncate(first - 1);
    source = nullptr;
    std::size_t t = 1;
    const std::size_t tailCount = tail.count();
    const std::size_t trackedInTail
        = tracked >= first && tracked <= before ? tracked - first + 1 : 0;
    auto fromTail = [&] {
        if (t == trackedInTail)
            tracked = table.count() + 1;
        appendFrames(table, tail, t, t, source);
        ++t;
    };
    for (const std::size_t a : order) {
        const std::uint32_t seconds = obcSecondsOf(arrived, a);
        while (t <= tailCount && obcSecondsOf(tail, t) <= seconds)
            fromTail();
        appendFrames(table, arrived, a, a, source);
    }
    while (t <= tailCount)
        fromTail();
    return first;
}
