#pragma once

#include "frametable.h"
#include "windowplacement.h"

#include <QImage>
#include <QWidget>

class FieldGrid;
class LoadProgress;
class ProgressStrip;
class TelemetryView;
class TextBox;
class TrendChart;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;

// The window's panel as it was designed: the field grid, the frame-wide time labels, the
// trend chart with its bars box, and the bottom line with the snapshot button, status line,
// frame counter and frame scroll bar. It draws what a TelemetryView says and reports what
// the operator does; it decides nothing.
class TelemetryPanel : public QWidget
{
    Q_OBJECT
public:
    // base: the window's font, which the panel's controls take.
    explicit TelemetryPanel(const QFont &base, QWidget *parent = nullptr);

    // The shown frame, its texts, the counter, the scroll bar and the chart's marker.
    void render(const TelemetryView &view, const FrameTable &frames);
    void drawChart(const TelemetryView &view, const FrameTable &frames);
    // Before a new load: captions as designed, no chart.
    void clearLoad();
    void setStatus(const QString &text);
    // A load is running: no snapshot of half of it.
    void setLoading(bool loading);
    // How far the load is, over the status line; hidden again once it ends.
    void showProgress(const LoadProgress &progress);
    void hideProgress();
    // The panel as a picture, without the two controls that only serve the operator.
    QImage picture();
    // The sizes a screen's arrangement is chosen from, and the arrangement put in place.
    static PanelSizes sizes();
    void arrange(const PanelArrangement &arrangement);
    // The panel scrolls and shows down to visibleBottom (panel pixels): the bottom line
    // stands at the foot of what shows, over the grid or the chart, so it never scrolls away;
    // at its place once that shows.
    void pinBottomLine(int visibleBottom);
    const PanelArrangement &arrangement() const { return m_arrangement; }

    FieldGrid *grid() const { return m_grid; }
    TrendChart *chart() const { return m_chart; }
    QScrollBar *frameScroll() const { return m_scroll; }
    TextBox *frameCounter() const { return m_counter; }
    TextBox *statusLine() const { return m_status; }
    ProgressStrip *progressStrip() const { return m_progress; }
    QCheckBox *barsCheck() const { return m_barsCheck; }
    QPushButton *snapshotButton() const { return m_snapshotButton; }

signals:
    void fieldClicked(int index);
    // Ctrl+click on a caption: chart the field beside the selected one, or take it off.
    void fieldCtrlClicked(int index);
    // A frame chosen on the chart or with the scroll bar.
    void frameChosen(std::size_t position);
    void barsClicked();
    void snapshotClicked();
    // Stop on the progress strip.
    void stopClicked();

private:
    void buildBottom();
    void fitBottomLine();
    void placeBottomLine(int pin);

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
    ProgressStrip *m_progress = nullptr;
    QScrollBar *m_scroll = nullptr;
    PanelArrangement m_arrangement;
    int m_bottomShift = 0; // how far the bottom line stands below (or above) its design
    int m_pinShift = 0; // how far above that the scrolling panel pins it (0 or less)
    QWidget *m_bottomBacking = nullptr;
};
