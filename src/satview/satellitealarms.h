#pragma once

#include "fieldalarm.h"
#include "namedlimits.h"
#include "satellite.h"

#include <QStringList>

#include <cstdint>
#include <vector>

// The satellite's limits: its section of the limits file (the definition's id), its fields
// named as the definition names them.
NamedLimits loadSatelliteLimits(const Satellite &satellite, const QString &path);

// A satellite's fields watched against their limits, frame after frame, as an operator's
// console watches Corvex's: each field with limits has its alarm (see FieldAlarm), and each
// rise, worsening or clearing is one line a script can act on (see crossingText).
class SatelliteAlarmWatch
{
public:
    SatelliteAlarmWatch(const Satellite &satellite, const NamedLimits &limits);

    bool isEmpty() const { return m_watched.empty(); }
    // The lines the frame's values give, in the fields' order.
    QStringList examine(std::uint64_t frame, const QString &rxTime,
                        const std::vector<KsValue> &values);

private:
    const Satellite &m_satellite;
    std::vector<FieldAlarm> m_watched;
};
