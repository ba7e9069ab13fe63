/*
 * Turns the alarms among newly found limit crossings into one notification and one status text per
 * call. Crossings in other states are passed over, and without an alarm nothing is sent.
 */
#include "livealarms.h"

#include <QStringList>

void LiveAlarms::start(const LimitTable &limits)
{
    m_crossings.setLimits(limits);
}

std::optional<QString> LiveAlarms::framesAdded(const FrameTable &frames)
{
    const std::size_t found = m_crossings.examine(frames);
    QStringList lines;
    std::optional<LimitCrossing> first;
    // The new crossings are the last ones in the list: with 7 in all and 3 found, 4 to 6 are read.
    for (std::size_t i = m_crossings.count() - found; i < m_crossings.count(); ++i) {
        if (m_crossings.stateOf(i) != LimitState::Alarm)
            continue;
        const LimitCrossing c = m_crossings.crossing(i);
        if (!first)
            first = c;
        lines << crossingText(c);
    }
    if (!first)
        return std::nullopt;
    // One notification for what one read brought, however many fields went into red.
    const FieldOutOfLimits &f = first->field;
    if (lines.size() == 1) {
        const QString value = f.unit.isEmpty() ? f.value : f.value + QLatin1Char(' ') + f.unit;
        m_notifier.notify(QStringLiteral("ALARM: %1").arg(f.caption),
                          QStringLiteral("%1 %2\nframe %3, on board %4")
                              .arg(value, f.crossed)
                              .arg(first->frame)
                              .arg(first->obcTime));
        return QStringLiteral("ALARM: ") + lines.front();
    }
    m_notifier.notify(QStringLiteral("ALARM: %1 fields").arg(lines.size()),
                      lines.join(QLatin1Char('\n')));
    // The status line has room for one alarm: with three lines it shows the first "(and 2 more)",
    // while the notification lists all three.
    return QStringLiteral("ALARM: %1 (and %2 more)").arg(lines.front()).arg(lines.size() - 1);
}
