#pragma once

#include "fieldalarm.h"
#include "fieldlimits.h"
#include "frametable.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// One change of one field's alarm, in the frame that made it: what a notification, the
// banner and the headless lines are told.
struct AlarmEvent
{
    AlarmChange change = AlarmChange::None;
    int field = 0;
    LimitState condition = LimitState::Normal; // after the change
    std::size_t frame = 0; // 1-based
    std::uint32_t obcSeconds = 0;
    double value = 0;
    // A new alarm or a worse one: news for the banner. A latched alarm crossing again is not.
    bool news = false;
};

// "frame 17 2017-06-30 12:00:05: Battery Voltage 9.10 V above red high 9 V" for an alarm
// that rose or worsened (as crossingText writes a crossing), "frame 20 2017-06-30 12:00:08:
// Battery Voltage 8.10 V back within limits" for one that cleared.
QString alarmEventText(const AlarmEvent &event, const LimitTable &limits, const QLocale &locale);

// The load's alarms, one per field with limits (see FieldAlarm): examined as frames
// arrive, acknowledged and shelved by the operator. Shelving is by the clock on the wall
// (the caller's now), for a while or until the next Connect; a shelved alarm is still kept
// and listed, but neither counted as waiting for someone nor shown in the banner.
class AlarmModel
{
public:
    void setLimits(const LimitTable &limits);
    const LimitTable &limits() const { return m_limits; }
    // A new load: every alarm gone, nothing examined; shelving stays.
    void reset();

    // Examines the frames appended since the last call (a table that shrank or was written
    // again from its start); returns what changed, in frame order.
    std::vector<AlarmEvent> examine(const FrameTable &frames);

    // The alarms listed, the newest last: by its first rise or its latest worsening (a
    // latched alarm crossing again is no news).
    std::vector<const FieldAlarm *> shown() const;
    const FieldAlarm *alarmOf(int field) const;
    void acknowledge(int field);
    void acknowledgeAll();

    void shelve(int field, const QDateTime &until);
    void shelveUntilConnect(int field);
    void unshelve(int field);
    // A new connection: what was shelved until it is not any more.
    void connected();
    bool isShelved(int field, const QDateTime &now) const;
    // The earliest end of a shelving for a while still to come: the banner changes then.
    std::optional<QDateTime> nextShelfEnd(const QDateTime &now) const;

    // Shown, not acknowledged and not shelved: what the banner counts, the newest last.
    std::vector<const FieldAlarm *> waiting(const QDateTime &now) const;

private:
    struct Watched
    {
        FieldAlarm alarm;
        const DecodeRule *rule;
        std::uint64_t order = 0; // of its first rise or latest worsening, for "newest"
    };
    struct Shelf
    {
        QDateTime until; // invalid: until the next Connect
    };

    LimitTable m_limits;
    std::vector<Watched> m_watched;
    std::map<int, Shelf> m_shelved;
    std::size_t m_examined = 0;
    std::uint64_t m_rewrites = 0;
    std::uint64_t m_order = 0;
    std::vector<double> m_column;
    std::vector<std::uint32_t> m_seconds;
};
