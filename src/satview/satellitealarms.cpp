/*
 * Turns a satellite's limits into alarms, and its frames' values into lines telling of each
 * change. The loaded limits come in the fields' order, and the watch keeps one alarm for each
 * field that has some. Those alarms live on between calls, so frames must be examined in their
 * order.
 */
#include "satellitealarms.h"

#include "limitcrossings.h"

NamedLimits loadSatelliteLimits(const Satellite &satellite, const QString &path)
{
    std::vector<NamedField> named;
    for (const KsField &f : satellite.fields())
        named.push_back({f.name, fieldCaption(f)});
    return loadNamedLimits(path, satellite.definition().id, named);
}

SatelliteAlarmWatch::SatelliteAlarmWatch(const Satellite &satellite, const NamedLimits &limits)
    : m_satellite(satellite)
{
    // The place in the list ties limits to fields, so a list shorter than the fields leaves the
    // rest unwatched.
    for (std::size_t i = 0; i < limits.fields.size() && i < satellite.fields().size(); ++i)
        if (limits.fields[i])
            m_watched.push_back(FieldAlarm(static_cast<int>(i), *limits.fields[i]));
}

QStringList SatelliteAlarmWatch::examine(std::uint64_t frame, const QString &rxTime,
                                         const std::vector<KsValue> &values)
{
    QStringList lines;
    for (FieldAlarm &alarm : m_watched) {
        const auto i = static_cast<std::size_t>(alarm.field());
        const KsValue &v = values[i];
        // Without a number the alarm is not stepped and keeps its state.
        if (!isNumber(v))
            continue;
        const double value = numberOf(v);
        const AlarmChange change = alarm.step(value, frame, 0);
        if (change == AlarmChange::None)
            continue;
        const KsField &f = m_satellite.fields()[i];
        LimitCrossing c;
        c.frame = frame;
        c.obcTime = rxTime;
        c.field.caption = fieldCaption(f);
        c.field.unit = f.shown.unit;
        c.field.value = QString::fromUtf8(valueText(f, v));
        // The C locale keeps these lines alike under any regional settings.
        c.field.crossed = change == AlarmChange::Cleared
            ? QStringLiteral("back within limits")
            : checkLimits(alarm.limits(), value, f.shown.unit, QLocale::c()).crossed;
        lines << crossingText(c);
    }
    return lines;
}
