#pragma once

#include "fieldlimits.h"
#include "frametable.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One field of one frame outside its yellow or red band, with the texts the window shows.
struct FieldOutOfLimits
{
    int field = 0;
    QString caption;
    QString value; // as the value box writes it
    QString unit; // empty when the field has none
    LimitState state = LimitState::Normal;
    QString crossed; // "above red high 9 V"
};

// A frame where a field got worse than it was in the field's previous frame: Normal to
// Caution or Alarm, Caution to Alarm.
struct LimitCrossing
{
    std::size_t frame = 0; // 1-based, as the window counts
    QString obcTime; // yyyy-MM-dd HH:mm:ss, as the listing writes it
    FieldOutOfLimits field;
};

// "frame 17 2017-06-30 12:00:05: Battery Voltage 9.10 V above red high 9 V": one line a
// script can act on.
QString crossingText(const LimitCrossing &crossing);

// The load against its limits: the fields out of limits in any one frame, and every crossing
// of the load, found as the frames arrive. Each field's last state is kept, so frames
// appended later (live) are examined alone; the whole load is examined field by field from
// the table's columns. A crossing is kept as a few numbers and given its texts when asked,
// so a million frames that cross often cost little memory.
//
// A field starts out Normal: a load whose first frame is already beyond a bound crosses in
// that frame. Fields without a value in the frames (the hidden 12 and 13) never cross.
class LimitCrossings
{
public:
    explicit LimitCrossings(QLocale locale = QLocale::system());

    // New limits: every crossing is found again from frame 1 by the next examine().
    void setLimits(const LimitTable &limits);
    const LimitTable &limits() const { return m_limits; }
    const QLocale &locale() const { return m_locale; }

    // The fields of frame n beyond a bound, in field index order; only the fields with limits
    // are decoded.
    std::vector<FieldOutOfLimits> outOfLimits(const FrameTable &frames, std::size_t n) const;

    // Examines the frames appended since the last call; returns how many crossings they
    // added, which are the last ones of crossing(). A table that shrank (emptied for a new
    // load) is examined from its start.
    std::size_t examine(const FrameTable &frames);
    // A new load: nothing examined, every field Normal again.
    void reset();
    std::size_t examinedFrames() const { return m_examined; }
    // Whether what was examined is still the table's (see FrameTable::rewrites).
    bool isCurrentFor(const FrameTable &frames) const
    {
        return frames.count() >= m_examined && frames.rewrites() == m_rewrites;
    }

    std::size_t count() const { return m_crossings.size(); }
    LimitCrossing crossing(std::size_t i) const;
    // Without texts, for filtering a long list.
    std::size_t frameOf(std::size_t i) const { return m_crossings[i].frame; }
    int fieldOf(std::size_t i) const { return m_crossings[i].field; }
    LimitState stateOf(std::size_t i) const { return m_crossings[i].state; }

private:
    struct Watched
    {
        int field;
        const DecodeRule *rule;
    };
    // 24 bytes: a load that crosses often keeps millions.
    struct Stored
    {
        double value;
        std::uint32_t frame;
        std::uint32_t obcSeconds;
        std::int16_t field;
        LimitState state;
    };

    FieldOutOfLimits describe(int field, double value, const LimitCheck &check) const;
    void examineBlock(const FrameTable &frames, std::size_t first, std::size_t last);

    QLocale m_locale;
    LimitTable m_limits;
    std::vector<Watched> m_watched; // the fields with limits and a value, by index
    std::array<LimitState, FieldSlotCount> m_last {};
    std::size_t m_examined = 0;
    std::uint64_t m_rewrites = 0;
    std::vector<Stored> m_crossings;
    std::vector<double> m_column; // one field of a block of frames, kept between calls
};
