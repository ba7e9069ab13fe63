#pragma once

#include "archivelocation.h"
#include "dialogs.h"
#include "forwarder.h"
#include "settingsparser.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class ArchiveFeed;
class FrameTable;
class WindowHost;

// Where the window's live frames go besides the window, as a station on the network does:
// each one stored into an archive as it arrives (with what an earlier run left unstored),
// and posted to a telemetry server.
class LiveStation : public QObject
{
    Q_OBJECT
public:
    explicit LiveStation(WindowHost &host, QObject *parent = nullptr);
    ~LiveStation() override;

    // conf.ini: the station's name, and what forwarding says of it.
    void setSettings(const Settings &settings) { m_settings = settings; }
    // Checks where the frames are to go before connecting; false with the reason.
    bool prepare(const Dialogs::ConnectRequest &request, QString &error);
    // The live load began, recording into recording: storing and forwarding begin.
    bool start(const FrameTable &table, const QString &recording, QString &error);
    void framesAdded(const FrameTable &table);
    // The link ended: what waits is stored within timeout; what cannot be is left to the
    // next Connect into the archive, as far as the recording holds it (recordedBeacons).
    // Says what became of the frames, or nothing.
    QString finish(std::chrono::milliseconds timeout, std::optional<std::uint64_t> recordedBeacons);
    // " · 120 stored · forwarded: 120 sent, 0 waiting, 0 dropped", or nothing.
    QString statusText() const;

private:
    WindowHost &m_host;
    Settings m_settings;
    std::optional<ArchiveLocation> m_archive;
    QString m_station;
    std::optional<ForwardIdentity> m_identity;
    QUrl m_forward;
    QString m_recording;
    std::unique_ptr<ArchiveFeed> m_feed;
    std::unique_ptr<Forwarder> m_forwarder;
};
