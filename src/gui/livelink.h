#pragma once

#include "dialogs.h"
#include "livestation.h"
#include "tnclink.h"

#include <QObject>
#include <QString>

#include <optional>

class AlarmDesk;
class CornerStatus;
class DecoderSession;
class Dialogs;
class LiveController;
class LoadControl;
class QAction;
class QLabel;
class QTimer;
class TelemetryView;
class WindowHost;

// The window's side of live reception: Connect to TNC and Disconnect, the indicator in the
// menu bar's corner (connection, frames, seconds since the last one), and the view following
// the newest frame as frames arrive, the chart redrawn at most ten times a second.
class LiveLink : public QObject
{
    Q_OBJECT
public:
    LiveLink(DecoderSession &session, TelemetryView &view, Dialogs &dialogs, WindowHost &host,
             LoadControl &loading, AlarmDesk &alarms, CornerStatus *corner,
             QAction *disconnectAction, QObject *parent = nullptr);

    // Asks where the TNC is (the one used last, remembered) and, once asked whether the
    // frames on show may go, starts a new load from it.
    void connectToTnc();
    // Starts a live load from the TNC, recorded to recordPath or a new log in the
    // recordings folder; false (with a message) when it cannot start. The frames on show
    // stay until the TNC answers.
    bool connectTo(const TncTarget &target, const QString &recordPath = {});
    void disconnectTnc();
    // A live load is on: asks (titled for the command) before leaving it for what comes
    // instead ("open logs"); true when it may go.
    bool leaveLive(const QString &title, const QString &instead);
    // The program ends: the recording is complete up to the last read.
    void stop();

    // conf.ini: the station's name and what forwarding says of it.
    void setStationSettings(const Settings &settings) { m_station->setSettings(settings); }
    // LOG_PATH of conf.ini; empty for the user's data folder.
    void setRecordFolder(const QString &folder) { m_recordFolder = folder; }
    LiveController *live() const { return m_live; }

    // Whether the view moves to each new frame as it arrives (Follow) or stays on the one
    // the operator chose (Hold). Following again shows the newest frame at once.
    bool following() const { return m_following; }
    void setFollowing(bool follow);
    // The operator showed this frame: the newest one follows, an earlier one holds.
    void viewMoved(std::size_t position);
    QLabel *status() const;

signals:
    void followingChanged(bool following);

private:
    void startLoad();
    void framesAdded();
    void changed();
    void showStatus();
    void showRecording();

    DecoderSession &m_session;
    TelemetryView &m_view;
    Dialogs &m_dialogs;
    WindowHost &m_host;
    LoadControl &m_loading;
    CornerStatus *m_corner;
    QAction *m_disconnect;
    LiveController *m_live;
    QTimer *m_clock; // the indicator's seconds since the last frame
    QTimer *m_chartTimer; // at most ten chart redraws a second while frames arrive
    std::size_t m_shown = 0; // frames the view knew of at the last arrival
    bool m_saidRetrying = false; // the status line says the TNC is being tried again
    AlarmDesk &m_alarms;
    bool m_following = true;
    QString m_recordFolder;
    std::optional<TncTarget> m_lastTarget;
    LiveStation *m_station; // where frames go besides the window
    std::optional<Dialogs::ConnectRequest> m_lastRequest;
};
