#pragma once

#include "archivelocation.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>
#include <memory>

class ArchiveFollower;
class CornerStatus;
class DecoderSession;
class TelemetryView;
class WindowHost;

// The window following an archive that stations store into: frames any station stores join
// the load as they come, the view follows the newest as with a TNC (a view scrolled back
// stays), and the menu bar's corner names the archive, the frames and each station's latest
// reception.
class ArchiveFollow : public QObject
{
    Q_OBJECT
public:
    ArchiveFollow(DecoderSession &session, TelemetryView &view, WindowHost &host,
                  CornerStatus *corner, QObject *parent = nullptr);
    ~ArchiveFollow() override;

    // Follows from the frame after lastFrame, the newest of the load on show, in the load's
    // on-board time range (either end open).
    void start(const ArchiveLocation &location, std::int64_t lastFrame,
               const std::optional<QDateTime> &from = std::nullopt,
               const std::optional<QDateTime> &to = std::nullopt);
    // Another load replaces the one on show.
    void stop();
    bool isFollowing() const { return m_follower != nullptr; }
    // While held, what stations store waits with the follower instead of joining the frame
    // table (a file is being written from it); let go, it joins at once.
    void hold(bool held);

signals:
    // The archive followed is not the one loaded any more (a restored file): it is to be
    // read again from its start, and followed from there.
    void reloadWanted(const ArchiveLocation &location, const std::optional<QDateTime> &from,
                      const std::optional<QDateTime> &to);

private:
    void arrived();
    void showStatus();

    DecoderSession &m_session;
    TelemetryView &m_view;
    WindowHost &m_host;
    CornerStatus *m_corner;
    std::unique_ptr<ArchiveFollower> m_follower;
    ArchiveLocation m_location;
    std::optional<QDateTime> m_from;
    std::optional<QDateTime> m_to;
    QString m_trouble; // why the archive cannot be read now, while it cannot
    bool m_held = false;
    bool m_arrivedWhileHeld = false;
};
