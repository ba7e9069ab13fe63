#include "trendchart.h"

#include "trendseries.h"
#include "valuebox.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor SeriesColor(40, 90, 160);

// About how many time labels fit side by side when they stand upright.
int labelsThatFit(int axisPixels)
{
    return std::max(2, axisPixels / 16);
}

} // namespace

TrendChart::TrendChart(QWidget *parent) : QWidget(parent), m_plot(new QCustomPlot(this))
{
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
    clear();
}

void TrendChart::clear()
{
    m_values.clear();
    m_labels.clear();
    m_labelKeys.clear();
    rebuild();
}

void TrendChart::draw(const FrameTable &frames, int field, bool bars)
{
    m_bars = bars;
    trendColumn(frames, field, m_values);

    // Label every step-th frame from the first; only those labels are ever made, so a
    // million frames cost forty strings, not a million.
    const std::size_t n = m_values.size();
    int step = labelStep(n);
    if (step == 0) // few frames: as many labels as fit
        step = static_cast<int>(
            std::ceil(static_cast<double>(n) / labelsThatFit(m_plot->axisRect()->width())));
    m_labels.clear();
    m_labelKeys.clear();
    for (std::size_t k = 1; step > 0 && k <= n; k += static_cast<std::size_t>(step)) {
        m_labelKeys.push_back(static_cast<double>(k));
        m_labels.push_back(categoryLabel(frames.rxTime(k)));
    }
    rebuild();
}

void TrendChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_plot->setGeometry(rect());
    rebuild();
}

void TrendChart::rebuild()
{
    const std::size_t n = m_values.size();
    m_line->data()->clear();
    m_barsHigh->data()->clear();
    m_barsLow->data()->clear();
    m_line->setVisible(!m_bars);
    m_barsHigh->setVisible(m_bars);
    m_barsLow->setVisible(m_bars);

    // The value range comes from what is drawn, which holds every extreme: no second pass
    // over a million values.
    std::pair<double, double> range {0, 0};
    if (m_bars) {
        const auto columns = static_cast<std::size_t>(std::max(1, m_plot->axisRect()->width()));
        if (n <= columns) {
            range = valueRange(m_values.data(), n);
            QVector<double> keys(static_cast<qsizetype>(n));
            for (std::size_t i = 0; i < n; ++i)
                keys[static_cast<qsizetype>(i)] = static_cast<double>(i + 1);
            m_barsHigh->setWidth(0.8);
            m_barsHigh->setData(keys, QVector<double>(m_values.begin(), m_values.end()), true);
        } else {
            const Envelope e = envelope(m_values, columns);
            range = {valueRange(e.minima.data(), e.minima.size()).first,
                     valueRange(e.maxima.data(), e.maxima.size()).second};
            const QVector<double> keys(e.keys.begin(), e.keys.end());
            m_barsHigh->setWidth(e.bucketWidth);
            m_barsLow->setWidth(e.bucketWidth);
            m_barsHigh->setData(keys, QVector<double>(e.maxima.begin(), e.maxima.end()), true);
            // The lower bar reaches down to the smallest value when that lies below zero.
            QVector<double> lows(e.minima.begin(), e.minima.end());
            for (double &v : lows)
                v = std::min(v, 0.0);
            m_barsLow->setData(keys, lows, true);
        }
    } else if (n > 0) {
        const auto columns = static_cast<std::size_t>(std::max(1, m_plot->axisRect()->width()));
        const LinePoints line = thinLine(m_values, columns);
        range = valueRange(line.values.data(), line.values.size());
        m_line->setData(QVector<double>(line.keys.begin(), line.keys.end()),
                        QVector<double>(line.values.begin(), line.values.end()), true);
    }

    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    for (std::size_t i = 0; i < m_labels.size(); ++i)
        ticker->addTick(m_labelKeys[i], m_labels[i]);
    m_plot->xAxis->setTicker(ticker);
    m_plot->xAxis->setRange(0.5, static_cast<double>(std::max<std::size_t>(n, 1)) + 0.5);

    if (n == 0) {
        m_plot->yAxis->setRange(0, 1);
    } else {
        const auto [lo, hi] = range;
        double bottom = std::min(lo, m_bars ? 0.0 : lo);
        double top = std::max(hi, m_bars ? 0.0 : hi);
        if (top == bottom) {
            top += 1;
            bottom -= m_bars && bottom == 0 ? 0 : 1;
        }
        const double margin = (top - bottom) * 0.05;
        m_plot->yAxis->setRange(bottom - (bottom < 0 || !m_bars ? margin : 0), top + margin);
    }
    m_plot->replot();
}

void TrendChart::setLimits(const std::optional<FieldLimits> &limits)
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
    m_plot->replot();
}
