#pragma once

#include "fieldlimits.h"
#include "frametable.h"

#include <QLocale>
#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

// A span of the chart's x axis: frame numbers, or Unix seconds on the on-board axis.
struct KeyRange
{
    double lo = 0;
    double hi = 1;
    double width() const { return hi - lo; }
    bool operator==(const KeyRange &) const = default;
};

// What part of the load the chart shows. Zooming and panning never leave the whole load,
// and never narrow the view below a few keys.
class ChartZoom
{
public:
    // A new load or axis: the whole of it, shown whole.
    void setWhole(KeyRange whole);
    void reset() { m_visible = m_whole; }
    // How a zoomed view meets frames arriving live.
    enum class Follow {
        Stay, // scrolled back: it stays put
        Slide, // it holds the newest frame: it moves on as far as the load grew
        ToEnd, // the newest frame is the one shown: the view ends at the load's end
    };
    // The load grew: a whole view stays whole; a zoom keeps its width and moves as told.
    void grow(KeyRange whole, Follow follow = Follow::Stay);

    const KeyRange &whole() const { return m_whole; }
    const KeyRange &visible() const { return m_visible; }
    bool isWhole() const { return m_visible == m_whole; }

    // factor < 1 zooms in, keeping the key under the pointer where it is.
    void zoomAround(double key, double factor);
    void pan(double delta);
    void zoomTo(double a, double b);
    // Before a zoom: the view now is the one "Previous Zoom" comes back to.
    void remember();
    // Back to the view before the last zoom; false when there is none.
    bool previous();

    // The narrowest view: a few frames, or a few seconds on the on-board axis.
    static constexpr double MinimumWidth = 4;

private:
    void clampToWhole();

    KeyRange m_whole;
    KeyRange m_visible;
    std::vector<KeyRange> m_history; // the views before each zoom, the last one last
};

// The x axis of the chart: the frames side by side (labelled with reception times of day),
// or the on-board clock, where gaps between passes show as gaps.
enum class ChartAxis { Frames, OnBoard };

// What the chart draws, thinned to the pixel columns of the visible range.
struct ChartPoints
{
    std::vector<double> keys;
    std::vector<double> highs; // bars: top of each bar; line: the value (NaN breaks it)
    std::vector<double> lows; // bars: bottom of each bar (for envelopes)
    double barWidth = 0.8;
    bool envelope = false; // bars are per-column envelopes with a lower bar
    std::pair<double, double> valueRange {0, 0};
};

// A value range widened to the nearest limit beyond each end, so the bound the field would
// cross next is always in sight; limits further out stay off the chart.
std::pair<double, double> withNearestLimits(std::pair<double, double> range,
                                            const std::vector<double> &limits);

// One field over the load, keyed for either axis. Key lookups are binary searches over
// keys in ascending order, so hovering and clicking cost microseconds at a million frames.
class ChartSeries
{
public:
    // The values of one field (frame 1 first) and the axis they are keyed on. The on-board
    // keys come from each frame's clock; frames are put in clock order when they are not.
    void build(const FrameTable &frames, std::vector<double> values, ChartAxis axis);
    void clear();
    // The values, leaving the series empty, to be filled again: a million frames are 8 MB,
    // and fresh memory of that size costs more to fault in than to fill.
    std::vector<double> takeValues();

    ChartAxis axis() const { return m_axis; }
    std::size_t count() const { return m_values.size(); }
    const std::vector<double> &values() const { return m_values; }
    KeyRange whole() const;
    double keyOf(std::size_t frame) const; // frame from 1
    // The frame nearest to a key (0 when there is none).
    std::size_t frameAt(double key) const;
    // The frames inside a range, in key order.
    std::vector<std::size_t> framesIn(const KeyRange &range) const;

    ChartPoints points(const KeyRange &visible, std::size_t columns, bool bars) const;
    // A jump in the on-board clock this much larger than the usual step breaks the line.
    double gapThreshold() const { return m_gap; }

private:
    std::pair<std::size_t, std::size_t> slotsIn(const KeyRange &range) const;

    ChartAxis m_axis = ChartAxis::Frames;
    std::vector<double> m_values; // by frame
    std::vector<double> m_sortedKeys; // on-board axis only: keys in ascending order
    std::vector<std::uint32_t> m_order; // frame index (from 0) of each sorted key
    std::vector<std::uint32_t> m_seconds; // on-board clock by frame
    double m_step = 1; // the usual step between neighbouring keys
    double m_gap = 0;
};

// The hover read-out of frame n: its number, reception and on-board times, the value as
// its box shows it (with the unit and any limit crossed) and its log.
QString chartReadout(const FrameTable &frames, int field, std::size_t n, const QLocale &locale,
                     const LimitTable &limits);
// The same with a value line for each field charted (the selected one first): what the
// chart says of frame n to a screen reader.
QString chartReadout(const FrameTable &frames, const std::vector<int> &fields, std::size_t n,
                     const QLocale &locale, const LimitTable &limits);

// The frames of a range as tab-separated text for the clipboard, one line each: frame,
// reception time as the log wrote it, on-board time (yyyy-MM-dd HH:mm:ss UTC), the value in
// full ("." as separator), its unit, its limit state (normal, caution, alarm) and the bound
// it crossed.
QString seriesText(const FrameTable &frames, const ChartSeries &series, const KeyRange &range,
                   int field, const std::optional<FieldLimits> &limits);
