#include "archivefollow.h"

#include "archivefollower.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "telemetryview.h"
#include "windowhost.h"

#include <QDateTime>

#include <utility>

ArchiveFollow::ArchiveFollow(DecoderSession &session, TelemetryView &view, WindowHost &host,
                             CornerStatus *corner, QObject *parent)
    : QObject(parent), m_session(session), m_view(view), m_host(host), m_corner(corner)
{
}

ArchiveFollow::~ArchiveFollow() = default;

void ArchiveFollow::start(const ArchiveLocation &location, std::int64_t lastFrame)
{
    stop();
    m_follower = std::make_unique<ArchiveFollower>(location, lastFrame);
    connect(m_follower.get(), &ArchiveFollower::arrived, this, &ArchiveFollow::arrived);
    connect(m_follower.get(), &ArchiveFollower::failed, this, [this](const QString &why) {
        m_host.setStatus(
            QStringLiteral("following %1: %2; trying again").arg(m_follower->name(), why));
    });
    m_follower->start();
    // As with a TNC: the newest frame is the one on show while following.
    if (const std::size_t count = m_session.frames().count(); count > 0) {
        m_view.showPosition(count);
        m_host.render();
        m_host.drawChart();
    }
    showStatus();
}

void ArchiveFollow::stop()
{
    if (!m_follower)
        return;
    m_follower.reset();
    m_corner->setLive(QString(), false);
}

void ArchiveFollow::hold(bool held)
{
    m_held = held;
    if (!held && std::exchange(m_arrivedWhileHeld, false) && m_follower)
        arrived();
}

void ArchiveFollow::arrived()
{
    if (m_held) {
        m_arrivedWhileHeld = true;
        return;
    }
    const std::size_t shown = m_session.frames().count();
    const bool atNewest = shown == 0 || m_view.position() >= shown;
    if (m_follower->takeArrived(m_session.liveFrames()) > 0) {
        const std::size_t count = m_session.frames().count();
        // On the newest frame: follow; scrolled back: stay, the counter moves.
        m_view.showPosition(atNewest ? count : m_view.position());
        m_host.render();
        m_host.drawChart();
    }
    showStatus();
}

void ArchiveFollow::showStatus()
{
    // The stations first: a long archive name is what the menu bar's end cuts off (the
    // tooltip holds all of it). Today's receptions by their time alone.
    const QString today = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd "));
    QString text = QStringLiteral("following · %1 frames").arg(m_session.frames().count());
    const auto stations = m_follower->stationsHeard();
    for (auto it = stations.begin(); it != stations.end(); ++it) {
        QString last = it.value();
        if (last.startsWith(today))
            last.remove(0, today.size());
        text += QStringLiteral(" · %1 %2").arg(it.key(), last);
    }
    m_corner->setLive(text + QStringLiteral(" · ") + m_follower->name(), true);
}
