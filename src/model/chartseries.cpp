/*
 * Turns one field's values over a load of frames into what a chart draws and what its texts say.
 * ChartSeries::build must run before the lookups: it pairs values with x keys, and slotsIn then
 * finds the run of keys inside a range for points and framesIn. A slot is a position in key order,
 * from 0, while callers speak of frames from 1; on the on-board axis m_order leads from one to the
 * other. ChartZoom keeps the visible range separately, and its moves end in clampToWhole. The free
 * functions at the end format frames as text and widen a value range.
 */
#include "chartseries.h"

#include "fieldcatalogue.h"
#include "frametimes.h"
#include "trendseries.h"
#include "valuetexts.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Seconds from 1970-01-01 to 2000-01-01, where the on-board clock counts from.
constexpr double OnBoardEpoch = 946684800;

} // namespace

// The history goes too, because its views are spans of the former keys and mean nothing on a new
// load or axis.
void ChartZoom::setWhole(KeyRange whole)
{
    m_whole = whole;
    m_visible = whole;
    m_history.clear();
}

void ChartZoom::remember()
{
    // A wheel turned on runs of notches; each is a step back, but never the same view twice.
    if (!m_history.empty() && m_history.back() == m_visible)
        return;
    // At 64 remembered views the oldest is dropped from the front, so a long session cannot grow
    // the list without end.
    constexpr std::size_t Steps = 64;
    if (m_history.size() == Steps)
        m_history.erase(m_history.begin());
    m_history.push_back(m_visible);
}

// The view being left is not stored, so there is no way forward again. With no history the view
// stays as it is.
bool ChartZoom::previous()
{
    if (m_history.empty())
        return false;
    m_visible = m_history.back();
    m_history.pop_back();
    clampToWhole(); // the load may have grown since
    return true;
}

void ChartZoom::grow(KeyRange whole, Follow follow)
{
    // Both are read before m_whole changes: afterwards a view that showed everything would no
    // longer compare equal to the whole. Slide also needs the old end. If it moves from 100.5 to
    // 103.5, a view of 80.5 to 100.5 becomes 83.5 to 103.5.
    const bool wasWhole = isWhole();
    const double width = m_visible.width();
    if (follow == Follow::Slide)
        m_visible = {m_visible.lo + whole.hi - m_whole.hi, m_visible.hi + whole.hi - m_whole.hi};
    else if (follow == Follow::ToEnd)
        m_visible = {whole.hi - width, whole.hi};
    m_whole = whole;
    if (wasWhole)
        m_visible = whole;
    else
        clampToWhole();
}

void ChartZoom::clampToWhole()
{
    const double width = m_visible.width();
    if (width >= m_whole.width()) {
        m_visible = m_whole;
        return;
    }
    if (m_visible.lo < m_whole.lo)
        m_visible = {m_whole.lo, m_whole.lo + width};
    if (m_visible.hi > m_whole.hi)
        m_visible = {m_whole.hi - width, m_whole.hi};
}

void ChartZoom::zoomAround(double key, double factor)
{
    const double width = m_visible.width();
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // numbers; width is a divisor below.
    if (!(width > 0) || !(factor > 0))
        return;
    // A load narrower than MinimumWidth sets its own lower limit. Otherwise std::clamp would get a
    // lower bound above its upper one, which is undefined.
    const double narrowest = std::min(MinimumWidth, m_whole.width());
    const double wanted = std::clamp(width * factor, narrowest, m_whole.width());
    key = std::clamp(key, m_visible.lo, m_visible.hi);
    // The key keeps its relative place in the view. With 0 to 100 shown, key 25 and factor 0.5,
    // wanted is 50 and lo is 25 - 25 * 50 / 100 = 12.5. The view becomes 12.5 to 62.5, with the
    // key still a quarter of the way in.
    const double lo = key - (key - m_visible.lo) * wanted / width;
    m_visible = {lo, lo + wanted};
    clampToWhole();
}

void ChartZoom::pan(double delta)
{
    // Both ends move by the same amount, and the clamp then stops the view at the load's edge at
    // its full width instead of squeezing it.
    m_visible = {m_visible.lo + delta, m_visible.hi + delta};
    clampToWhole();
}

void ChartZoom::zoomTo(double a, double b)
{
    if (a > b)
        std::swap(a, b);
    const double narrowest = std::min(MinimumWidth, m_whole.width());
    // A very short span is widened about its centre: in a large load, 10 to 11 becomes 8.5 to
    // 12.5.
    if (b - a < narrowest) {
        const double centre = (a + b) / 2;
        a = centre - narrowest / 2;
        b = centre + narrowest / 2;
    }
    m_visible = {std::max(a, m_whole.lo), std::min(b, m_whole.hi)};
    clampToWhole();
}

// Takes over the values and, for the on-board axis, prepares the sorted keys, the way back to
// frames and the usual step. There must be one value for each frame in the table, since values and
// clocks are indexed by the same frame numbers. The Frames axis needs no key tables, as its keys
// are the frame numbers themselves.
void ChartSeries::build(const FrameTable &frames, std::vector<double> values, ChartAxis axis)
{
    m_axis = axis;
    m_values = std::move(values);
    m_sortedKeys.clear();
    m_order.clear();
    m_seconds.clear();
    m_step = 1;
    m_gap = 0;
    if (axis == ChartAxis::Frames || m_values.empty())
        return;

    // A reference to the member, so the clocks stay in frame order for keyOf while the sorted keys
    // are made from them.
    std::vector<std::uint32_t> &seconds = m_seconds;
    frames.u32Column(17, seconds);
    const std::size_t n = seconds.size();
    m_order.resize(n);
    // One linear pass spares the sort when the clock never runs backwards; slots and frame indices
    // are then the same.
    if (std::is_sorted(seconds.begin(), seconds.end())) {
        for (std::size_t i = 0; i < n; ++i)
            m_order[i] = static_cast<std::uint32_t>(i);
    } else {
        // Clock and frame index in one number: one sort of plain integers, ties in frame order.
        std::vector<std::uint64_t> packed(n);
        for (std::size_t i = 0; i < n; ++i)
            packed[i] = std::uint64_t {seconds[i]} << 32 | i;
        std::sort(packed.begin(), packed.end());
        // The cast drops the clock in the upper 32 bits and leaves the frame index. Clock 5 at
        // index 2 is packed as 5 << 32 | 2 and comes back as 2.
        for (std::size_t i = 0; i < n; ++i)
            m_order[i] = static_cast<std::uint32_t>(packed[i]);
    }
    m_sortedKeys.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_sortedKeys[i] = OnBoardEpoch + seconds[m_order[i]];

    // The usual step is the median of the steps that move the clock at all.
    std::vector<double> steps;
    steps.reserve(n);
    for (std::size_t i = 1; i < n; ++i) {
        if (m_sortedKeys[i] > m_sortedKeys[i - 1])
            steps.push_back(m_sortedKeys[i] - m_sortedKeys[i - 1]);
    }
    if (!steps.empty()) {
        // Only the middle element has to be in place, so a full sort is not needed. Steps of 60,
        // 60, 60 and 5400 seconds give 60, so one long pause between passes does not stretch the
        // usual step.
        auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
        std::nth_element(steps.begin(), middle, steps.end());
        m_step = *middle;
    }
    // With a usual step of 60 seconds the line breaks at jumps longer than 600. When no step moves
    // the clock, m_step is still 1 and the gap is 10.
    m_gap = 10 * m_step;
}

void ChartSeries::clear()
{
    m_values.clear();
    m_sortedKeys.clear();
    m_order.clear();
    m_seconds.clear();
}

std::vector<double> ChartSeries::takeValues()
{
    // The values are moved out before clear, which then empties the key tables as well, so no
    // stale slot can point into values that are gone.
    std::vector<double> values = std::move(m_values);
    clear();
    return values;
}

// Reaches half a step past the first and last key so that the outer bars have room. A hundred
// frames span 0.5 to 100.5, and an empty series gives 0.5 to 1.5, so the width is not zero.
KeyRange ChartSeries::whole() const
{
    const std::size_t n = m_values.size();
    if (m_axis == ChartAxis::Frames || n == 0)
        return {0.5, static_cast<double>(std::max<std::size_t>(n, 1)) + 0.5};
    KeyRange r {m_sortedKeys.front() - m_step / 2, m_sortedKeys.back() + m_step / 2};
    // A lone frame on the clock axis would span one second; it is widened to MinimumWidth about
    // its centre.
    if (r.width() < ChartZoom::MinimumWidth) {
        const double centre = (r.lo + r.hi) / 2;
        r = {centre - ChartZoom::MinimumWidth / 2, centre + ChartZoom::MinimumWidth / 2};
    }
    return r;
}

double ChartSeries::keyOf(std::size_t frame) const
{
    // On the clock axis a number outside the load comes back unchanged as the key; the test also
    // keeps frame - 1 from wrapping at zero.
    if (m_axis == ChartAxis::Frames || frame == 0 || frame > m_values.size())
        return static_cast<double>(frame);
    return OnBoardEpoch + m_seconds[frame - 1];
}

std::size_t ChartSeries::frameAt(double key) const
{
    const std::size_t n = m_values.size();
    if (n == 0 || std::isnan(key))
        return 0;
    // Frame keys are whole numbers, so rounding finds the nearest one and the clamp takes keys
    // beyond either end to the first or last frame.
    if (m_axis == ChartAxis::Frames)
        return static_cast<std::size_t>(
            std::clamp(std::llround(key), 1LL, static_cast<long long>(n)));
    const auto it = std::lower_bound(m_sortedKeys.begin(), m_sortedKeys.end(), key);
    std::size_t slot = static_cast<std::size_t>(it - m_sortedKeys.begin());
    // lower_bound gives the first key not below the one asked for, so the nearest is that one or
    // its left neighbour. Between keys 10 and 20, a key of 15 is a tie and goes to 10. A key past
    // the last one has no right neighbour and steps back.
    if (slot == n || (slot > 0 && key - m_sortedKeys[slot - 1] <= m_sortedKeys[slot] - key))
        --slot;
    return m_order[slot] + std::size_t {1};
}

// Gives the half-open run of slots, first to one past last, whose keys lie in the range, both ends
// included. On the Frames axis 2.3 to 5.7 rounds inwards to frames 3 to 5, which is {2, 5}.
std::pair<std::size_t, std::size_t> ChartSeries::slotsIn(const KeyRange &range) const
{
    const std::size_t n = m_values.size();
    if (m_axis == ChartAxis::Frames) {
        const double first = std::max(1.0, std::ceil(range.lo));
        const double last = std::min(static_cast<double>(n), std::floor(range.hi));
        if (n == 0 || first > last)
            return {0, 0};
        return {static_cast<std::size_t>(first) - 1, static_cast<std::size_t>(last)};
    }
    const auto from = std::lower_bound(m_sortedKeys.begin(), m_sortedKeys.end(), range.lo);
    // Searching on from the first hit means the end cannot come before the start, so the callers'
    // to - from does not wrap.
    const auto to = std::upper_bound(from, m_sortedKeys.end(), range.hi);
    return {static_cast<std::size_t>(from - m_sortedKeys.begin()),
            static_cast<std::size_t>(to - m_sortedKeys.begin())};
}

std::vector<std::size_t> ChartSeries::framesIn(const KeyRange &range) const
{
    const auto [from, to] = slotsIn(range);
    std::vector<std::size_t> frames;
    frames.reserve(to - from);
    // On the clock axis the frames come out in clock order, which need not be ascending frame
    // order.
    for (std::size_t s = from; s < to; ++s)
        frames.push_back(m_axis == ChartAxis::Frames ? s + 1 : m_order[s] + std::size_t {1});
    return frames;
}

// Cuts the visible slots out of the series and thins them when there are more than the columns can
// show. When nothing is visible it returns the default, empty points.
ChartPoints ChartSeries::points(const KeyRange &visible, std::size_t columns, bool bars) const
{
    ChartPoints p;
    // At least one column, because the count divides the visible width further down.
    columns = std::max<std::size_t>(columns, 1);
    const auto [from, to] = slotsIn(visible);
    const std::size_t m = to - from;
    if (m == 0)
        return p;

    if (m_axis == ChartAxis::Frames) {
        // The frames side by side: the thinning of the whole load, applied to what is shown.
        const double *values = m_values.data() + from;
        // When there is a column for each frame, each gets its own bar at the default width, and
        // lows stays empty.
        if (bars && m <= columns) {
            p.valueRange = valueRange(values, m);
            for (std::size_t i = 0; i < m; ++i) {
                p.keys.push_back(static_cast<double>(from + i + 1));
                p.highs.push_back(values[i]);
            }
        } else if (bars) {
            const Envelope e = envelope(values, m, columns, from + 1);
            p.envelope = true;
            p.barWidth = e.bucketWidth;
            p.keys = e.keys;
            p.highs = e.maxima;
            p.lows = e.minima;
            // The extremes lie in the minima at the low end and in the maxima at the high end, so
            // one side of each range is enough.
            p.valueRange = {valueRange(e.minima.data(), e.minima.size()).first,
                            valueRange(e.maxima.data(), e.maxima.size()).second};
        } else {
            const LinePoints line = thinLine(values, m, columns, from + 1);
            p.keys = line.keys;
            p.highs = line.values;
            p.valueRange = valueRange(line.values.data(), line.values.size());
        }
        return p;
    }

    // The on-board clock: pixel columns of time. A column without frames stays empty, and
    // the line breaks where the clock jumps, so the passes stand apart.
    const double columnWidth = visible.width() / static_cast<double>(columns);
    auto valueAt = [&](std::size_t slot) {
        return m_values[m_order[slot]];
    };
    double lo = valueAt(from);
    double hi = lo;
    auto note = [&](double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    // Maps a slot to its pixel column. A key exactly at visible.hi would land one past the end:
    // with 0 to 100 in 10 columns, key 100 gives 10 and is capped to 9. The lower bound of 0 keeps
    // a negative number from being cast to an unsigned type.
    auto column = [&](std::size_t slot) {
        return std::min<std::size_t>(columns - 1,
                                     static_cast<std::size_t>(std::max(
                                         0.0, (m_sortedKeys[slot] - visible.lo) / columnWidth)));
    };
    if (bars) {
        const bool each = m <= columns;
        // Single bars leave a fifth of the usual step free between neighbours but are not drawn
        // thinner than one pixel column.
        p.barWidth = each ? std::max(0.8 * m_step, columnWidth) : columnWidth;
        p.envelope = !each;
        for (std::size_t s = from; s < to;) {
            std::size_t end = s + 1;
            double top = valueAt(s);
            double bottom = top;
            if (!each) {
                const std::size_t c = column(s);
                while (end < to && column(end) == c) {
                    top = std::max(top, valueAt(end));
                    bottom = std::min(bottom, valueAt(end));
                    ++end;
                }
                // A merged bar stands at the middle of its column, not at the clock of one of its
                // frames.
                p.keys.push_back(visible.lo + (static_cast<double>(c) + 0.5) * columnWidth);
                p.lows.push_back(bottom);
            } else {
                p.keys.push_back(m_sortedKeys[s]);
            }
            p.highs.push_back(top);
            note(top);
            note(bottom);
            s = end;
        }
    } else {
        // A thinned column yields up to two points, so up to twice the columns can be drawn
        // unthinned at no greater cost.
        const bool each = m <= 2 * columns;
        auto keep = [&](std::size_t slot) {
            // The jump is measured from the last point kept. With a gap of 600, keys 1000 and 2000
            // get a NaN point at 1500, which breaks the line. It bypasses note, so it does not
            // touch the value range.
            if (!p.keys.empty() && m_sortedKeys[slot] - p.keys.back() > m_gap) {
                p.keys.push_back((p.keys.back() + m_sortedKeys[slot]) / 2);
                p.highs.push_back(std::numeric_limits<double>::quiet_NaN());
            }
            p.keys.push_back(m_sortedKeys[slot]);
            p.highs.push_back(valueAt(slot));
            note(valueAt(slot));
        };
        for (std::size_t s = from; s < to;) {
            if (each) {
                keep(s++);
                continue;
            }
            // Each column's smallest and largest value, in clock order.
            const std::size_t c = column(s);
            std::size_t low = s;
            std::size_t high = s;
            std::size_t end = s + 1;
            for (; end < to && column(end) == c; ++end) {
                if (valueAt(end) < valueAt(low))
                    low = end;
                if (valueAt(end) > valueAt(high))
                    high = end;
            }
            // Slots rise with the clock, so the lower slot goes first and the line does not run
            // backwards. In a flat column low and high are the same slot, and one point is enough.
            keep(std::min(low, high));
            if (low != high)
                keep(std::max(low, high));
            s = end;
        }
    }
    p.valueRange = {lo, hi};
    return p;
}

QString chartReadout(const FrameTable &frames, int field, std::size_t n, const QLocale &locale,
                     const LimitTable &limits)
{
    return chartReadout(frames, std::vector<int> {field}, n, locale, limits);
}

QString chartReadout(const FrameTable &frames, const std::vector<int> &fields, std::size_t n,
                     const QLocale &locale, const LimitTable &limits)
{
    // Frames count from 1, and a number outside the table gives an empty text.
    if (n == 0 || n > frames.count())
        return {};
    const BeaconRecord record = frames.record(n);
    QStringList valueLines;
    for (const int field : fields) {
        // The lookup comes before the field number is used as an index, so a number without an
        // entry is left out of the text.
        const FieldSpec *entry = fieldSpec(field);
        if (!entry)
            continue;
        const double value = record.values[static_cast<std::size_t>(field)];
        QString line
            = fieldCaption(*entry) + QStringLiteral(": ") + valueText(field, value, locale);
        const auto unit = fieldUnit(*entry);
        if (unit && !unit->isEmpty())
            line += QLatin1Char(' ') + *unit;
        const LimitCheck check = checkField(limits, field, value, locale);
        if (check.state != LimitState::Normal)
            line += (check.state == LimitState::Alarm ? QStringLiteral("  ALARM: ")
                                                      : QStringLiteral("  caution: "))
                + check.crossed;
        valueLines << line;
    }
    // The two numbers fill %1 and %2 first. The four texts go in with a single call, which
    // replaces their markers in one pass, so a percent sign followed by a digit in a file name is
    // not taken for a marker.
    return QStringLiteral("Frame %1 of %2\nRX time: %3\nOBC time: %4\n%5\nFile: %6")
        .arg(n)
        .arg(frames.count())
        .arg(record.rxTime, generalDateText(record.obcTime, locale),
             valueLines.join(QLatin1Char('\n')), QFileInfo(frames.sourcePath(n)).fileName());
}

// Writes the header line even when the range holds no frames. Rows follow framesIn, so on the
// clock axis they are in clock order. Without limits no check is made and a default LimitCheck
// fills the last columns.
QString seriesText(const FrameTable &frames, const ChartSeries &series, const KeyRange &range,
                   int field, const std::optional<FieldLimits> &limits)
{
    const FieldSpec *entry = fieldSpec(field);
    const QString unit = entry ? fieldUnit(*entry).value_or(QString()) : QString();
    QString text = QStringLiteral("frame\trx_time\tobc_time\tvalue\tunit\tlimit_state\tbound\n");
    for (const std::size_t n : series.framesIn(range)) {
        const double value = series.values()[n - 1];
        char number[32];
        const auto length = generalNumberChars(value, number);
        // The C locale keeps the text independent of the user's number format.
        const LimitCheck check
            = limits ? checkLimits(*limits, value, unit, QLocale::c()) : LimitCheck {};
        const QString state = check.state == LimitState::Alarm ? QStringLiteral("alarm")
            : check.state == LimitState::Caution               ? QStringLiteral("caution")
                                                               : QStringLiteral("normal");
        text += QString::number(n) + QLatin1Char('\t') + frames.rxTime(n) + QLatin1Char('\t')
            + obcMomentText(obcSecondsOf(frames, n)) + QLatin1Char('\t')
            + QLatin1String(number, static_cast<qsizetype>(length)) + QLatin1Char('\t') + unit
            + QLatin1Char('\t') + state + QLatin1Char('\t') + check.crossed + QLatin1Char('\n');
    }
    return text;
}

// Looks only at limits strictly outside the range. For 10 to 20 with limits 0, 5, 15, 25 and 30
// the result is 5 to 25; a side with no limit beyond it stays as it was.
std::pair<double, double> withNearestLimits(std::pair<double, double> range,
                                            const std::vector<double> &limits)
{
    std::optional<double> below;
    std::optional<double> above;
    for (const double limit : limits) {
        if (limit < range.first && (!below || limit > *below))
            below = limit;
        if (limit > range.second && (!above || limit < *above))
            above = limit;
    }
    return {below.value_or(range.first), above.value_or(range.second)};
}
