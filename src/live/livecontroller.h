#pragma once

#include "livereceiver.h"
#include "recordingfile.h"
#include "tnclink.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class DecoderSession;

// A live load: frames from a TNC join the session's table as they arrive and every block
// goes to the recording, written out after each read. The window and the headless listing
// both drive it and only watch its signals.
class LiveController : public QObject
{
    Q_OBJECT
public:
    explicit LiveController(DecoderSession &session, QObject *parent = nullptr);
    ~LiveController() override;

    // Starts a new load from the TNC. The recording is recordPath when given (a new
    // corvex-YYYYMMDD-HHMMSS.kss inside it when it is a folder), else a new one in
    // recordFolder. false (with error) when the recording
    // cannot be made; the connection's own outcome comes as a signal. With retry, a
    // connection that cannot be made or drops is tried again (see TncLink). The session's
    // frames stay as they are until the connection is made: a TNC that cannot be reached
    // leaves the load on show.
    bool start(const TncTarget &target, const QString &recordFolder, const QString &recordPath,
               bool retry, QString &error);
    // Disconnect: no more retries; what was received stays loaded and recorded.
    void stop();
    // Before start: a reception time before every frame of any satellite in the recording
    // (see LiveReceiver::setStampEveryFrame).
    void setStampEveryFrame(bool on) { m_stampEveryFrame = on; }
    bool isActive() const { return m_active; }
    bool isConnected() const { return m_link.isConnected(); }
    // Whether the first connection was made and the live load replaced the session's frames.
    bool hasStarted() const { return m_receiver != nullptr; }

    const LiveCounts &counts() const;
    const RecordingFile &recording() const { return m_recording; }
    // The beacons the recording holds whole: all received, unless it stopped (a full disk).
    std::uint64_t recordedBeacons() const { return m_recordedBeacons; }
    const TncTarget &target() const { return m_link.target(); }
    // "connected to 127.0.0.1:8001 · 12 frames · last 3 s ago", or why not.
    QString statusText(const QDateTime &now) const;
    // The link's last news alone: "connected to 127.0.0.1:8001", or why not.
    const QString &stateText() const { return m_state; }

signals:
    // The first connection was made; the session's frames are about to be replaced by the
    // live load's.
    void loadStarting();
    // New beacons are in the table.
    void framesAdded();
    // Connected, dropped (retrying or not), failed or stopped.
    void stateChanged();
    // The connection could not be made or dropped, and is tried again: "127.0.0.1:8001:
    // Connection refused; retrying in 2 s".
    void retrying(const QString &text);
    // The first connection could not be made and retrying is off.
    void failed(const QString &why);
    // The TNC ended the connection and no retry follows.
    void ended(const QString &why);
    // The recording could not be written (a full disk): frames go on arriving.
    void recordingFailed(const QString &why);
    // The first bytes reached the recording: from now on it is there (a connection that
    // brings nothing leaves none).
    void recordingBegun();
    // What the recording takes, as it comes (also when it cannot be written): the TNC's
    // blocks with reception times, a KISS log a definition can read as it grows.
    void recorded(const QByteArray &bytes);

private:
    void received(const QByteArray &bytes);
    void startLoad();

    DecoderSession &m_session;
    TncLink m_link;
    RecordingFile m_recording;
    std::unique_ptr<LiveReceiver> m_receiver;
    bool m_active = false;
    bool m_recordingOk = true;
    bool m_stampEveryFrame = false;
    std::uint64_t m_recordedBeacons = 0;
    QString m_state; // the link's last news
    std::optional<QDateTime> m_lastFrame;
    const LiveCounts m_noCounts;
};
