#include "livelink.h"

#include "decodersession.h"
#include "dialogs.h"
#include "fieldcatalogue.h"
#include "livecontroller.h"
#include "loadcontrol.h"
#include "rememberedchoices.h"
#include "telemetryview.h"
#include "tncsettings.h"
#include "windowhost.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTimer>

LiveLink::LiveLink(DecoderSession &session, TelemetryView &view, Dialogs &dialogs, WindowHost &host,
                   LoadControl &loading, QMenuBar *menuBar, QAction *disconnectAction,
                   QObject *parent)
    : QObject(parent), m_session(session), m_view(view), m_dialogs(dialogs), m_host(host),
      m_loading(loading), m_menuBar(menuBar), m_disconnect(disconnectAction),
      m_live(new LiveController(session, this)), m_status(new QLabel(menuBar)),
      m_clock(new QTimer(this)), m_chartTimer(new QTimer(this)), m_alarms(view.locale())
{
    // The indicator sits in the menu bar's corner, out of the panel's way.
    m_status->setObjectName(QStringLiteral("LiveStatus"));
    m_status->setContentsMargins(0, 0, 6, 0);
    m_status->hide();
    m_menuBar->setCornerWidget(m_status, Qt::TopRightCorner);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &LiveLink::showStatus);
    m_chartTimer->setSingleShot(true);
    m_chartTimer->setInterval(100);
    connect(m_chartTimer, &QTimer::timeout, this, [this] { m_host.drawChart(); });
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
}

bool LiveLink::leaveLive(const QString &instead)
{
    if (!m_live->isActive())
        return true;
    if (!m_dialogs.confirm(m_host.dialogParent(), QStringLiteral("Open"),
                           QStringLiteral("Frames are arriving from %1. Disconnect and %2 instead?")
                               .arg(m_live->target().text(), instead)))
        return false;
    disconnectTnc();
    return true;
}

void LiveLink::connectToTnc()
{
    const auto remembered = rememberedChoices(QStringLiteral("live.ini"));
    const std::optional<TncTarget> target = m_dialogs.askTncTarget(
        m_host.dialogParent(), remembered ? rememberedTarget(*remembered) : TncTarget {});
    if (!target || !leaveLive(QStringLiteral("connect to %1").arg(target->text())))
        return;
    if (connectTo(*target) && remembered)
        rememberTarget(*remembered, *target);
}

bool LiveLink::connectTo(const TncTarget &target, const QString &recordPath)
{
    if (m_loading.isLoading()) {
        m_host.setStatus(QStringLiteral("wait until the logs are loaded"));
        return false;
    }
    m_loading.resetForOpen();
    m_shown = 0;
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
    m_loading.showLoadIfEmpty();
    m_alarms.start(m_view.limits());
    m_saidRetrying = false;
    showRecording();
    return true;
}

void LiveLink::showRecording()
{
    m_host.setStatus(QStringLiteral("recording to ")
                     + QDir::toNativeSeparators(m_live->recording().path()));
}

void LiveLink::disconnectTnc()
{
    const bool wasActive = m_live->isActive();
    m_live->stop();
    m_chartTimer->stop();
    m_host.drawChart();
    // The status line said where the frames were going; now it says where they went.
    if (wasActive)
        m_host.setStatus(m_live->recording().wasWritten()
                             ? QStringLiteral("disconnected; recorded to ")
                                 + QDir::toNativeSeparators(m_live->recording().path())
                             : QStringLiteral("disconnected; nothing was recorded"));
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
    } else if (m_view.position() >= m_shown) {
        m_view.showPosition(count); // on the newest frame: follow
    } else {
        m_view.showPosition(m_view.position()); // scrolled back: stay; the counter moves
    }
    m_shown = count;
    showStatus();
    if (const auto alarm = m_alarms.framesAdded(m_session.frames()))
        m_host.setStatus(*alarm);
    m_host.render();
    if (!m_chartTimer->isActive())
        m_chartTimer->start();
}

void LiveLink::changed()
{
    const bool active = m_live->isActive();
    if (m_saidRetrying && m_live->isConnected()) {
        m_saidRetrying = false; // the status line said it was retrying: not any more
        showRecording();
    }
    m_disconnect->setEnabled(active);
    m_status->setVisible(active || m_live->counts().bytes > 0);
    showStatus();
    if (active)
        m_clock->start();
    else
        m_clock->stop();
}

void LiveLink::showStatus()
{
    const QString text = m_live->statusText(QDateTime::currentDateTimeUtc());
    if (text == m_status->text())
        return;
    m_status->setText(text);
    m_status->setToolTip(text);
    // The menu bar places its corner widget only when it is set: set it again at its new
    // width, so the text is not cut.
    m_status->adjustSize();
    m_menuBar->setCornerWidget(m_status, Qt::TopRightCorner);
    m_status->setVisible(m_live->isActive() || m_live->counts().bytes > 0);
}
