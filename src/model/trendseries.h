#pragma once

#include "frametable.h"

#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

// Categories per axis label for a chart of n frames: about 40 labels over any length
// (n / 40, halves to the even neighbour), or 0 for 40 frames or fewer, where the chart
// chooses by itself.
int labelStep(std::size_t frames);

// The time of day in a reception time text ("2017-06-30 12:34:56" gives "12:34:56"):
// characters 12 to 19, or what there is of them.
QString categoryLabel(const QString &rxTime);

// One field over every frame of the table, frame 1 first, into column (its memory is
// reused, so charting another field costs no new allocation).
void trendColumn(const FrameTable &frames, int field, std::vector<double> &column);

// The smallest and largest of n values (both 0 for none).
std::pair<double, double> valueRange(const double *values, std::size_t n);

// Per pixel column, the smallest and largest value of the frames that fall into it, so a
// bar chart of a million frames draws as many bars as it has pixels.
struct Envelope
{
    std::vector<double> keys; // centre of each bucket, in frame numbers (1-based)
    std::vector<double> minima;
    std::vector<double> maxima;
    double bucketWidth = 1;
};
Envelope envelope(const std::vector<double> &values, std::size_t buckets);
// The same for n values that start at frame firstFrame (a zoomed view).
Envelope envelope(const double *values, std::size_t n, std::size_t buckets, std::size_t firstFrame);

// A line through many more frames than pixels, thinned to each pixel column's smallest and
// largest value in frame order: it draws the same picture from a few thousand points.
struct LinePoints
{
    std::vector<double> keys; // frame numbers (1-based)
    std::vector<double> values;
};
LinePoints thinLine(const std::vector<double> &values, std::size_t buckets);
LinePoints thinLine(const double *values, std::size_t n, std::size_t buckets,
                    std::size_t firstFrame);
