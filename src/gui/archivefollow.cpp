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

void ArchiveFollow::start(const ArchiveLocation &location, std::int64_t lastFrame,
                          const std::optional<QDateTime> &from, const std::optional<QDateTime> &to)
{
    stop();
    m_location = location;
    m_from = from;
    m_to = to;
    m_trouble.clear();
    m_follower = std::make_unique<ArchiveFollower>(location, lastFrame, from, to);
    connect(m_follower.get(), &ArchiveFollower::arrived, this, &ArchiveFollow::arrived);
    // The trouble stays in sight in the corner while it lasts, and goes when it does; the
    // status line says each change, the archive's name first.
    connect(m_follower.get(), &ArchiveFollower::failed, this, [this](const QString &why) {
        const bool news = m_trouble != why;
        m_trouble = why;
        if (news)
            m_host.setStatus(QStringLiteral("%1: %2; trying again every few seconds")
                                 .arg(m_follower->name(), why.simplified()));
        showStatus();
    });
    connect(m_follower.get(), &ArchiveFollower::recovered, this, [this] {
        m_trouble.clear();
        m_host.setStatus(QStringLiteral("%1 answers again: following").arg(m_follower->name()));
        showStatus();
    });
    connect(m_follower.get(), &ArchiveFollower::replaced, this, [this](const QString &why) {
        m_host.setStatus(why + QStringLiteral(": reading it again"));
        // Queued: the follower that said it goes with the reload.
        QMetaObject::invokeMethod(
            this,
            [this, location = m_location, from = m_from, to = m_to] {
                emit reloadWanted(location, from, to);
            },
            Qt::QueuedConnection);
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
    // Frames join where their on-board time puts them, so the frame on show may move.
    std::size_t position = m_view.position();
    if (m_follower->takeArrived(m_session.liveFrames(), position) > 0) {
        const std::size_t count = m_session.frames().count();
        // On the newest frame (by on-board time): follow; scrolled back: stay on that frame,
        // the counter moves.
        m_view.showPosition(atNewest ? count : position);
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
    text += QStringLiteral(" · ") + m_follower->name();
    if (!m_trouble.isEmpty()) {
        m_corner->setLive(QStringLiteral("following · cannot read the archive, trying again · ")
                              + m_follower->name(),
                          true, m_trouble.simplified());
        return;
    }
    m_corner->setLive(text, true);
}
