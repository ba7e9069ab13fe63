/*
 * Turns keyboard moves into frame numbers and finds where passes begin. The key mapping is plain
 * arithmetic on frame numbers, while the two pass searches walk the table one frame at a time and
 * ask a PassClock, built afresh for each search, whether a frame opens a pass. Frames count from
 * 1.
 */
#include "framekeys.h"

#include "frametimes.h"
#include "kisslogreader.h"

#include <Qt>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

std::optional<int> frameForKey(int key, int shown, int minimum, int maximum)
{
    int target = shown;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        target = shown - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        target = shown + 1;
        break;
    case Qt::Key_PageUp:
        target = shown - PageFrames;
        break;
    case Qt::Key_PageDown:
        target = shown + PageFrames;
        break;
    case Qt::Key_Home:
        target = minimum;
        break;
    case Qt::Key_End:
        target = maximum;
        break;
    default:
        return std::nullopt;
    }
    // A step past an end stops there: Page Up from frame 5 gives -5, which a minimum of 1 brings
    // back to 1.
    return std::clamp(target, minimum, maximum);
}

namespace {

// Where passes part. Frames share their reception-time texts, so each text is read once.
class PassClock
{
public:
    explicit PassClock(const FrameTable &frames) : m_frames(frames) { }

    bool startsPass(std::size_t n)
    {
        if (n <= 1)
            return true;
        const auto before = rxSeconds(n - 1);
        const auto at = rxSeconds(n);
        // One gap never mixes the two clocks. The on-board seconds are widened to signed before
        // subtracting, so a clock that went back gives a negative gap.
        const std::int64_t gap = before && at
            ? *at - *before
            : std::int64_t(obcSecondsOf(m_frames, n)) - std::int64_t(obcSecondsOf(m_frames, n - 1));
        // A gap of exactly 600 seconds, forwards or backwards, still belongs to the same pass.
        return gap > PassGapSeconds || gap < -PassGapSeconds;
    }

private:
    std::optional<std::int64_t> rxSeconds(std::size_t n)
    {
        const std::size_t index = m_frames.rxTimeIndex(n);
        const auto known = m_seconds.find(index);
        if (known != m_seconds.end())
            return known->second;
        // An unreadable text is remembered too, as no value, so it is not parsed again.
        return m_seconds[index] = receptionSeconds(m_frames.rxTimeText(index));
    }

    const FrameTable &m_frames;
    std::unordered_map<std::size_t, std::optional<std::int64_t>> m_seconds;
};

} // namespace

std::optional<std::size_t> nextPassStart(const FrameTable &frames, std::size_t shown)
{
    PassClock clock(frames);
    for (std::size_t n = shown + 1; n <= frames.count(); ++n)
        if (clock.startsPass(n))
            return n;
    return std::nullopt;
}

std::size_t previousPassStart(const FrameTable &frames, std::size_t shown)
{
    PassClock clock(frames);
    std::size_t start = std::clamp<std::size_t>(shown, 1, std::max<std::size_t>(frames.count(), 1));
    while (start > 1 && !clock.startsPass(start))
        --start;
    if (start <= 1)
        return 1;
    // Here start opens the shown pass; one step back lands in the pass before. With passes from 1,
    // 50 and 90, frame 95 goes to 90, then 89, then 50.
    --start;
    while (start > 1 && !clock.startsPass(start))
        --start;
    return start;
}
