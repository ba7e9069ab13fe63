#include "trendseries.h"

#include <algorithm>
#include <cmath>

int labelStep(std::size_t frames)
{
    if (frames <= 40)
        return 0;
    // Half to even: 60 / 40 gives 2, 100 / 40 gives 2, 140 / 40 gives 4.
    const double step = std::nearbyint(static_cast<double>(frames) / 40.0);
    return static_cast<int>(step);
}

QString categoryLabel(const QString &rxTime)
{
    return rxTime.mid(11, 8);
}

std::vector<double> trendColumn(const FrameTable &frames, int field)
{
    std::vector<double> column;
    if (const DecodeRule *rule = decodeRuleFor(field))
        frames.column(*rule, column);
    else
        column.assign(frames.count(), 0.0); // a slot no frame fills
    return column;
}

Envelope envelope(const std::vector<double> &values, std::size_t buckets)
{
    Envelope e;
    const std::size_t n = values.size();
    if (n == 0 || buckets == 0)
        return e;
    buckets = std::min(buckets, n);
    e.bucketWidth = static_cast<double>(n) / static_cast<double>(buckets);
    e.keys.reserve(buckets);
    e.minima.reserve(buckets);
    e.maxima.reserve(buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t from = b * n / buckets;
        const std::size_t to = (b + 1) * n / buckets;
        const auto [lo, hi] = std::minmax_element(values.begin() + static_cast<long>(from),
                                                  values.begin() + static_cast<long>(to));
        // Frame k sits at key k, so the bucket of frames from+1..to centres between them.
        e.keys.push_back((static_cast<double>(from + 1) + static_cast<double>(to)) / 2.0);
        e.minima.push_back(*lo);
        e.maxima.push_back(*hi);
    }
    return e;
}

LinePoints thinLine(const std::vector<double> &values, std::size_t buckets)
{
    LinePoints line;
    const std::size_t n = values.size();
    auto keep = [&](std::size_t i) {
        line.keys.push_back(static_cast<double>(i + 1));
        line.values.push_back(values[i]);
    };
    if (n <= 2 * buckets) {
        for (std::size_t i = 0; i < n; ++i)
            keep(i);
        return line;
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        const auto first = values.begin() + static_cast<long>(b * n / buckets);
        const auto last = values.begin() + static_cast<long>((b + 1) * n / buckets);
        const auto [lo, hi] = std::minmax_element(first, last);
        const auto a = static_cast<std::size_t>(std::min(lo, hi) - values.begin());
        const auto z = static_cast<std::size_t>(std::max(lo, hi) - values.begin());
        keep(a);
        if (z != a)
            keep(z);
    }
    return line;
}
