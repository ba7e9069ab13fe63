#pragma once

#include "dialogs.h"
#include "satelliteload.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class DecoderSession;
class LiveController;
class LiveStation;
class Satellite;
class SatelliteLogReader;
struct Settings;

// A satellite's window's link to a TNC: every block recorded before it is shown, each frame
// of the satellite read from the recording as it comes (so a read of the recording gives the
// same frames and times), and handed to the station, which stores and posts it where Connect
// said. The link is tried again while it cannot be made or drops, until disconnected.
class SatelliteLink : public QObject
{
    Q_OBJECT
public:
    SatelliteLink(const Satellite &satellite, QObject *parent = nullptr);
    // The program ends: what waits to be stored has the time a stop signal gives a station.
    ~SatelliteLink() override;

    // Recordings go into this folder unless connectTo is given a path.
    void setRecordFolder(const QString &folder) { m_recordFolder = folder; }
    // conf.ini: the station Connect's archive and forwarding name.
    void setStationSettings(const Settings &settings);
    // Where Connect's frames go besides the window; false with the reason.
    bool prepare(const Dialogs::ConnectRequest &request, QString &error);
    // A new live load from the TNC; false with the reason when it cannot start.
    bool connectTo(const TncTarget &target, const QString &recordPath, QString &error);
    // Ends the link; what became of the frames the station took, or nothing.
    QString disconnect();

    LiveController *live() const { return m_live.get(); }
    bool isActive() const;
    // The link's state and the satellite's frames (frames in the load): "connected to
    // 127.0.0.1:8001 · 300 frames of Ibis-3 · 300 stored"; nothing before a Connect.
    QString stateText(std::size_t frames) const;

signals:
    // The TNC answered: the live load, recorded into the file shown, replaces the load.
    void loadStarting(const QString &recording);
    // The satellite's frames that came, in the recording's order.
    void framesArrived(std::vector<SatelliteLoad::Frame> frames);
    // Connected, dropped, stopped, or something stored: stateText changed.
    void stateChanged();
    // What the link or the station says: retrying, failed, a full disk, a server away.
    void news(const QString &text);

private:
    void takeRecorded(const QByteArray &bytes);
    // The satellite's frames the recording holds so far; none before a Connect.
    std::optional<std::uint64_t> recordedFrames() const;

    const Satellite &m_satellite;
    QString m_recordFolder;
    std::unique_ptr<DecoderSession> m_session; // Corvex's table, which the link fills too
    std::unique_ptr<LiveController> m_live;
    std::unique_ptr<SatelliteLogReader> m_reader;
    std::optional<std::uint64_t> m_recorded; // once the recording stopped
    LiveStation *m_station = nullptr;
};
