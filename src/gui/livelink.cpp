#include "livelink.h"

#include "alarmdesk.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldcatalogue.h"
#include "livecontroller.h"
#include "livestation.h"
#include "loadcontrol.h"
#include "rememberedchoices.h"
#include "telemetryview.h"
#include "tncsettings.h"
#include "windowhost.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

LiveLink::LiveLink(DecoderSession &session, TelemetryView &view, Dialogs &dialogs, WindowHost &host,
                   LoadControl &loading, AlarmDesk &alarms, CornerStatus *corner,
                   QAction *disconnectAction, QObject *parent)
    : QObject(parent), m_session(session), m_view(view), m_dialogs(dialogs), m_host(host),
      m_loading(loading), m_corner(corner), m_disconnect(disconnectAction),
      m_live(new LiveController(session, this)), m_clock(new QTimer(this)),
      m_chartTimer(new QTimer(this)), m_alarms(alarms),
      m_station(new LiveStation([&host](const QString &text) { host.setStatus(text); }, this))
{
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &LiveLink::showStatus);
    m_chartTimer->setSingleShot(true);
    m_chartTimer->setInterval(100);
    connect(m_chartTimer, &QTimer::timeout, this, [this] { m_host.drawChart(); });
    // The load on show is replaced only once the TNC answers: one that cannot be reached
    // leaves it in view.
    connect(m_live, &LiveController::loadStarting, this, &LiveLink::startLoad);
    connect(m_live, &LiveController::framesAdded, this, &LiveLink::framesAdded);
    connect(m_live, &LiveController::stateChanged, this, &LiveLink::changed);
    connect(m_live, &LiveController::failed, this, [this](const QString &why) {
        m_host.setStatus(why);
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical,
                              QStringLiteral("Error"), why);
    });
    // A TNC not reached yet is tried again: said in the status line, without a dialog for
    // every attempt; Disconnect ends the trying.
    connect(m_live, &LiveController::retrying, this, [this](const QString &text) {
        m_host.setStatus(text);
        m_saidRetrying = true;
    });
    connect(m_live, &LiveController::recordingFailed, this, [this](const QString &why) {
        m_host.setStatus(QStringLiteral("The recording stopped: ") + why);
    });
}

void LiveLink::stop()
{
    m_live->stop();
    // The program ends: what waits has the time a stop signal gives a headless station.
    m_station->finish(std::chrono::seconds(5), m_live->recordedBeacons());
}

bool LiveLink::leaveLive(const QString &title, const QString &instead)
{
    if (!m_live->isActive())
        return true;
    // Said as it is: frames may not be arriving at all while the link waits to retry.
    const QString target = m_live->target().text();
    const QString doing = m_live->isConnected() ? QStringLiteral("Frames are arriving from %1.")
        : m_live->hasStarted() ? QStringLiteral("The connection to %1 dropped and is retrying.")
                               : QStringLiteral("The program is trying to connect to %1.");
    if (!m_dialogs.confirm(m_host.dialogParent(), title,
                           doing.arg(target)
                               + QStringLiteral(" Disconnect and %1 instead?").arg(instead)))
        return false;
    disconnectTnc();
    return true;
}

void LiveLink::connectToTnc()
{
    const auto remembered = rememberedChoices(QStringLiteral("live.ini"));
    Dialogs::ConnectRequest last = m_lastRequest.value_or(Dialogs::ConnectRequest {});
    if (m_lastTarget)
        last.target = *m_lastTarget;
    else if (remembered)
        last.target = rememberedTarget(*remembered);
    if (!m_lastRequest && remembered) {
        last.archive = remembered->value(QStringLiteral("store/archive")).toString();
        last.station = remembered->value(QStringLiteral("store/station")).toString();
        last.forward = remembered->value(QStringLiteral("forward/url")).toString();
    }
    const auto request = m_dialogs.askTncTarget(m_host.dialogParent(), last);
    if (!request)
        return;
    const TncTarget &target = request->target;
    const QString title = QStringLiteral("Connect to TNC");
    if (m_live->isActive()) {
        if (!leaveLive(title, QStringLiteral("connect to %1").arg(target.text())))
            return;
    } else if (!m_session.frames().isEmpty()
               && !m_dialogs.confirm(
                   m_host.dialogParent(), title,
                   QStringLiteral("Once %1 answers, its frames replace the %2 frames on show. "
                                  "Connect?")
                       .arg(target.text())
                       .arg(m_session.frames().count()))) {
        return;
    }
    QString error;
    if (!m_station->prepare(*request, error)) {
        m_host.setStatus(error);
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical,
                              QStringLiteral("Error"), error);
        return;
    }
    m_lastRequest = *request;
    if (remembered) {
        remembered->setValue(QStringLiteral("store/archive"), request->archive);
        remembered->setValue(QStringLiteral("store/station"), request->station);
        remembered->setValue(QStringLiteral("forward/url"), request->forward);
    }
    connectTo(target);
}

bool LiveLink::connectTo(const TncTarget &target, const QString &recordPath)
{
    if (m_loading.isLoading()) {
        m_host.setStatus(QStringLiteral("wait until the logs are loaded"));
        return false;
    }
    if (m_loading.tableInUse()) {
        m_host.setStatus(QStringLiteral("wait until the file is written"));
        return false;
    }
    const QString folder = m_recordFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : m_recordFolder;
    QString error;
    if (!m_live->start(target, folder, recordPath, true, error)) {
        m_host.setStatus(error);
        m_dialogs.showMessage(m_host.dialogParent(), Dialogs::Icon::Critical,
                              QStringLiteral("Error"), error);
        return false;
    }
    // The next Connect offers this target, also when it came from the command line.
    m_lastTarget = target;
    m_alarms.connected();
    if (const auto remembered = rememberedChoices(QStringLiteral("live.ini")))
        rememberTarget(*remembered, target);
    m_host.setStatus(QStringLiteral("connecting to %1").arg(target.text()));
    return true;
}

void LiveLink::startLoad()
{
    m_loading.resetForOpen();
    m_shown = 0;
    m_loading.showLoadIfEmpty();
    m_alarms.start(m_view.limits());
    setFollowing(true);
    m_saidRetrying = false;
    showRecording();
    QString error;
    if (!m_station->start(m_session.frames(), m_live->recording().path(), error))
        m_host.setStatus(QStringLiteral("frames are not stored: ") + error);
}

void LiveLink::showRecording()
{
    m_host.setStatus(QStringLiteral("recording to ") + m_live->recording().shownPath());
}

void LiveLink::disconnectTnc()
{
    const bool wasActive = m_live->isActive();
    m_live->stop();
    m_chartTimer->stop();
    m_host.drawChart();
    // The status line said where the frames were going; now it says where they went. What
    // waits to be stored has a moment; the rest goes in at the next Connect.
    const QString stored = m_station->finish(std::chrono::seconds(1), m_live->recordedBeacons());
    if (wasActive)
        m_host.setStatus(
            (m_live->recording().wasWritten()
                 ? QStringLiteral("disconnected; recorded to ") + m_live->recording().shownPath()
                 : QStringLiteral("disconnected; nothing was recorded"))
            + (stored.isEmpty() ? QString() : QStringLiteral("; ") + stored));
}

void LiveLink::framesAdded()
{
    const std::size_t count = m_session.frames().count();
    if (m_shown == 0) {
        // The first frames: the newest shown, with the field the operator chose while
        // waiting for them (the default field, as after a read file, when none was).
        const int field = m_view.hasSelection() ? m_view.selectedField() : DefaultField;
        m_view.selectField(field);
        m_host.markField(field);
        m_view.showPosition(count);
    } else if (m_following) {
        m_view.showPosition(count);
    } else {
        m_view.showPosition(m_view.position()); // held: stay; the counter moves
    }
    m_shown = count;
    m_station->framesAdded(m_session.frames());
    showStatus();
    if (const auto alarm = m_alarms.framesAdded(m_session.frames()))
        m_host.setStatus(*alarm);
    m_host.render();
    if (!m_chartTimer->isActive())
        m_chartTimer->start();
}

void LiveLink::setFollowing(bool follow)
{
    if (follow && m_live->isActive() && m_shown > 0) {
        m_view.showPosition(m_session.frames().count());
        m_host.render();
    }
    if (follow == m_following)
        return;
    m_following = follow;
    emit followingChanged(follow);
}

void LiveLink::viewMoved(std::size_t position)
{
    if (m_live->isActive() && m_shown > 0)
        setFollowing(position >= m_session.frames().count());
}

QLabel *LiveLink::status() const
{
    return m_corner->live();
}

void LiveLink::changed()
{
    const bool active = m_live->isActive();
    if (m_saidRetrying && m_live->isConnected()) {
        m_saidRetrying = false; // the status line said it was retrying: not any more
        showRecording();
    }
    m_disconnect->setEnabled(active);
    showStatus();
    if (active)
        m_clock->start();
    else
        m_clock->stop();
}

void LiveLink::showStatus()
{
    // The indicator sits at the menu bar's end, out of the panel's way; it stays after a
    // disconnect while there is something to say about what came.
    m_corner->setLive(m_live->statusText(QDateTime::currentDateTimeUtc()) + m_station->statusText(),
                      m_live->isActive() || m_live->counts().bytes > 0);
}
