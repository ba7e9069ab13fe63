/*
 * Prepares a field's values for drawing: a column with one value per frame, then fewer points than
 * frames. envelope() gives the lowest and highest value of each bucket at a shared key, while
 * thinLine() keeps those two values at their own frames. Both can work on part of a column, where
 * firstFrame is the frame number of the first value.
 */
#include "trendseries.h"

#include <algorithm>
#include <array>
#include <cmath>

int labelStep(std::size_t frames)
{
    // Up to 40 frames give 0, and 41 to 59 give 1.
    if (frames <= 40)
        return 0;
    // Half to even: 60 / 40 gives 2, 100 / 40 gives 2, 140 / 40 gives 4.
    const double step = std::nearbyint(static_cast<double>(frames) / 40.0);
    return static_cast<int>(step);
}

QString categoryLabel(const QString &rxTime)
{
    // Takes "12:00:05" out of "2017-06-30 12:00:05"; a text of 11 characters or fewer gives an
    // empty label.
    return rxTime.mid(11, 8);
}

void trendColumn(const FrameTable &frames, int field, std::vector<double> &column)
{
    if (const DecodeRule *rule = decodeRuleFor(field))
        frames.column(*rule, column);
    else
        column.assign(frames.count(), 0.0); // a slot no frame fills
}

std::pair<double, double> valueRange(const double *values, std::size_t n)
{
    if (n == 0)
        return {0, 0};
    // Four running minima and maxima, so that each comparison need not wait for the one
    // before: a million values are read in a fraction of a millisecond.
    std::array<double, 4> lo {values[0], values[0], values[0], values[0]};
    std::array<double, 4> hi = lo;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            lo[k] = std::min(lo[k], values[i + k]);
            hi[k] = std::max(hi[k], values[i + k]);
        }
    }
    // The one to three values left over go to the first pair: of 10 values, the last two are
    // compared here.
    for (; i < n; ++i) {
        lo[0] = std::min(lo[0], values[i]);
        hi[0] = std::max(hi[0], values[i]);
    }
    return {std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])),
            std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]))};
}

Envelope envelope(const std::vector<double> &values, std::size_t buckets)
{
    return envelope(values.data(), values.size(), buckets, 1);
}

Envelope envelope(const double *values, std::size_t n, std::size_t buckets, std::size_t firstFrame)
{
    Envelope e;
    if (n == 0 || buckets == 0)
        return e;
    // With no more buckets than values, each bucket holds at least one.
    buckets = std::min(buckets, n);
    e.bucketWidth = static_cast<double>(n) / static_cast<double>(buckets);
    e.keys.reserve(buckets);
    e.minima.reserve(buckets);
    e.maxima.reserve(buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        // Neighbouring buckets share a bound, so no value is lost or read twice: 10 values in 3
        // buckets split at 0, 3, 6 and 10.
        const std::size_t from = b * n / buckets;
        const std::size_t to = (b + 1) * n / buckets;
        const auto [lo, hi] = valueRange(values + from, to - from);
        // Frame k sits at key k, so the bucket of frames from+1..to centres between them.
        const auto offset = static_cast<double>(firstFrame - 1);
        e.keys.push_back(offset + (static_cast<double>(from + 1) + static_cast<double>(to)) / 2.0);
        e.minima.push_back(lo);
        e.maxima.push_back(hi);
    }
    return e;
}

LinePoints thinLine(const std::vector<double> &values, std::size_t buckets)
{
    return thinLine(values.data(), values.size(), buckets, 1);
}

LinePoints thinLine(const double *values, std::size_t n, std::size_t buckets,
                    std::size_t firstFrame)
{
    LinePoints line;
    auto keep = [&](std::size_t i) {
        line.keys.push_back(static_cast<double>(firstFrame + i));
        line.values.push_back(values[i]);
    };
    // A bucket yields up to two points, so a line this short gains nothing from thinning. Beyond
    // this test each bucket has at least two values, and zero buckets give an empty line.
    if (n <= 2 * buckets) {
        for (std::size_t i = 0; i < n; ++i)
            keep(i);
        return line;
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        const double *first = values + b * n / buckets;
        const double *last = values + (b + 1) * n / buckets;
        const auto [lo, hi] = std::minmax_element(first, last);
        // Ordered by place, not by value, so the keys keep rising: a low at index 7 and a high at
        // index 4 are kept as 4, then 7.
        const auto a = static_cast<std::size_t>(std::min(lo, hi) - values);
        const auto z = static_cast<std::size_t>(std::max(lo, hi) - values);
        keep(a);
        if (z != a)
            keep(z);
    }
    return line;
}
