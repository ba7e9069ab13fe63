#pragma once

#include "addedgraphs.h"
#include "chartseries.h"
#include "fieldlimits.h"
#include "frametable.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCustomPlot;
class QCPBars;
class QCPGraph;
class QCPItemStraightLine;
class QMenu;
class QMouseEvent;
class QRubberBand;
class QWheelEvent;

// One field charted over the load, as bars or as a line. By default every frame sits side
// by side, labelled with its time of reception; the on-board axis places frames on their
// clock instead. Whatever is visible is thinned to a min/max envelope per pixel column, so
// any number of frames draws quickly and a zoom into a few hundred frames shows each one.
//
// The operator points at a frame to read it, clicks to show it, zooms with the wheel or a
// rubber band (Shift or the right button), drags to pan, and double-clicks or presses Home
// to see the whole load again; Backspace goes back to the range before the last zoom. Ctrl with the
// wheel zooms the value axis instead, which then stays as set until the whole load is shown again.
// A right click offers the same and copies what is visible.
class TrendChart : public QWidget
{
    Q_OBJECT
public:
    explicit TrendChart(QWidget *parent = nullptr);
    ~TrendChart() override;

    // Dashed lines mark the field's limits (amber yellow bounds, red red bounds); the value
    // axis reaches the nearest one beyond the data on each side. The added fields are lines
    // over it, each on its own value axis.
    void draw(const FrameTable &frames, int field, bool bars,
              const std::optional<FieldLimits> &limits = std::nullopt,
              const std::vector<AddedField> &added = {});
    void clear();
    // Keys the chart has no use of (arrows, pages, End) go here, so a click on the chart
    // leaves frame stepping where the operator had it.
    void setKeyTarget(QWidget *target) { m_keyTarget = target; }
    // The vertical line at the frame on show, whose read-out is the chart's accessible
    // description.
    void setMarker(std::size_t frame);
    // What the chart is called for a screen reader: the field charted.
    void setName(const QString &name);
    // What pointing at frame n shows.
    void setReadout(std::function<QString(std::size_t)> readout) { m_readout = std::move(readout); }

    void setAxis(ChartAxis axis);
    ChartAxis axis() const { return m_series.axis(); }
    void resetZoom();
    // Back to the range shown before the last zoom (Backspace).
    void previousZoom();
    void zoomAround(double key, double factor);
    // Zooming or panning away from the newest frame holds the chart where the operator put
    // it while frames arrive; this lets it follow them again, at the zoom's width.
    void followNewest();
    // Stays where it is as frames arrive (the window's Hold).
    void holdWhereItIs();
    bool isHeld() const { return m_held; }
    // The visible frames as text, on the clipboard.
    void copyVisible() const;

    std::size_t pointCount() const { return m_series.count(); }
    bool showsBars() const { return m_bars; }
    std::size_t limitLineCount() const { return m_limitLines.size(); }
    const ChartZoom &zoom() const { return m_zoom; }
    const ChartSeries &series() const { return m_series; }
    const AddedGraphs &added() const { return m_added; }
    // How many bars or line points the chart draws now.
    std::size_t drawnPoints() const { return m_drawn; }
    double markerKey() const;
    const QString &lastReadout() const { return m_lastReadout; }
    // What the chart's tooltip says: the read-out, or "graphical value" off the frames.
    QString toolTipText() const;
    // The frame at a point of the chart widget (0 outside the plot).
    std::size_t frameAtPixel(const QPoint &pos) const;
    QCustomPlot *plot() const { return m_plot; }

signals:
    void frameClicked(std::size_t frame);
    // "Save Chart As..." was chosen: where to is for the window to ask.
    void saveRequested();
    // The operator moved the chart off the newest frame (held), or back onto it.
    void holdChanged(bool held);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void setLimitLines(const std::optional<FieldLimits> &limits);
    std::vector<double> limitValues() const;
    void setTicks(std::size_t first, std::size_t last);
    double keyAtPixel(double x) const;
    void pressed(QMouseEvent *event);
    void moved(QMouseEvent *event);
    void released(QMouseEvent *event);
    void wheeled(QWheelEvent *event);
    // After the operator zoomed or panned: held unless the newest frame is in view.
    void operatorMoved();

    QCustomPlot *m_plot;
    QCPGraph *m_line;
    QCPBars *m_barsHigh;
    QCPBars *m_barsLow;
    QCPItemStraightLine *m_marker;
    std::vector<QCPItemStraightLine *> m_limitLines;
    QWidget *m_keyTarget = nullptr;
    // Made while a band is drawn and the menu kept apart from the panel: both take the
    // desktop's colours, which the panel's own need not match.
    QRubberBand *m_rubberBand = nullptr;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_onBoardAction;

    const FrameTable *m_frames = nullptr;
    int m_field = 0;
    std::optional<FieldLimits> m_limits;
    ChartSeries m_series;
    AddedGraphs m_added;
    ChartZoom m_zoom;
    ChartAxis m_axis = ChartAxis::Frames;
    bool m_bars = true;
    std::size_t m_markerFrame = 0;
    // The last click that showed a frame, and the frame shown before it.
    struct Click
    {
        std::size_t shownBefore;
        QElapsedTimer since;
    };
    std::optional<Click> m_click;
    std::size_t m_drawn = 0;
    bool m_held = false;
    std::function<QString(std::size_t)> m_readout;
    QString m_lastReadout;

    // A press becomes a click, a pan or a rubber band once the pointer moves.
    struct Press
    {
        QPoint at;
        Qt::MouseButton button = Qt::NoButton;
        bool band = false;
        bool moved = false;
        KeyRange visible;
    };
    std::optional<Press> m_press;
    // The value axis the operator zoomed to; otherwise it fits what is drawn.
    std::optional<std::pair<double, double>> m_valueZoom;
};
