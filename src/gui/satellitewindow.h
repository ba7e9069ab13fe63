#pragma once

#include "dialogs.h"
#include "satelliteview.h"

#include <QMainWindow>

#include <memory>

class LiveController;
class SatelliteLink;
struct Settings;
class QCPItemStraightLine;
class QCustomPlot;
class QLabel;
class QScrollBar;
class SatelliteGrid;

// The window of a satellite known by its definition: its fields in the boxes of their
// groups, the selected field charted over the load, the frames stepped through by a scroll
// bar, and a status line. It renders a SatelliteView and forwards the operator's events;
// switching to another definition or back to Corvex is its owner's, asked for by signals.
class SatelliteWindow : public QMainWindow
{
    Q_OBJECT
public:
    SatelliteWindow(std::unique_ptr<Satellite> satellite, QString definitionPath, Dialogs &dialogs,
                    QWidget *parent = nullptr);
    ~SatelliteWindow() override;

    const QString &definitionPath() const { return m_definitionPath; }
    const SatelliteView &view() const { return *m_view; }
    SatelliteGrid *grid() const { return m_grid; }
    QCustomPlot *chart() const { return m_chart; }
    QScrollBar *frameScroll() const { return m_scroll; }
    QLabel *statusLine() const { return m_status; }

    // The limits file the satellite's section is read from.
    void applyLimits(const QString &limitsPath);
    // Reads the logs and shows their first frame.
    void openLogs(const QStringList &paths);
    void openLogs();
    // The satellite's frames of an archive, of a range of reception times when given.
    void openArchive(const Dialogs::ArchiveRequest &request);
    void openArchive();
    void showFrame(std::size_t position);
    void selectField(int field);
    // The load's frames in the semicolon-separated form, beside the last log read.
    void writeCsvFile();
    // The load's frame list and the shown frame's values, beside the last log read.
    void writeTlmFile();
    // The load's alarm events, in a message.
    void showAlarms();

    // Live reception: recordings go into this folder unless a path is given.
    void setRecordFolder(const QString &folder);
    // conf.ini: the station Connect's archive and forwarding name.
    void setStationSettings(const Settings &settings);
    // Asks where the TNC is and connects to it.
    void connectToTnc();
    // A new live load from the TNC, its frames the satellite's as they arrive and followed
    // unless the operator scrolled back; false (with the reason in the status line) when it
    // cannot start. The connection is tried again while it cannot be made or drops.
    bool connectTo(const TncTarget &target, const QString &recordPath = {});
    // What was received stays loaded and recorded.
    void disconnectTnc();
    LiveController *live() const;

signals:
    // File > Open Definition... chose another file.
    void definitionChosen(const QString &path);
    // File > Corvex (built in).
    void corvexChosen();

private:
    void buildMenus();
    void render();
    // The selected field over the load; what keeps it from being charted, if anything.
    QString drawChart();
    void setStatus(const QString &text);
    void takeFrames(std::vector<SatelliteLoad::Frame> frames);
    void showLiveState();
    // After the load grew or was replaced: the scroll bar's range and the chart.
    void loadChanged();
    // Shows a new load from its first frame, saying what it was made of.
    void showLoad(SatelliteLoad load);
    // Beside the last log read, with the extension; empty with the reason said when there is
    // no such place.
    QString reportTarget(const QString &extension);

    std::unique_ptr<Satellite> m_satellite;
    QString m_definitionPath;
    Dialogs &m_dialogs;
    std::unique_ptr<SatelliteView> m_view;
    SatelliteGrid *m_grid = nullptr;
    QCustomPlot *m_chart = nullptr;
    QCPItemStraightLine *m_marker = nullptr;
    QScrollBar *m_scroll = nullptr;
    QLabel *m_counter = nullptr;
    QLabel *m_frameLine = nullptr;
    QLabel *m_status = nullptr;
    QAction *m_connect = nullptr;
    QAction *m_disconnect = nullptr;

    Dialogs::ConnectRequest m_lastConnect;
    Dialogs::ArchiveRequest m_lastArchive;
    SatelliteLink *m_link = nullptr;
};
