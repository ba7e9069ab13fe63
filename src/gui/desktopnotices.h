#pragma once

#include "alarmnotices.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <vector>

// Sends AlarmNotices' notices to the desktop's notification service
// (org.freedesktop.Notifications on the session bus), each replacing the one it showed for
// the same key (replaces_id) and withdrawn with CloseNotification. Red is critical urgency,
// yellow normal; with sound on, red asks for the desktop's warning sound. Nothing waits for
// the service: its answers (the ids) come back on the event loop.
class DesktopNotices : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotices(QObject *parent = nullptr);

    // False when there is no session bus at all: nothing was sent.
    bool send(const std::vector<AlarmNotices::Notice> &notices, bool sound);

signals:
    // No notification service answered a notice: the desktop cannot show or sound it.
    void unavailable();

private:
    void notify(const AlarmNotices::Notice &notice, bool sound);
    void close(uint id);

    QHash<int, uint> m_ids; // by key: the service's id of what it shows
    QSet<int> m_asked; // keys whose Notify has not been answered yet
    QSet<int> m_closeWhenKnown; // withdrawn before the service said its id
};
