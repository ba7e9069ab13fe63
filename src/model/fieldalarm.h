#pragma once

#include "fieldlimits.h"

#include <cstddef>
#include <cstdint>

// What one sample did to a field's alarm.
enum class AlarmChange : std::uint8_t {
    None,
    Rose, // the value went beyond a bound (for the field's riseAfter samples)
    Worsened, // from beyond a yellow bound to beyond a red one
    Cleared, // back inside the bounds, by the deadband
};

// One field's alarm, as an operator's console keeps it: it rises once the value has been
// beyond a bound for riseAfter samples in a row, and its condition clears only once the
// value is back inside by the deadband, so a value hovering at a bound is one alarm, not
// one per sample. The alarm itself stays until it is acknowledged and its condition has
// cleared; while it stays, each new rise counts as another crossing.
class FieldAlarm
{
public:
    explicit FieldAlarm(int field = 0, FieldLimits limits = {});

    AlarmChange step(double value, std::size_t frame, std::uint32_t obcSeconds);
    // Acknowledged; gone at once when its condition has cleared, else once it clears.
    void acknowledge();

    int field() const { return m_field; }
    const FieldLimits &limits() const { return m_limits; }
    // Listed: risen and not yet both acknowledged and cleared.
    bool isShown() const { return m_shown; }
    // The condition now: Normal once cleared.
    LimitState condition() const { return m_condition; }
    // The worst it has been since it rose (what the list and the banner colour show).
    LimitState severity() const { return m_severity; }
    bool isAcknowledged() const { return m_acknowledged; }
    // Rises since the alarm was shown (1 for the first).
    std::uint64_t crossings() const { return m_crossings; }
    std::size_t firstFrame() const { return m_firstFrame; }
    std::uint32_t firstSeconds() const { return m_firstSeconds; }
    // The last frame beyond a bound.
    std::size_t lastFrame() const { return m_lastFrame; }
    std::uint32_t lastSeconds() const { return m_lastSeconds; }
    // The newest sample's value and frame.
    double value() const { return m_value; }
    std::size_t valueFrame() const { return m_valueFrame; }

private:
    // Where the value stands with the deadband: the condition it holds while held stays
    // until the value is inside that band's bounds by the deadband.
    LimitState held(double value) const;

    int m_field = 0;
    FieldLimits m_limits;
    int m_beyondYellow = 0; // samples in a row beyond a yellow (or red) bound
    int m_beyondRed = 0; // samples in a row beyond a red bound
    LimitState m_condition = LimitState::Normal;
    LimitState m_severity = LimitState::Normal;
    bool m_shown = false;
    bool m_acknowledged = false;
    std::uint64_t m_crossings = 0;
    std::size_t m_firstFrame = 0;
    std::uint32_t m_firstSeconds = 0;
    std::size_t m_lastFrame = 0;
    std::uint32_t m_lastSeconds = 0;
    double m_value = 0;
    std::size_t m_valueFrame = 0;
};
