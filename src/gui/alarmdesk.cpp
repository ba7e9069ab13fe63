/*
 * Feeds new frames, limits and the operator's decisions into the alarm model, then passes the
 * outcome to the desktop, the beeper and whoever listens to changed. Nearly all paths meet in
 * tellDesktop, which sends the notices that are due and sets a single-shot timer for the next
 * moment something falls due. The timer leads back to tellDesktop, so held news and ending
 * shelvings are dealt with even when no frames come. start goes another way: it closes the old
 * notices and stops the timer itself.
 */
#include "alarmdesk.h"

#include "desktopnotices.h"
#include "rememberedchoices.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace {

const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");
const QString SoundKey = QStringLiteral("alarms/sound");

// A burst of red rises beeps once: a beep a frame would say nothing more.
constexpr qint64 BeepGapMs = 1000;

} // namespace

AlarmDesk::AlarmDesk(const QLocale &locale, QObject *parent)
    : QObject(parent), m_locale(locale), m_notices(locale), m_desktop(new DesktopNotices(this)),
      m_wake(new QTimer(this))
{
    m_clock.start();
    m_wake->setSingleShot(true);
    connect(m_wake, &QTimer::timeout, this, &AlarmDesk::tellDesktop);
    if (const auto remembered = rememberedChoices(QStringLiteral("window.ini")))
        m_sound = remembered->value(SoundKey, true).toBool();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Asked once here, because the watcher below reports only later changes of owner.
        m_desktopAnswers = bus.interface()->isServiceRegistered(NotificationService);
        auto *watcher = new QDBusServiceWatcher(NotificationService, bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &, const QString &owner) {
                    m_desktopAnswers = !owner.isEmpty();
                });
    }
    connect(m_desktop, &DesktopNotices::unavailable, this, [this] { m_desktopAnswers = false; });
}

AlarmDesk::~AlarmDesk()
{
    // Notices of this run's alarms would stay on the desktop with nobody to acknowledge them.
    m_desktop->send(m_notices.closeAll(), false);
}

void AlarmDesk::start(const LimitTable &limits)
{
    m_desktop->send(m_notices.closeAll(), m_sound);
    // The pending wake was worked out for the last load's alarms.
    m_wake->stop();
    m_model.setLimits(limits);
    emit changed();
}

void AlarmDesk::setLimits(const LimitTable &limits)
{
    m_model.setLimits(limits);
    tellDesktop();
}

void AlarmDesk::connected()
{
    m_model.connected();
    tellDesktop();
}

std::optional<QString> AlarmDesk::framesAdded(const FrameTable &frames)
{
    const std::vector<AlarmEvent> events = m_model.examine(frames);
    if (events.empty())
        return std::nullopt;
    QStringList red;
    for (const AlarmEvent &e : events)
        if (e.change != AlarmChange::Cleared && e.condition == LimitState::Alarm)
            red << alarmEventText(e, m_model.limits(), m_locale);
    // Before the beep is decided: a send that fails clears m_desktopAnswers, so the beep can stand
    // in for this very alarm.
    tellDesktop();
    if (red.isEmpty())
        return std::nullopt;
    // The desktop sounds red where a notification service shows it; elsewhere a beep.
    if (m_sound && !m_desktopAnswers
        && (m_lastBeepMs < 0 || m_clock.elapsed() - m_lastBeepMs >= BeepGapMs)) {
        // After a beep at 400 ms the next can sound from 1400 ms; the initial -1 lets the first
        // one through at once.
        m_lastBeepMs = m_clock.elapsed();
        QApplication::beep();
    }
    if (red.size() == 1)
        return QStringLiteral("ALARM: ") + red.front();
    return QStringLiteral("ALARM: %1 (and %2 more)").arg(red.front()).arg(red.size() - 1);
}

void AlarmDesk::acknowledge(int field)
{
    m_model.acknowledge(field);
    tellDesktop();
}

void AlarmDesk::acknowledgeAll()
{
    m_model.acknowledgeAll();
    tellDesktop();
}

void AlarmDesk::shelve(int field, const QDateTime &until)
{
    if (until.isValid())
        m_model.shelve(field, until);
    else
        m_model.shelveUntilConnect(field);
    tellDesktop();
}

void AlarmDesk::unshelve(int field)
{
    m_model.unshelve(field);
    tellDesktop();
}

AlarmBannerView AlarmDesk::banner() const
{
    return alarmBanner(m_model, QDateTime::currentDateTimeUtc(), m_locale);
}

void AlarmDesk::setSound(bool on)
{
    m_sound = on;
    // Without a settings store the choice still holds for this run.
    if (const auto remembered = rememberedChoices(QStringLiteral("window.ini")))
        remembered->setValue(SoundKey, on);
}

void AlarmDesk::tellDesktop()
{
    // Two clocks: notice gaps count elapsed milliseconds, while shelvings end at a date and time.
    const qint64 now = m_clock.elapsed();
    const QDateTime wall = QDateTime::currentDateTimeUtc();
    const bool sent = m_desktop->send(m_notices.update(m_model, wall, now), m_sound);
    if (!sent)
        m_desktopAnswers = false;
    // Awake again when held news may go or a shelving ends, whichever comes first.
    std::optional<qint64> wake = m_notices.wakeAt();
    if (const auto end = m_model.nextShelfEnd(wall)) {
        // The end moved onto the elapsed clock: at 5000 with 2000 ms left this gives 7001, the
        // extra millisecond putting the wake past the end. News due at 6000 would win.
        const qint64 at = now + wall.msecsTo(*end) + 1;
        wake = std::min(wake.value_or(at), at);
    }
    if (wake)
        m_wake->start(static_cast<int>(std::clamp<qint64>(*wake - now, 0, 24 * 3600 * 1000)));
    emit changed();
}
