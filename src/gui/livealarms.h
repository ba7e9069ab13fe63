#pragma once

#include "alarmnotifier.h"
#include "limitcrossings.h"

#include <QLocale>
#include <QString>

#include <optional>

// Alarms while frames arrive from a TNC: a frame that puts a field into red is said in the
// status line and, where the desktop runs a notification service, as a notification. Each
// arrival examines only the new frames (LimitCrossings); a field that stays in red is said
// once, one that comes back and goes into red again is said again.
class LiveAlarms
{
public:
    explicit LiveAlarms(const QLocale &locale) : m_crossings(locale) { }

    // A new live load against these limits.
    void start(const LimitTable &limits);
    // New frames are in the table. The status line's text when they put a field into red,
    // the notification sent by then.
    std::optional<QString> framesAdded(const FrameTable &frames);

private:
    LimitCrossings m_crossings;
    AlarmNotifier m_notifier;
};
