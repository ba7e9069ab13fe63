#include "trendchart.h"

#include "trendseries.h"
#include "valuebox.h"

#include <qcustomplot.h>

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QRubberBand>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// The plot is a chart to assistive technology, not an anonymous area of the window.
QAccessibleInterface *plotAccessible(const QString &className, QObject *object)
{
    auto *plot = qobject_cast<QCustomPlot *>(object);
    if (className != QLatin1String("QCustomPlot") || !plot
        || plot->objectName() != QLatin1String("trendPlot"))
        return nullptr;
    return new QAccessibleWidget(plot, QAccessible::Chart);
}

const QColor SeriesColor(40, 90, 160);
const QColor MarkerColor(200, 40, 120);

// About how many time labels fit side by side when they stand upright.
int labelsThatFit(int axisPixels)
{
    return std::max(2, axisPixels / 16);
}

} // namespace

TrendChart::TrendChart(QWidget *parent)
    : QWidget(parent), m_plot(new QCustomPlot(this)), m_menu(std::make_unique<QMenu>()),
      m_added(m_plot)
{
    // Once for the program: Qt keeps the factories, and asks them for each new plot.
    [[maybe_unused]] static const bool chartRole = [] {
        QAccessible::installFactory(plotAccessible);
        return true;
    }();
    m_plot->setObjectName(QStringLiteral("trendPlot"));
    m_plot->setGeometry(rect());
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setPlottingHint(QCP::phCacheLabels, true);
    // Axis-parallel bars, axes and grid look the same without antialiasing and draw in half
    // the time; only the line keeps it.
    m_plot->setNotAntialiasedElements(QCP::aeAxes | QCP::aeGrid | QCP::aeSubGrid | QCP::aeZeroLine
                                      | QCP::aeOther);

    m_line = m_plot->addGraph();
    m_line->setPen(QPen(SeriesColor, 1));

    m_barsHigh = new QCPBars(m_plot->xAxis, m_plot->yAxis);
    m_barsLow = new QCPBars(m_plot->xAxis, m_plot->yAxis);
    for (QCPBars *b : {m_barsHigh, m_barsLow}) {
        b->setPen(QPen(SeriesColor));
        b->setBrush(SeriesColor.lighter(130));
        b->setWidthType(QCPBars::wtPlotCoords);
        b->setAntialiased(false);
        b->setAntialiasedFill(false);
    }

    m_marker = new QCPItemStraightLine(m_plot);
    m_marker->setPen(QPen(MarkerColor, 1));
    m_marker->setVisible(false);

    QFont small = QApplication::font();
    small.setPointSizeF(7);
    m_plot->xAxis->setTickLabelFont(small);
    m_plot->yAxis->setTickLabelFont(small);
    m_plot->xAxis->setTickLabelRotation(90);
    m_plot->xAxis->setSubTicks(false);
    m_plot->xAxis->grid()->setVisible(false);
    m_plot->yAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));
    m_plot->setBackground(QColor(255, 255, 255));
    // Value boxes write Latin digits in every locale; the axis does the same.
    if (locale().zeroDigit() != QLatin1String("0"))
        m_plot->setLocale(QLocale::c());

    m_plot->setMouseTracking(true);
    // In the Tab order, so the keyboard reaches it and a screen reader reads the frame on
    // show from it.
    m_plot->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_plot);
    m_plot->installEventFilter(this);
    connect(m_plot, &QCustomPlot::mousePress, this, &TrendChart::pressed);
    connect(m_plot, &QCustomPlot::mouseMove, this, &TrendChart::moved);
    connect(m_plot, &QCustomPlot::mouseRelease, this, &TrendChart::released);
    connect(m_plot, &QCustomPlot::mouseWheel, this, &TrendChart::wheeled);
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, [this] {
        resetZoom();
        // The double click's first click showed the frame under the pointer: the frame shown
        // before it comes back, for resetting the zoom changes no frame.
        if (m_click && m_click->since.elapsed() <= QApplication::doubleClickInterval()
            && m_click->shownBefore != 0 && m_click->shownBefore != m_markerFrame)
            emit frameClicked(m_click->shownBefore);
        m_click.reset();
    });

    m_menu->addAction(QStringLiteral("Whole Load"), this, &TrendChart::resetZoom);
    m_menu->addAction(QStringLiteral("Previous Zoom"), this, &TrendChart::previousZoom)
        ->setShortcut(QKeySequence(Qt::Key_Backspace));
    m_onBoardAction
        = m_menu->addAction(QStringLiteral("On-board Time Axis"), this, [this](bool on) {
              setAxis(on ? ChartAxis::OnBoard : ChartAxis::Frames);
          });
    m_onBoardAction->setCheckable(true);
    m_menu->addAction(QStringLiteral("Copy Visible Values"), this, &TrendChart::copyVisible);
    m_menu->addAction(QStringLiteral("Save Chart As..."), this, &TrendChart::saveRequested);
    clear();
}

TrendChart::~TrendChart() = default;

void TrendChart::clear()
{
    m_frames = nullptr;
    m_series.clear();
    m_added.clear();
    m_zoom.setWhole(m_series.whole());
    if (m_held) {
        m_held = false;
        emit holdChanged(false);
    }
    rebuild();
}

void TrendChart::draw(const FrameTable &frames, int field, bool bars,
                      const std::optional<FieldLimits> &limits,
                      const std::vector<AddedField> &added)
{
    m_frames = &frames;
    m_bars = bars;
    m_field = field;
    m_limits = limits;
    setLimitLines(limits);
    // Whether a zoom shows the newest frame, judged before the new frames join the series:
    // while live, such a zoom follows the frames as they arrive.
    const std::size_t before = m_series.count();
    const double newestBefore = m_series.keyOf(before);
    const bool heldNewest
        = before > 0 && m_zoom.visible().lo <= newestBefore && newestBefore <= m_zoom.visible().hi;
    std::vector<double> values = m_series.takeValues();
    trendColumn(frames, field, values);
    m_series.build(frames, std::move(values), m_axis);
    m_added.set(frames, added, m_axis);
    // Another field, the other chart type or more frames keep the zoom; clear() starts a
    // load whole.
    if (!(m_series.whole() == m_zoom.whole())) {
        const bool grew = m_series.count() > before;
        m_zoom.grow(m_series.whole(),
                    m_held                                          ? ChartZoom::Follow::Stay
                        : grew && m_markerFrame == m_series.count() ? ChartZoom::Follow::ToEnd
                        : grew && heldNewest                        ? ChartZoom::Follow::Slide
                                                                    : ChartZoom::Follow::Stay);
    }
    rebuild();
}

void TrendChart::setAxis(ChartAxis axis)
{
    m_onBoardAction->setChecked(axis == ChartAxis::OnBoard);
    if (axis == m_axis)
        return;
    m_axis = axis;
    if (m_frames) {
        std::vector<double> values = m_series.values();
        m_series.build(*m_frames, std::move(values), m_axis);
        m_added.setAxis(*m_frames, m_axis);
    }
    m_zoom.setWhole(m_series.whole());
    rebuild();
}

void TrendChart::resetZoom()
{
    m_zoom.remember();
    m_zoom.reset();
    m_valueZoom.reset();
    rebuild();
    operatorMoved();
}

void TrendChart::previousZoom()
{
    if (m_zoom.previous()) {
        rebuild();
        operatorMoved();
    }
}

void TrendChart::zoomAround(double key, double factor)
{
    m_zoom.remember();
    m_zoom.zoomAround(key, factor);
    rebuild();
    operatorMoved();
}

void TrendChart::followNewest()
{
    const KeyRange &v = m_zoom.visible();
    const KeyRange &whole = m_zoom.whole();
    if (!m_zoom.isWhole() && v.hi < whole.hi)
        m_zoom.zoomTo(whole.hi - v.width(), whole.hi);
    rebuild();
    if (m_held) {
        m_held = false;
        emit holdChanged(false);
    }
}

void TrendChart::holdWhereItIs()
{
    if (!m_held) {
        m_held = true;
        emit holdChanged(true);
    }
}

void TrendChart::operatorMoved()
{
    const std::size_t count = m_series.count();
    const double newest = m_series.keyOf(count);
    const bool held
        = count > 0 && !(m_zoom.visible().lo <= newest && newest <= m_zoom.visible().hi);
    if (held != m_held) {
        m_held = held;
        emit holdChanged(held);
    }
}

void TrendChart::setName(const QString &name)
{
    m_plot->setAccessibleName(name);
}

void TrendChart::copyVisible() const
{
    if (m_frames)
        QApplication::clipboard()->setText(
            seriesText(*m_frames, m_series, m_zoom.visible(), m_field, m_limits));
}

void TrendChart::setMarker(std::size_t frame)
{
    m_plot->setAccessibleDescription(frame >= 1 && m_readout ? m_readout(frame) : QString());
    if (frame > m_series.count()) {
        // Live frames the chart has not drawn yet: its next redraw places the marker; until
        // then it stays where it was rather than blink at every arrival.
        m_markerFrame = frame;
        return;
    }
    if (frame == m_markerFrame && m_marker->visible() == (frame >= 1 && frame <= m_series.count()))
        return;
    m_markerFrame = frame;
    const bool shown = frame >= 1 && frame <= m_series.count();
    m_marker->setVisible(shown);
    if (shown) {
        const double key = m_series.keyOf(frame);
        m_marker->point1->setCoords(key, 0);
        m_marker->point2->setCoords(key, 1);
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

std::vector<double> TrendChart::limitValues() const
{
    std::vector<double> values;
    for (const QCPItemStraightLine *line : m_limitLines)
        values.push_back(line->point1->coords().y());
    return values;
}

double TrendChart::markerKey() const
{
    return m_marker->visible() ? m_marker->point1->coords().x() : std::nan("");
}

void TrendChart::setLimitLines(const std::optional<FieldLimits> &limits)
{
    for (QCPItemStraightLine *line : m_limitLines)
        m_plot->removeItem(line);
    m_limitLines.clear();
    if (limits) {
        const std::pair<std::optional<double>, QColor> bounds[] = {
            {limits->redLow, ValueBox::AlarmColor},
            {limits->yellowLow, ValueBox::CautionColor},
            {limits->yellowHigh, ValueBox::CautionColor},
            {limits->redHigh, ValueBox::AlarmColor},
        };
        for (const auto &[bound, color] : bounds) {
            if (!bound)
                continue;
            auto *line = new QCPItemStraightLine(m_plot);
            line->setPen(QPen(color, 1, Qt::DashLine));
            line->point1->setCoords(0, *bound);
            line->point2->setCoords(1, *bound);
            line->setSelectable(false);
            m_limitLines.push_back(line);
        }
    }
}

void TrendChart::setTicks(std::size_t first, std::size_t last)
{
    if (m_series.axis() == ChartAxis::OnBoard) {
        auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
        ticker->setDateTimeSpec(Qt::UTC);
        // Passes of one year read best by day and second; a span over New Year needs the year.
        const KeyRange &v = m_zoom.visible();
        const auto yearAt = [](double key) {
            return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(key), Qt::UTC).date().year();
        };
        const bool years = yearAt(v.lo) != yearAt(v.hi);
        ticker->setDateTimeFormat(years ? QStringLiteral("dd.MM.yyyy hh:mm")
                                        : QStringLiteral("dd.MM. hh:mm:ss"));
        ticker->setTickCount(std::max(2, labelsThatFit(m_plot->axisRect()->width()) / 4));
        m_plot->xAxis->setTicker(ticker);
        return;
    }
    // Label every step-th visible frame from the first; only those labels are ever made, so
    // a million frames cost forty strings, not a million.
    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    const std::size_t n = first <= last && last > 0 ? last - first + 1 : 0;
    int step = labelStep(n);
    if (step == 0) // few frames: as many labels as fit
        step = static_cast<int>(
            std::ceil(static_cast<double>(n) / labelsThatFit(m_plot->axisRect()->width())));
    for (std::size_t k = first; m_frames && step > 0 && n > 0 && k <= last;
         k += static_cast<std::size_t>(step))
        ticker->addTick(static_cast<double>(k), categoryLabel(m_frames->rxTime(k)));
    m_plot->xAxis->setTicker(ticker);
}

void TrendChart::rebuild()
{
    m_line->data()->clear();
    m_barsHigh->data()->clear();
    m_barsLow->data()->clear();
    m_line->setVisible(!m_bars);
    m_barsHigh->setVisible(m_bars);
    m_barsLow->setVisible(m_bars);

    const KeyRange &visible = m_zoom.visible();
    const auto columns = static_cast<std::size_t>(std::max(1, m_plot->axisRect()->width()));
    const ChartPoints points = m_series.points(visible, columns, m_bars);
    const QVector<double> keys(points.keys.begin(), points.keys.end());
    const QVector<double> highs(points.highs.begin(), points.highs.end());
    m_drawn = points.keys.size();
    if (m_bars) {
        m_barsHigh->setWidth(points.barWidth);
        m_barsHigh->setData(keys, highs, true);
        if (points.envelope) {
            // The lower bar reaches down to the smallest value when that lies below zero.
            QVector<double> lows(points.lows.begin(), points.lows.end());
            for (double &v : lows)
                v = std::min(v, 0.0);
            m_barsLow->setWidth(points.barWidth);
            m_barsLow->setData(keys, lows, true);
        }
    } else {
        m_line->setData(keys, highs, true);
    }

    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(visible.lo)));
    const std::size_t last = static_cast<std::size_t>(
        std::clamp(std::floor(visible.hi), 0.0, static_cast<double>(m_series.count())));
    setTicks(first, last);
    m_plot->xAxis->setRange(visible.lo, visible.hi);

    if (m_valueZoom) {
        m_plot->yAxis->setRange(m_valueZoom->first, m_valueZoom->second);
    } else if (m_drawn == 0) {
        m_plot->yAxis->setRange(0, 1);
    } else {
        // Bars stand on zero; a line fits what is visible.
        const auto [lo, hi] = points.valueRange;
        auto [bottom, top] = withNearestLimits(
            {std::min(lo, m_bars ? 0.0 : lo), std::max(hi, m_bars ? 0.0 : hi)}, limitValues());
        if (top == bottom) {
            top += 1;
            bottom -= m_bars && bottom == 0 ? 0 : 1;
        }
        const double margin = (top - bottom) * 0.05;
        m_plot->yAxis->setRange(bottom - (bottom < 0 || !m_bars ? margin : 0), top + margin);
    }
    m_added.draw(visible, columns,
                 m_bars ? static_cast<QCPAbstractPlottable *>(m_barsHigh) : m_line, m_field);
    if (m_marker->visible() && m_markerFrame > m_series.count())
        m_marker->setVisible(false);
    else if (m_markerFrame >= 1 && m_markerFrame <= m_series.count()) {
        const double key = m_series.keyOf(m_markerFrame);
        m_marker->point1->setCoords(key, 0);
        m_marker->point2->setCoords(key, 1);
        m_marker->setVisible(true);
    }
    m_plot->replot();
}
