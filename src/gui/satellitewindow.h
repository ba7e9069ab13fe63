#pragma once

#include "satelliteview.h"

#include <QMainWindow>

#include <memory>

class Dialogs;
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
    void showFrame(std::size_t position);
    void selectField(int field);
    // The load's frames in the semicolon-separated form, beside the last log read.
    void writeCsvFile();
    // The load's frame list and the shown frame's values, beside the last log read.
    void writeTlmFile();
    // The load's alarm events, in a message.
    void showAlarms();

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
};
