#pragma once

#include "aboutwindow.h"
#include "dialogs.h"
#include "exportcommands.h"
#include "gotoframe.h"
#include "livelink.h"
#include "loadcontrol.h"
#include "openselection.h"
#include "telemetrypanel.h"
#include "telemetryview.h"
#include "windowhost.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class AlarmBanner;
class AlarmDesk;
class CornerStatus;
class DecoderSession;
class ExportCommands;
class FieldGrid;
class LiveController;
class ArchiveFollow;
class LiveLink;
class LoadControl;
class LoadReportWindow;
class OutOfLimitsWindow;
class PanelStyle;
class ProgressStrip;
class TelemetryPanel;
class TextBox;
class TrendChart;
class WindowPlacer;
struct Settings;
struct TncTarget;
class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;

// The main window: the panel (the field grid, the chart, the bottom line) in a scroll area,
// the menus, and the parts that carry each of its commands: loading logs and archives
// (LoadControl), the outputs (ExportCommands), the live link (LiveLink) and its place on the
// screen (WindowPlacer). It wires them together, renders the TelemetryView and forwards the
// operator's events; the decisions are the parts'.
class MainWindow : public QMainWindow, private WindowHost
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
    bool isLoading() const { return m_loading->isLoading(); }

    void selectField(int index);
    // Charts a field beside the selected one, or takes it off again (Ctrl+click on a
    // caption); the selection stays.
    void toggleChartField(int index);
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
    void setProgramDir(const QString &dir) { m_exports->setProgramDir(dir); }
    const QString &programDir() const { return m_exports->programDir(); }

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
    // Follow: the view and the chart move on to each frame as it arrives; Hold: they stay.
    void setFollowing(bool follow);
    LiveController *live() const { return m_live->live(); }
    QLabel *liveStatus() const { return m_live->status(); }
    CornerStatus *cornerStatus() const { return m_corner; }
    AlarmDesk *alarms() const { return m_alarms; }
    AlarmBanner *alarmBanner() const { return m_banner; }

    void writeTlmFile();
    void writeCsvFile();
    void takeSnapshot();
    void showAbout();
    AboutWindow *aboutWindow() const { return m_about; }
    // The View menu's Load report: the last completed load, refreshed as each load ends.
    void showLoadReport();
    // View > Out of Limits: the shown frame's fields beyond their bounds and the load's
    // crossings.
    void showOutOfLimits();
    OutOfLimitsWindow *outOfLimitsWindow() const { return m_outOfLimits.get(); }
    // Made on first use and kept, so notes given to it stay while it is closed.
    LoadReportWindow *loadReportWindow();

    const TelemetryView &view() const { return m_view; }
    FieldGrid *grid() const { return m_panel->grid(); }
    TrendChart *chart() const { return m_panel->chart(); }
    QScrollBar *frameScroll() const { return m_panel->frameScroll(); }
    TextBox *frameCounter() const { return m_panel->frameCounter(); }
    TextBox *statusLine() const { return m_panel->statusLine(); }
    // How far a load is, with its Stop; shown over the status line while a load runs.
    ProgressStrip *progressStrip() const { return m_panel->progressStrip(); }
    // The panel with every control, as designed; it scrolls on a screen too small for it.
    QWidget *clientArea() const { return m_panel; }
    QScrollArea *panelScrollArea() const { return m_scrollArea; }
    QCheckBox *barsCheck() const { return m_panel->barsCheck(); }
    QPushButton *snapshotButton() const { return m_panel->snapshotButton(); }
    const OpenSelection &selection() const { return m_loading->selection(); }
    // How long a load, a file's writing or a chart's drawing runs before its progress shows;
    // 0 shows it at once.
    void setProgressDelay(int ms)
    {
        m_loading->setProgressDelay(ms);
        m_exports->setProgressDelay(ms);
    }
    QAction *action(const QString &objectName) const;
    // Kept at the size of the client area for window snapshots.
    const QImage &snapshotCanvas() const { return m_exports->canvas(); }

signals:
    // File > Open Definition... chose a satellite's definition to show instead of Corvex.
    void definitionChosen(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    // The banner, the alarm commands and the open alarm list, as the alarms now stand.
    void showAlarms();
    QSize designedSize() const;
    void stylePanel();

    // What the parts ask of the window.
    QWidget *dialogParent() override { return this; }
    void setStatus(const QString &text) override;
    void render() override;
    void drawChart() override;
    void clearLoad() override;
    void markField(int field) override;
    void setLoadingControls(bool loading) override;
    void setLoadReport(const std::vector<LoadReportRow> &rows) override;
    void showProgress(const LoadProgress &progress) override;
    void hideProgress() override;
    bool windowGone() const override { return !isVisible(); }

    DecoderSession &m_session;
    Dialogs &m_dialogs;
    TelemetryView m_view;
    TelemetryPanel *m_panel = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    PanelStyle *m_panelStyle = nullptr;
    LoadControl *m_loading = nullptr;
    std::unique_ptr<ExportCommands> m_exports;
    LiveLink *m_live = nullptr;
    AlarmDesk *m_alarms = nullptr;
    AlarmBanner *m_banner = nullptr;
    ArchiveFollow *m_follow = nullptr;
    CornerStatus *m_corner = nullptr;
    WindowPlacer *m_placer = nullptr;
    QPointer<AboutWindow> m_about;
    std::unique_ptr<LoadReportWindow> m_loadReport; // no owner, as the About window
    std::unique_ptr<OutOfLimitsWindow> m_outOfLimits; // no owner, as the load report
    GoToRequest::Kind m_lastGoTo = GoToRequest::Kind::Number;
};
