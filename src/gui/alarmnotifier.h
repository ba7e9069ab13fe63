#pragma once

#include <QString>

// Tells the desktop that a field went into alarm: a notification through the freedesktop
// notification service (org.freedesktop.Notifications) on the session bus. The call is sent
// without waiting for its answer, so no bus, no service or a slow one costs the window
// nothing and says nothing: the status line has said it already.
class AlarmNotifier
{
public:
    // False when there is no session bus to send it on.
    bool notify(const QString &summary, const QString &body);
};
