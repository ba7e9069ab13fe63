#pragma once

#include "aboutwindow.h"
#include "dialogs.h"
#include "gotoframe.h"
#include "openselection.h"
#include "telemetryview.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class DecoderSession;
class LiveController;
struct TncTarget;
struct ExportResult;
class Dialogs;
struct Settings;
class FieldGrid;
class LoadReportWindow;
class PanelStyle;
class TextBox;
class TrendChart;
class QAction;
class QCheckBox;
class QGroupBox;
class QIODevice;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;

// The main window: the field grid, the frame-wide labels, the trend chart and the bottom
// line with the snapshot button, status line, frame counter and frame scroll bar. It renders
// the TelemetryView and forwards the operator's events to it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(DecoderSession &session, Dialogs &dialogs, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The Open command: the dialog, then every chosen log in open order.
    void openLogs();
    // Reads the given logs as if they had been chosen in the Open dialog.
    void openLogs(const QStringList &paths);
    // Ends the batch being loaded after the chunk being read; what was read stays loaded.
    void stopLoading();
    bool isLoading() const { return m_loading; }

    void selectField(int index);
    void showFrame(std::size_t position);
    void setBarChart(bool bars);
    // Asks where to go and shows that frame.
    void goToFrame();
    // Shows the frame asked for; false (with a message) when there is none.
    bool goToFrame(const GoToRequest &request);

    // Start-up: the snapshot folder and the snapshot button as conf.ini says.
    void applySettings(const Settings &settings);
    // Start-up: the fields' limits; the lines skipped are shown once in the status line.
    void applyLimits(LimitTable limits);
    // Where the snapshot converter is looked for first; the program's folder by default.
    void setProgramDir(const QString &dir) { m_programDir = dir; }
    const QString &programDir() const { return m_programDir; }

    // File > Open Archive: asks which archive and time range, and shows its frames as a load.
    void openArchive();
    // Shows the frames of an archive in an on-board time range; false with a message when
    // it cannot be read.
    bool openArchive(const Dialogs::ArchiveRequest &request);
    // Live reception: asks where the TNC is and starts a new load from it.
    void connectToTnc();
    // Starts a live load from the TNC, recorded to recordPath or a new log in the
    // recordings folder; false (with a message) when it cannot start.
    bool connectTo(const TncTarget &target, const QString &recordPath = {});
    void disconnectTnc();
    LiveController *live() const { return m_live; }
    QLabel *liveStatus() const { return m_liveStatus; }

    void writeTlmFile();
    void writeCsvFile();
    void takeSnapshot();
    void showAbout();
    AboutWindow *aboutWindow() const { return m_about; }
    // The View menu's Load report: the last completed load, refreshed as each load ends.
    void showLoadReport();
    // Made on first use and kept, so notes given to it stay while it is closed.
    LoadReportWindow *loadReportWindow();

    const TelemetryView &view() const { return m_view; }
    FieldGrid *grid() const { return m_grid; }
    TrendChart *chart() const { return m_chart; }
    QScrollBar *frameScroll() const { return m_scroll; }
    TextBox *frameCounter() const { return m_counter; }
    TextBox *statusLine() const { return m_status; }
    // The panel with every control, as designed; it scrolls on a screen too small for it.
    QWidget *clientArea() const { return m_panel; }
    QScrollArea *panelScrollArea() const { return m_scrollArea; }
    QCheckBox *barsCheck() const { return m_barsCheck; }
    QPushButton *snapshotButton() const { return m_snapshotButton; }
    const OpenSelection &selection() const { return m_selection; }
    QAction *action(const QString &objectName) const;
    // Kept at the size of the client area for window snapshots.
    const QImage &snapshotCanvas() const { return m_canvas; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildBottom(QWidget *client);
    QSize designedSize() const;
    bool stepByKey(int key);
    void placeOnScreen(bool centre);
    void followScreen();
    void preparePanel(QWidget *client);
    void stylePanel();
    void resetForOpen();
    void readChosen(const std::optional<QStringList> &chosen);
    struct DeferredOpen
    {
        bool dialog; // the Open command with its dialog, or these paths
        QStringList paths;
    };
    void deferOpen(const DeferredOpen &open);
    bool runDeferredOpen();
    void openWithDialog(bool leavingStoppedLoad);
    void showLoadIfEmpty();
    void setLoading(bool loading);
    bool keepReading();
    QString exportRefusal() const;
    void writeReport(const QString &extension, const std::function<bool(QIODevice &)> &write);
    void snapshotFailed(const ExportResult &result);
    void readFile(const QString &path);
    void render();
    void drawChart();
    void setStatus(const QString &text);
    void fitBottomLine();
    // A live load is on: ask before leaving it for what comes instead ("open logs"); true
    // when it may go.
    bool leaveLive(const QString &instead = QStringLiteral("open logs"));
    void liveFramesAdded();
    void liveChanged();
    void showLiveStatus();

    DecoderSession &m_session;
    Dialogs &m_dialogs;
    TelemetryView m_view;
    OpenSelection m_selection;
    QWidget *m_panel = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    FieldGrid *m_grid;
    QLabel *m_asciiTime = nullptr;
    QLabel *m_obcTime = nullptr;
    QLabel *m_rxTime = nullptr;
    QGroupBox *m_chartGroup = nullptr;
    TrendChart *m_chart = nullptr;
    QCheckBox *m_barsCheck = nullptr;
    QPushButton *m_snapshotButton = nullptr;
    TextBox *m_status = nullptr;
    TextBox *m_counter = nullptr;
    QScrollBar *m_scroll = nullptr;
    PanelStyle *m_panelStyle = nullptr;
    QImage m_canvas;
    QString m_programDir;
    QPointer<AboutWindow> m_about;
    LiveController *m_live = nullptr;
    QLabel *m_liveStatus = nullptr;
    QTimer *m_liveClock = nullptr; // the status indicator's seconds since the last frame
    QTimer *m_chartTimer = nullptr; // at most ten chart redraws a second while frames arrive
    std::size_t m_liveShown = 0; // frames the view knew of at the last arrival
    QString m_recordFolder;
    QString m_lastArchive; // opened last in this session, the next Open Archive's suggestion
    std::unique_ptr<LoadReportWindow> m_loadReport; // no owner, as the About window
    bool m_placed = false;
    QMargins m_placedWithFrame; // the decorations known when the window was placed
    QMetaObject::Connection m_screenConnection;
    GoToRequest::Kind m_lastGoTo = GoToRequest::Kind::Number;
    static constexpr int PageFrames = 10;
    // How often a long read lets the operator's events run.
    static constexpr int YieldIntervalMs = 30;
    QElapsedTimer m_yieldClock;
    bool m_loading = false;
    bool m_closing = false; // Exit was chosen: what a load read is shown no more
    bool m_stopRequested = false;
    bool m_loadStopped = false; // the load on show was stopped before its end
    // An Open chosen during a batch, run once the batch has stopped.
    std::optional<DeferredOpen> m_deferredOpen;
};
