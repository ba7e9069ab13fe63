#pragma once

#include "alarmmodel.h"
#include "alarmnotices.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QObject>
#include <QString>

#include <optional>

class DesktopNotices;
class QTimer;

// The window's alarms while frames arrive: the model (one alarm per field, latched until
// acknowledged), what the desktop is told of it (paced notices, replaced in place), and
// what the operator hears (the notice's sound for red, or a beep where no notification
// service answers). The banner, the alarm list and the status line read it; acknowledging
// and shelving go through it so that the desktop follows at once.
class AlarmDesk : public QObject
{
    Q_OBJECT
public:
    explicit AlarmDesk(const QLocale &locale, QObject *parent = nullptr);
    ~AlarmDesk() override;

    // A new load against these limits: every alarm and notice of the last one gone.
    void start(const LimitTable &limits);
    // The limits were read again during a load: its alarms are judged afresh.
    void setLimits(const LimitTable &limits);
    // A connection was made: what was shelved until it is not any more.
    void connected();
    // New frames are in the table: the status line's text when a field went into red.
    std::optional<QString> framesAdded(const FrameTable &frames);

    void acknowledge(int field);
    void acknowledgeAll();
    // Shelved for a while (an invalid time: until the next Connect), or back again.
    void shelve(int field, const QDateTime &until);
    void unshelve(int field);

    const AlarmModel &model() const { return m_model; }
    AlarmBannerView banner() const;
    // Red alarms are heard: remembered between runs.
    bool sound() const { return m_sound; }
    void setSound(bool on);
    // Whether a notification service took the last notice; a beep stands in where none did.
    bool desktopAnswers() const { return m_desktopAnswers; }

signals:
    // Something the banner or the list shows changed.
    void changed();

private:
    void tellDesktop();

    QLocale m_locale;
    AlarmModel m_model;
    AlarmNotices m_notices;
    DesktopNotices *m_desktop;
    QTimer *m_wake; // held news goes when its gap is over
    QElapsedTimer m_clock;
    qint64 m_lastBeepMs = -1;
    bool m_sound = true;
    bool m_desktopAnswers = false;
};
