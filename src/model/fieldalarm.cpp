/*
 * Runs one field's alarm as a small state machine driven by step, once for each sample. Two
 * counters decide when the condition rises, held decides how long it stays, and the worse of the
 * two wins. Whether the alarm is shown is tracked apart from the condition: it leaves once it is
 * both acknowledged and cleared, in either order.
 */
#include "fieldalarm.h"

#include <algorithm>

namespace {

// Compares the underlying numbers, so LimitState must list its states from mild to severe.
LimitState worst(LimitState a, LimitState b)
{
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

} // namespace

FieldAlarm::FieldAlarm(int field, FieldLimits limits) : m_field(field), m_limits(limits) { }

// With a red high bound of 50 and a deadband of 2, an alarm holds at 49 and lets go at 48, where
// the yellow bounds are tried next. A missing bound holds nothing.
LimitState FieldAlarm::held(double value) const
{
    const double band = m_limits.deadband;
    auto inside = [&](const std::optional<double> &low, const std::optional<double> &high) {
        return (!low || value >= *low + band) && (!high || value <= *high - band);
    };
    if (m_condition == LimitState::Alarm && !inside(m_limits.redLow, m_limits.redHigh))
        return LimitState::Alarm;
    if (m_condition != LimitState::Normal && !inside(m_limits.yellowLow, m_limits.yellowHigh))
        return LimitState::Caution;
    return LimitState::Normal;
}

AlarmChange FieldAlarm::step(double value, std::size_t frame, std::uint32_t obcSeconds)
{
    m_value = value;
    m_valueFrame = frame;
    const LimitState now = limitState(m_limits, value);
    // A red sample counts towards yellow too. With riseAfter 2, a red sample followed by a yellow
    // one raises a caution.
    m_beyondYellow = now == LimitState::Normal ? 0 : m_beyondYellow + 1;
    m_beyondRed = now == LimitState::Alarm ? m_beyondRed + 1 : 0;
    // A riseAfter below 1 acts as 1; otherwise a count of zero would already raise an alarm.
    const int samples = std::max(1, m_limits.riseAfter);
    const LimitState risen = m_beyondRed >= samples ? LimitState::Alarm
        : m_beyondYellow >= samples                 ? LimitState::Caution
                                                    : LimitState::Normal;
    const LimitState before = m_condition;
    m_condition = worst(risen, held(value));
    if (now != LimitState::Normal) {
        m_lastFrame = frame;
        m_lastSeconds = obcSeconds;
    }

    if (before == LimitState::Normal && m_condition != LimitState::Normal) {
        // An alarm still on show keeps its first frame and severity when it rises again, and only
        // its crossings go up.
        if (!m_shown) {
            m_shown = true;
            m_acknowledged = false;
            m_crossings = 0;
            m_severity = LimitState::Normal;
            m_firstFrame = frame;
            m_firstSeconds = obcSeconds;
        }
        ++m_crossings;
        m_severity = worst(m_severity, m_condition);
        return AlarmChange::Rose;
    }
    if (static_cast<int>(m_condition) > static_cast<int>(before)) {
        // Red again after easing to yellow is no news; worse than it has been since it rose
        // is, and someone must see it again.
        if (static_cast<int>(m_condition) <= static_cast<int>(m_severity))
            return AlarmChange::None;
        m_severity = m_condition;
        m_acknowledged = false;
        return AlarmChange::Worsened;
    }
    if (before != LimitState::Normal && m_condition == LimitState::Normal) {
        // Without an acknowledgement the alarm stays listed after its condition has cleared.
        if (m_acknowledged)
            m_shown = false;
        return AlarmChange::Cleared;
    }
    return AlarmChange::None;
}

void FieldAlarm::acknowledge()
{
    if (!m_shown)
        return;
    m_acknowledged = true;
    if (m_condition == LimitState::Normal)
        m_shown = false;
}
