#pragma once

#include "archivelocation.h"
#include "dialogs.h"
#include "forwarder.h"
#include "settingsparser.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class ArchiveFeed;
class FrameTable;
class Satellite;
struct SatelliteFrame;

// Where the window's live frames go besides the window, as a station on the network does:
// each one stored into an archive as it arrives (with what an earlier run left unstored),
// and posted to a telemetry server. Corvex's beacons, or a satellite's frames.
class LiveStation : public QObject
{
    Q_OBJECT
public:
    // say takes what the station has to tell the operator (the window's status line).
    using Say = std::function<void(const QString &text)>;
    explicit LiveStation(Say say, QObject *parent = nullptr);
    ~LiveStation() override;

    // conf.ini: the station's name, and what forwarding says of it.
    void setSettings(const Settings &settings) { m_settings = settings; }
    // A satellite's frames instead of Corvex's beacons: stored with its definition and
    // posted under its NORAD number (else conf.ini's). It must outlive the station.
    void setSatellite(const Satellite *satellite) { m_satellite = satellite; }
    // Checks where the frames are to go before connecting; false with the reason.
    bool prepare(const Dialogs::ConnectRequest &request, QString &error);
    // The live load began, recording into recording: storing and forwarding begin.
    bool start(const FrameTable &table, const QString &recording, QString &error);
    // The same for a satellite's frames, which come by takeFrame.
    bool start(const QString &recording, QString &error);
    void framesAdded(const FrameTable &table);
    // The satellite's next frame, as read from the recording.
    void takeFrame(const SatelliteFrame &frame);
    // The link ended: what waits is stored within timeout; what cannot be is left to the
    // next Connect into the archive, as far as the recording holds it (recordedBeacons).
    // Says what became of the frames, or nothing.
    QString finish(std::chrono::milliseconds timeout, std::optional<std::uint64_t> recordedBeacons);
    // " · 120 stored · forwarded: 120 sent, 0 waiting, 0 dropped", or nothing.
    QString statusText() const;

signals:
    // Frames went into the archive: statusText changed.
    void changed();

private:
    bool begin(const FrameTable *table, const QString &recording, QString &error);

    Say m_say;
    const Satellite *m_satellite = nullptr;
    Settings m_settings;
    std::optional<ArchiveLocation> m_archive;
    QString m_station;
    std::optional<ForwardIdentity> m_identity;
    QUrl m_forward;
    QString m_recording;
    std::unique_ptr<ArchiveFeed> m_feed;
    std::unique_ptr<Forwarder> m_forwarder;
};
