// Limit crossings benchmark: every field of the catalogue given limits at its own 5th, 20th,
// 80th and 95th percentile over the load (so crossings are many), then the whole load
// examined at once, a frame's fields out of limits (as a frame step asks), and frames
// examined one by one as they arrive live.
// Usage: bench_limits [beacons] [runs] [log path]
#include "benchutil.h"
#include "decodersession.h"
#include "fieldcatalogue.h"
#include "limitcrossings.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

LimitTable percentileLimits(const FrameTable &frames)
{
    LimitTable limits;
    std::vector<double> column;
    for (const FieldSpec &entry : FieldCatalogue) {
        const DecodeRule *rule = decodeRuleFor(entry.index);
        if (!rule)
            continue;
        frames.column(*rule, column);
        std::sort(column.begin(), column.end());
        auto at = [&](double share) {
            return column[static_cast<std::size_t>(share * static_cast<double>(column.size() - 1))];
        };
        limits.fields[static_cast<std::size_t>(entry.index)]
            = FieldLimits {at(0.05), at(0.2), at(0.8), at(0.95)};
    }
    return limits;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const BenchArgs b = benchArgs(QCoreApplication::arguments(), 3);
    if (b.log.isEmpty())
        return 1;
    DecoderSession session;
    session.loadBatch({b.log});
    const FrameTable &frames = session.frames();
    if (frames.isEmpty())
        return 1;
    const LimitTable limits = percentileLimits(frames);

    std::vector<double> whole, step, live;
    std::size_t found = 0;
    for (int run = 0; run < b.runs; ++run) {
        LimitCrossings crossings;
        crossings.setLimits(limits);
        QElapsedTimer t;
        t.start();
        found = crossings.examine(frames);
        whole.push_back(seconds(t));

        // A frame step: the shown frame's fields, texts and all.
        const std::size_t steps = 1000;
        std::size_t out = 0;
        t.restart();
        for (std::size_t i = 0; i < steps; ++i)
            out += crossings.outOfLimits(frames, 1 + (i * 7919) % frames.count()).size();
        step.push_back(seconds(t) / steps);

        // Live: the last 10,000 frames arriving one at a time.
        FrameTable arriving;
        const std::size_t first = frames.count() > 10000 ? frames.count() - 10000 + 1 : 1;
        LimitCrossings one;
        one.setLimits(limits);
        t.restart();
        for (std::size_t n = first; n <= frames.count(); ++n) {
            const FrameTable::RawFrame raw = frames.frame(n);
            arriving.append(BeaconFrame(raw), frames.rxTime(n));
            one.examine(arriving);
        }
        live.push_back(seconds(t) / static_cast<double>(frames.count() - first + 1));
        if (out == 0)
            std::printf("no field out of limits in the frames stepped to\n");
    }
    std::printf("frames                   %zu\n", frames.count());
    std::printf("crossings                %zu\n", found);
    std::printf("whole load examined s    %.3f (median of %d)\n", median(whole), b.runs);
    std::printf("frame step ms            %.4f\n", median(step) * 1e3);
    std::printf("live frame examined ms   %.4f (append included)\n", median(live) * 1e3);
    std::printf("peak RSS MB              %.1f\n", peakRssMb());
    return 0;
}
